// The running widget's entries drawn by its own program in a process of their own.
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "LumarooGroupExtension/entrydrawing.h"
#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/lumaroogroup.h"
#include "LumarooGroupExtension/provider.h"
#include "platform/widgetkit/widgethost.h"
#include "tests/support/sandbox.h"
#include "tests/widget/widgettestsupport.h"

using platform::DrawingProcess;
using platform::DrawRequest;
using platform::WidgetFamily;

namespace {

class EntryDrawingTest : public ::testing::Test {
protected:
    testing_support::Sandbox sandbox;
};

// A photo with four coloured quarters: a photo drawn wrong, or not at all, shows.
QImage quarters(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    image.fill(Qt::white);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, x < w ? (y < h ? qRgb(200, 30, 30) : qRgb(30, 200, 30))
                                       : (y < h ? qRgb(30, 30, 200) : qRgb(220, 200, 40)));
    return image;
}

SimpleEntry entryWith(QByteArray photo, QString text, Alignment alignment)
{
    SimpleEntry entry;
    entry.image = EntryPhoto::fromStored(std::move(photo));
    entry.text = std::move(text);
    entry.alignment = alignment;
    return entry;
}

QImage drawnHere(const SimpleEntry &entry, WidgetFamily family, qreal scale)
{
    return LumarooGroupEntryView{entry, family}
        .render(platform::widgetFamilySize(family), scale)
        .convertToFormat(QImage::Format_RGB32);
}

DrawRequest requestFor(const SimpleEntry &entry, WidgetFamily family, qreal scale)
{
    DrawRequest request;
    request.family = family;
    request.size = platform::widgetFamilySize(family);
    request.scale = scale;
    request.entry = encodeTimelineEntry(entry);
    return request;
}

DrawingProcess::Command realProgram()
{
    DrawingProcess::Command command;
    command.program = QStringLiteral(LUMAROO_WIDGET_PATH);
    command.arguments = {QStringLiteral("draw")};
    command.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return command;
}

// Draws through `drawer` and waits for the picture.
QImage drawnBy(const EntryDrawer &drawer, const DrawRequest &request)
{
    std::optional<QImage> picture;
    drawer(request, [&picture](QImage image) { picture = std::move(image); });
    if (!testing_support::waitUntil([&] { return picture.has_value(); }, 30000))
        return {};
    return picture->convertToFormat(QImage::Format_RGB32);
}

// A drawing program that crashes on any request whose photo carries the marker, as a photo
// made to crash a decoder would, and draws every other request with the real program.
DrawingProcess::Command crashingOnMarkedPhotos(const QTemporaryDir &dir)
{
    DrawingProcess::Command command = realProgram();
    command.program = QStringLiteral("/bin/sh");
    const QString request = dir.filePath(QStringLiteral("request"));
    command.arguments = {
        QStringLiteral("-c"),
        QStringLiteral("cat >'%1' && if grep -qa lumaroo-crash-marker '%1'; then kill -SEGV $$; fi; "
                       "exec '%2' draw <'%1'")
            .arg(request, QStringLiteral(LUMAROO_WIDGET_PATH))};
    return command;
}

} // namespace

TEST_F(EntryDrawingTest, EntriesTravelWithTheirPhotoTextAndCornerAndRefuseDamage)
{
    const QByteArray png = widget_test::encode(quarters(QSize(60, 40)));
    for (Alignment alignment : {Alignment::bottomLeading, Alignment::bottomTrailing,
                                Alignment::topLeading, Alignment::topTrailing, Alignment::center}) {
        const SimpleEntry entry = entryWith(png, QStringLiteral("Ünïcode\nand a second line"), alignment);
        const auto back = decodeTimelineEntry(encodeTimelineEntry(entry));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->image.storedBytes(), png);
        EXPECT_EQ(back->text, entry.text);
        EXPECT_EQ(back->alignment, alignment);
    }
    // A picture given decoded travels as its pixels; no picture stays none.
    SimpleEntry decoded;
    decoded.image = EntryPhoto(quarters(QSize(30, 20)));
    const auto decodedBack = decodeTimelineEntry(encodeTimelineEntry(decoded));
    ASSERT_TRUE(decodedBack);
    EXPECT_EQ(decodedBack->image.image().convertToFormat(QImage::Format_RGB32), quarters(QSize(30, 20)));
    const auto noneBack = decodeTimelineEntry(encodeTimelineEntry(SimpleEntry{}));
    ASSERT_TRUE(noneBack);
    EXPECT_TRUE(noneBack->image.isNull());

    const QByteArray bytes = encodeTimelineEntry(entryWith(png, QStringLiteral("x"), Alignment::center));
    QByteArray badAlignment = bytes;
    badAlignment[badAlignment.size() - 1] = 7;
    for (const QByteArray &bad : {QByteArray(), bytes.left(bytes.size() - 1), bytes + '\0', badAlignment,
                                  QByteArray("LMEN")})
        EXPECT_FALSE(decodeTimelineEntry(bad));
}

// A hand-made request may carry any caption: what `draw` lays out is held to the entry's
// limit, as the timeline holds it (one letter with a million accents cost 26 s of layout).
// The cut never splits a surrogate pair, and the picture is the one drawn from the cut text.
TEST_F(EntryDrawingTest, ADrawRequestsCaptionIsHeldToTheEntrysLimit)
{
    const QString accents = QStringLiteral("e") + QString(1'000'000, QChar(0x0301));
    QString pairAtTheCut = QString(kEntryCaptionChars - 1, QLatin1Char('a'));
    pairAtTheCut += QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");
    for (const QString &caption : {accents, pairAtTheCut}) {
        const SimpleEntry entry = entryWith(widget_test::encode(quarters(QSize(60, 40))), caption,
                                            Alignment::bottomLeading);
        const auto back = decodeTimelineEntry(encodeTimelineEntry(entry));
        ASSERT_TRUE(back);
        EXPECT_LE(back->text.size(), kEntryCaptionChars);
        EXPECT_TRUE(caption.startsWith(back->text));
        EXPECT_FALSE(back->text.back().isHighSurrogate());
        const DrawRequest request = requestFor(entry, WidgetFamily::systemSmall, 1);
        const std::optional<QByteArray> picture = drawRequestedEntry(platform::encodeDrawRequest(request));
        ASSERT_TRUE(picture);
        SimpleEntry cut = entry;
        cut.text = back->text;
        EXPECT_EQ(platform::decodePicture(*picture, request.pixelSize(), 1)->convertToFormat(QImage::Format_RGB32),
                  drawnHere(cut, WidgetFamily::systemSmall, 1));
    }
}

// An entry travels to the drawing program with the photo and text its timeline chose,
// also after the store has changed.
TEST_F(EntryDrawingTest, AnEntryTravelsWithWhatItsTimelineChoseAfterAnyChange)
{
    const QByteArray png = widget_test::encode(quarters(QSize(80, 80)));
    writeSlotImage(0, png);
    writeSlotText(0, QStringLiteral("first"));
    platform::Timeline<SimpleEntry> timeline;
    Provider().getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { timeline = std::move(t); });
    ASSERT_EQ(timeline.entries.size(), 6u);

    removeSlotText(0);
    removeSlotImage(0);
    for (const SimpleEntry &entry : timeline.entries) {
        const auto back = decodeTimelineEntry(encodeTimelineEntry(entry));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->image.storedBytes(), png);
        EXPECT_EQ(back->text, QStringLiteral("first"));
    }
}

// What the drawing program draws is what the widget would have drawn itself, pixel for
// pixel, at any family and scale. When the program fails on a photo, "DefaultImage" is
// drawn with the caption by the program again; when that fails too, the host shows
// "DefaultImage" alone (no caption: it lays out no text itself), and nothing fails for it.
TEST_F(EntryDrawingTest, TheProgramDrawsWhatTheWidgetWouldAndAFailureShowsTheDefaultImage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage marked = quarters(QSize(300, 200));
    marked.setText(QStringLiteral("Comment"), QStringLiteral("lumaroo-crash-marker"));
    const SimpleEntry plain = entryWith(widget_test::encode(quarters(QSize(300, 200))),
                                        QStringLiteral("Caption"), Alignment::topLeading);
    const SimpleEntry hostile = entryWith(widget_test::encode(marked), QStringLiteral("Caption"),
                                          Alignment::topLeading);
    const SimpleEntry asDefault =
        entryWith(defaultImagePngBytes(), QStringLiteral("Caption"), Alignment::topLeading);
    const SimpleEntry stock = entryWith(defaultImagePngBytes(), QString(), Alignment::topLeading);
    DrawingProcess::Command failing;
    failing.program = QStringLiteral("/bin/false");

    struct Case {
        const char *name;
        DrawingProcess::Command command;
        SimpleEntry entry;
        WidgetFamily family;
        qreal scale;
        SimpleEntry expected;
    };
    const Case cases[] = {
        {"small at 1", realProgram(), plain, WidgetFamily::systemSmall, 1, plain},
        {"large at 2", realProgram(), plain, WidgetFamily::systemLarge, 2, plain},
        {"medium at 1.5", realProgram(), plain, WidgetFamily::systemMedium, 1.5, plain},
        {"a photo that crashes the program", crashingOnMarkedPhotos(dir), hostile,
         WidgetFamily::systemLarge, 1, asDefault},
        {"the same program, another photo", crashingOnMarkedPhotos(dir), plain,
         WidgetFamily::systemLarge, 1, plain},
        {"a program that always fails", failing, plain, WidgetFamily::systemSmall, 2, stock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = drawnBy(drawEntriesWith(c.command), requestFor(c.entry, c.family, c.scale));
        const QImage expected = drawnHere(c.expected, c.family, c.scale);
        ASSERT_EQ(picture.size(), expected.size());
        EXPECT_TRUE(picture == expected);
        EXPECT_FALSE(picture == drawnHere(SimpleEntry{}, c.family, c.scale)) << "something drawn";
    }

    // The program's own side refuses what is not a request, and says so.
    QProcess program;
    program.start(QStringLiteral(LUMAROO_WIDGET_PATH), {QStringLiteral("draw")});
    program.write("not a request");
    program.closeWriteChannel();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(program.readAllStandardError().contains("not a drawing request"));
}

// The host hands the shown entry to the drawing program and shows what comes back: the same
// as drawing it in its own process.
TEST_F(EntryDrawingTest, TheHostShowsThePictureTheProgramDrew)
{
    writeSlotImage(0, widget_test::encode(quarters(QSize(120, 90))));
    writeSlotText(0, QStringLiteral("Drawn elsewhere"));
    platform::WidgetHostOptions options;
    options.family = WidgetFamily::systemLarge;
    options.drawElsewhere = drawEntriesWith(realProgram());
    platform::WidgetHost host(LumarooGroup().body(), options);
    std::vector<std::pair<int, bool>> drawn;
    QObject::connect(&host, &platform::WidgetHost::entryDrawn,
                     [&](int index, bool ok) { drawn.emplace_back(index, ok); });
    host.show();
    host.start();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !drawn.empty(); }, 30000));
    EXPECT_EQ(drawn.front(), std::make_pair(0, true));
    const QImage here =
        host.renderShown(host.devicePixelRatioF()).convertToFormat(QImage::Format_RGB32);
    // What the screen shows of the window (the platform's copy).
    const auto shown = [&host] {
        return host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_TRUE(testing_support::waitUntil([&] { return shown() == here; }, 5000));
}
