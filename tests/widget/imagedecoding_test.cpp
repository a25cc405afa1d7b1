/*
 * Checks how stored photo bytes become pictures of a bounded size: which size a photo is decoded
 * at, that JPEG and PNG bytes come out at that size, and which bytes must give a null image. The
 * tests feed encoded fixtures straight to decodeEntryImage and share no state, so their order does
 * not matter. A checksum routine of the file's own lets one test forge a PNG header that a reader
 * still accepts.
 */
#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include "LumarooGroupExtension/imagedecoding.h"
#include "tests/support/photofixtures.h"
#include "tests/widget/widgettestsupport.h"

using namespace widget_test;

namespace {

// Bitwise CRC-32 as PNG chunks carry it: the register starts with all bits set and is inverted at
// the end. The factor 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so
// the polynomial is applied without a branch.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(ImageDecodingTest, DecodeSizeKeepsSmallPhotosAndReducesLargeOnesKeepingTheirAspect)
{
    struct Row {
        QSize stored;
        QSize expected;
    };
    for (const Row &row : {
             Row{{500, 500}, {500, 500}},
             Row{{1146, 1146}, {1146, 1146}},
             Row{{4000, 3000}, {1528, 1146}},   // shorter side brought to 1146
             Row{{10000, 1000}, {5125, 512}},   // a panorama is bounded by its area
             Row{{1, 100000}, {1, 100000}},     // thin: area already under the bound
             Row{{30000, 30000}, {1146, 1146}},
         }) {
        const QSize got = boundedDecodeSize(row.stored);
        EXPECT_EQ(got, row.expected) << row.stored.width() << "x" << row.stored.height();
        EXPECT_LE(qint64(got.width()) * got.height(), kEntryImageMaxPixels);
    }
}

TEST(ImageDecodingTest, JpegIsDecodedDirectlyAtTheReducedSize)
{
    const QByteArray jpeg = encode(solid(QSize(2400, 1800), Qt::darkCyan), "jpg");
    const QImage image = decodeEntryImage(jpeg);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1528, 1146));
}

TEST(ImageDecodingTest, BytesThatAreNoImageDamagedOrTooLargeToDecodeSafelyGiveNothing)
{
    // A PNG whose header claims 30000 x 30000: refused from the header alone.
    QByteArray hugeHeader = encode(solid(QSize(1, 1), Qt::red), "png");
    // Signature (8 bytes), IHDR length (4) and type (4) come first, so width and height lie at
    // offsets 16 to 23, big-endian: 0x7530 is 30000.
    hugeHeader.replace(16, 8, QByteArray::fromHex("0000753000007530"));
    // The chunk's checksum covers its type and data, 4 + 13 = 17 bytes from offset 12, and is
    // stored at offset 29.
    const quint32 crc = crc32(hugeHeader.mid(12, 17));
    // Padding to eight digits keeps leading zeros, so four bytes always replace four.
    hugeHeader.replace(29, 4, QByteArray::fromHex(QByteArray::number(crc, 16).rightJustified(8, '0')));
    {
        QBuffer buffer(&hugeHeader);
        QImageReader reader(&buffer);
        ASSERT_EQ(reader.size(), QSize(30000, 30000)) << "the forged header must read back";
    }
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("not an image"), encode(solid(QSize(8, 8), Qt::red)).left(30),
          hugeHeader, photo_fixtures::progressiveJpegDeclaring(20000),
          photo_fixtures::pngWithBadChecksum(), photo_fixtures::jpegEndingEarly()}) {
        EXPECT_TRUE(decodeEntryImage(bytes).isNull()) << bytes.size();
    }
}

TEST(ImageDecodingTest, LargePngIsDecodedRowByRowAtTheReducedSize)
{
    const QImage image = decodeEntryImage(encode(solid(QSize(3000, 1000), Qt::red), "png"));
    ASSERT_EQ(image.size(), boundedDecodeSize(QSize(3000, 1000)));
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 0, 0));
}

TEST(ImageDecodingTest, DefaultImageIsTheCarriedResource)
{
    const QByteArray png = defaultImagePngBytes();
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    const QImage image = defaultImage();
    EXPECT_EQ(image.size(), QSize(500, 500));
    EXPECT_EQ(image, decodeEntryImage(png));
}

} // namespace
