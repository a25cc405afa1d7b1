/*
 * Draws a page indicator: a row of dots when they fit the width, otherwise text such as "12 of
 * 40". The three setters keep the state consistent, refresh the spoken description and tooltip
 * through describe(), and request a repaint. Page indexes count from 0 inside and from 1 in any
 * text.
 */
#include "Lumaroo/screens/pagecontrol.h"

#include "Lumaroo/screens/accent.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int kDot = 8;
constexpr int kGap = 9;
constexpr int kMaxDots = 9;
} // namespace

PageControl::PageControl(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(tr("Page indicator"));
    // One width at any count, so the buttons beside it keep theirs.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PageControl::setNumberOfPages(qint64 pages)
{
    m_pages = std::max<qint64>(0, pages);
    // Clamps the current page to the new count: going from 10 pages to 3 while on index 7 moves to
    // index 2.
    setCurrentPage(m_current);
    updateGeometry();
}

void PageControl::setCurrentPage(qint64 page)
{
    // Zero pages need their own case, since clamping to the range 0 to -1 is undefined.
    m_current = m_pages == 0 ? 0 : std::clamp<qint64>(page, 0, m_pages - 1);
    describe();
    update();
}

void PageControl::setShownPages(qint64 pages)
{
    // A negative count means no limit. With 3, indexes 0 to 2 are filled and later ones are drawn
    // as rings.
    m_shown = pages;
    describe();
    update();
}

void PageControl::describe()
{
    QString text = tr("Page %1 of %2").arg(m_current + 1).arg(m_pages);
    if (m_shown >= 0 && m_current >= m_shown)
        text += tr("; the widget does not show this page");
    setAccessibleDescription(text);
    setToolTip(text);
}

bool PageControl::drawsDots() const
{
    // Each dot takes 17 with its gap, plus one extra gap: nine dots need 9 * 17 + 9 = 162.
    return m_pages * (kDot + kGap) + kGap <= width();
}

QSize PageControl::sizeHint() const
{
    // Room for nine dots, or for "16 of 16" in a larger font.
    const QString widest = tr("%1 of %2").arg(999).arg(999);
    return QSize(std::max(kMaxDots * (kDot + kGap) + kGap,
                          fontMetrics().horizontalAdvance(widest) + 2 * kGap),
                 kDot + 2 * kGap);
}

QSize PageControl::minimumSizeHint() const { return sizeHint(); }

void PageControl::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    if (m_pages == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor();
    const QColor quiet = palette().color(QPalette::PlaceholderText);
    if (!drawsDots()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter,
                         tr("%1 of %2").arg(m_current + 1).arg(m_pages));
        return;
    }
    const int step = kDot + kGap;
    // The last dot has no gap after it, so one is added back before halving. Three dots in a width
    // of 162 start at (162 - 51 + 9) / 2 = 60 and end at 102, leaving 60 on each side.
    const double start = (width() - step * double(m_pages) + kGap) / 2.0;
    for (qint64 i = 0; i < m_pages; ++i) {
        const QRectF dot(start + double(i) * step, (height() - kDot) / 2.0, kDot, kDot);
        const bool shown = m_shown < 0 || i < m_shown;
        const QColor colour = i == m_current ? accent : quiet;
        if (shown) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(dot);
        } else {
            // A ring: the widget does not show this page.
            painter.setPen(QPen(colour, 1.5));
            painter.setBrush(Qt::NoBrush);
            // Half the 1.5 pen width is taken off each side, so a ring is as large as a filled
            // dot.
            painter.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
}
