#pragma once

#include <QByteArray>
#include <QImage>

// PNG bytes of `image` for the store (8-bit RGB, or RGBA when the image has an alpha
// channel); empty when encoding fails. Any thread.
QByteArray encodePng(const QImage &image);

// libdeflate's level for stored photos. PNG's adaptive row filters with libdeflate at 6
// store the fixed 12-megapixel photo of bench/editor_save.sh (Lanczos-resampled 500x500)
// at 397 KB in about 20 ms; Qt's writer (libpng and zlib at level 4) made 391 KB in 44 ms.
inline constexpr int kStoredPngLevel = 6;

// The same at another libdeflate level, 0 (stored) to 12 (benchmarks compare levels).
QByteArray encodePngAtLevel(const QImage &image, int level);
