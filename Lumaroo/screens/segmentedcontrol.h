#pragma once

#include <QStringList>
#include <QWidget>

class QButtonGroup;

// A row of mutually exclusive segments, like the size switch in the editor.
// Interface files give the titles through the "segments" property. Main thread only.
class SegmentedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QStringList segments READ segments WRITE setSegments)
    Q_PROPERTY(int selectedSegmentIndex READ selectedSegmentIndex WRITE setSelectedSegmentIndex)
public:
    explicit SegmentedControl(QWidget *parent = nullptr);

    QStringList segments() const { return m_titles; }
    void setSegments(const QStringList &titles);
    // -1 when no segment is selected.
    int selectedSegmentIndex() const;
    // Out-of-range values select none. Does not emit valueChanged: only the user's choice
    // does, so code that restores a saved choice does not act on it again.
    void setSelectedSegmentIndex(int index);

signals:
    // The user chose a segment.
    void valueChanged();

private:
    QStringList m_titles;
    QButtonGroup *m_group;
};
