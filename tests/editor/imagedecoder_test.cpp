// The decoder's one resample, its budget and its refusals, on files made here.
#include <QColorSpace>
#include <QFile>
#include <QRectF>
#include <QPainter>
#include <QRandomGenerator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

#include "imaging/imagedecoder.h"
#include "imaging/lanczos.h"
#include "tests/editor/pickerfixture.h"
#include "tests/support/memorybound.h"
#include "tests/support/photofixtures.h"

namespace {

using platform::ImageDecoder;
using namespace photo_fixtures;

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// Whether an encoder the case needs is installed; a failure naming it when not. `make test`
// installs every one (scripts/install-deps): a missing one is a broken setup, and a case
// passed over in silence would leave its format unchecked while the suite says it passed.
bool installed(const QString &tool)
{
    if (!QStandardPaths::findExecutable(tool).isEmpty())
        return true;
    ADD_FAILURE() << tool.toStdString()
                  << " is not installed, so this case cannot be made (scripts/install-deps "
                     "installs it)";
    return false;
}

// Runs an encoder or other image tool; false (with its message) when it fails.
bool runTool(const QString &program, const QStringList &args)
{
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Four quadrants: red, green / blue, yellow (the colours a crop off by a block would mix up).
QImage quadrantPicture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage picture(width, height, format);
    picture.fill(qRgb(220, 30, 30));
    QPainter painter(&picture);
    painter.fillRect(width / 2, 0, width - width / 2, height / 2, QColor(30, 200, 30));
    painter.fillRect(0, height / 2, width / 2, height - height / 2, QColor(30, 30, 220));
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2,
                     QColor(230, 230, 30));
    painter.end();
    return picture;
}

// The same crop of the full picture, resampled once at full resolution.
QImage lanczosReference(const QImage &full, const QRect &crop, QSize out)
{
    const QImage rgb = full.convertToFormat(QImage::Format_RGB888);
    platform::LanczosResampler r(QRectF(crop), out, 3);
    for (int y = 0; y < rgb.height(); ++y)
        r.addRow(y, rgb.constScanLine(y), 0);
    return r.result();
}

TEST(ImageDecoderResample, OneResampleKeepsTheDetailOfTheRightCrop)
{
    QTemporaryDir dir;
    const QImage full = detailedPicture(2400, 1800);
    const QRect square(300, 0, 1800, 1800);
    const QImage reference = lanczosReference(full, square, QSize(500, 500));
    struct Row {
        const char *format;
        double minPsnr;
    };
    // PNG is the same filter over the same pixels; JPEG adds its own loss and the reduced
    // decode, which must not cost sharpness.
    for (const Row &row : {Row{"png", 50.0}, Row{"jpeg", 36.0}}) {
        const QString path = writeFile(dir, QStringLiteral("detailed.") + QLatin1String(row.format),
                                       encodeImage(full, row.format, 95));
        QString error;
        const QImage got = ImageDecoder::decodeRegion(path, square, QSize(500, 500), &error);
        ASSERT_EQ(got.size(), QSize(500, 500)) << row.format << error.toStdString();
        EXPECT_GE(psnr(got, reference), row.minPsnr) << row.format;
        EXPECT_GE(detail(got), 0.9 * detail(reference)) << row.format;
        // Qt's smooth scaler in two steps, as the editor did, is visibly softer.
        const QImage twice =
            full.copy(square).scaled(750, 750, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(500, 500, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(detail(got), detail(twice)) << row.format;
    }
}

// A decoder's shrink by area averages (libwebp's scaled decode, the HEIC and AVIF block
// sums) softens what the resample then keeps; told so, the resample undoes it: as sharp as
// one resample of the full picture and as close to it, and a flat colour stays exact up to
// the edges (the undoing adds no weight).
TEST(ImageDecoderResample, ABoxAveragedSourceIsResampledAsSharpAsTheFullOne)
{
    const QImage full = detailedPicture(1800, 1800);
    const QImage flat = quadrantPicture(1800, 1800);
    const QSize out(300, 300);
    const int factor = 3;
    for (const QImage *picture : {&full, &flat}) {
        const QImage rgb = picture->convertToFormat(QImage::Format_RGB888);
        // Each 3 x 3 block averaged into one pixel: 600 x 600.
        const int side = rgb.width() / factor;
        std::vector<std::uint8_t> shrunk(size_t(side) * side * 3);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int j = 0; j < factor; ++j)
                        for (int i = 0; i < factor; ++i)
                            sum += rgb.constScanLine(y * factor + j)[(x * factor + i) * 3 + c];
                    shrunk[(size_t(y) * side + x) * 3 + c] =
                        std::uint8_t((sum + factor * factor / 2) / (factor * factor));
                }
        const auto resample = [&](bool boxAveraged) {
            platform::LanczosResampler r(QRectF(0, 0, side, side), out, 3, boxAveraged);
            for (int y = 0; y < side; ++y)
                r.addRow(y, shrunk.data() + size_t(y) * side * 3, 0);
            return r.result();
        };
        const QImage reference = lanczosReference(*picture, rgb.rect(), out);
        const QImage plain = resample(false), undone = resample(true);
        if (picture == &flat) {
            // Inside each quadrant, away from the colour edges, and along the picture's own
            // edges, where the taps are clamped.
            for (const QPoint p : {QPoint(0, 0), QPoint(70, 5), QPoint(299, 0), QPoint(0, 299),
                                   QPoint(299, 299), QPoint(220, 80)})
                EXPECT_EQ(undone.pixel(p), reference.pixel(p)) << p.x() << "," << p.y();
            continue;
        }
        const double want = detail(reference);
        // Here 18.6 against 19.3, 44.0 dB; undone 19.3 and 45.3 dB.
        EXPECT_LT(detail(plain), 0.97 * want); // the softening is real
        EXPECT_NEAR(detail(undone), want, 0.01 * want);
        EXPECT_GT(psnr(undone, reference), psnr(plain, reference) + 1.0);
    }
}

// Decoders hand rows over in their own order (top down, or a crop's rows only), and a
// damaged file stops early; each output row is closed when its last source row arrives.
TEST(ImageDecoderResample, RowsInAnyOrderGiveOnePictureAndMissingRowsStayBlack)
{
    const QImage full = detailedPicture(300, 240);
    const QRectF region(17.5, 9.25, 240, 200);
    const QSize out(120, 100);
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        QImage source = full.convertToFormat(channels == 4 ? QImage::Format_RGBA8888
                                                           : QImage::Format_RGB888);
        if (channels == 4) { // an alpha ramp, so premultiplying matters
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width(); ++x)
                    source.scanLine(y)[4 * x + 3] = std::uint8_t(40 + (x + y) % 216);
        }
        const auto resample = [&](const std::vector<int> &rows) {
            platform::LanczosResampler r(region, out, channels);
            for (int y : rows)
                r.addRow(y, source.constScanLine(y), 0);
            return r.result();
        };
        std::vector<int> forward(size_t(source.height()));
        std::iota(forward.begin(), forward.end(), 0);
        const QImage reference = resample(forward);
        ASSERT_EQ(reference.size(), out);
        ASSERT_GT(detail(reference), 1.0); // a picture, not a flat fill

        std::vector<int> backward(forward.rbegin(), forward.rend());
        std::vector<int> oddThenEven;
        for (int start : {1, 0})
            for (int y = start; y < source.height(); y += 2)
                oddThenEven.push_back(y);
        // A decoder that hands rows over again (here the top half) must not count them twice.
        std::vector<int> twice = forward;
        twice.insert(twice.end(), forward.begin(), forward.begin() + 120);
        for (const auto &order : {backward, oddThenEven, twice}) {
            const QImage got = resample(order);
            int worst = 0;
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb a = got.pixel(x, y), b = reference.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                      std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b)),
                                      std::abs(qAlpha(a) - qAlpha(b))});
                }
            EXPECT_LE(worst, 1); // float sums in another order round alike
        }

        // The top half only: output rows wholly above the cut are final, the last rows
        // (no source row of theirs came) are black.
        const std::vector<int> top(forward.begin(), forward.begin() + 120);
        const QImage cut = resample(top);
        ASSERT_EQ(cut.size(), out);
        for (int y : {0, 20}) {
            EXPECT_EQ(cut.copy(0, y, out.width(), 1), reference.copy(0, y, out.width(), 1))
                << "row " << y;
        }
        for (int x : {0, 60, 119}) {
            const QRgb last = cut.pixel(x, out.height() - 1);
            EXPECT_EQ(qRed(last) + qGreen(last) + qBlue(last), 0);
        }
    }
}

TEST(ImageDecoderResample, SmallCropsAreEnlargedToTheAskedSize)
{
    QTemporaryDir dir;
    const QString path = writeQuadrantJpeg(dir, QStringLiteral("small.jpg"), 300, 150);
    const QImage got = ImageDecoder::decodeRegion(path, QRect(0, 0, 150, 150), QSize(500, 500));
    ASSERT_EQ(got.size(), QSize(500, 500));
    EXPECT_NEAR(qRed(got.pixel(250, 100)), 255, 40);
    EXPECT_NEAR(qBlue(got.pixel(250, 400)), 255, 40);
}

std::uint32_t pngCrc(const QByteArray &bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= std::uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian32(std::uint32_t v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(std::uint32_t(data.size())) + typed + bigEndian32(pngCrc(typed));
}

// Under a hundred bytes of interlaced PNG whose header declares side x side (whose rows
// arrive in seven passes, so a reader keeps the whole picture: 4 bytes a pixel).
QByteArray interlacedPngDeclaring(int side)
{
    QByteArray ihdr = bigEndian32(std::uint32_t(side)) + bigEndian32(std::uint32_t(side));
    ihdr += QByteArray("\x08\x02\x00\x00\x01", 5); // 8-bit RGB, deflate, filters, Adam7
    const QByteArray idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9); // one zero byte
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", idat) +
           pngChunk("IEND", {});
}

// A one-pixel GIF on a logical screen of side x side (Qt makes its frames the screen's size).
QByteArray gifWithScreen(int side)
{
    QByteArray gif("GIF89a", 6);
    gif += char(side & 0xFF) + QByteArray(1, char(side >> 8));
    gif += char(side & 0xFF) + QByteArray(1, char(side >> 8));
    gif += QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                      25);
    return gif;
}

// 38 bytes of lossless WebP declaring width x height: the header, then nothing libwebp needs
// before it allocates the whole picture.
QByteArray losslessWebpDeclaring(int width, int height)
{
    const std::uint32_t bits = std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14;
    QByteArray vp8l(1, '\x2f'); // the signature, then width - 1, height - 1 (14 bits each)
    for (int i = 0; i < 4; ++i)
        vp8l += char(bits >> (8 * i));
    vp8l += QByteArray(13, '\0');
    const auto littleEndian32 = [](std::uint32_t v) {
        const char b[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    const QByteArray chunk = QByteArray("VP8L") + littleEndian32(std::uint32_t(vp8l.size())) + vp8l;
    return QByteArray("RIFF") + littleEndian32(std::uint32_t(4 + chunk.size())) + "WEBP" + chunk;
}

// An AVIF made by avifenc whose size box (ispe) is rewritten to declare side x side; empty
// (with a failure) when avifenc is not installed or its file has no such box.
QByteArray avifDeclaring(const QTemporaryDir &dir, int side)
{
    if (!installed(QStringLiteral("avifenc")))
        return {};
    const QString png = dir.filePath(QStringLiteral("small-for-avif.png"));
    const QString avif = dir.filePath(QStringLiteral("small.avif"));
    QImage small(64, 48, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    if (!small.save(png) || !runTool(QStringLiteral("avifenc"), {png, avif}))
        return {};
    QFile file(avif);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    const qsizetype ispe = bytes.indexOf("ispe");
    if (ispe < 0) {
        ADD_FAILURE() << "avifenc wrote no size box (ispe)";
        return {};
    }
    // "ispe", version and flags (4), width (4), height (4).
    bytes.replace(ispe + 8, 8, bigEndian32(std::uint32_t(side)) + bigEndian32(std::uint32_t(side)));
    return bytes;
}

TEST(ImageDecoderBudget, HostileAndDamagedFilesAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    struct Row {
        const char *name;
        QByteArray bytes;
        const char *message; // part of the error
        bool tooLarge;
    };
    // A big photo (decoded on two cores) with an end marker in the middle of its data.
    QByteArray brokenInside = encodeImage(detailedPicture(1600, 1200), "jpeg");
    brokenInside.replace(brokenInside.size() / 2, 2, QByteArray("\xFF\xD9", 2));
    const Row rows[] = {
        {"huge-progressive.jpg", progressiveJpegDeclaring(20000), "too large", true},
        // 144 megapixels, under the pixel limit: only the memory budget refuses it.
        {"huge-interlaced.png", interlacedPngDeclaring(12000), "too large", true},
        {"huge-screen.gif", gifWithScreen(65535), "too large", true},
        {"broken-inside.jpg", brokenInside, "damaged", false},
        {"ends-early.jpg", jpegEndingEarly(), "damaged", false},
        {"bad-checksum.png", pngWithBadChecksum(), "damaged", false},
        {"cut.png", encodeImage(detailedPicture(200, 200), "png").left(3000), "damaged", false},
        // Lossless: no bytes a pixel in the file, but decoded whole at 4 bytes a pixel.
        {"huge-lossless.webp", losslessWebpDeclaring(16383, 16383), "too large", true},
        // Its pixels alone are the whole budget (16384 x 3072 x 4 bytes = 192 MB); libwebp
        // also caches rows beside them (found by fuzzing: 193 MB asked).
        {"budget-lossless.webp", losslessWebpDeclaring(16384, 3072), "too large", true},
    };
    ASSERT_LT(rows[0].bytes.size(), 4096) << "a few KB declaring 20000 x 20000";
    ASSERT_LT(rows[1].bytes.size(), 100);
    ASSERT_EQ(rows[7].bytes.size(), 38);
    std::vector<Row> all(std::begin(rows), std::end(rows));
    const QByteArray avif = avifDeclaring(dir, 30000);
    if (!avif.isEmpty())
        all.push_back({"huge.avif", avif, "too large", true}); // else a failure says why
    for (const Row &row : all) {
        const QString path = writeFile(dir, QLatin1String(row.name), row.bytes);
        QString error;
        EXPECT_TRUE(ImageDecoder::decodeRegion(path, QRect(0, 0, 64, 64), QSize(50, 50), &error)
                        .isNull())
            << row.name;
        EXPECT_TRUE(error.contains(QLatin1String(row.message))) << row.name << ": "
                                                                << error.toStdString();
        // The header alone says so (what `import --dry-run` asks).
        if (row.tooLarge) {
            EXPECT_TRUE(ImageDecoder::probe(path).tooLarge) << row.name;
        }
        ImageDecoder::Info info;
        EXPECT_TRUE(ImageDecoder::decodeData(row.bytes, [](QSize s) { return s; }, &info).isNull())
            << row.name;
        EXPECT_EQ(info.tooLarge, row.tooLarge) << row.name;
        EXPECT_FALSE(info.ok()) << row.name;
    }
    // The same picture whole and undamaged decodes: the refusals are about the damage.
    const QString good = writeFile(dir, QStringLiteral("good.png"),
                                   encodeImage(detailedPicture(200, 200), "png"));
    EXPECT_EQ(ImageDecoder::decodeRegion(good, QRect(0, 0, 200, 200), QSize(50, 50)).size(),
              QSize(50, 50));
}

TEST(ImageDecoderBudget, AFifoIsRefusedAtOnceNotWaitedOn)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("photo.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ImageDecoder::Info info = ImageDecoder::probe(fifo);
    EXPECT_FALSE(info.ok());
    EXPECT_TRUE(info.error.contains(QLatin1String("not a photo"))) << info.error.toStdString();
}

TEST(ImageDecoderBudget, LargePngsAreReadRowByRowAtAnySize)
{
    // Another writer's large photos: shrunk, not refused, in both shapes.
    for (const QSize size : {QSize(1200, 1200), QSize(500, 5300), QSize(4000, 3000)}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::red);
        for (int y = size.height() / 2; y < size.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb *>(image.scanLine(y)), size.width(), qRgb(0, 0, 255));
        const QSize out = size.scaled(QSize(300, 300), Qt::KeepAspectRatio);
        const QImage got =
            ImageDecoder::decodeData(encodeImage(image, "png"), [out](QSize) { return out; });
        ASSERT_EQ(got.size(), out);
        EXPECT_EQ(got.pixel(out.width() / 2, out.height() / 4), qRgb(255, 0, 0));
        EXPECT_EQ(got.pixel(out.width() / 2, out.height() * 3 / 4), qRgb(0, 0, 255));
    }
}

// Formats phones and cameras write, made by Debian's own encoders from a picture whose
// quadrants differ; a missing encoder fails its row.
TEST(ImageDecoderFormats, HeicAvifWebpAndTiffReadUprightWithTheSameQuality)
{
    QTemporaryDir dir;
    const QImage quadrants = quadrantPicture(400, 300);
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(quadrants.save(source));
    struct Row {
        const char *name;
        QString program;
        QStringList args;
        bool rotated; // stored on its side with orientation 6: upright is 300 x 400
    };
    const QString heic = dir.filePath(QStringLiteral("q.heic"));
    const QString avif = dir.filePath(QStringLiteral("q.avif"));
    const QString webp = dir.filePath(QStringLiteral("q.webp"));
    const QString tiff = dir.filePath(QStringLiteral("q.tif"));
    const Row rows[] = {
        {"heic", QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("90"), source,
                                              QStringLiteral("-o"), heic}, false},
        {"avif", QStringLiteral("avifenc"), {source, avif}, false},
        {"webp", QStringLiteral("cwebp"), {QStringLiteral("-q"), QStringLiteral("90"), source,
                                           QStringLiteral("-o"), webp}, false},
        {"tiff", QStringLiteral("convert"), {source, QStringLiteral("-orient"),
                                             QStringLiteral("RightTop"), tiff}, true},
    };
    const QString paths[] = {heic, avif, webp, tiff};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row &row = rows[i];
        SCOPED_TRACE(row.name);
        if (!installed(row.program))
            continue;
        ASSERT_TRUE(runTool(row.program, row.args)) << row.name;
        const ImageDecoder::Info info = ImageDecoder::probe(paths[i]);
        ASSERT_TRUE(info.ok()) << row.name << ": " << info.error.toStdString();
        const QSize upright = row.rotated ? QSize(300, 400) : QSize(400, 300);
        EXPECT_EQ(info.uprightSize, upright) << row.name;
        QString error;
        const QImage got = ImageDecoder::decodeRegion(paths[i], QRect(QPoint(0, 0), upright),
                                                      upright / 2, &error);
        ASSERT_EQ(got.size(), upright / 2) << row.name << error.toStdString();
        // Upright: the photo's top-left quadrant (red) is where a person sees it.
        QImage expected = quadrants;
        if (row.rotated)
            expected = quadrants.transformed(QTransform().rotate(90));
        expected = expected.scaled(upright / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GE(psnr(got, expected), 25.0) << row.name;
        EXPECT_NEAR(qRed(got.pixel(5, 5)), qRed(expected.pixel(5, 5)), 40) << row.name;
        EXPECT_NEAR(qBlue(got.pixel(got.width() - 5, got.height() - 5)),
                    qBlue(expected.pixel(got.width() - 5, got.height() - 5)), 40)
            << row.name;
    }
}

// WebP is shrunk by libwebp while it decodes, TIFF, HEIC and AVIF by libvips after it; the
// crop must land where it was asked either way.
TEST(ImageDecoderFormats, PhotosShrunkBeforeTheResampleKeepEachRegionInPlace)
{
    QTemporaryDir dir;
    // Big enough that a small output is decoded from a reduced picture.
    const QImage quadrants = quadrantPicture(2000, 1500);
    const QString source = dir.filePath(QStringLiteral("source.png"));
    ASSERT_TRUE(quadrants.save(source));
    struct Encoder {
        const char *file;
        QString program;
        QStringList args;
    };
    const auto target = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    const Encoder encoders[] = {
        {"q.webp", QStringLiteral("cwebp"),
         {QStringLiteral("-q"), QStringLiteral("90"), source, QStringLiteral("-o"), target("q.webp")}},
        {"q.tif", QStringLiteral("convert"), {source, target("q.tif")}},
        {"q.heic", QStringLiteral("heif-enc"),
         {QStringLiteral("-q"), QStringLiteral("90"), source, QStringLiteral("-o"), target("q.heic")}},
    };
    const QRgb red = qRgb(220, 30, 30), green = qRgb(30, 200, 30), blue = qRgb(30, 30, 220),
               yellow = qRgb(230, 230, 30);
    // Squares around the point where the quadrants meet, at `meet` in the 80 x 80 output.
    struct Case {
        QRect region;
        QPoint meet;
    };
    const Case cases[] = {{QRect(600, 350, 800, 800), QPoint(40, 40)},
                          {QRect(801, 451, 600, 600), QPoint(27, 40)},
                          {QRect(0, 0, 1500, 1500), QPoint(53, 40)}};
    for (const Encoder &e : encoders) {
        SCOPED_TRACE(e.file);
        if (!installed(e.program))
            continue;
        ASSERT_TRUE(runTool(e.program, e.args));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.region.x());
            QString error;
            const QImage got = ImageDecoder::decodeRegion(target(e.file), c.region, QSize(80, 80), &error);
            ASSERT_EQ(got.size(), QSize(80, 80)) << error.toStdString();
            // Three output pixels (30 to 40 photo pixels) off the meeting point: a crop off
            // by a block shows the neighbour's colour there.
            const int m = 3;
            const struct {
                QPoint at;
                QRgb colour;
            } probes[] = {{c.meet + QPoint(-m, -m), red}, {c.meet + QPoint(m, -m), green},
                          {c.meet + QPoint(-m, m), blue}, {c.meet + QPoint(m, m), yellow},
                          {QPoint(0, 0), red}, {QPoint(79, 79), yellow}};
            for (const auto &p : probes) {
                const QRgb px = got.pixel(p.at);
                EXPECT_NEAR(qRed(px), qRed(p.colour), 40) << p.at.x() << "," << p.at.y();
                EXPECT_NEAR(qGreen(px), qGreen(p.colour), 40) << p.at.x() << "," << p.at.y();
                EXPECT_NEAR(qBlue(px), qBlue(p.colour), 40) << p.at.x() << "," << p.at.y();
            }
        }
    }
}

} // namespace

namespace {
// A TIFF block holding only an orientation tag, as cameras write it.
QByteArray orientationExif(int orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                                   // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);                 // 0x0112, SHORT, 1
    tiff += char(orientation) + QByteArray(3, '\0') + QByteArray(4, '\0'); // value, no next IFD
    return tiff;
}
} // namespace

// A WebP is read by libwebp straight to the crop's size; what libwebp does not read (an
// animation) goes to libvips, and damage is refused like any other format's.
TEST(ImageDecoderFormats, WebpsAreCroppedUprightWithTheirAlphaAndDamageRefused)
{
    for (const char *tool : {"cwebp", "webpmux", "img2webp"}) {
        if (!installed(QLatin1String(tool)))
            return;
    }
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    // The right half of the second picture is see-through.
    const QImage quadrants = quadrantPicture(1200, 900, QImage::Format_ARGB32);
    QImage seeThrough = quadrants;
    for (int y = 0; y < seeThrough.height(); ++y)
        for (int x = 600; x < seeThrough.width(); ++x)
            seeThrough.setPixel(x, y, qRgba(0, 0, 0, 0));
    QImage other(1200, 900, QImage::Format_RGB32);
    other.fill(qRgb(250, 250, 250));
    ASSERT_TRUE(quadrants.convertToFormat(QImage::Format_RGB32).save(path("q.png")));
    ASSERT_TRUE(seeThrough.save(path("alpha.png")));
    ASSERT_TRUE(other.save(path("other.png")));
    {
        QFile exif(path("six.exif"));
        ASSERT_TRUE(exif.open(QIODevice::WriteOnly));
        exif.write(orientationExif(6));
    }
    ASSERT_TRUE(runTool(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-q"),
                                                  QStringLiteral("90"), path("q.png"),
                                                  QStringLiteral("-o"), path("q.webp")}));
    ASSERT_TRUE(runTool(QStringLiteral("cwebp"),
                        {QStringLiteral("-quiet"), QStringLiteral("-q"), QStringLiteral("90"),
                         QStringLiteral("-exact"), path("alpha.png"), QStringLiteral("-o"),
                         path("alpha.webp")}));
    ASSERT_TRUE(runTool(QStringLiteral("webpmux"), {QStringLiteral("-set"), QStringLiteral("exif"),
                                                    path("six.exif"), path("q.webp"),
                                                    QStringLiteral("-o"), path("six.webp")}));
    ASSERT_TRUE(runTool(QStringLiteral("img2webp"),
                        {QStringLiteral("-lossy"), path("q.png"), path("other.png"),
                         QStringLiteral("-o"), path("anim.webp")}));
    QFile whole(path("q.webp"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QFile cut(path("cut.webp"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(bytes.left(bytes.size() / 2));
    cut.close();

    const QRgb red = qRgb(220, 30, 30), green = qRgb(30, 200, 30), blue = qRgb(30, 30, 220),
               yellow = qRgb(230, 230, 30);
    struct Case {
        const char *file;
        QRect region;         // upright
        QSize upright;
        QRgb topLeft, bottomRight;
        int bottomRightAlpha;
    };
    const Case cases[] = {
        // An odd left and top edge: libwebp's crop starts on even pixels, ours need not.
        {"q.webp", QRect(601, 451, 599, 449), QSize(1200, 900), yellow, yellow, 255},
        {"q.webp", QRect(1, 1, 898, 898), QSize(1200, 900), red, yellow, 255},
        // Orientation 6: stored on its side, a person sees the blue quadrant top left.
        {"six.webp", QRect(0, 0, 900, 1200), QSize(900, 1200), blue, green, 255},
        {"alpha.webp", QRect(300, 0, 900, 900), QSize(1200, 900), red, 0, 0},
        // libvips reads the first frame.
        {"anim.webp", QRect(0, 0, 1200, 900), QSize(1200, 900), red, yellow, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const ImageDecoder::Info info = ImageDecoder::probe(path(c.file));
        ASSERT_TRUE(info.ok()) << info.error.toStdString();
        EXPECT_EQ(info.uprightSize, c.upright);
        QString error;
        const QSize out(120, 120);
        const QImage got = ImageDecoder::decodeRegion(path(c.file), c.region, out, &error);
        ASSERT_EQ(got.size(), out) << error.toStdString();
        const QRgb tl = got.pixel(3, 3), br = got.pixel(116, 116);
        EXPECT_NEAR(qRed(tl), qRed(c.topLeft), 30);
        EXPECT_NEAR(qGreen(tl), qGreen(c.topLeft), 30);
        EXPECT_NEAR(qBlue(tl), qBlue(c.topLeft), 30);
        EXPECT_NEAR(qAlpha(br), c.bottomRightAlpha, 2);
        if (c.bottomRightAlpha > 0) {
            EXPECT_NEAR(qRed(br), qRed(c.bottomRight), 30);
            EXPECT_NEAR(qGreen(br), qGreen(c.bottomRight), 30);
            EXPECT_NEAR(qBlue(br), qBlue(c.bottomRight), 30);
        }
    }

    QString error;
    EXPECT_TRUE(ImageDecoder::decodeRegion(path("cut.webp"), QRect(0, 0, 900, 900),
                                           QSize(120, 120), &error).isNull());
    EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();

    // A grainy photo (its rows' data after the picture-wide part) cut at 60 %: a crop over
    // the missing rows is refused, one above them is read, as decoding stops at the crop's
    // last row.
    QImage grainy = quadrants.convertToFormat(QImage::Format_RGB32);
    QRandomGenerator grain(7);
    for (int y = 0; y < grainy.height(); ++y) {
        for (int x = 0; x < grainy.width(); ++x) {
            const QRgb p = grainy.pixel(x, y);
            const int d = int(grain.bounded(21)) - 10;
            grainy.setPixel(x, y, qRgb(std::clamp(qRed(p) + d, 0, 255), std::clamp(qGreen(p) + d, 0, 255),
                                       std::clamp(qBlue(p) + d, 0, 255)));
        }
    }
    ASSERT_TRUE(grainy.save(path("grainy.png")));
    ASSERT_TRUE(runTool(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-q"),
                                                  QStringLiteral("90"), path("grainy.png"),
                                                  QStringLiteral("-o"), path("grainy.webp")}));
    QFile grainyWhole(path("grainy.webp"));
    ASSERT_TRUE(grainyWhole.open(QIODevice::ReadOnly));
    const QByteArray grainyBytes = grainyWhole.readAll();
    const QString grainyCut = writeFile(dir, QStringLiteral("grainy-cut.webp"),
                                        grainyBytes.left(grainyBytes.size() * 6 / 10));
    EXPECT_TRUE(ImageDecoder::decodeRegion(grainyCut, QRect(0, 600, 300, 300), QSize(60, 60), &error)
                    .isNull());
    EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
    const QImage top = ImageDecoder::decodeRegion(grainyCut, QRect(0, 0, 300, 300), QSize(60, 60), &error);
    ASSERT_EQ(top.size(), QSize(60, 60)) << error.toStdString();
    EXPECT_NEAR(qRed(top.pixel(30, 30)), qRed(red), 30);
    EXPECT_NEAR(qGreen(top.pixel(30, 30)), qGreen(red), 30);
}

// A phone's photo in Display P3 keeps its colours when stored: what the screen shows of the
// stored sRGB photo is what Qt's own colour conversion makes of the original.
TEST(ImageDecoderFormats, PhotosInAWiderColourSpaceAreStoredInSrgb)
{
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    const QRgb colour = qRgb(200, 100, 50);
    QImage untagged(400, 300, QImage::Format_RGB32);
    untagged.fill(colour);
    QImage p3 = untagged;
    p3.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QRgb expected = p3.convertedToColorSpace(QColorSpace(QColorSpace::SRgb)).pixel(0, 0);
    ASSERT_GT(std::abs(qRed(expected) - qRed(colour)) + std::abs(qGreen(expected) - qGreen(colour)) +
                  std::abs(qBlue(expected) - qBlue(colour)),
              20); // the two colour spaces differ visibly here
    {
        QFile icc(path("p3.icc"));
        ASSERT_TRUE(icc.open(QIODevice::WriteOnly));
        icc.write(p3.colorSpace().iccProfile());
    }
    ASSERT_TRUE(p3.save(path("p3.jpg"), "jpeg", 100));
    ASSERT_TRUE(p3.save(path("p3.png")));
    ASSERT_TRUE(untagged.save(path("plain.png")));

    struct Case {
        const char *file;
        QString program; // makes the file from p3.png; empty: written above
        QStringList args;
        QRgb want;
    };
    const Case cases[] = {
        {"p3.jpg", {}, {}, expected},
        {"p3.png", {}, {}, expected},
        {"plain.png", {}, {}, colour},
        {"p3.webp", QStringLiteral("cwebp"),
         {QStringLiteral("-quiet"), QStringLiteral("-lossless"), QStringLiteral("-metadata"),
          QStringLiteral("icc"), path("p3.png"), QStringLiteral("-o"), path("p3.webp")},
         expected},
        // libvips reads TIFF: the profile assigned, the pixels as they were.
        {"p3.tif", QStringLiteral("convert"),
         {path("plain.png"), QStringLiteral("-profile"), path("p3.icc"), path("p3.tif")},
         expected},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.program.isEmpty()) {
            if (!installed(c.program))
                continue;
            ASSERT_TRUE(runTool(c.program, c.args));
        }
        QString error;
        const QImage got =
            ImageDecoder::decodeRegion(path(c.file), QRect(50, 0, 300, 300), QSize(100, 100), &error);
        ASSERT_EQ(got.size(), QSize(100, 100)) << error.toStdString();
        const QRgb px = got.pixel(50, 50);
        EXPECT_NEAR(qRed(px), qRed(c.want), 3);
        EXPECT_NEAR(qGreen(px), qGreen(c.want), 3);
        EXPECT_NEAR(qBlue(px), qBlue(c.want), 3);
    }
}

namespace {
// What `work` writes to this process's standard error.
QByteArray stderrOf(const std::function<void()> &work)
{
    QTemporaryFile capture;
    if (!capture.open())
        return "cannot capture";
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(capture.handle(), 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}
} // namespace

// A grid of tiles (what phones write) is put together in place, and a region is decoded
// from the tiles it touches only: with the last tile cut off the file, a region beside it
// still reads and one over it is refused as damaged. AVIF from avifenc's own grid; HEIC
// from tiles that heif-enc encodes one by one, joined as cameras join them (a 4 x 2 grid, so
// a region can also leave out whole columns on both sides).
TEST(ImageDecoderFormats, AGridIsDecodedOnlyWhereTheRegionTouchesIt)
{
    struct Case {
        const char *name;
        const char *encoder;
        QSize grid;
    };
    const Case cases[] = {{"grid.avif", "avifenc", {2, 2}}, {"grid.heic", "heif-enc", {4, 2}}};
    const QRgb red = qRgb(220, 30, 30), green = qRgb(30, 200, 30), blue = qRgb(30, 30, 220),
               yellow = qRgb(230, 230, 30);
    const auto expectNear = [](QRgb got, QRgb want, const char *where) {
        EXPECT_NEAR(qRed(got), qRed(want), 30) << where;
        EXPECT_NEAR(qGreen(got), qGreen(want), 30) << where;
        EXPECT_NEAR(qBlue(got), qBlue(want), 30) << where;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!installed(QLatin1String(c.encoder)))
            continue;
        QTemporaryDir dir;
        const auto path = [&dir](const QString &name) { return dir.filePath(name); };
        const QString file = path(QLatin1String(c.name));
        const QImage picture = quadrantPicture(1024, 768);
        ASSERT_TRUE(picture.save(path(QStringLiteral("q.png"))));
        if (QLatin1String(c.encoder) == QLatin1String("avifenc")) {
            ASSERT_TRUE(runTool(QStringLiteral("avifenc"), {QStringLiteral("--grid"), QStringLiteral("2x2"),
                                                            path(QStringLiteral("q.png")), file}));
        } else {
            const QSize tile(1024 / c.grid.width(), 768 / c.grid.height());
            QStringList joined{QStringLiteral("1024"), QStringLiteral("768"),
                               QString::number(c.grid.width()), QString::number(c.grid.height()), file};
            for (int row = 0; row < c.grid.height(); ++row) {
                for (int column = 0; column < c.grid.width(); ++column) {
                    const QString name = path(QStringLiteral("t%1-%2").arg(row).arg(column));
                    ASSERT_TRUE(picture.copy(QRect(QPoint(column * tile.width(), row * tile.height()), tile))
                                    .save(name + QLatin1String(".png")));
                    ASSERT_TRUE(runTool(QStringLiteral("heif-enc"),
                                        {QStringLiteral("-q"), QStringLiteral("90"), name + QLatin1String(".png"),
                                         QStringLiteral("-o"), name + QLatin1String(".heic")}));
                    joined << name + QLatin1String(".heic");
                }
            }
            ASSERT_TRUE(runTool(QStringLiteral("/usr/bin/python3"),
                                QStringList{QStringLiteral(LUMAROO_TEST_DATA_DIR "/../support/heif_grid.py")} + joined));
        }
        QFile whole(file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        const QString cut = writeFile(dir, QStringLiteral("cut-") + QLatin1String(c.name),
                                      bytes.left(bytes.size() - 20));

        QString error;
        // Across the four quadrants, which meet at (40, 40) of the output.
        const QImage across = ImageDecoder::decodeRegion(file, QRect(312, 184, 400, 400), QSize(80, 80), &error);
        ASSERT_EQ(across.size(), QSize(80, 80)) << error.toStdString();
        expectNear(across.pixel(36, 36), red, "top left");
        expectNear(across.pixel(44, 36), green, "top right");
        expectNear(across.pixel(36, 44), blue, "bottom left");
        expectNear(across.pixel(44, 44), yellow, "bottom right");
        EXPECT_EQ(ImageDecoder::probe(file).uprightSize, QSize(1024, 768));

        const QImage beside = ImageDecoder::decodeRegion(cut, QRect(0, 0, 400, 300), QSize(80, 60), &error);
        ASSERT_EQ(beside.size(), QSize(80, 60)) << error.toStdString();
        expectNear(beside.pixel(40, 30), red, "the first tiles of the cut file");
        EXPECT_TRUE(ImageDecoder::decodeRegion(cut, QRect(0, 0, 1024, 768), QSize(80, 60), &error).isNull());
        EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
    }
}

// libvips' loaders warn on stderr about what they pass over (a colour box they ignore); a
// command-line import must print only its own lines.
TEST(ImageDecoderFormats, DecodersWriteNothingToStderr)
{
    for (const char *tool : {"avifenc", "heif-enc"}) {
        if (!installed(QLatin1String(tool)))
            return;
    }
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    // With alpha, an AVIF goes to libvips, whose loader warns about its colour box.
    QImage seeThrough = quadrantPicture(400, 300, QImage::Format_ARGB32);
    for (int y = 0; y < 300; ++y)
        std::fill_n(reinterpret_cast<QRgb *>(seeThrough.scanLine(y)) + 200, 200, qRgba(0, 0, 0, 0));
    ASSERT_TRUE(seeThrough.save(path("q.png")));
    ASSERT_TRUE(runTool(QStringLiteral("avifenc"), {path("q.png"), path("alpha.avif")}));
    ASSERT_TRUE(runTool(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("90"),
                                                     path("q.png"), QStringLiteral("-o"), path("q.heic")}));
    for (const char *name : {"alpha.avif", "q.heic"}) {
        SCOPED_TRACE(name);
        QImage got;
        const QByteArray written = stderrOf([&] {
            got = ImageDecoder::decodeRegion(path(name), QRect(0, 0, 300, 300), QSize(60, 60));
        });
        EXPECT_EQ(got.size(), QSize(60, 60));
        EXPECT_EQ(written.toStdString(), std::string());
    }
}

// A HEIC's header is read from the file's first 256 KB (its boxes come before the coded
// picture); a decode reads it whole. A picture past that size decodes in place, and one cut
// short after its header probes but is refused as damaged when decoded.
TEST(ImageDecoderFormats, AHeicIsProbedFromItsStartAndDecodedWhole)
{
    if (!installed(QStringLiteral("heif-enc")))
        return;
    QTemporaryDir dir;
    // Noise keeps the coded picture large.
    QImage picture = quadrantPicture(1000, 750);
    std::uint32_t seed = 7;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 26) - 32;
            const QRgb p = picture.pixel(x, y);
            picture.setPixel(x, y, qRgb(std::clamp(qRed(p) + n, 0, 255),
                                        std::clamp(qGreen(p) + n, 0, 255),
                                        std::clamp(qBlue(p) + n, 0, 255)));
        }
    ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("q.png"))));
    const QString heic = dir.filePath(QStringLiteral("q.heic"));
    ASSERT_TRUE(runTool(QStringLiteral("heif-enc"), {QStringLiteral("-q"), QStringLiteral("90"),
                                                     dir.filePath(QStringLiteral("q.png")),
                                                     QStringLiteral("-o"), heic}));
    QFile encoded(heic);
    ASSERT_TRUE(encoded.open(QIODevice::ReadOnly));
    const QByteArray bytes = encoded.readAll();
    ASSERT_GT(bytes.size(), 320 * 1024) << "not past the header read";
    const QString cut = writeFile(dir, QStringLiteral("cut.heic"), bytes.left(300 * 1024));

    for (const QString &path : {heic, cut})
        EXPECT_EQ(ImageDecoder::probe(path).uprightSize, QSize(1000, 750)) << path.toStdString();
    QString error;
    const QImage got = ImageDecoder::decodeRegion(heic, QRect(125, 0, 750, 750), QSize(100, 100), &error);
    ASSERT_EQ(got.size(), QSize(100, 100)) << error.toStdString();
    const QRgb red = qRgb(220, 30, 30), yellow = qRgb(230, 230, 30);
    for (const auto &[at, want] : {std::pair(QPoint(3, 3), red), std::pair(QPoint(96, 96), yellow)}) {
        EXPECT_NEAR(qRed(got.pixel(at)), qRed(want), 30) << at.x() << "," << at.y();
        EXPECT_NEAR(qGreen(got.pixel(at)), qGreen(want), 30) << at.x() << "," << at.y();
        EXPECT_NEAR(qBlue(got.pixel(at)), qBlue(want), 30) << at.x() << "," << at.y();
    }
    EXPECT_TRUE(ImageDecoder::decodeRegion(cut, QRect(125, 0, 750, 750), QSize(100, 100), &error)
                    .isNull());
    EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
}

// Phones store a photo as the sensor saw it with a rotation property (irot, a number of
// quarter turns anticlockwise). avifenc writes none: its 16-byte pixel-format property is
// turned into a rotation of the same size here.
TEST(ImageDecoderFormats, ARotatedHeifPictureIsReadUpright)
{
    if (!installed(QStringLiteral("avifenc")))
        return;
    QTemporaryDir dir;
    ASSERT_TRUE(quadrantPicture(400, 300).save(dir.filePath(QStringLiteral("q.png"))));
    ASSERT_TRUE(runTool(QStringLiteral("avifenc"), {dir.filePath(QStringLiteral("q.png")),
                                                    dir.filePath(QStringLiteral("q.avif"))}));
    QFile encoded(dir.filePath(QStringLiteral("q.avif")));
    ASSERT_TRUE(encoded.open(QIODevice::ReadOnly));
    const QByteArray bytes = encoded.readAll();
    const qsizetype pixi = bytes.indexOf("pixi");
    ASSERT_GE(pixi, 4);
    ASSERT_EQ(bytes.mid(pixi - 4, 4), QByteArray("\0\0\0\x10", 4));

    const QRgb red = qRgb(220, 30, 30), green = qRgb(30, 200, 30), blue = qRgb(30, 30, 220),
               yellow = qRgb(230, 230, 30);
    struct Case {
        int quarterTurns;
        QRgb topLeft, topRight, bottomLeft;
    };
    // The stored picture: red, green / blue, yellow.
    const Case cases[] = {{1, green, yellow, red}, {2, yellow, blue, green}, {3, blue, red, yellow}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quarterTurns);
        QByteArray rotated = bytes;
        rotated.replace(pixi, 12, QByteArray("irot", 4) + char(c.quarterTurns) + QByteArray(7, '\0'));
        const QString path = writeFile(dir, QStringLiteral("r%1.avif").arg(c.quarterTurns), rotated);
        const QSize upright = c.quarterTurns == 2 ? QSize(400, 300) : QSize(300, 400);
        EXPECT_EQ(ImageDecoder::probe(path).uprightSize, upright);
        QString error;
        const QImage got = ImageDecoder::decodeRegion(path, QRect(QPoint(0, 0), upright), upright / 4, &error);
        ASSERT_EQ(got.size(), upright / 4) << error.toStdString();
        const int w = got.width(), h = got.height();
        for (const auto &[at, want] : {std::pair(QPoint(3, 3), c.topLeft),
                                       std::pair(QPoint(w - 4, 3), c.topRight),
                                       std::pair(QPoint(3, h - 4), c.bottomLeft)}) {
            EXPECT_NEAR(qRed(got.pixel(at)), qRed(want), 30) << at.x() << "," << at.y();
            EXPECT_NEAR(qGreen(got.pixel(at)), qGreen(want), 30) << at.x() << "," << at.y();
            EXPECT_NEAR(qBlue(got.pixel(at)), qBlue(want), 30) << at.x() << "," << at.y();
        }
    }
}

// ---- Containers that ask for far more than their file holds ----

namespace {

QByteArray bigEndian16(std::uint32_t v)
{
    const char bytes[] = {char(v >> 8), char(v)};
    return QByteArray(bytes, 2);
}

QByteArray isoBox(const char *type, const QByteArray &payload)
{
    return bigEndian32(std::uint32_t(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray isoFullBox(const char *type, int version, const QByteArray &payload)
{
    return isoBox(type, bigEndian32(std::uint32_t(version) << 24) + payload);
}

// A HEIC of only the boxes a reader goes through to reach its primary item's data: a grid
// whose data `iloc` places.
QByteArray heicPlacedBy(const QByteArray &iloc)
{
    const QByteArray ftyp = isoBox("ftyp", QByteArray("heic") + bigEndian32(0) + "mif1heic");
    const QByteArray hdlr = isoFullBox("hdlr", 0, bigEndian32(0) + "pict" + QByteArray(13, '\0'));
    const QByteArray pitm = isoFullBox("pitm", 0, bigEndian16(1));
    const QByteArray infe =
        isoFullBox("infe", 2, bigEndian16(1) + bigEndian16(0) + "grid" + QByteArray(1, '\0'));
    const QByteArray iinf = isoFullBox("iinf", 0, bigEndian16(1) + infe);
    return ftyp + isoFullBox("meta", 0, hdlr + pitm + iinf + iloc);
}

// Offsets and lengths 0 bytes wide, so an extent costs nothing: `entries` entries for the
// grid, each of 65,535 extents.
QByteArray ilocOfFreeExtents(int entries)
{
    QByteArray body = bigEndian16(0) + bigEndian16(std::uint32_t(entries));
    for (int i = 0; i < entries; ++i)
        body += bigEndian16(1) + bigEndian16(0) + bigEndian16(0) + bigEndian16(65535);
    return isoFullBox("iloc", 1, body);
}

// Lengths 1 byte wide and all 0, "to the end of the file": the grid's data is `extents`
// copies of the file joined.
QByteArray ilocOfWholeFileExtents(int extents)
{
    const QByteArray entry = bigEndian16(1) + bigEndian16(0) + bigEndian16(0) +
                             bigEndian16(std::uint32_t(extents)) + QByteArray(extents, '\0');
    return isoFullBox("iloc", 1, QByteArray("\x01\x00", 2) + bigEndian16(1) + entry);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces every `from` in `bytes` by `to` (of the same size); how many there were.
int replaceAll(QByteArray &bytes, const QByteArray &from, const QByteArray &to)
{
    int count = 0;
    for (qsizetype at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + to.size())) {
        bytes.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

// The decoder's three entries given the file, in a child whose heap may grow by `limit`:
// 0 when each refused it with `reason` in its message, else which did not (1: the region,
// 2: the bytes, 4: the header alone, when `probeRefuses`).
int refusedByEveryEntry(const QString &path, const char *reason, bool probeRefuses)
{
    int wrong = 0;
    QString error;
    if (!ImageDecoder::decodeRegion(path, QRect(0, 0, 64, 64), QSize(32, 32), &error).isNull() ||
        !error.contains(QLatin1String(reason)))
        wrong |= 1;
    ImageDecoder::Info info;
    if (!ImageDecoder::decodeData(readAll(path), [](QSize) { return QSize(32, 32); }, &info).isNull() ||
        !info.error.contains(QLatin1String(reason)))
        wrong |= 2;
    const ImageDecoder::Info probed = ImageDecoder::probe(path);
    if (probeRefuses && (probed.ok() || !probed.error.contains(QLatin1String(reason))))
        wrong |= 4;
    return wrong;
}

// A grid HEIC of `columns` x `rows` tiles of `tile` (each encoded by heif-enc, as cameras
// encode them), or an AVIF grid from avifenc; empty when the encoder is missing.
QByteArray encodedGrid(const QTemporaryDir &dir, const char *encoder, QSize grid, QSize tile)
{
    if (QStandardPaths::findExecutable(QLatin1String(encoder)).isEmpty())
        return {};
    const QSize whole(tile.width() * grid.width(), tile.height() * grid.height());
    const QString png = dir.filePath(QStringLiteral("whole.png"));
    const QString out = dir.filePath(QLatin1String("grid-") + QLatin1String(encoder));
    if (!quadrantPicture(whole.width(), whole.height()).save(png))
        return {};
    if (QLatin1String(encoder) == QLatin1String("avifenc")) {
        if (!runTool(QStringLiteral("avifenc"),
                     {QStringLiteral("--grid"), QStringLiteral("%1x%2").arg(grid.width()).arg(grid.height()), png, out}))
            return {};
        return readAll(out);
    }
    const QString tilePng = dir.filePath(QStringLiteral("tile.png"));
    const QString tileHeic = dir.filePath(QStringLiteral("tile.heic"));
    if (!quadrantPicture(tile.width(), tile.height()).save(tilePng) ||
        !runTool(QStringLiteral("heif-enc"), {tilePng, QStringLiteral("-o"), tileHeic}) ||
        !runTool(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LUMAROO_TEST_DATA_DIR "/../support/heif_grid.py"),
                  QString::number(whole.width()), QString::number(whole.height()),
                  QString::number(grid.width()), QString::number(grid.height()), out, tileHeic}))
        return {};
    return readAll(out);
}

constexpr qint64 kChildHeap = 96ll << 20;

} // namespace

// Hand-made HEICs of a few KB whose `iloc` costs nothing per extent: millions of extents,
// or extents "to the end of the file" joined into copies of it. Both are refused as
// damaged while the container is read, within a small heap (before, the first filled 4 GB
// and the second 2 GB, and the program aborted). Grids declaring a size their tiles do not
// cover (the size libheif would allocate, not the one it reports) are refused the same way
// before anything is handed to libvips.
TEST(ImageDecoderHostile, ContainersAskingForMoreThanTheFileHoldsAreRefusedInASmallHeap)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    std::vector<Case> cases = {
        {"free-extents.heic", heicPlacedBy(ilocOfFreeExtents(2000))},
        {"whole-file-extents.heic", heicPlacedBy(ilocOfWholeFileExtents(15000))},
    };
    ASSERT_LT(cases[0].bytes.size(), 17 * 1024);
    ASSERT_LT(cases[1].bytes.size(), 16 * 1024);
    // A valid 2 x 2 grid with only the grid's own size changed.
    const QByteArray declared = bigEndian16(11565) + bigEndian16(16064);
    for (const char *encoder : {"avifenc", "heif-enc"}) {
        QByteArray grid = encodedGrid(dir, encoder, QSize(2, 2), QSize(128, 96));
        if (grid.isEmpty())
            continue;
        // version, flags, rows - 1, columns - 1, width, height
        const QByteArray field = QByteArray("\0\0\1\1", 4) + bigEndian16(256) + bigEndian16(192);
        ASSERT_EQ(replaceAll(grid, field, QByteArray("\0\0\1\1", 4) + declared), 1) << encoder;
        cases.push_back({encoder[0] == 'a' ? "undeclared.avif" : "undeclared.heic", grid});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(dir, QLatin1String(c.name), c.bytes);
        const memory_bound::Result r =
            memory_bound::run(kChildHeap, [&] { return refusedByEveryEntry(path, "damaged", true); });
        EXPECT_FALSE(r.overLimit) << "the heap grew past " << (kChildHeap >> 20) << " MB";
        EXPECT_TRUE(r.finished) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 0) << "1: the region, 2: the bytes, 4: the header were not refused";
    }
}

// A coded HEVC picture larger than its size box says (`ispe`), on its own or as the tiles
// of a grid: the decoder would allocate the coded size while the budget counted the
// declared one. Refused as damaged before it is converted; declared honestly it decodes.
TEST(ImageDecoderHostile, AnHevcPictureLargerThanItsDeclaredSizeIsRefused)
{
    if (QStandardPaths::findExecutable(QStringLiteral("heif-enc")).isEmpty())
        GTEST_SKIP() << "heif-enc is not installed";
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    ASSERT_TRUE(quadrantPicture(512, 512).save(path("big.png")));
    ASSERT_TRUE(runTool(QStringLiteral("heif-enc"), {path("big.png"), QStringLiteral("-o"), path("big.heic")}));
    QByteArray small = readAll(path("big.heic"));
    ASSERT_EQ(replaceAll(small, QByteArray("ispe", 4) + bigEndian32(0) + bigEndian32(512) + bigEndian32(512),
                         QByteArray("ispe", 4) + bigEndian32(0) + bigEndian32(64) + bigEndian32(64)),
              1);
    writeFile(dir, QStringLiteral("said-small.heic"), small);
    ASSERT_TRUE(runTool(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(LUMAROO_TEST_DATA_DIR "/../support/heif_grid.py"), QStringLiteral("128"),
                         QStringLiteral("64"), QStringLiteral("2"), QStringLiteral("1"), path("said-small-grid.heic"),
                         path("said-small.heic")}));
    for (const char *name : {"said-small.heic", "said-small-grid.heic"}) {
        SCOPED_TRACE(name);
        const memory_bound::Result r =
            memory_bound::run(kChildHeap, [&] { return refusedByEveryEntry(path(name), "damaged", false); });
        EXPECT_TRUE(r.finished && !r.overLimit) << "signal " << r.signal;
        EXPECT_EQ(r.exitCode, 0) << "1: the region, 2: the bytes were not refused";
    }
    QString error;
    EXPECT_EQ(ImageDecoder::decodeRegion(path("big.heic"), QRect(0, 0, 512, 512), QSize(64, 64), &error).size(),
              QSize(64, 64))
        << error.toStdString();
}

// An AVIF grid of many narrow tiles (256 columns of 64 pixels): what a row of them holds at
// once stays near their pictures' size, not a decoder's for each tile.
TEST(ImageDecoderHostile, ManyNarrowTilesHoldTheirPicturesNotTheirDecoders)
{
    if (QStandardPaths::findExecutable(QStringLiteral("avifenc")).isEmpty())
        GTEST_SKIP() << "avifenc is not installed";
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    ASSERT_TRUE(quadrantPicture(64, 64).save(path("tile.png")));
    ASSERT_TRUE(runTool(QStringLiteral("avifenc"), {path("tile.png"), path("tile.avif")}));
    ASSERT_TRUE(runTool(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(LUMAROO_TEST_DATA_DIR "/../support/heif_grid.py"), QStringLiteral("16384"),
                         QStringLiteral("256"), QStringLiteral("256"), QStringLiteral("4"), path("narrow.avif"),
                         path("tile.avif")}));
    const memory_bound::Result r = memory_bound::run(kChildHeap, [&] {
        const QImage got = ImageDecoder::decodeRegion(path("narrow.avif"), QRect(0, 0, 16384, 256), QSize(1024, 16));
        return got.size() == QSize(1024, 16) ? 0 : 1;
    });
    ASSERT_TRUE(r.finished) << "over the limit: " << r.overLimit << ", signal " << r.signal;
    EXPECT_EQ(r.exitCode, 0) << "not decoded";
    // Two rows of 256 pictures of 64 x 64 (with dav1d's padding) and the row being summed.
    if (r.peakBytes >= 0) {
        EXPECT_LT(r.peakBytes, 24ll << 20) << "peak " << (r.peakBytes >> 20) << " MB";
    }
}

// A valid file libheif does not decode (a mirrored picture of 10 bits) is called not
// supported, not damaged: the person's file is fine.
TEST(ImageDecoderFormats, AFormNoReaderTakesIsNotSupportedRatherThanDamaged)
{
    if (QStandardPaths::findExecutable(QStringLiteral("avifenc")).isEmpty())
        GTEST_SKIP() << "avifenc is not installed";
    QTemporaryDir dir;
    const auto path = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    ASSERT_TRUE(quadrantPicture(128, 96).save(path("q.png")));
    ASSERT_TRUE(runTool(QStringLiteral("avifenc"), {QStringLiteral("-d"), QStringLiteral("10"), QStringLiteral("--imir"),
                                                    QStringLiteral("0"), path("q.png"), path("mirrored10.avif")}));
    QString error;
    EXPECT_TRUE(ImageDecoder::decodeRegion(path("mirrored10.avif"), QRect(0, 0, 128, 96), QSize(32, 24), &error).isNull());
    EXPECT_TRUE(error.contains(QLatin1String("does not support"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QLatin1String("damaged"))) << error.toStdString();
}
