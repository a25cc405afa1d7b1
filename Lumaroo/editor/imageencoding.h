#pragma once

#include <QByteArray>
#include <QImage>

// PNG bytes of `image` for the store; empty when encoding fails. The compression level was
// chosen from the save-path benchmark (bench/editor_save.sh). Any thread.
QByteArray encodePng(const QImage &image);

// Qt's PNG quality setting used by encodePng (0 = smallest file, 100 = fastest).
inline constexpr int kStoredPngQuality = 80;

// The same with another quality (benchmarks compare levels with it).
QByteArray encodePngWithQuality(const QImage &image, int quality);
