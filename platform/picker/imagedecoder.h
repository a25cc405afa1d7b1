#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

namespace platform {

// Reads photo files at the resolution a caller needs, upright (the file's orientation tag
// applied), without ever decoding more pixels than the allocation limit allows. Every
// function opens its own reader: any thread.
class ImageDecoder {
public:
    struct Info {
        QSize uprightSize;  // the photo as a person sees it
        QSize storedSize;   // as the file stores it, before the orientation tag
        QTransform toUpright; // stored pixel coordinates -> upright coordinates
        QString error;      // empty when the file can be decoded
        bool ok() const { return error.isEmpty(); }
    };

    // Checks the file: an image format we read, a plausible size, and (JPEG) not cut short.
    static Info probe(const QString &path);

    // The whole photo, upright, scaled to fit within maxSide x maxSide (never enlarged).
    // Null on failure, with *error set.
    static QImage decodeFitting(const QString &path, int maxSide, QString *error = nullptr);

    // The region `uprightRect` (upright pixel coordinates, clipped to the photo) decoded at
    // `outSize` pixels, upright. Only the region is decoded, shrunk while loading where the
    // format allows. Null on failure, with *error set.
    static QImage decodeRegion(const QString &path, const QRect &uprightRect, const QSize &outSize,
                               QString *error = nullptr);

    // Upper bound of one decode, in megabytes.
    static constexpr int kAllocationLimitMb = 256;
};

} // namespace platform
