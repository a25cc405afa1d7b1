#include "LumarooGroupExtension/entryview.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using platform::WidgetFamily;

namespace {

struct LaidOutText {
    QSizeF size;
};

// Lays `text` out in lines no wider than `width`, breaking at words where possible.
LaidOutText layOut(QTextLayout &layout, qreal width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(layout.font());
    qreal height = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
        // Trailing spaces count: a caption of one space still gets its box.
        const QString part = layout.text().mid(line.textStart(), line.textLength());
        widest = std::max({widest, line.naturalTextWidth(),
                           std::min(width, metrics.horizontalAdvance(part))});
    }
    layout.endLayout();
    return {QSizeF(std::ceil(widest), std::ceil(height))};
}

qreal deviceScale(const QPainter &painter)
{
    const qreal fromTransform = std::hypot(painter.deviceTransform().m11(),
                                           painter.deviceTransform().m12());
    const qreal fromDevice = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return std::max({fromTransform, fromDevice, 1.0});
}

} // namespace

QFont TextOverlay::callout()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    return font;
}

QSizeF TextOverlay::boxSize(qreal maxWidth) const
{
    QTextLayout layout(entry.text, callout());
    const LaidOutText text = layOut(layout, maxWidth - 2 * innerPadding);
    return text.size + QSizeF(2 * innerPadding, 2 * innerPadding);
}

void TextOverlay::drawBox(QPainter &painter, const QRectF &box) const
{
    if (box.isEmpty())
        return;
    // The box is drawn whole into a layer first so the opacity applies to the group: white
    // text over black, both at 0.8, not black showing through the text.
    const qreal scale = deviceScale(painter);
    QImage layer((box.size() * scale).toSize().expandedTo(QSize(1, 1)),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), box.size()), cornerRadius, cornerRadius);
        p.setClipPath(rounded);
        p.fillPath(rounded, Qt::black);
        QTextLayout layout(entry.text, callout());
        layOut(layout, box.width() - 2 * innerPadding);
        p.setPen(Qt::white);
        layout.draw(&p, QPointF(innerPadding, innerPadding));
    }
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.drawImage(box, layer);
    painter.restore();
}

QRectF LumarooGroupEntryView::photoFrame(QSizeF size) const
{
    const QSizeF image = entry.image.isNull() ? size : entry.image.deviceIndependentSize();
    if (image.isEmpty())
        return QRectF(QPointF(0, 0), size);
    const qreal scale = std::max(size.width() / image.width(), size.height() / image.height());
    const QSizeF scaled = image * scale;
    return QRectF(QPointF((size.width() - scaled.width()) / 2,
                          (size.height() - scaled.height()) / 2),
                  scaled);
}

QMarginsF LumarooGroupEntryView::familyPadding() const
{
    switch (family) {
    case WidgetFamily::systemMedium:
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

QRectF LumarooGroupEntryView::captionBox(QSizeF size) const
{
    if (entry.text.isEmpty())
        return {};
    const qreal outer = TextOverlay::outerPadding;
    const QRectF area = photoFrame(size).marginsRemoved(familyPadding()).marginsRemoved(
        QMarginsF(outer, outer, outer, outer));
    const QSizeF box = TextOverlay{entry}.boxSize(area.width());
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
    painter.setClipRect(QRectF(QPointF(0, 0), size), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool declared = family != WidgetFamily::systemExtraLarge;
    const QRectF frame = photoFrame(size);
    painter.fillRect(frame, declared ? Qt::red : Qt::black);
    if (!entry.image.isNull())
        painter.drawImage(frame, entry.image);
    TextOverlay{entry}.drawBox(painter, captionBox(size));
    painter.restore();
}

QImage LumarooGroupEntryView::render(QSizeF size, qreal scale) const
{
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, size);
    return image;
}
