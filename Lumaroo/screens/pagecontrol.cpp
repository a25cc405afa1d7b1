#include "Lumaroo/screens/pagecontrol.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kDot = 8;
constexpr int kGap = 9;
// Beyond this many, dots would run off any sensible width; the row is drawn shrunk.
constexpr qint64 kMaxDrawn = 40;
} // namespace

PageControl::PageControl(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Page indicator"));
}

void PageControl::setNumberOfPages(qint64 pages)
{
    m_pages = std::max<qint64>(0, pages);
    setCurrentPage(m_current);
    updateGeometry();
    update();
}

void PageControl::setCurrentPage(qint64 page)
{
    m_current = m_pages == 0 ? 0 : std::clamp<qint64>(page, 0, m_pages - 1);
    setAccessibleDescription(tr("Page %1 of %2").arg(m_current + 1).arg(m_pages));
    update();
}

QSize PageControl::sizeHint() const
{
    const int drawn = static_cast<int>(std::min(m_pages, kMaxDrawn));
    return QSize(std::max(1, drawn) * (kDot + kGap) + kGap, kDot + 2 * kGap);
}

void PageControl::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (m_pages == 0)
        return;
    const int drawn = static_cast<int>(std::min(m_pages, kMaxDrawn));
    const double step = std::min<double>(kDot + kGap, double(width() - kGap) / drawn);
    const double dot = std::min<double>(kDot, step * 0.6);
    const double start = (width() - step * drawn) / 2 + (step - dot) / 2;
    const qint64 current = m_pages > kMaxDrawn
                               ? m_current * (kMaxDrawn - 1) / std::max<qint64>(1, m_pages - 1)
                               : m_current;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < drawn; ++i) {
        painter.setBrush(i == current ? QColor(255, 124, 161) : QColor(161, 167, 183, 140));
        painter.drawEllipse(QRectF(start + i * step, (height() - dot) / 2, dot, dot));
    }
}
