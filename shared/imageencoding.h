#pragma once

#include <QByteArray>
#include <QImage>

// PNG bytes of `image` for the store; empty when encoding fails. The compression level was
// chosen from the save-path benchmark (bench/editor_save.sh). Any thread.
QByteArray encodePng(const QImage &image);

// Qt's PNG quality setting used by encodePng (0 = smallest file, 100 = fastest). 40 (zlib
// level 5) is the smallest level that stores the fixed 12-megapixel photo of
// bench/editor_save.sh as small as level 9 (384 KB, Lanczos-resampled 500x500); 80 and
// 60 store it 15% larger, 100 and 90 twice as large, for no time a run can tell apart.
inline constexpr int kStoredPngQuality = 40;

// The same with another quality (benchmarks compare levels with it).
QByteArray encodePngWithQuality(const QImage &image, int quality);
