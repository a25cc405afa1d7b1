#pragma once

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace platform {

struct IndexPath {
    int section = 0;
    int row = 0;
    friend bool operator==(const IndexPath &, const IndexPath &) = default;
};

// One row. Clicking it (or Return/Space while it has focus) selects it.
class TableViewCell : public QFrame {
    Q_OBJECT
public:
    enum SelectionStyle { SelectionStyleNone = 0, SelectionStyleDefault = 3 };

    explicit TableViewCell(const QString &reuseIdentifier, QWidget *parent = nullptr);

    QLabel *textLabel() const { return m_textLabel; }
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    void setSelectionStyle(int style);
    int selectionStyle() const { return m_selectionStyle; }
    // Whether the cell shows the selection highlight (never with SelectionStyleNone).
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_reuseIdentifier;
    QLabel *m_textLabel;
    int m_selectionStyle = SelectionStyleDefault;
    bool m_highlighted = false;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfRowsInSection(TableView *table, int section) = 0;
    virtual TableViewCell *cellForRowAtIndexPath(TableView *table, IndexPath indexPath) = 0;
};

class TableViewDelegate {
public:
    virtual ~TableViewDelegate() = default;
    virtual int heightForRowAtIndexPath(TableView *table, IndexPath indexPath);
    virtual void didSelectRowAtIndexPath(TableView *table, IndexPath indexPath) = 0;
};

// A one-section list of rows, scrolling vertically. Cells come from the data source on
// reloadData(); delegate and data source are not owned. Main thread.
class TableView : public QScrollArea {
    Q_OBJECT
public:
    explicit TableView(QWidget *parent = nullptr);

    void setDelegate(TableViewDelegate *delegate) { m_delegate = delegate; }
    void setDataSource(TableViewDataSource *dataSource) { m_dataSource = dataSource; }
    TableViewDelegate *delegate() const { return m_delegate; }
    TableViewDataSource *dataSource() const { return m_dataSource; }

    using CellFactory = std::function<TableViewCell *(const QString &identifier)>;
    void registerCell(const QString &identifier, CellFactory factory);
    // A cell for `indexPath`: a new one from the registered factory (a plain cell if none).
    TableViewCell *dequeueReusableCellWithIdentifier(const QString &identifier, IndexPath indexPath);

    void reloadData();
    int numberOfRows() const { return int(m_cells.size()); }
    // The cell at `indexPath` while it is on screen; null otherwise.
    TableViewCell *cellForRowAtIndexPath(IndexPath indexPath) const;
    // The cell whatever its visibility (tests and keyboard navigation).
    TableViewCell *cellAt(int row) const;

    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height) { m_rowHeight = height; }
    void setTableFooterView(QWidget *footer);
    QWidget *tableFooterView() const { return m_footer; }

    int reloadCount() const { return m_reloadCount; }

private:
    void selectRow(int row);

    TableViewDelegate *m_delegate = nullptr;
    TableViewDataSource *m_dataSource = nullptr;
    QHash<QString, CellFactory> m_factories;
    std::vector<QPointer<TableViewCell>> m_cells;
    QWidget *m_content;
    QVBoxLayout *m_rows;
    QPointer<QWidget> m_footer;
    int m_rowHeight = 44;
    int m_reloadCount = 0;
};

} // namespace platform
