#pragma once

#include <QWidget>

// A row of dots, one per page, the current one filled: shows how many photo pages there
// are and which one is open. Pages from `shownPages` on (the desktop widget does not show
// them: they lie at or after the first page without a photo) are drawn as rings. When the
// dots no longer fit its width, it says "3 of 16" instead, so the row around it keeps its
// layout at any count. Display only. Main thread only.
class PageControl : public QWidget {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    qint64 numberOfPages() const { return m_pages; }
    // Negative counts are taken as 0.
    void setNumberOfPages(qint64 pages);
    // Kept within 0 .. numberOfPages - 1 (0 when there are none).
    qint64 currentPage() const { return m_current; }
    void setCurrentPage(qint64 page);
    // Pages before this index are the ones the widget shows; -1 (the default): all.
    qint64 shownPages() const { return m_shown; }
    void setShownPages(qint64 pages);
    // Whether the row is drawn as dots (false: as "N of M" text).
    bool drawsDots() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void describe();

    qint64 m_pages = 0;
    qint64 m_current = 0;
    qint64 m_shown = -1;
};
