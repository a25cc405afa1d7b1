/*
 * Draws one widget entry in layers: a backing colour, the photo scaled to fill, then the caption
 * box. Placement runs in one direction: the photo's size gives its frame, the frame and the
 * family's padding give the caption area, and the text laid out within that area gives the box,
 * which is then aligned there. render wraps draw to produce an off-screen image.
 */
#include "LumarooGroupExtension/entryview.h"


#include <algorithm>
#include <cmath>

using platform::WidgetFamily;

const CaptionLayout &TextOverlay::layout(QSizeF maxBox) const
{
    // One per thread, so entries drawn on different threads at the same time do not share it.
    static thread_local CaptionLayoutCache spare; // for an entry made without a cache
    CaptionLayoutCache &cache = entry.captionCache ? *entry.captionCache : spare;
    // The text gets the box less the padding on both sides: with 6 points of padding, a box 200
    // wide leaves 188 for a line.
    return cache.layout(entry.text, callout(), maxBox.width() - 2 * innerPadding,
                        maxBox.height() - 2 * innerPadding);
}

QSizeF TextOverlay::boxSize(qreal maxWidth, qreal maxHeight) const
{
    return captionBoxSize(layout(QSizeF(maxWidth, maxHeight)));
}

void TextOverlay::drawBox(QPainter &painter, const QRectF &box, QSizeF maxBox) const
{
    drawCaptionBox(painter, box, layout(maxBox));
}

QSizeF LumarooGroupEntryView::photoSizeIn(QSizeF size) const
{
    // Without a photo the widget's own size stands in, so the caption can still be placed.
    return entry.image.isNull() ? size : entry.image.deviceIndependentSize();
}

QRectF LumarooGroupEntryView::photoFrame(QSizeF size) const
{
    return photoFillFrame(size, photoSizeIn(size));
}

QMarginsF LumarooGroupEntryView::familyPadding() const
{
    switch (family) {
    case WidgetFamily::systemMedium:
        // The order is left, top, right, bottom: the 100 points come off the top, which moves the
        // centred caption down.
        return {0, 100, 0, 0};
    case WidgetFamily::systemLarge:
        return {defaultPadding, defaultPadding, defaultPadding, defaultPadding};
    case WidgetFamily::systemSmall:
    case WidgetFamily::systemExtraLarge:
        break;
    }
    return {};
}

Alignment LumarooGroupEntryView::captionAlignment() const
{
    return family == WidgetFamily::systemMedium ? Alignment::center : entry.alignment;
}

QRectF LumarooGroupEntryView::captionArea(QSizeF size) const
{
    return captionAreaFor(size, photoSizeIn(size), familyPadding(), TextOverlay::outerPadding);
}

QRectF LumarooGroupEntryView::captionBox(QSizeF size) const
{
    return captionBoxIn(captionArea(size));
}

QRectF LumarooGroupEntryView::captionBoxIn(const QRectF &area) const
{
    // Only a text of length zero gives no box; one made of spaces still gets one.
    if (entry.text.isEmpty())
        return {};
    const QSizeF box = TextOverlay{entry}.boxSize(area.width(), area.height());
    // The box starts at the top left corner and the cases below move it. In an area from x 6 to
    // 194, a box 80 wide starts at 114 when trailing and at 60 when centred.
    qreal x = area.left();
    qreal y = area.top();
    switch (captionAlignment()) {
    case Alignment::topLeading:
        break;
    case Alignment::topTrailing:
        x = area.right() - box.width();
        break;
    case Alignment::bottomLeading:
        y = area.bottom() - box.height();
        break;
    case Alignment::bottomTrailing:
        x = area.right() - box.width();
        y = area.bottom() - box.height();
        break;
    case Alignment::center:
        x = area.center().x() - box.width() / 2;
        y = area.center().y() - box.height() / 2;
        break;
    }
    return QRectF(QPointF(x, y), box);
}

void LumarooGroupEntryView::draw(QPainter &painter, QSizeF size) const
{
    painter.save();
    // Intersecting keeps a clip the caller has already set. The photo's frame can be larger than
    // the widget, and this cuts off the overhang.
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool declared = family != WidgetFamily::systemExtraLarge;
    // A stored photo is decoded on every image(): once here, for its size and its pixels.
    const QImage photo = entry.image.isNull() ? QImage() : entry.image.image();
    const QSizeF photoSize = photo.isNull() ? size : photo.deviceIndependentSize();
    const QRectF frame = photoFillFrame(size, photoSize);
    // Shows through transparent parts of the photo, and alone when there is no photo or it does
    // not decode.
    painter.fillRect(frame, declared ? Qt::red : Qt::black);
    if (!photo.isNull())
        painter.drawImage(frame, photo);
    if (!entry.text.isEmpty()) {
        const QRectF area =
            captionAreaFor(size, photoSize, familyPadding(), TextOverlay::outerPadding);
        // The area's size is the same limit captionBoxIn measured with, so the text is painted
        // with the line breaks its box was sized for.
        TextOverlay{entry}.drawBox(painter, captionBoxIn(area), area.size());
    }
    painter.restore();
}

QImage LumarooGroupEntryView::render(QSizeF size, qreal scale) const
{
    // A size of 100 x 50 at scale 2 gives 200 x 100 pixels. The ratio is set before the painter
    // opens, so draw can keep working in points.
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined contents, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, size);
    return image;
}
