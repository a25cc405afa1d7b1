#pragma once

#include <QImage>
#include <QMarginsF>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "LumarooGroupExtension/simpleentry.h"
#include "platform/widgetkit/widgetfamily.h"

// The caption: the entry's text, white, 16 pt sans, line feeds kept, wrapping within the
// frame it is aligned in and cut with an ellipsis where it would leave it, 6 pt inside a
// black box at 0.8 opacity with 10 pt round corners, kept 6 pt from that frame. Sizes in
// points. The layout is made once per entry and box, not on every paint.
struct TextOverlay {
    SimpleEntry entry;

    static constexpr qreal innerPadding = CaptionStyle::innerPadding;
    static constexpr qreal outerPadding = 6;
    static constexpr qreal cornerRadius = CaptionStyle::cornerRadius;
    static constexpr qreal opacity = CaptionStyle::opacity;
    static QFont callout() { return CaptionStyle::font(); }

    // The text laid out for a box of at most `maxBox` points, padding included.
    const CaptionLayout &layout(QSizeF maxBox) const;
    // The box for a text offered `maxWidth` x `maxHeight` points.
    QSizeF boxSize(qreal maxWidth, qreal maxHeight = 100000) const;
    // Draws the box filling `box`, its text laid out for `maxBox`.
    void drawBox(QPainter &painter, const QRectF &box, QSizeF maxBox) const;
};

// The widget's root view: the photo filling the widget (centred, clipped by its bounds),
// red behind it (black for a family outside the three), and the caption aligned within
// the scaled photo's frame as the family asks. Draws only; keeps nothing.
struct LumarooGroupEntryView {
    SimpleEntry entry;
    platform::WidgetFamily family = platform::WidgetFamily::systemSmall;

    // The platform's default padding, used around the large caption.
    static constexpr qreal defaultPadding = 16;

    // Draws into a widget of `size` points at the painter's origin.
    void draw(QPainter &painter, QSizeF size) const;
    // The view drawn into a new image of `size` points at `scale` pixels per point.
    QImage render(QSizeF size, qreal scale) const;

    // The photo's frame: the image scaled to fill `size`, keeping its aspect, centred.
    QRectF photoFrame(QSizeF size) const;
    // The frame the caption is aligned in and kept inside.
    QRectF captionArea(QSizeF size) const;
    // Where the caption box lies (empty when the text is exactly empty).
    QRectF captionBox(QSizeF size) const;
    // The family's padding around the caption, on top of the caption's own.
    QMarginsF familyPadding() const;
    Alignment captionAlignment() const;

private:
    QSizeF photoSizeIn(QSizeF size) const;
    QRectF captionBoxIn(const QRectF &area) const;
};
