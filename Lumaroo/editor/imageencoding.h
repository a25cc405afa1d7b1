#pragma once

#include <QByteArray>
#include <QImage>

// PNG bytes of `image` for the store; empty when encoding fails. The compression level was
// chosen from the save-path benchmark (bench/editor_save.sh). Any thread.
QByteArray encodePng(const QImage &image);

// Qt's PNG quality setting used by encodePng (0 = smallest file, 100 = fastest). 40 (zlib
// level 5) stores a 500x500 photo about 15% smaller than the fastest compressing level and
// as small as level 9, for a few hundredths of a second more.
inline constexpr int kStoredPngQuality = 40;

// The same with another quality (benchmarks compare levels with it).
QByteArray encodePngWithQuality(const QImage &image, int quality);
