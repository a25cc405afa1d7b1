#pragma once

#include <QWidget>

// A row of dots, one per page, the current one filled: shows how many photo pages there
// are and which one is open. Display only. Main thread only.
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

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qint64 m_pages = 0;
    qint64 m_current = 0;
};
