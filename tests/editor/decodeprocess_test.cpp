// Photo files read in the decode program: the same pictures as a decode in this process,
// and one message, never a fault here, when the program crashes or reaches its limits.
#include <QColorSpace>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "imaging/decodeprocess.h"
#include "imaging/imagedecoder.h"
#include "tests/support/photofixtures.h"
#include "tests/support/sandbox.h"

namespace {

using platform::DecodeProcess;
using platform::ImageDecoder;
using Failure = DecodeProcess::Failure;

// Returns the full path of the new file. The local QFile closes when the function returns, which
// flushes the bytes, so the path must not be read before then. A failed open marks the test as
// failed but still returns the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A photo-like picture: gradients and noise, so a misplaced row or a changed resample shows.
QImage detailed(int width, int height, bool alpha)
{
    // Both formats take 32 bits a pixel, which is what lets the loop below write each scan line as
    // an array of QRgb.
    QImage picture(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run, so a difference between two decodes never
    // comes from the source picture.
    QRandomGenerator noise(5);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
        // Red is a gradient plus noise of 0 to 39, wrapped to a byte: in the last column of a 640
        // wide picture the gradient is 639 * 255 / 640 = 254, and noise of 39 makes 293, stored as
        // 37. Green depends on the row alone, and blue on both coordinates.
        for (int x = 0; x < width; ++x)
            row[x] = qRgba((x * 255 / width + int(noise.bounded(40))) & 0xFF, y * 255 / height,
                           (x * y) & 0xFF, alpha ? (x + y) & 0xFF : 255);
    }
    return picture;
}

// Kilobytes of this process's peak resident memory since the last reset (VmHWM).
qint64 peakKb()
{
    FILE *status = std::fopen("/proc/self/status", "re");
    char line[256];
    // Stays -1 when the status file cannot be opened or has no such line.
    qint64 kb = -1;
    while (status && std::fgets(line, sizeof line, status)) {
        // The count is 1 only when the literal prefix matched and a number followed, so other
        // lines of the file are passed over.
        if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1)
            break;
    }
    if (status)
        std::fclose(status);
    return kb;
}

// Forgets the peak so far, where the kernel allows it; false if it does not.
bool resetPeak()
{
    // Writing 5 here asks Linux to reset the peak resident size. QFile buffers the byte, so a
    // refusal by the kernel may only show in the flush, which is why its result counts too.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1 && refs.flush();
}

// Runs a command-line encoder and waits up to a minute. False covers a program that is not
// installed as well as one that ran and failed, and the caller skips the format in either case.
bool tool(const QString &program, const QStringList &args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

TEST(DecodeProcess, GivesTheSamePicturesAsADecodeInThisProcessForEveryFormat)
{
    QTemporaryDir dir;
    // One picture is wide and the other tall, so swapped dimensions or a crop along the wrong axis
    // show up.
    const QImage opaque = detailed(640, 480, false);
    const QImage clear = detailed(480, 640, true);
    // The external encoders below read this file, so it has to exist before any case is made.
    ASSERT_TRUE(opaque.save(dir.filePath(QStringLiteral("source.png"))));
    // The copy shares its pixels until it is changed. Setting the colour space only labels the
    // copy, leaving the numbers as they are and `opaque` untouched.
    QImage p3 = opaque;
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    struct Case {
        const char *name;
        std::function<bool(const QString &)> make; // false: the tool is missing
    };
    const QString source = dir.filePath(QStringLiteral("source.png"));
    const Case cases[] = {
        {"photo.jpg", [&](const QString &p) { return opaque.save(p, "jpeg", 92); }},
        {"p3.jpg", [&](const QString &p) { return p3.save(p, "jpeg", 92); }},
        {"alpha.png", [&](const QString &p) { return clear.save(p, "png"); }},
        {"photo.bmp", [&](const QString &p) { return opaque.save(p, "bmp"); }},
        {"turned.jpg",
         [&](const QString &p) {
             return QFile::copy(testing_support::testDataPath(QStringLiteral("portrait-exif-6.jpg")), p);
         }},
        {"photo.webp", [&](const QString &p) { return tool(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), source, QStringLiteral("-o"), p}); }},
        {"photo.heic", [&](const QString &p) { return tool(QStringLiteral("heif-enc"), {source, QStringLiteral("-o"), p}); }},
        {"photo.avif", [&](const QString &p) { return tool(QStringLiteral("avifenc"), {source, p}); }},
        {"photo.tif", [&](const QString &p) { return tool(QStringLiteral("convert"), {source, p}); }},
    };
    int compared = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QLatin1String(c.name));
        // A format that cannot be made here is skipped; the count after the loop keeps the test
        // from passing on skips alone.
        if (!c.make(path))
            continue;
        ++compared;
        const ImageDecoder::Info here = ImageDecoder::probe(path);
        // The expected sizes and crops below all come from this probe, so the test stops if it
        // fails.
        ASSERT_TRUE(here.ok()) << here.error.toStdString();

        const DecodeProcess::Result probed = DecodeProcess::probe(path);
        EXPECT_EQ(probed.failure, Failure::None) << probed.info.error.toStdString();
        EXPECT_EQ(probed.info.uprightSize, here.uprightSize);
        EXPECT_EQ(probed.info.storedSize, here.storedSize);
        EXPECT_EQ(probed.info.toUpright, here.toUpright);
        EXPECT_TRUE(probed.image.isNull());

        // The import's crop: the centred square at the stored side.
        const QSize size = here.uprightSize;
        const int side = std::min(size.width(), size.height());
        // For 640x480 the side is 480 and the square starts at x = (640 - 480) / 2 = 80, y = 0.
        const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        const QImage squareHere = ImageDecoder::decodeRegion(path, square, QSize(500, 500));
        // Only the path and the output side are passed, so the crop has to be worked out from the
        // file and must land on the same square as above.
        const DecodeProcess::Result squared = DecodeProcess::decodeCentredSquare(path, 500);
        ASSERT_TRUE(squared.ok()) << squared.info.error.toStdString();
        EXPECT_EQ(squared.image, squareHere);
        EXPECT_EQ(squared.image.colorSpace(), squareHere.colorSpace());
        EXPECT_EQ(squared.info.uprightSize, here.uprightSize);

        // The picker's preview and a region of it.
        const QImage fitHere = ImageDecoder::decodeFitting(path, 300);
        const DecodeProcess::Result fitted = DecodeProcess::decodeFitting(path, 300);
        ASSERT_TRUE(fitted.ok()) << fitted.info.error.toStdString();
        EXPECT_EQ(fitted.image, fitHere);
        EXPECT_EQ(fitted.info.uprightSize, here.uprightSize);
        // For 640x480 this is 320x160 starting at (10, 20). It is off centre and scaled to another
        // aspect ratio, so mixed-up offsets or axes change the result.
        const QRect region(10, 20, size.width() / 2, size.height() / 3);
        const DecodeProcess::Result part = DecodeProcess::decodeRegion(path, region, QSize(123, 77));
        ASSERT_TRUE(part.ok()) << part.info.error.toStdString();
        EXPECT_EQ(part.image, ImageDecoder::decodeRegion(path, region, QSize(123, 77)));

        // The picture is this side's own: changing it is allowed and changes nothing else.
        QImage changed = squared.image;
        changed.setPixel(0, 0, qRgb(1, 2, 3));
        // The alpha bits are forced on before comparing because qRgb always gives an opaque value.
        EXPECT_EQ(changed.pixel(0, 0) | 0xff000000, qRgb(1, 2, 3));
    }
    // The first five cases need no outside tool, so at least those must have been compared.
    EXPECT_GE(compared, 5);
}

TEST(DecodeProcess, WhatTheDecoderRefusesComesBackInItsOwnWords)
{
    QTemporaryDir dir;
    const QString text = writeFile(dir, QStringLiteral("notes.jpg"), "not a photo at all");
    const QString bomb = writeFile(dir, QStringLiteral("huge.jpg"),
                                   photo_fixtures::progressiveJpegDeclaring(60000));
    for (const QString &path : {text, bomb}) {
        SCOPED_TRACE(path.toStdString());
        const ImageDecoder::Info here = ImageDecoder::probe(path);
        ASSERT_FALSE(here.ok());
        // Each entry point must report the same refusal, matching the in-process probe in both
        // message and size flag.
        for (const DecodeProcess::Result &r :
             {DecodeProcess::probe(path), DecodeProcess::decodeCentredSquare(path, 500),
              DecodeProcess::decodeFitting(path, 800)}) {
            EXPECT_EQ(r.failure, Failure::Refused);
            EXPECT_EQ(r.info.error, here.error);
            EXPECT_EQ(r.info.tooLarge, here.tooLarge);
            EXPECT_TRUE(r.image.isNull());
        }
    }
    const DecodeProcess::Result missing =
        DecodeProcess::decodeCentredSquare(dir.filePath(QStringLiteral("gone.jpg")), 500);
    // A file that does not exist counts as a refusal, not as a failed reader.
    EXPECT_EQ(missing.failure, Failure::Refused);
    EXPECT_EQ(missing.info.error, QStringLiteral("The file could not be found."));
}

// The test build's decode program fails on purpose for a file that asks it to (see
// decodemain.cpp): each way a reader can go down is one message here, and this process
// neither falls nor grows.
TEST(DecodeProcess, AReaderThatCrashesOrReachesItsLimitIsOneMessage)
{
    QTemporaryDir dir;
    struct Case {
        const char *fault;
        Failure failure;
        const char *message;
    };
    const Case cases[] = {
        {"crash", Failure::ReaderFailed, "it made the reader fail"},
        {"nonsense", Failure::ReaderFailed, "it made the reader fail"},
        {"memory", Failure::OutOfMemory, "it needs more memory than a photo may take"},
    };
    // The reset has to come before the baseline is read, or a higher peak left by earlier tests
    // would hide growth during this one.
    const bool peakKnown = resetPeak();
    const qint64 before = peakKb();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // The file holds the marker followed by the fault's name, for example "LUMAROO-TEST-FAULT
        // crash".
        const QString path = writeFile(dir, QLatin1String(c.fault) + QStringLiteral(".jpg"),
                                       QByteArray("LUMAROO-TEST-FAULT ") + c.fault);
        for (const DecodeProcess::Result &r :
             {DecodeProcess::probe(path), DecodeProcess::decodeCentredSquare(path, 500),
              DecodeProcess::decodeFitting(path, 1600),
              DecodeProcess::decodeRegion(path, QRect(0, 0, 10, 10), QSize(10, 10))}) {
            EXPECT_EQ(r.failure, c.failure);
            EXPECT_EQ(r.info.error, QLatin1String(c.message));
            EXPECT_TRUE(r.image.isNull());
            // Running out of memory is the one failure here that also sets the size flag.
            EXPECT_EQ(r.info.tooLarge, c.failure == Failure::OutOfMemory);
        }
    }
    // The program took hundreds of megabytes before its limit ended it; none of it here.
    if (peakKnown) {
        // Both values are in kilobytes, so the limit is 64 MB of growth. Without a successful
        // reset the comparison would mean nothing and is left out.
        EXPECT_LT(peakKb() - before, 64 * 1024);
    }
}

TEST(DecodeProcess, TheProgramWritesNoFileAndAMissingProgramIsSaid)
{
    QTemporaryDir dir;
    // A reader taken over cannot create a file: the test build's "write" fault tries.
    const QString target = dir.filePath(QStringLiteral("written"));
    // The target path travels inside the file, in the encoding used for file names on this system.
    const QString path = writeFile(dir, QStringLiteral("writer.jpg"),
                                   QByteArray("LUMAROO-TEST-FAULT write ") + QFile::encodeName(target));
    const DecodeProcess::Result wrote = DecodeProcess::probe(path);
    EXPECT_EQ(wrote.failure, Failure::ReaderFailed);
    EXPECT_FALSE(QFile::exists(target));

    // The setting belongs to the whole process, so its value is kept and put back right after the
    // one call that needs it changed.
    const QByteArray program = qgetenv("LUMAROO_DECODE_PROGRAM");
    qputenv("LUMAROO_DECODE_PROGRAM", QFile::encodeName(dir.filePath(QStringLiteral("nowhere"))));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString good = dir.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(image.save(good));
    const DecodeProcess::Result none = DecodeProcess::decodeCentredSquare(good, 500);
    qputenv("LUMAROO_DECODE_PROGRAM", program);
    EXPECT_EQ(none.failure, Failure::NotStarted);
    EXPECT_TRUE(none.info.error.contains(QLatin1String("lumaroo-decode"))) << none.info.error.toStdString();
    // The same file decodes once the setting is back, so the failure above came from the program's
    // path and not from the picture.
    EXPECT_TRUE(DecodeProcess::decodeCentredSquare(good, 500).ok());
}

} // namespace
