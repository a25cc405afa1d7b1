#pragma once

#include <QByteArray>
#include <QImage>

// PNG bytes of `image` for the store; empty when encoding fails. The compression level was
// chosen from the save-path benchmark (bench/editor_save.sh). Any thread.
QByteArray encodePng(const QImage &image);

// Qt's PNG quality setting used by encodePng (0 = smallest file, 100 = fastest). 50 (zlib
// level 4) stores the fixed 12-megapixel photo of bench/editor_save.sh (Lanczos-resampled
// 500x500) as small as level 5 did (391 KB) in about 0.01 s less; 60 and 80 store it 14%
// larger, 90 and 100 twice as large.
inline constexpr int kStoredPngQuality = 50;

// The same with another quality (benchmarks compare levels with it).
QByteArray encodePngWithQuality(const QImage &image, int quality);
