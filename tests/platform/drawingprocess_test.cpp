/*
 * Checks the exchange between a host and a separate drawing program, first as encoded bytes alone,
 * then with real child processes. Requests and pictures are encoded and decoded again, and damaged
 * or out-of-range input must decode to nothing. The process tests start a DrawingProcess from a
 * command and a request, then wait for its callback, which must not run inside the constructor.
 * What the program received or did is judged through files in a temporary folder and through
 * /proc. The callbacks capture locals by reference, so an object has to end before the locals it
 * writes to.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include "platform/widgetkit/drawingprocess.h"
#include "tests/support/sandbox.h"

using platform::DrawingProcess;
using platform::DrawRequest;
using platform::WidgetFamily;

namespace {

// The sound request the tests start from and then alter: 364 x 382 points at scale 2 make 728 x
// 764 pixels.
DrawRequest largeAtTwo()
{
    DrawRequest request;
    request.family = WidgetFamily::systemLarge;
    request.size = QSizeF(364, 382);
    request.scale = 2;
    // The length is given because the entry holds a zero byte: without it the array would end
    // after "entry ", 6 bytes instead of 13.
    request.entry = QByteArray("entry \0 bytes", 13);
    return request;
}

// Colour depends on position, so shifted or swapped rows and columns show up in a comparison.
// Alpha stays 255, which keeps the channel values valid in a premultiplied format.
QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    return image;
}

} // namespace

TEST(DrawingProcessTest, RequestsAndPicturesComeBackWholeOrNotAtAll)
{
    const DrawRequest request = largeAtTwo();
    const QByteArray bytes = platform::encodeDrawRequest(request);
    const auto back = platform::decodeDrawRequest(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->family, request.family);
    EXPECT_EQ(back->size, request.size);
    EXPECT_EQ(back->scale, 2);
    EXPECT_EQ(back->entry, request.entry);
    EXPECT_EQ(back->pixelSize(), QSize(728, 764));

    struct Bad {
        const char *name;
        QByteArray bytes;
    };
    DrawRequest tooSharp = request;
    tooSharp.scale = 9;
    DrawRequest noScale = request;
    noScale.scale = 0;
    DrawRequest noPixels = request;
    noPixels.scale = 1e-307; // positive, yet the picture rounds to 0 x 0 pixels
    DrawRequest huge = request;
    huge.size = QSizeF(5000, 10);
    DrawRequest tooManyPixels = request;
    // Each side becomes 4096 * 8 = 32768 pixels. The scale itself is at the limit of 8, not above
    // it, so the refusal has to come from the size.
    tooManyPixels.size = QSizeF(4096, 4096); // 1.1 gigapixels at 8x
    tooManyPixels.scale = 8;
    QByteArray otherMagic = bytes;
    otherMagic[0] = 'X';
    QByteArray otherFamily = bytes;
    otherFamily[11] = 9; // the family's low byte
    // The first five cases damage the bytes of a sound request; the last five encode a request
    // whose own values are out of bounds.
    for (const Bad &bad : {Bad{"empty", QByteArray()}, Bad{"cut short", bytes.left(bytes.size() - 1)},
                           Bad{"trailing bytes", bytes + "x"}, Bad{"other magic", otherMagic},
                           Bad{"unknown family", otherFamily},
                           Bad{"scale above 8", platform::encodeDrawRequest(tooSharp)},
                           Bad{"scale 0", platform::encodeDrawRequest(noScale)},
                           Bad{"no pixels at that scale", platform::encodeDrawRequest(noPixels)},
                           Bad{"5000 points wide", platform::encodeDrawRequest(huge)},
                           Bad{"too many pixels", platform::encodeDrawRequest(tooManyPixels)}})
        EXPECT_FALSE(platform::decodeDrawRequest(bad.bytes)) << bad.name;

    // The sides differ on purpose: 37 x 21 and 21 x 37 both hold 777 pixels, so a check of the
    // pixel count alone would let the swapped size below pass.
    const QImage picture = gradient(QSize(37, 21));
    const QByteArray encoded = platform::encodePicture(picture);
    const auto decoded = platform::decodePicture(encoded, QSize(37, 21), 1.5);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, picture);
    // The ratio comes from the caller's argument and is checked apart from the pixels, which are
    // compared with a picture of ratio 1.
    EXPECT_EQ(decoded->devicePixelRatio(), 1.5);
    EXPECT_FALSE(platform::decodePicture(encoded, QSize(21, 37), 1)) << "another size than asked";
    EXPECT_FALSE(platform::decodePicture(encoded.left(encoded.size() - 4), QSize(37, 21), 1));
    EXPECT_FALSE(platform::decodePicture(encoded + "xxxx", QSize(37, 21), 1));
    EXPECT_FALSE(platform::decodePicture(QByteArray(16, '\0'), QSize(0, 0), 1));
}

// Real programs (a shell) stand for the drawing program: one that answers with a picture,
// and the ways one can fail. Only the sound answer gives a picture; every failure gives a
// null image, once, and the host's thread never waits for the program.
TEST(DrawingProcessTest, OnlyAWholePictureOfTheSizeAskedComesBackAndEveryFailureEndsOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DrawRequest request = largeAtTwo();
    // Small enough to answer quickly: 20 x 10 points at scale 2 ask for a picture of 40 x 20
    // pixels.
    request.size = QSizeF(20, 10);
    const QImage picture = gradient(request.pixelSize());
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString small = dir.filePath(QStringLiteral("small"));
    const QString cut = dir.filePath(QStringLiteral("cut"));
    {
        // The files are closed, and so flushed, at the end of this block. Without that a script
        // could read a file whose last bytes are still in QFile's buffer.
        QFile shortened(cut);
        ASSERT_TRUE(shortened.open(QIODevice::WriteOnly));
        const QByteArray whole = platform::encodePicture(picture);
        shortened.write(whole.left(whole.size() - 1));
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(platform::encodePicture(picture));
        QFile other(small);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        // 20 x 10 pixels is the size in points with the scale left out: a whole, valid picture
        // that still must be refused.
        other.write(platform::encodePicture(gradient(QSize(20, 10))));
    }
    const QString received = dir.filePath(QStringLiteral("received"));
    struct Case {
        const char *name;
        QString program;
        QString script;
        bool picture;
    };
    const QString sh = QStringLiteral("/bin/sh");
    // A case that succeeds needs both a whole picture and exit code 0: "exit 3" follows the same
    // good bytes and still gives nothing. The exec in the endless scripts makes sleep or cat take
    // over the shell's own process, so ending that process leaves no child running.
    const Case cases[] = {
        // It reads the whole request before answering, as the real program does.
        {"answers", sh, QStringLiteral("cat >'%1' && cat '%2'").arg(received, good), true},
        {"answers a picture cut short", sh, QStringLiteral("cat >/dev/null; cat '%1'").arg(cut), false},
        {"answers another size", sh, QStringLiteral("cat >/dev/null; cat '%1'").arg(small), false},
        {"answers and exits with an error", sh, QStringLiteral("cat '%1'; exit 3").arg(good), false},
        {"crashes", sh, QStringLiteral("kill -SEGV $$"), false},
        {"never answers", sh, QStringLiteral("exec sleep 30"), false},
        {"writes on and on", sh, QStringLiteral("exec cat /dev/zero"), false},
        {"cannot be started", dir.filePath(QStringLiteral("missing")), QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DrawingProcess::Command command;
        command.program = c.program;
        if (!c.script.isEmpty())
            command.arguments = {QStringLiteral("-c"), c.script};
        // Short only where the timeout is the point: a loaded machine may be slow to answer.
        command.timeoutMs = QLatin1String(c.name) == QLatin1String("never answers") ? 1500 : 20000;
        int calls = 0;
        QImage got;
        auto *process = new DrawingProcess(command, request, [&](QImage image) {
            ++calls;
            got = std::move(image);
        });
        EXPECT_EQ(calls, 0) << "done never runs before the caller has the object";
        // Longer than the longest timeout set above, 20000 ms, so a case that ends by its timeout
        // still reports within the wait.
        EXPECT_TRUE(testing_support::waitUntil([&] { return calls > 0; }, 30000));
        testing_support::waitUntil([] { return false; }, 200); // a second call would come now
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(!got.isNull(), c.picture);
        if (c.picture) {
            // QImage compares unequal when the formats differ, so the result is brought to the
            // format of the expected picture first.
            EXPECT_EQ(got.convertToFormat(picture.format()), picture);
            EXPECT_EQ(got.devicePixelRatio(), 2);
            QFile sent(received);
            ASSERT_TRUE(sent.open(QIODevice::ReadOnly));
            // The script's && puts the answer after the request is fully saved, so this file is
            // complete once a picture has arrived. It must match byte for byte, the zero byte in
            // the entry included.
            EXPECT_EQ(sent.readAll(), platform::encodeDrawRequest(request));
        }
        delete process;
    }
}

TEST(DrawingProcessTest, ARequestOfUnsoundSizeStartsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ran = dir.filePath(QStringLiteral("ran"));
    DrawingProcess::Command command;
    command.program = QStringLiteral("/bin/sh");
    command.arguments = {QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(ran)};
    DrawRequest request = largeAtTwo();
    request.size = QSizeF(4096, 4096);
    request.scale = 8;
    int calls = 0;
    // Starts as a real 1 x 1 image, so that a null image afterwards can only have come from the
    // callback.
    QImage got(1, 1, QImage::Format_ARGB32);
    DrawingProcess process(command, request, [&](QImage image) {
        ++calls;
        got = std::move(image);
    });
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(testing_support::waitUntil([&] { return calls > 0; }));
    EXPECT_TRUE(got.isNull());
    // Gives a shell started by mistake time to create the file before its absence is taken as
    // proof.
    testing_support::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(QFile::exists(ran));
}

TEST(DrawingProcessTest, EndingTheObjectEndsTheProgramAndDropsItsAnswer)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    DrawingProcess::Command command;
    command.program = QStringLiteral("/bin/sh");
    // The pid is written under another name and then renamed, so the file never exists without its
    // content. The exec keeps the process id, so the pid the shell wrote is also that of sleep.
    command.arguments = {QStringLiteral("-c"),
                         QStringLiteral("echo $$ >'%1.new' && mv '%1.new' '%1'; exec sleep 30").arg(pidFile)};
    bool called = false;
    auto *process = new DrawingProcess(command, largeAtTwo(), [&](QImage) { called = true; });
    ASSERT_TRUE(testing_support::waitUntil([&] { return QFile::exists(pidFile); }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString pid = QString::fromLatin1(file.readAll().trimmed());
    ASSERT_FALSE(pid.isEmpty());
    // Shows that the program is running now, without which its absence after the delete would
    // prove nothing.
    ASSERT_TRUE(QFile::exists(QStringLiteral("/proc/") + pid));
    delete process;
    // Checked at once, with no wait: a killed process keeps its /proc entry until its parent reaps
    // it, so the destructor has to do both before it returns.
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/") + pid)) << "ended and reaped";
    testing_support::waitUntil([] { return false; }, 100);
    EXPECT_FALSE(called);
}
