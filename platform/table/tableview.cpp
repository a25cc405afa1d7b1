/*
 * Shows a one-section list as real widgets in a vertical layout inside a scroll area. reloadData()
 * drops the old cells and asks the data source for new ones, reading row heights from the delegate
 * as it goes, so both have to be set before it. A click or key press in a cell comes back as
 * tapped(), which selectRow() turns into a highlight and a call to the delegate. Cells are not
 * recycled: the dequeue method calls a factory, or builds a plain cell, at each request.
 */
#include "platform/table/tableview.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace platform {

TableViewCell::TableViewCell(const QString &reuseIdentifier, QWidget *parent)
    : QFrame(parent), m_reuseIdentifier(reuseIdentifier), m_textLabel(new QLabel(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(m_textLabel);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
}

void TableViewCell::setSelectionStyle(int style)
{
    m_selectionStyle = style;
    // A highlight already showing would otherwise stay, since the style is only looked at in
    // setHighlighted().
    if (style == SelectionStyleNone)
        setHighlighted(false);
}

void TableViewCell::setHighlighted(bool on)
{
    m_highlighted = on && m_selectionStyle != SelectionStyleNone;
    setBackgroundRole(m_highlighted ? QPalette::Highlight : QPalette::Base);
}

void TableViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the cell and released outside does not count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped();
    QFrame::mouseReleaseEvent(event);
}

void TableViewCell::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        emit tapped();
        return;
    }
    QFrame::keyPressEvent(event);
}

int TableViewDelegate::heightForRowAtIndexPath(TableView *table, IndexPath)
{
    return table->rowHeight();
}

TableView::TableView(QWidget *parent)
    : QScrollArea(parent), m_content(new QWidget), m_rows(new QVBoxLayout(m_content))
{
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(1);
    // This stretch stays behind the rows and takes up spare height, so a short list sits at the
    // top instead of being spread out.
    m_rows->addStretch(1);
    setWidget(m_content);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TableView::registerCell(const QString &identifier, CellFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

TableViewCell *TableView::dequeueReusableCellWithIdentifier(const QString &identifier, IndexPath)
{
    const auto it = m_factories.constFind(identifier);
    return it != m_factories.constEnd() ? (*it)(identifier) : new TableViewCell(identifier);
}

void TableView::reloadData()
{
    ++m_reloadCount;
    // Cells are held by QPointer, so one already destroyed elsewhere reads as null and deleting it
    // does nothing. Deleting a widget also takes it out of the layout.
    for (auto &cell : m_cells)
        delete cell.data();
    m_cells.clear();
    if (!m_dataSource)
        return;
    const int rows = m_dataSource->numberOfRowsInSection(this, 0);
    for (int row = 0; row < rows; ++row) {
        TableViewCell *cell = m_dataSource->cellForRowAtIndexPath(this, {0, row});
        if (!cell)
            continue;
        const int height = m_delegate ? m_delegate->heightForRowAtIndexPath(this, {0, row})
                                      : m_rowHeight;
        cell->setFixedHeight(height);
        m_rows->insertWidget(int(m_cells.size()), cell);
        connect(cell, &TableViewCell::tapped, this, [this, row] { selectRow(row); });
        m_cells.emplace_back(cell);
    }
}

void TableView::selectRow(int row)
{
    // Highlighted before the delegate hears of it, so the delegate can clear the highlight again
    // in its handler.
    if (TableViewCell *cell = cellAt(row))
        cell->setHighlighted(true);
    if (m_delegate)
        m_delegate->didSelectRowAtIndexPath(this, {0, row});
}

TableViewCell *TableView::cellAt(int row) const
{
    return row >= 0 && row < int(m_cells.size()) ? m_cells[size_t(row)].data() : nullptr;
}

TableViewCell *TableView::cellForRowAtIndexPath(IndexPath indexPath) const
{
    TableViewCell *cell = indexPath.section == 0 ? cellAt(indexPath.row) : nullptr;
    if (!cell || !cell->isVisible())
        return nullptr;
    // Only a cell inside the visible part of the list counts as on screen.
    const QRect inViewport(cell->mapTo(viewport(), QPoint(0, 0)), cell->size());
    // In viewport coordinates a 44-high cell at y = -44 ends at -1 and is off screen; at y = -43
    // its last pixel row still counts.
    return viewport()->rect().intersects(inViewport) ? cell : nullptr;
}

void TableView::setTableFooterView(QWidget *footer)
{
    if (m_footer)
        delete m_footer.data();
    m_footer = footer;
    if (footer)
        m_rows->addWidget(footer);
}

} // namespace platform
