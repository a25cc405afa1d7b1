/*
 * Reads WebP data held in memory through libwebp, which is looked up at run time, so both public
 * functions return false when it cannot be had. readFeatures() asks the library for size, alpha
 * and animation, and walks the file's chunks itself for the EXIF and ICC data. decodeRows() crops
 * and scales inside the library and passes rows to the callback from top to bottom as they become
 * ready.
 */
#include "platform/picker/webpreader.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

#include <webp/decode.h>

#include "platform/picker/optionallibrary.h"

namespace platform::webp {

namespace {

// The pointer types come from libwebp's header, so calls are checked against its signatures. Two
// names end in Internal because the public versions are inline wrappers, which a library does not
// export.
struct Lib {
    decltype(&WebPGetFeaturesInternal) getFeatures = nullptr;
    decltype(&WebPInitDecoderConfigInternal) initConfig = nullptr;
    decltype(&WebPIDecode) startDecoding = nullptr;
    decltype(&WebPIUpdate) update = nullptr;
    decltype(&WebPIDecGetRGB) decodedRows = nullptr;
    decltype(&WebPIDelete) endDecoding = nullptr;
    decltype(&WebPFreeDecBuffer) freeBuffer = nullptr;

    static const Lib *get()
    {
        return loadOptionalLibrary<Lib>("webp", 7, [](SymbolResolver &sym, Lib &l) {
            sym(l.getFeatures, "WebPGetFeaturesInternal");
            sym(l.initConfig, "WebPInitDecoderConfigInternal");
            sym(l.startDecoding, "WebPIDecode");
            sym(l.update, "WebPIUpdate");
            sym(l.decodedRows, "WebPIDecGetRGB");
            sym(l.endDecoding, "WebPIDelete");
            sym(l.freeBuffer, "WebPFreeDecBuffer");
            return true;
        });
    }
};

std::uint32_t littleEndian32(const char *at)
{
    // Built byte by byte, so neither alignment nor the machine's byte order matters: 10 02 00 00
    // in hex gives 0x210 = 528. Unsigned bytes keep values above 127 from being sign-extended.
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// The data of an extended WebP's chunk (EXIF, ICCP); empty when it has none.
QByteArray chunkOf(const QByteArray &bytes, const char *fourcc)
{
    qsizetype at = 12; // "RIFF" size "WEBP"
    while (at + 8 <= bytes.size()) {
        const qsizetype size = qsizetype(littleEndian32(bytes.constData() + at + 4));
        const qsizetype data = at + 8;
        // Compared with what is left after the header; a chunk that claims more than that ends the
        // search.
        if (size > bytes.size() - data)
            return {};
        if (bytes.mid(at, 4) == fourcc)
            return bytes.mid(data, size);
        // Chunks are padded to even length: one at 12 with size 5 has its data at 20, and the next
        // starts at 26.
        at = data + size + (size & 1);
    }
    return {};
}

// As the JPEG APP1 block reads ("Exif\0\0" + TIFF).
QByteArray exifOf(const QByteArray &bytes)
{
    const QByteArray block = chunkOf(bytes, "EXIF");
    // The length is given because the text holds zero bytes; without it the array would end after
    // "Exif".
    const QByteArray prefix("Exif\0\0", 6);
    if (block.isEmpty())
        return {};
    // Some writers keep JPEG's prefix, the format itself has none.
    return block.startsWith(prefix) ? block : prefix + block;
}

} // namespace

bool readFeatures(const QByteArray &bytes, Features *features)
{
    const Lib *lib = Lib::get();
    WebPBitstreamFeatures f;
    // *features is written only after this succeeds, so a failed call leaves it as it was.
    if (!lib || lib->getFeatures(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                 size_t(bytes.size()), &f, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK)
        return false;
    features->size = QSize(f.width, f.height);
    features->alpha = f.has_alpha;
    features->animated = f.has_animation;
    features->exif = exifOf(bytes);
    features->icc = chunkOf(bytes, "ICCP");
    return true;
}

bool decodeRows(const QByteArray &bytes, const QRect &area, QSize size, bool alpha,
                const std::function<void(int, const std::uint8_t *)> &row)
{
    const Lib *lib = Lib::get();
    // libwebp moves odd crop offsets down to even ones, which would shift the picture, so odd
    // corners are refused. Callers must widen the area to an even corner themselves.
    if (!lib || area.isEmpty() || size.isEmpty() || (area.x() & 1) || (area.y() & 1))
        return false;
    WebPDecoderConfig config;
    if (!lib->initConfig(&config, WEBP_DECODER_ABI_VERSION))
        return false;
    config.options.use_cropping = 1;
    config.options.crop_left = area.x();
    config.options.crop_top = area.y();
    config.options.crop_width = area.width();
    config.options.crop_height = area.height();
    if (size != area.size()) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
    }
    // The loop filter runs on a second thread, a row of macroblocks behind the decoding.
    config.options.use_threads = 1;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    // Starts with no data; the loop below supplies it.
    WebPIDecoder *decoder = lib->startDecoding(nullptr, 0, &config);
    if (!decoder)
        return false;
    // The pixels live in the decoder until it is done, then in config.output.
    const auto release = qScopeGuard([&] {
        lib->endDecoding(decoder);
        lib->freeBuffer(&config.output);
    });
    constexpr size_t kPiece = 128 * 1024;
    const size_t total = size_t(bytes.size());
    int given = 0;
    VP8StatusCode status = VP8_STATUS_SUSPENDED;
    // Each update passes the data from its start with a larger length, not just the new piece: 300
    // KiB goes in as 128, 256, then 300 KiB.
    for (size_t have = std::min(total, kPiece); status == VP8_STATUS_SUSPENDED;
         have = std::min(total, have + kPiece)) {
        status = lib->update(decoder, data, have);
        int made = 0, width = 0, height = 0, stride = 0;
        const std::uint8_t *pixels = lib->decodedRows(decoder, &made, &width, &height, &stride);
        if (pixels && (width != size.width() || height != size.height()))
            return false;
        // `made` counts the rows finished so far and `given` carries over between updates, so each
        // row is handed on once. The pointer is valid only during the callback, so a receiver must
        // copy what it keeps.
        for (; pixels && given < std::min(made, height); ++given)
            row(given, pixels + size_t(given) * size_t(stride));
        if (have == total && status == VP8_STATUS_SUSPENDED)
            return false; // the data ends early
    }
    // Rows may already have been delivered when this or an earlier return gives false, so the
    // caller must then discard them.
    return status == VP8_STATUS_OK && given == size.height();
}

} // namespace platform::webp
