#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>

namespace platform {

// Still WebP pictures through libwebp, opened at run time on first use (the program starts
// without it). libwebp crops and shrinks while it decodes, so neither the whole picture nor
// a decoder framework is held.
namespace webp {

struct Features {
    QSize size;
    bool alpha = false;
    bool animated = false;
    // Lossless pictures (and the alpha plane of lossy ones) are decoded whole, whatever
    // the crop: libwebp holds 4 bytes a pixel (1 for the alpha plane) of the whole picture.
    bool lossless = false;
    // The file's Exif block as "Exif\0\0" + TIFF, and its colour profile; empty when it
    // has none.
    QByteArray exif;
    QByteArray icc;
};

// What libwebp holds of the whole picture, however small the crop: a lossless picture at 4
// bytes a pixel plus the rows it caches beside them (17 rows in libwebp 1.2; 32 counted), a
// lossy one's alpha plane at 1 byte a pixel; nothing else of a lossy one.
qint64 heldBytes(const Features &features);

// `length` bytes of the file from `offset`: fewer where it ends, none past it.
using Reader = std::function<QByteArray(qint64 offset, qint64 length)>;

// False when libwebp cannot be loaded or does not take the file for a WebP. Reads its
// first 64 KB and the headers of its chunks, not the picture's data.
bool readFeatures(const Reader &read, Features *features);
bool readFeatures(const QByteArray &bytes, Features *features);

// `area` of the stored picture (its left and top even: libwebp rounds them down), shrunk
// to `size`, RGB or RGBA (not premultiplied): `row(y, pixels)` is called for each row, top
// to bottom, as soon as libwebp has made it (the data is handed over in pieces), so that
// what is done with a row runs beside the decoding of the next. False when the data is
// damaged (rows given until then are not taken back).
bool decodeRows(const QByteArray &bytes, const QRect &area, QSize size, bool alpha,
                const std::function<void(int, const std::uint8_t *)> &row);

} // namespace webp
} // namespace platform
