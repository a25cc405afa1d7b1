#pragma once

#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A caption laid out for a box, the same in the widget and in the editor's previews: line
// feeds break lines, lines wrap at words (anywhere within a word too long for a line), and
// text below `maxHeight` is cut with an ellipsis at the end of the last line shown. Only
// what can show is laid out, so a caption of a megabyte costs what a full box costs.
struct CaptionLayout {
    struct Line {
        QString text;
        qreal y = 0; // top of the line
    };
    std::vector<Line> lines;
    QSizeF size;         // of the text, without padding; whole points
    qreal ascent = 0;
    bool elided = false; // some of the text does not show

    static CaptionLayout make(const QString &text, const QFont &font, qreal maxWidth,
                              qreal maxHeight);
    // Draws the lines with the painter's pen, the first line's top-left at `origin`.
    void draw(QPainter &painter, QPointF origin, const QFont &font) const;

    // The box as last drawn by drawCaptionBox (size and scale), drawn again only when
    // either changes. Main thread only.
    mutable QImage drawnBox;
};

// The caption's box as the widget draws it: white text, 6 points inside a black box at 0.8
// opacity with 10 point round corners. Sizes in points.
struct CaptionStyle {
    static constexpr qreal innerPadding = 6;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal opacity = 0.8;
    // DejaVu Sans, 16 pixels per point of the widget.
    static QFont font();
};

// Layouts of one caption remembered per box, so repeated paints do not lay the text out
// again. Copies of an entry share one cache; a different text, font or box lays out anew.
class CaptionLayoutCache {
public:
    const CaptionLayout &layout(const QString &text, const QFont &font, qreal maxWidth,
                                qreal maxHeight);
    int layoutsMade() const { return m_made; }

private:
    struct Item {
        QString text;
        QString fontKey;
        qreal maxWidth = 0;
        qreal maxHeight = 0;
        CaptionLayout layout;
    };
    std::vector<Item> m_items; // most recent last
    int m_made = 0;
};

// Where a widget of `widget` points draws `image` (scaled to fill it, keeping its aspect,
// centred; a null or empty image fills it exactly), and the frame a caption is kept in:
// that, less `padding` and `outer` points all round. Both may reach past the widget.
QRectF photoFillFrame(QSizeF widget, QSizeF image);
QRectF captionAreaFor(QSizeF widget, QSizeF image, const QMarginsF &padding, qreal outer);

// The box size for a caption offered `maxBox` points (padding included).
QSizeF captionBoxSize(const CaptionLayout &layout);
// Draws the box with the caption's style filling `box`, text from `layout`.
void drawCaptionBox(QPainter &painter, const QRectF &box, const CaptionLayout &layout);
