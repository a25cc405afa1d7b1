#include "shared/captionlayout.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr QChar kEllipsis(0x2026);
// The first piece of text laid out; it grows fourfold while the box is not full.
constexpr qsizetype kFirstBudget = 2048;

// Line feeds (also CR LF and CR) become the separator the text layout breaks lines at.
QString withLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    text.replace(QLatin1Char('\r'), QChar::LineSeparator);
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    text.replace(QChar::ParagraphSeparator, QChar::LineSeparator);
    return text;
}

QString withoutBreaks(QString part)
{
    part.remove(QChar::LineSeparator);
    return part;
}

// `line` shortened until it and an ellipsis fit in `width`; never splits a surrogate pair.
QString elide(QString line, const QFontMetricsF &metrics, qreal width)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    const auto fits = [&](qsizetype n) {
        return metrics.horizontalAdvance(line.left(n) + kEllipsis) <= width;
    };
    qsizetype low = 0;
    qsizetype high = line.size();
    if (!fits(high)) {
        while (low < high) { // largest n that fits
            const qsizetype mid = (low + high + 1) / 2;
            if (fits(mid))
                low = mid;
            else
                high = mid - 1;
        }
        if (low > 0 && line.at(low - 1).isHighSurrogate())
            --low;
        line.truncate(low);
    }
    return line + kEllipsis;
}

} // namespace

QFont CaptionStyle::font()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(16);
    return font;
}

CaptionLayout CaptionLayout::make(const QString &text, const QFont &font, qreal maxWidth,
                                  qreal maxHeight)
{
    CaptionLayout out;
    const QFontMetricsF metrics(font);
    out.ascent = metrics.ascent();
    if (text.isEmpty())
        return out;
    const qreal width = std::max<qreal>(maxWidth, 1);
    const qreal lineHeight = metrics.height();
    // At least one line, even where the box is lower than a line: the frame clips it.
    const int maxLines = std::max(1, int(std::floor(maxHeight / lineHeight)));

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (qsizetype budget = kFirstBudget;; budget *= 4) {
        const bool cut = text.size() > budget;
        QString shown = text.left(budget);
        if (cut && shown.back().isHighSurrogate())
            shown.chop(1);
        shown = withLineBreaks(std::move(shown));

        QTextLayout layout(shown, font);
        layout.setTextOption(option);
        struct Span {
            qsizetype start;
            qsizetype length;
            qreal natural;
        };
        std::vector<Span> spans;
        bool more = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            if (int(spans.size()) == maxLines) {
                more = true;
                break;
            }
            line.setLineWidth(width);
            spans.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
        }
        layout.endLayout();
        // The prefix ended before the box was full: its last line may go on.
        if (cut && !more)
            continue;

        const Span &last = spans.back();
        out.elided = more || cut || last.start + last.length < shown.size();
        qreal widest = 0;
        for (size_t i = 0; i < spans.size(); ++i) {
            const Span &span = spans[i];
            QString part = withoutBreaks(shown.mid(span.start, span.length));
            if (out.elided && i + 1 == spans.size()) {
                // The rest of this line's paragraph, enough of it to fill the line.
                QString rest = shown.mid(span.start, span.length + 64);
                if (const qsizetype stop = rest.indexOf(QChar::LineSeparator); stop >= 0)
                    rest.truncate(stop);
                part = elide(rest, metrics, width);
            }
            // Trailing spaces count: a caption of one space still gets its box.
            widest = std::max({widest, span.natural,
                               std::min(width, metrics.horizontalAdvance(part))});
            out.lines.push_back({part, qreal(i) * lineHeight});
        }
        out.size = QSizeF(std::ceil(widest), std::ceil(qreal(spans.size()) * lineHeight));
        return out;
    }
}

void CaptionLayout::draw(QPainter &painter, QPointF origin, const QFont &font) const
{
    painter.save();
    painter.setFont(font);
    for (const Line &line : lines)
        painter.drawText(origin + QPointF(0, line.y + ascent), line.text);
    painter.restore();
}

const CaptionLayout &CaptionLayoutCache::layout(const QString &text, const QFont &font,
                                                qreal maxWidth, qreal maxHeight)
{
    const QString fontKey = font.key();
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->maxWidth == maxWidth && it->maxHeight == maxHeight && it->fontKey == fontKey &&
            it->text == text) {
            std::rotate(it, it + 1, m_items.end());
            return m_items.back().layout;
        }
    }
    // A widget draws a few sizes at most; older boxes are dropped.
    if (m_items.size() >= 4)
        m_items.erase(m_items.begin());
    ++m_made;
    m_items.push_back({text, fontKey, maxWidth, maxHeight,
                       CaptionLayout::make(text, font, maxWidth, maxHeight)});
    return m_items.back().layout;
}

QRectF photoFillFrame(QSizeF widget, QSizeF image)
{
    if (image.isEmpty())
        return QRectF(QPointF(0, 0), widget);
    const qreal scale = std::max(widget.width() / image.width(), widget.height() / image.height());
    const QSizeF scaled = image * scale;
    return QRectF(QPointF((widget.width() - scaled.width()) / 2,
                          (widget.height() - scaled.height()) / 2),
                  scaled);
}

QRectF captionAreaFor(QSizeF widget, QSizeF image, const QMarginsF &padding, qreal outer)
{
    return photoFillFrame(widget, image).marginsRemoved(padding).marginsRemoved(
        QMarginsF(outer, outer, outer, outer));
}

QSizeF captionBoxSize(const CaptionLayout &layout)
{
    if (layout.lines.empty())
        return {};
    const qreal pad = 2 * CaptionStyle::innerPadding;
    return layout.size + QSizeF(pad, pad);
}

namespace {
qreal deviceScale(const QPainter &painter)
{
    const qreal fromTransform = std::hypot(painter.deviceTransform().m11(),
                                           painter.deviceTransform().m12());
    const qreal fromDevice = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return std::max({fromTransform, fromDevice, 1.0});
}
} // namespace

void drawCaptionBox(QPainter &painter, const QRectF &box, const CaptionLayout &layout)
{
    if (box.isEmpty())
        return;
    // The box is drawn whole into a layer first so the opacity applies to the group: white
    // text over black, both at 0.8, not black showing through the text. The layer is kept:
    // a repaint of the same caption at the same size and scale only composes it again.
    const qreal scale = deviceScale(painter);
    const QSize pixels = (box.size() * scale).toSize().expandedTo(QSize(1, 1));
    QImage &layer = layout.drawnBox;
    if (layer.size() != pixels || layer.devicePixelRatio() != scale) {
        layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(scale);
        layer.fill(Qt::transparent);
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        QPainterPath rounded;
        const qreal radius = CaptionStyle::cornerRadius;
        rounded.addRoundedRect(QRectF(QPointF(0, 0), box.size()), radius, radius);
        p.setClipPath(rounded);
        p.fillPath(rounded, Qt::black);
        p.setPen(Qt::white);
        const qreal pad = CaptionStyle::innerPadding;
        layout.draw(p, QPointF(pad, pad), CaptionStyle::font());
        // The group's opacity, once, into the layer: composing it is then a plain blend.
        p.setClipping(false);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(QPointF(0, 0), box.size()),
                   QColor(0, 0, 0, qRound(255 * CaptionStyle::opacity)));
    }
    // On whole device pixels: a fractional place would resample the layer on every paint.
    const QPointF at(std::round(box.left() * scale) / scale, std::round(box.top() * scale) / scale);
    painter.drawImage(at, layer);
}
