#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The largest size any family is drawn at (large, 382 points high, at 3x): no decoded
// photo needs a shorter side above this to fill a widget.
inline constexpr int kEntryImageSide = 1146;
// At most this many pixels are ever decoded for one photo (about 10 MB).
inline constexpr qint64 kEntryImageMaxPixels = 2LL * kEntryImageSide * kEntryImageSide;

// The size a photo of `stored` pixels is decoded at: reduced (keeping its aspect) so its
// shorter side is at most kEntryImageSide and its area at most kEntryImageMaxPixels.
QSize boundedDecodeSize(QSize stored);

// Decodes stored photo bytes (any format the editor's decoder reads), upright, at the
// bounded size. A null image when the bytes are not a photo, are damaged, or would take
// more than the decoder's memory or pixel budget. Any thread.
QImage decodeEntryImage(const QByteArray &bytes);

// The photo's upright size as its header gives it (before the bounded decode), read from
// the header alone; empty when the header is not one of a photo within the budget.
// Any thread.
QSize storedImageSize(const QByteArray &bytes);

// The PNG bytes of the "DefaultImage" resource (empty if the resource is missing).
QByteArray defaultImagePngBytes();
// "DefaultImage" decoded; a plain grey square if even that fails. Never null.
QImage defaultImage();
