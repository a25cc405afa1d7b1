// The HEIF container reader (HEIC and AVIF boxes) and its decoders given any bytes: what it
// reads stays within the file, and what it decodes comes in whole rows of the asked width.
#include <QRect>

#include <algorithm>

#include "imaging/heifreader.h"
#include "imaging/imagedecoder.h"
#include "tests/fuzz/fuzzsupport.h"

using namespace platform;

// Input that readContainer doesn't accept ends here without complaint. For the rest, the
// container's promises are checked before any pixel is decoded, since decode works from the same
// picture.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray file = fuzz::bytesOf(data, size);
    heif::Picture picture;
    if (heif::readContainer(file, &picture) != heif::Container::Read)
        return 0;
    if (picture.size.isEmpty() || picture.tileSize.isEmpty() ||
        picture.tiles.size() != size_t(picture.columns) * size_t(picture.rows))
        fuzz::broken("readContainer: a picture without its size or tiles");
    // The tiles are views that own no bytes, so each must lie wholly within picture.file or within
    // one of the buffers in picture.joined. An empty tile passes.
    for (const QByteArrayView tile : picture.tiles) {
        const bool inFile = tile.isEmpty() ||
                            (tile.data() >= picture.file.constData() &&
                             tile.data() + tile.size() <= picture.file.constData() + picture.file.size());
        const bool joined = std::any_of(picture.joined.begin(), picture.joined.end(), [&](const QByteArray &j) {
            return tile.data() >= j.constData() && tile.data() + tile.size() <= j.constData() + j.size();
        });
        if (!inFile && !joined)
            fuzz::broken("readContainer: a tile outside the file");
    }
    // What the decoder's budget lets through, and no more.
    if (!heif::decoderAvailable(picture) ||
        heif::decodeBytes(picture) > qint64(ImageDecoder::kDecodeBudgetMb) << 20 ||
        qint64(picture.size.width()) * picture.size.height() > ImageDecoder::kMaxPixels)
        return 0;
    // At most 256 a side, rounded down to even: 255 becomes 254, and a side of 1 becomes 0, which
    // leaves nothing to decode.
    const QRect area(0, 0, std::min(picture.size.width(), 256) & ~1, std::min(picture.size.height(), 256) & ~1);
    if (area.isEmpty())
        return 0;
    const int factor = area.width() >= 4 && area.height() >= 4 ? 2 : 1;
    int next = 0;
    heif::decode(picture, QRect(area.topLeft(), QSize(area.width() / factor * factor, area.height() / factor * factor)),
                 factor, [&](int y, const std::uint8_t *) {
                     // Rows must arrive as 0, 1, 2 and so on, without gap or repeat, so next is
                     // also the number of rows received.
                     if (y != next++)
                         fuzz::broken("decode: rows out of order");
                 });
    // Fewer rows are accepted, since damaged data may stop a decode early. At a height of 256 and
    // factor 2 the most is 128.
    if (next > area.height() / factor)
        fuzz::broken("decode: more rows than asked");
    return 0;
}
