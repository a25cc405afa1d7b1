// Stored photos are PNG bytes that every reader of the store decodes: the widget, the editor
// and other programs. What goes in must come out pixel for pixel, by a decoder we did not write.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>

#include "imaging/imageencoding.h"

namespace {

// A fixed seed repeats the same image on each run. Pixels are written as quint32, so the format
// must have 32 bits per pixel.
QImage noise(QSize size, QImage::Format format, quint32 seed)
{
    QImage image(size, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = random.generate();
    }
    return image;
}

// The reader opens the buffer itself; a failed read gives a null image, which the tests below rely
// on.
QImage decoded(const QByteArray &png)
{
    QBuffer buffer;
    buffer.setData(png);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

struct Case {
    const char *name;
    QImage image;
    bool alpha;
};

} // namespace

TEST(ImageEncodingTest, EveryPixelComesBackThroughAnotherDecoder)
{
    // Smooth gradients exercise the filters that predict; noise, the ones that cannot.
    QImage gradient(257, 131, QImage::Format_RGB32);
    // Just past the wrap: red is 255 in column 255 and 0 again in column 256.
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x & 255, (y * 2) & 255, (x + y) & 255));
    QImage translucent = noise({33, 17}, QImage::Format_ARGB32, 3);
    // A gradient row in RGB888 takes 257 * 3 = 771 bytes, which QImage pads to 772, so the rows
    // are not contiguous.
    const Case cases[] = {
        {"one opaque pixel", noise({1, 1}, QImage::Format_RGB32, 1), false},
        {"odd-sized noise", noise({7, 5}, QImage::Format_RGB32, 2), false},
        {"stored size", noise({500, 500}, QImage::Format_RGB32, 4), false},
        {"gradient", gradient, false},
        {"straight alpha", translucent, true},
        {"premultiplied alpha",
         translucent.convertToFormat(QImage::Format_ARGB32_Premultiplied), true},
        {"24-bit rows with padding", gradient.convertToFormat(QImage::Format_RGB888), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int level : {0, 1, kStoredPngLevel, 12}) {
            SCOPED_TRACE(level);
            const QByteArray png = encodePngAtLevel(c.image, level);
            ASSERT_FALSE(png.isEmpty());
            const QImage back = decoded(png);
            ASSERT_FALSE(back.isNull());
            EXPECT_EQ(back.hasAlphaChannel(), c.alpha);
            // QImage equality needs equal formats, and the decoder chooses its own, so both sides
            // are converted first. RGB888 also drops the random top byte that noise() leaves in
            // RGB32.
            const QImage::Format f = c.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
            EXPECT_EQ(back.convertToFormat(f), c.image.convertToFormat(f));
        }
    }
}

TEST(ImageEncodingTest, ADamagedByteIsCaughtByTheChecksum)
{
    QByteArray png = encodePng(noise({40, 30}, QImage::Format_RGB32, 9));
    ASSERT_FALSE(decoded(png).isNull());
    // XOR with a nonzero value is sure to change the byte. The same bytes decoded just above, so a
    // null image can only come from this change.
    png[png.size() / 2] = char(png[png.size() / 2] ^ 0x5a);
    EXPECT_TRUE(decoded(png).isNull());
}

TEST(ImageEncodingTest, NothingIsEncodedFromNothing)
{
    EXPECT_TRUE(encodePng(QImage()).isEmpty());
    // An out-of-range level gives empty bytes; it is not clamped to a valid one.
    EXPECT_TRUE(encodePngAtLevel(noise({4, 4}, QImage::Format_RGB32, 5), 99).isEmpty());
}
