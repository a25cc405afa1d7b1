#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

namespace platform {

// HEIC (HEVC through libde265) and AVIF (AV1 through dav1d) pictures read from their
// container here, so that a grid's tiles outside the crop are never decoded, the decoders
// run on every core, and only the crop's rows are turned into RGB as they are needed.
// Both libraries are opened at run time on first use (the program starts without them).
// What this reader does not take (an alpha plane, a mirrored or clean-aperture picture, a
// missing library) is left to libvips.
namespace heif {

struct Picture {
    enum class Codec { Hevc, Av1 };
    Codec codec = Codec::Hevc;
    QSize size;          // as decoded and assembled, before `quarterTurns`
    int quarterTurns = 0; // the file's rotation (irot): anticlockwise
    QByteArray icc;       // a colour profile, when the file has one
    int matrix = -1;      // the colour box's matrix coefficients and range; -1: the codec's
    int fullRange = -1;
    // One coded picture, or a grid's tiles, row by row.
    int columns = 1, rows = 1;
    QSize tileSize;
    QByteArray config; // hvcC / av1C
    // The coded pictures: views into `file` (shared with the caller's copy, not copied),
    // or into `joined` for those stored in pieces.
    std::vector<QByteArrayView> tiles;
    QByteArray file;
    std::list<QByteArray> joined;

    // Lets go of the coded data (decode() does once it is no longer needed).
    void release()
    {
        tiles.assign(tiles.size(), QByteArrayView());
        joined.clear();
        file.clear();
    }
};

// Damaged: the container cannot be what it says (more pieces than the file has bytes, a
// grid its tiles do not cover): no reader is to be handed it.
enum class Container { Read, NotHeif, LeftToLibvips, Damaged };

// Reads the container's boxes: the primary picture's size, rotation, profile and coded data.
Container readContainer(const QByteArray &file, Picture *picture);

// True when the library `picture` needs can be loaded here.
bool decoderAvailable(const Picture &picture);

// Memory held at once to decode `picture`: the coded pictures of one grid row, or the whole
// picture when it is one.
qint64 decodeBytes(const Picture &picture);

// `area` of the assembled picture (its left and top multiples of `factor`), each factor x
// factor block averaged into one RGB pixel: `row(y, pixels)` is called once per row of the
// result, top to bottom, with area.width() / factor pixels. False when the data is damaged.
// A single picture's coded data is released (picture.release()) once the decoder has it;
// the caller holding no other copy of the file, its memory goes then.
bool decode(Picture &picture, const QRect &area, int factor,
            const std::function<void(int, const std::uint8_t *)> &row);

} // namespace heif
} // namespace platform
