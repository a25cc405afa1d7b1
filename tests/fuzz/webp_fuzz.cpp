// The WebP reader given any bytes: the features from the headers alone, then a crop shrunk
// while libwebp decodes it, row by row at the asked size.
#include <QRect>

#include <algorithm>

#include "imaging/imagedecoder.h"
#include "imaging/webpreader.h"
#include "tests/fuzz/fuzzsupport.h"

using namespace platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    webp::Features f;
    if (!webp::readFeatures(bytes, &f) || f.animated || f.size.isEmpty())
        return 0;
    // What the decoder's budget lets through (a lossless picture is held whole).
    const qint64 pixels = qint64(f.size.width()) * f.size.height();
    if (pixels > ImageDecoder::kMaxPixels ||
        webp::heldBytes(f) > qint64(ImageDecoder::kDecodeBudgetMb) << 20)
        return 0;
    const QRect area(0, 0, std::min(f.size.width(), 200), std::min(f.size.height(), 200));
    const QSize out((area.width() + 1) / 2, (area.height() + 1) / 2);
    int next = 0;
    webp::decodeRows(bytes, area, out, f.alpha, [&](int y, const std::uint8_t *) {
        if (y != next++ || y >= out.height())
            fuzz::broken("decodeRows: rows out of order or past the asked height");
    });
    return 0;
}
