/*
 * Measures and paints a caption from the same layout: sizeHint() and paintEvent() ask the cache
 * with identical text, font and area, so the box measured is the box drawn. The scale is applied
 * only after layout and so cannot move a line break.
 */
#include "Lumaroo/screens/captionlabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "shared/captionlayout.h"

namespace {
// No height limit until the preview says how high the widget's caption may be.
constexpr qreal kUnbounded = 100000;
} // namespace

CaptionLabel::CaptionLabel(QWidget *parent)
    : QLabel(parent), m_cache(std::make_unique<CaptionLayoutCache>())
{
    setWordWrap(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setFont(CaptionStyle::font());
    // Fixed in both directions, so a parent layout keeps to sizeHint(); the setters therefore call
    // updateGeometry() when it may change.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CaptionLabel::~CaptionLabel() = default;

void CaptionLabel::setCaptionArea(QSizeF area)
{
    m_area = area;
    updateGeometry();
    update();
}

void CaptionLabel::setScale(qreal scale)
{
    // A scale of zero or less is ignored and the previous one stays.
    if (scale <= 0 || qFuzzyCompare(scale, m_scale))
        return;
    m_scale = scale;
    updateGeometry();
    update();
}

QSizeF CaptionLabel::captionArea() const
{
    // isEmpty() is also true when just one side is zero or less, so such an area falls back to the
    // default.
    if (!m_area.isEmpty())
        return m_area;
    return QSizeF(maximumWidth(), kUnbounded);
}

QSize CaptionLabel::sizeHint() const
{
    if (text().isEmpty())
        return {0, 0};
    const QSizeF area = captionArea();
    const qreal pad = 2 * CaptionStyle::innerPadding;
    const CaptionLayout &layout =
        m_cache->layout(text(), CaptionStyle::font(), area.width() - pad, area.height() - pad);
    // Rounded up so that the edge is not cut off: a box 80.5 wide at scale 0.5 is 40.25, which
    // gives 41 pixels.
    const QSizeF box = captionBoxSize(layout) * m_scale;
    return QSize(int(std::ceil(box.width())), int(std::ceil(box.height())));
}

void CaptionLabel::paintEvent(QPaintEvent *)
{
    if (text().isEmpty())
        return;
    const QSizeF area = captionArea();
    const qreal pad = 2 * CaptionStyle::innerPadding;
    const CaptionLayout &layout =
        m_cache->layout(text(), CaptionStyle::font(), area.width() - pad, area.height() - pad);
    QPainter painter(this);
    painter.scale(m_scale, m_scale);
    drawCaptionBox(painter, QRectF(QPointF(0, 0), captionBoxSize(layout)), layout);
}
