#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>

namespace platform {

// Reads photo files and stored photo bytes at the size a caller needs, upright (the file's
// orientation tag applied): JPEG is decoded at the smallest reduced size libjpeg offers
// that still covers the output, only the rows and columns of the region are converted,
// PNG is read row by row, and the region is resampled once (Lanczos-3) straight to the
// output size, so memory stays near the output's size. WebP is read through libwebp, HEIC
// through libde265 and AVIF through dav1d (of a grid, only the tiles the region touches),
// TIFF and the forms of those that we do not read ourselves through libvips; each library
// is loaded only when such a file comes. A decode that would hold more than
// kDecodeBudgetMb at once (a progressive JPEG or interlaced PNG keeps the whole picture)
// or more than kMaxPixels is refused as too large before it starts; a file the decoder
// reports as damaged (data ends early, checksum errors) is refused, never half-shown.
// A file's first bytes pick its reader from the table of formats (imaging/formats.h).
// Every function opens its own reader: any thread.
class ImageDecoder {
public:
    struct Info {
        QSize uprightSize;  // the photo as a person sees it
        QSize storedSize;   // as the file stores it, before the orientation tag
        QTransform toUpright; // stored pixel coordinates -> upright coordinates
        QString error;      // empty when the file can be decoded
        bool tooLarge = false; // refused by the memory or pixel budget
        bool ok() const { return error.isEmpty(); }
    };

    // Checks the file: a regular file in an image format we read, a size within the budget,
    // and (JPEG) not cut short. Reads only the header.
    static Info probe(const QString &path);

    // The whole photo, upright, scaled to fit within maxSide x maxSide (never enlarged).
    // Null on failure, with *error set.
    static QImage decodeFitting(const QString &path, int maxSide, QString *error = nullptr);

    // The region `uprightRect` (upright pixel coordinates, clipped to the photo) resampled
    // once to exactly `outSize` pixels (shrunk or enlarged), upright. Null on failure,
    // with *error set.
    static QImage decodeRegion(const QString &path, const QRect &uprightRect, const QSize &outSize,
                               QString *error = nullptr);

    // Photo bytes (as stored), whole and upright, at outSizeFor(upright size). Null when
    // the bytes are not a photo, damaged or over the budget; *info says which.
    static QImage decodeData(const QByteArray &bytes, const std::function<QSize(QSize)> &outSizeFor,
                             Info *info = nullptr);

    // Upper bound of the memory one decode holds at once, in megabytes.
    static constexpr int kDecodeBudgetMb = 192;
    // Pixels of the largest photo we accept (a 200-megapixel camera fits); bounds the time.
    static constexpr qint64 kMaxPixels = 400'000'000;
};

} // namespace platform
