/*
 * Checks where the widget's entry view puts photo and caption, both as computed rectangles and as
 * drawn pixels. Most tests ask the view for its caption box in points, render the same entry, and
 * then probe pixels just inside and just outside that box. The photos are mainly plain green, so a
 * dark caption box, a missing photo or the backing colour behind it each show up as a different
 * colour. Text is measured through the overlay alone where no photo is needed. The layout cache
 * belongs to the entry, so several views made from one entry share its layouts.
 */
#include <QPainter>

#include <gtest/gtest.h>

#include "LumarooGroupExtension/entryview.h"
#include "shared/captionlayout.h"
#include "tests/widget/widgettestsupport.h"

using namespace widget_test;
using platform::WidgetFamily;

namespace {

// Two pixels to the point, so probes half a point from an edge still land on a definite pixel.
constexpr qreal kScale = 2;

// An empty image is enough for tests that only measure text; those that render need a real photo.
SimpleEntry entryWith(QImage image, QString text, Alignment alignment = Alignment::topLeading)
{
    return SimpleEntry{QDateTime::currentDateTime(), std::move(image), std::move(text), alignment};
}

QImage renderView(const SimpleEntry &entry, WidgetFamily family)
{
    return LumarooGroupEntryView{entry, family}.render(platform::widgetFamilySize(family), kScale);
}

// The colour at a point given in points.
QColor at(const QImage &image, qreal x, qreal y)
{
    // Truncates to the pixel that holds the point: on a 170 point widget, y = 169.8 gives 339, the
    // last row of 340. The point has to lie inside the image.
    return image.pixelColor(int(x * kScale), int(y * kScale));
}

// Caption box over green: 80 % black leaves about a fifth of the green.
bool isCaptionBox(QColor c)
{
    // A fifth of full green is about 51, well under the limit of 80. A bright glyph pixel would
    // fail the limits too, so probes are aimed at the padding or at text without ink.
    return c.green() < 80 && c.red() < 40 && c.blue() < 40 && c.alpha() == 255;
}
bool isGreen(QColor c)
{
    // The small tolerance allows for rounding when the photo is scaled, yet still refuses both
    // backing colours, red and black.
    return c.green() > 240 && c.red() < 10 && c.blue() < 10;
}

// A green photo of the family's own aspect, so its frame is the widget.
QImage greenPhotoFor(WidgetFamily family)
{
    // Three pixels per point is more than the two drawn at kScale, so the photo is scaled down.
    // With the same aspect nothing is cropped, and caption positions can be measured from the
    // widget's own edges.
    return solid((platform::widgetFamilySize(family) * 3).toSize(), Qt::green);
}

TEST(EntryViewTest, CaptionBoxSitsWhereEachFamilyPutsIt)
{
    const QString text = QStringLiteral("Hi");
    // A width of 1000 keeps the text on one line, which gives the box its natural size, padding
    // included.
    const QSizeF box = TextOverlay{entryWith({}, text)}.boxSize(1000);
    struct Row {
        WidgetFamily family;
        QPointF expectedTopLeft;
    };
    const QSizeF medium = platform::widgetFamilySize(WidgetFamily::systemMedium);
    // The entry is top-leading in each row. Small and extra large put the box 6 points in from the
    // corner, while large puts it 22 points in.
    for (const Row &row : {
             Row{WidgetFamily::systemSmall, {6, 6}},
             // Medium ignores the alignment: centred, its centre 50 points below the middle.
             Row{WidgetFamily::systemMedium,
                 {medium.width() / 2 - box.width() / 2, medium.height() / 2 + 50 - box.height() / 2}},
             Row{WidgetFamily::systemLarge, {22, 22}},
             Row{WidgetFamily::systemExtraLarge, {6, 6}},
         }) {
        SCOPED_TRACE(platform::widgetFamilyName(row.family).toStdString());
        const SimpleEntry entry = entryWith(greenPhotoFor(row.family), text);
        const LumarooGroupEntryView view{entry, row.family};
        const QRectF got = view.captionBox(platform::widgetFamilySize(row.family));
        EXPECT_NEAR(got.left(), row.expectedTopLeft.x(), 0.01);
        EXPECT_NEAR(got.top(), row.expectedTopLeft.y(), 0.01);
        // Exact equality holds because the short text fits on one line in each family, so the
        // narrower area must not change the size measured at 1000.
        EXPECT_EQ(got.size(), box);

        // On the drawn image: dark inside the box (away from its round corners), the photo
        // just outside it on every side.
        const QImage image = renderView(entry, row.family);
        // Two points inside the edge is still within the 6 points of padding, so no letter can be
        // hit.
        EXPECT_TRUE(isCaptionBox(at(image, got.center().x(), got.top() + 2)));
        EXPECT_TRUE(isCaptionBox(at(image, got.left() + 2, got.center().y())));
        EXPECT_TRUE(isCaptionBox(at(image, got.right() - 2, got.center().y())));
        EXPECT_TRUE(isGreen(at(image, got.left() - 1, got.center().y())));
        EXPECT_TRUE(isGreen(at(image, got.center().x(), got.top() - 1)));
        EXPECT_TRUE(isGreen(at(image, got.right() + 1, got.center().y())));
        EXPECT_TRUE(isGreen(at(image, got.center().x(), got.bottom() + 1)));
        // The 10 point round corner leaves the very corner to the photo.
        EXPECT_TRUE(isGreen(at(image, got.left() + 0.5, got.top() + 0.5)));
    }
}

TEST(EntryViewTest, EachCornerAlignmentPutsTheBoxSixPointsFromThatCorner)
{
    const QSizeF size = platform::widgetFamilySize(WidgetFamily::systemSmall);
    struct Row {
        Alignment alignment;
        bool right;
        bool bottom;
    };
    for (const Row &row : {Row{Alignment::topLeading, false, false},
                           Row{Alignment::topTrailing, true, false},
                           Row{Alignment::bottomLeading, false, true},
                           Row{Alignment::bottomTrailing, true, true}}) {
        const LumarooGroupEntryView view{
            entryWith(greenPhotoFor(WidgetFamily::systemSmall), QStringLiteral("corner"),
                      row.alignment),
            WidgetFamily::systemSmall};
        const QRectF box = view.captionBox(size);
        // The distance is taken from the edge the row names: a right-hand box is measured from the
        // widget's right side, a left-hand one from zero. The same goes for bottom and top below.
        EXPECT_NEAR(row.right ? size.width() - box.right() : box.left(), 6, 0.01);
        EXPECT_NEAR(row.bottom ? size.height() - box.bottom() : box.top(), 6, 0.01);
    }
}

TEST(EntryViewTest, OnlyTheExactEmptyTextDrawsNoCaption)
{
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                WidgetFamily::systemLarge}) {
        const QImage photoOnly = renderView(entryWith(greenPhotoFor(family), QString()), family);
        // Every seventh pixel in both directions is sampled. That is close enough to find a stray
        // caption box, which is more than 12 points, or 24 pixels, across, without reading the
        // whole image.
        for (int y = 0; y < photoOnly.height(); y += 7)
            for (int x = 0; x < photoOnly.width(); x += 7)
                ASSERT_TRUE(isGreen(photoOnly.pixelColor(x, y))) << x << "," << y;

        // A single space counts as text: it is not trimmed away, and its box is drawn though no
        // letter shows.
        const SimpleEntry spaced = entryWith(greenPhotoFor(family), QStringLiteral(" "));
        const QRectF box =
            LumarooGroupEntryView{spaced, family}.captionBox(platform::widgetFamilySize(family));
        ASSERT_FALSE(box.isEmpty());
        // 12 is the left and right padding of 6 points each, so anything above it comes from the
        // text.
        EXPECT_GT(box.width(), 12); // the space itself has a width
        EXPECT_TRUE(isCaptionBox(at(renderView(spaced, family), box.center().x(), box.center().y())));
    }
}

TEST(EntryViewTest, LongTextWrapsWithinTheFrameAndIsCutWithAnEllipsisBelowIt)
{
    const QString word = QStringLiteral("photograph ");
    const QSizeF oneLine = TextOverlay{entryWith({}, QStringLiteral("photograph"))}.boxSize(1000);
    // Removing the 6 points of padding above and below leaves the height of one line of text.
    const qreal lineHeight = oneLine.height() - 12;
    for (WidgetFamily family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium,
                                WidgetFamily::systemLarge}) {
        SCOPED_TRACE(platform::widgetFamilyName(family).toStdString());
        // 300 words of 11 characters each are far more than any of these families can show, so the
        // text has to be cut.
        const SimpleEntry entry = entryWith(greenPhotoFor(family), word.repeated(300));
        const QSizeF size = platform::widgetFamilySize(family);
        const LumarooGroupEntryView view{entry, family};
        const QRectF area = view.captionArea(size);
        const QRectF box = view.captionBox(size);
        EXPECT_TRUE(area.contains(box)) << box.width() << "x" << box.height();
        // The space left under the box must be less than one line plus the padding; a larger gap
        // would mean that the text was cut too early.
        EXPECT_GT(box.height(), area.height() - lineHeight - 12); // the box is full
        const CaptionLayout &lines = TextOverlay{entry}.layout(area.size());
        EXPECT_TRUE(lines.elided);
        ASSERT_FALSE(lines.lines.empty());
        EXPECT_TRUE(lines.lines.back().text.endsWith(QChar(0x2026)));
        // The first line keeps the space after its word, which shows that wrapping splits the text
        // without trimming it. Only the last line may carry the ellipsis.
        EXPECT_TRUE(lines.lines.front().text.startsWith(QStringLiteral("photograph ")));
        EXPECT_FALSE(lines.lines.front().text.contains(QChar(0x2026)));
    }
    // A word longer than the line is broken rather than overflowing.
    const SimpleEntry longWord = entryWith({}, QString(200, QLatin1Char('W')));
    // 158 is the small widget's width of 170 less 6 points on each side. The box, padding
    // included, has to stay within it apart from rounding.
    EXPECT_LE(TextOverlay{longWord}.boxSize(158).width(), 158.01);
    // With a height of 1000 all the broken pieces fit, so breaking a word must not by itself count
    // as cutting the text.
    EXPECT_FALSE(TextOverlay{longWord}.layout(QSizeF(158, 1000)).elided);
}

TEST(EntryViewTest, LineFeedsBreakLines)
{
    struct Row {
        QString text;
        QStringList lines;
    };
    for (const Row &row : {
             // A carriage return before the line feed must leave no trace in the line's text, and
             // two line feeds in a row must keep the empty line between them.
             Row{QStringLiteral("Line one\nLine two"), {QStringLiteral("Line one"), QStringLiteral("Line two")}},
             Row{QStringLiteral("Line one\r\nLine two"), {QStringLiteral("Line one"), QStringLiteral("Line two")}},
             Row{QStringLiteral("a\n\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
         }) {
        SCOPED_TRACE(row.text.toStdString());
        const SimpleEntry entry = entryWith(greenPhotoFor(WidgetFamily::systemLarge), row.text);
        const QSizeF size = platform::widgetFamilySize(WidgetFamily::systemLarge);
        const LumarooGroupEntryView view{entry, WidgetFamily::systemLarge};
        const CaptionLayout &layout = TextOverlay{entry}.layout(view.captionArea(size).size());
        QStringList got;
        for (const CaptionLayout::Line &line : layout.lines)
            got << line.text;
        EXPECT_EQ(got, row.lines);
        EXPECT_FALSE(layout.elided);
        // Drawn: as high as its lines, as wide as the longer line, not the two run together.
        const QSizeF single = TextOverlay{entryWith({}, QStringLiteral("Line one"))}.boxSize(1000);
        const QRectF box = view.captionBox(size);
        // Padding is counted once per box and not once per line, so it is taken off both sides
        // before comparing. Three lines, one of them empty, must be three times as high as one,
        // give or take a point of rounding.
        EXPECT_NEAR(box.height() - 12, (single.height() - 12) * qreal(row.lines.size()), 1.01);
        EXPECT_LE(box.width(), single.width() + 0.01);
        const QImage image = renderView(entry, WidgetFamily::systemLarge);
        // Four points above the bottom edge lies in the padding under the last line, so this fails
        // if the drawn box is shorter than the computed one.
        EXPECT_TRUE(isCaptionBox(at(image, box.center().x(), box.bottom() - 4)));
    }
}

TEST(EntryViewTest, AHugeCaptionIsLaidOutOncePerEntryWithinItsBoxAndKeptWhole)
{
    // A megabyte of text: words, then one word without a break, then lines.
    QString huge = QStringLiteral("caption words ").repeated(40000);
    // The pieces add up to 560,000, then 300,000, then 100,000 characters. The unbroken run is
    // there because a search for a place to wrap finds none in it.
    huge += QString(300000, QLatin1Char('x'));
    huge += QStringLiteral("line\n").repeated(20000);
    // Kept for comparison at the end, when the entry's text must still be the full string although
    // only its start is drawn.
    const QString before = huge;
    const SimpleEntry entry = entryWith(greenPhotoFor(WidgetFamily::systemLarge), huge);
    const QSizeF size = platform::widgetFamilySize(WidgetFamily::systemLarge);
    const LumarooGroupEntryView view{entry, WidgetFamily::systemLarge};
    const QRectF box = view.captionBox(size);
    EXPECT_TRUE(view.captionArea(size).contains(box));
    // Repeated painting must give the same box each time, with its lower edge where captionBox
    // said it would be.
    for (int paint = 0; paint < 3; ++paint) {
        const QImage image = renderView(entry, WidgetFamily::systemLarge);
        ASSERT_FALSE(image.isNull());
        EXPECT_TRUE(isCaptionBox(at(image, box.center().x(), box.bottom() - 3)));
        EXPECT_TRUE(isGreen(at(image, box.center().x(), box.bottom() + 2)));
    }
    // The captionBox call and the three renders all use the same text and area, so the first one
    // fills the cache and the rest reuse it.
    EXPECT_EQ(entry.captionCache->layoutsMade(), 1); // not one per paint
    EXPECT_EQ(entry.text, before);                   // drawn cut, kept whole

    // A different text in a copy of the entry is laid out anew, not taken from the cache.
    SimpleEntry changed = entry;
    changed.text = QStringLiteral("short");
    const LumarooGroupEntryView shortView{changed, WidgetFamily::systemLarge};
    // The huge text fills its area while the new one takes a single line, so a stale layout would
    // show up as an equal height.
    EXPECT_LT(shortView.captionBox(size).height(), box.height());
}

TEST(EntryViewTest, RedOrBlackShowsThroughATransparentPhoto)
{
    QImage halfClear = solid(QSize(300, 300), Qt::green);
    {
        QPainter p(&halfClear);
        // Source mode replaces the pixels. With the default mode, filling with a transparent
        // colour would leave the green as it was.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(0, 0, 150, 300), Qt::transparent);
    }
    for (const auto &[family, backing] :
         std::vector<std::pair<WidgetFamily, QColor>>{{WidgetFamily::systemSmall, Qt::red},
                                                      {WidgetFamily::systemMedium, Qt::red},
                                                      {WidgetFamily::systemLarge, Qt::red},
                                                      {WidgetFamily::systemExtraLarge, Qt::black}}) {
        // The text is empty so that no caption box can cover the points probed below.
        const QImage image = renderView(entryWith(halfClear, QString()), family);
        const QSizeF size = platform::widgetFamilySize(family);
        // The photo is centred, so its clear half stays on the left in each family even where its
        // top and bottom are cropped. The backing must show there at full strength, and the right
        // half must hide it.
        EXPECT_EQ(at(image, 2, size.height() / 2), backing) << platform::widgetFamilyName(family).toStdString();
        EXPECT_TRUE(isGreen(at(image, size.width() - 2, size.height() / 2)));
    }
}

TEST(EntryViewTest, PortraitPhotoFillsTheSquareWidgetCentredAndCutsTheCaptionOff)
{
    // 3:4 photo: blue top and magenta bottom bands of one eighth of its height each, green
    // between. Filling a square widget cuts a sixth of the widget's height off at each end,
    // which is exactly an eighth of the scaled photo: neither band may be seen.
    QImage portrait = solid(QSize(300, 400), Qt::green);
    {
        QPainter p(&portrait);
        // The bands are 48 rows high where a full eighth would be 50. Scaled to the widget, 48
        // rows are 27.2 points and the part cut off is 28.3, so about one point of green keeps
        // smoothing from pulling blue or magenta into view.
        p.fillRect(QRect(0, 0, 300, 48), Qt::blue);
        p.fillRect(QRect(0, 352, 300, 48), Qt::magenta);
    }
    const SimpleEntry entry = entryWith(portrait, QStringLiteral("low"), Alignment::bottomLeading);
    const LumarooGroupEntryView view{entry, WidgetFamily::systemSmall};
    const QSizeF size = platform::widgetFamilySize(WidgetFamily::systemSmall);
    const QRectF frame = view.photoFrame(size);
    // The width of 170 sets the scale, which makes the photo 226.7 points high. The 56.7 points
    // too many are split evenly, so the frame starts 28.3 points above the widget.
    EXPECT_NEAR(frame.width(), 170, 0.01);
    EXPECT_NEAR(frame.height(), 170 * 4.0 / 3, 0.01);
    EXPECT_NEAR(frame.top(), -170.0 / 6, 0.01);

    const QImage image = view.render(size, kScale);
    // Left edge, middle and right edge: the photo has to cover the full width, with no backing at
    // the sides.
    for (qreal x : {0.5, 85.0, 169.5}) {
        EXPECT_TRUE(isGreen(at(image, x, 0.2))) << x;  // not the blue band, not red
        EXPECT_TRUE(isGreen(at(image, x, 4))) << x;
    }
    // x = 150 stays clear of the short caption at the left, so this pixel of the last row can only
    // show the photo or what is behind it.
    EXPECT_TRUE(isGreen(at(image, 150, 169.8)));        // not the magenta band
    // The bottom-leading caption is placed in the photo's frame, below the visible area.
    const QRectF box = view.captionBox(size);
    // The frame ends at 198.3, so the box ends at 192.3, about 22 points below the widget's edge
    // at 170. That is what the limit of 20 further down relies on.
    EXPECT_NEAR(box.bottom(), frame.bottom() - 6, 0.01);
    // One line of text: its top shows, the rest lies below the widget's edge.
    EXPECT_LT(box.top(), size.height());
    EXPECT_GT(box.bottom(), size.height() + 20);
    EXPECT_TRUE(isCaptionBox(at(image, box.center().x(), box.top() + 2)));
    EXPECT_TRUE(isGreen(at(image, box.center().x(), box.top() - 2)));
}

TEST(EntryViewTest, DrawingAtAnyScaleGivesTheSameLayout)
{
    const SimpleEntry entry = entryWith(greenPhotoFor(WidgetFamily::systemLarge), QStringLiteral("x"),
                                        Alignment::bottomTrailing);
    const QSizeF size = platform::widgetFamilySize(WidgetFamily::systemLarge);
    // The box is computed once, in points and without a scale. Each image below must match it
    // after multiplying by its own scale.
    const QRectF box = LumarooGroupEntryView{entry, WidgetFamily::systemLarge}.captionBox(size);
    for (qreal scale : {1.0, 1.5, 3.0}) {
        const QImage image = LumarooGroupEntryView{entry, WidgetFamily::systemLarge}.render(size, scale);
        EXPECT_EQ(image.size(), (size * scale).toSize());
        // The pixel is worked out here because the at() helper is tied to kScale and would probe
        // the wrong place at these scales.
        EXPECT_TRUE(isCaptionBox(image.pixelColor(int(box.center().x() * scale),
                                                  int((box.top() + 2) * scale))))
            << scale;
        EXPECT_TRUE(isGreen(image.pixelColor(int((box.right() + 2) * scale),
                                             int(box.center().y() * scale))))
            << scale;
    }
}

} // namespace
