#pragma once

// Photo files made in the test: hostile ones (a huge declared size, damaged data) and
// detailed ones whose resampling can be judged.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <cmath>

namespace photo_fixtures {

inline QByteArray encodeImage(const QImage &image, const char *format, int quality = 90,
                              bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// A small progressive JPEG whose frame header declares `side` x `side` pixels (a few KB that
// a decoder would need gigabytes for).
inline QByteArray progressiveJpegDeclaring(int side)
{
    QImage small(64, 64, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QByteArray jpeg = encodeImage(small, "jpeg", 90, true);
    const qsizetype sof = jpeg.indexOf(QByteArrayLiteral("\xFF\xC2"));
    if (sof < 0)
        return {};
    // FF C2, length (2), precision (1), height (2), width (2).
    jpeg[sof + 5] = char(side >> 8);
    jpeg[sof + 6] = char(side & 0xFF);
    jpeg[sof + 7] = char(side >> 8);
    jpeg[sof + 8] = char(side & 0xFF);
    return jpeg;
}

// A JPEG whose entropy-coded data stops half way, still ending with its end marker
// (libjpeg: "premature end of data segment").
inline QByteArray jpegEndingEarly()
{
    QImage image(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixel(x, y, qRgb(x, y, (x * y) & 0xFF));
    const QByteArray jpeg = encodeImage(image, "jpeg");
    return jpeg.left(jpeg.size() / 2) + QByteArrayLiteral("\xFF\xD9");
}

// A PNG whose image data has one byte changed (its checksum no longer matches).
inline QByteArray pngWithBadChecksum()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png = encodeImage(image, "png");
    const qsizetype idat = png.indexOf("IDAT");
    png[idat + 8] = char(png[idat + 8] ^ 0x55);
    return png;
}

// Detail everywhere (fine stripes and rings at many frequencies), as a sharp photo has.
inline QImage detailedPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double r = std::hypot(x - w / 2.0, y - h / 2.0);
            const int a = int(127 + 120 * std::sin(r * r / (40.0 * w)));
            const int b = int(127 + 120 * std::sin(x * 0.05) * std::cos(y * 0.031));
            image.setPixel(x, y, qRgb(a, b, (x / 37 + y / 41) % 2 ? 220 : 30));
        }
    return image;
}

// Peak signal-to-noise ratio of two same-sized images over R, G and B, in dB.
inline double psnr(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d[] = {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)};
            for (int v : d)
                sum += v * v;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Standard deviation of the Laplacian of the grey image: how much fine detail is left.
inline double detail(const QImage &image)
{
    const auto grey = [&](int x, int y) { return double(qGray(image.pixel(x, y))); };
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = 1; y + 1 < image.height(); ++y)
        for (int x = 1; x + 1 < image.width(); ++x) {
            const double l = grey(x - 1, y) + grey(x + 1, y) + grey(x, y - 1) + grey(x, y + 1) -
                             4 * grey(x, y);
            sum += l;
            sum2 += l * l;
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, sum2 / n - mean * mean));
}

} // namespace photo_fixtures
