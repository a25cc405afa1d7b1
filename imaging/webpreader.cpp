#include "imaging/webpreader.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <webp/decode.h>

#include "imaging/optionallibrary.h"
#include "imaging/reader.h"

namespace platform::webp {

namespace {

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
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// The data of an extended WebP's chunk (EXIF, ICCP); empty when it has none. Only the
// chunks' headers are read on the way, not the picture's data.
QByteArray chunkOf(const Reader &read, const char *fourcc)
{
    qint64 at = 12; // "RIFF" size "WEBP"
    for (;;) {
        const QByteArray header = read(at, 8);
        if (header.size() < 8)
            return {};
        const qint64 size = qint64(littleEndian32(header.constData() + 4));
        if (header.startsWith(fourcc)) {
            const QByteArray data = read(at + 8, size);
            return data.size() == size ? data : QByteArray();
        }
        at += 8 + size + (size & 1);
    }
}

// As the JPEG APP1 block reads ("Exif\0\0" + TIFF).
QByteArray exifOf(const Reader &read)
{
    const QByteArray block = chunkOf(read, "EXIF");
    const QByteArray prefix("Exif\0\0", 6);
    if (block.isEmpty())
        return {};
    // Some writers keep JPEG's prefix, the format itself has none.
    return block.startsWith(prefix) ? block : prefix + block;
}

} // namespace

bool readFeatures(const Reader &read, Features *features)
{
    const Lib *lib = Lib::get();
    if (!lib)
        return false;
    // The headers libwebp looks at come first; a large colour profile before the picture's
    // own header can push it further.
    QByteArray head = read(0, 64 * 1024);
    WebPBitstreamFeatures f;
    VP8StatusCode status = lib->getFeatures(reinterpret_cast<const std::uint8_t *>(head.constData()),
                                            size_t(head.size()), &f, WEBP_DECODER_ABI_VERSION);
    if (status == VP8_STATUS_NOT_ENOUGH_DATA && head.size() == 64 * 1024) {
        head = read(0, std::numeric_limits<int>::max());
        status = lib->getFeatures(reinterpret_cast<const std::uint8_t *>(head.constData()),
                                  size_t(head.size()), &f, WEBP_DECODER_ABI_VERSION);
    }
    if (status != VP8_STATUS_OK)
        return false;
    features->size = QSize(f.width, f.height);
    features->alpha = f.has_alpha;
    features->animated = f.has_animation;
    features->lossless = f.format == 2;
    features->exif = exifOf(read);
    features->icc = chunkOf(read, "ICCP");
    return true;
}

qint64 heldBytes(const Features &f)
{
    const qint64 width = f.size.width(), pixels = width * f.size.height();
    if (f.lossless)
        return (pixels + 32 * width) * 4;
    return f.alpha ? pixels : 0;
}

bool readFeatures(const QByteArray &bytes, Features *features)
{
    return readFeatures(
        [&bytes](qint64 at, qint64 length) {
            return at >= bytes.size() ? QByteArray() : bytes.mid(at, length);
        },
        features);
}

bool decodeRows(const QByteArray &bytes, const QRect &area, QSize size, bool alpha,
                const std::function<void(int, const std::uint8_t *)> &row)
{
    const Lib *lib = Lib::get();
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
    for (size_t have = std::min(total, kPiece); status == VP8_STATUS_SUSPENDED;
         have = std::min(total, have + kPiece)) {
        status = lib->update(decoder, data, have);
        int made = 0, width = 0, height = 0, stride = 0;
        const std::uint8_t *pixels = lib->decodedRows(decoder, &made, &width, &height, &stride);
        if (pixels && (width != size.width() || height != size.height()))
            return false;
        for (; pixels && given < std::min(made, height); ++given)
            row(given, pixels + size_t(given) * size_t(stride));
        // The incremental decoder would go on parsing the rows below the crop: a portrait
        // photo's square ends an eighth of the picture above its bottom.
        if (given == size.height())
            return true;
        if (have == total && status == VP8_STATUS_SUSPENDED)
            return false; // the data ends early
    }
    return status == VP8_STATUS_OK && given == size.height();
}

} // namespace platform::webp

// ---- the reader: the decoder's side of the above ----

namespace platform {

namespace {
// Parts of the input, for reading headers without the whole file.
webp::Reader readerOf(Input &in)
{
    if (!in.file) {
        return [&in](qint64 at, qint64 length) {
            return at >= in.bytes.size() ? QByteArray() : in.bytes.mid(at, length);
        };
    }
    return [&in](qint64 at, qint64 length) {
        struct stat st {};
        const int fd = ::fileno(in.file);
        if (at < 0 || length <= 0 || ::fstat(fd, &st) != 0 || at >= st.st_size)
            return QByteArray();
        QByteArray part(qsizetype(std::min<qint64>(length, st.st_size - at)), Qt::Uninitialized);
        const ssize_t got = ::pread(fd, part.data(), size_t(part.size()), off_t(at));
        part.resize(qsizetype(std::max<ssize_t>(got, 0)));
        return part;
    };
}

bool webpHeader(Input &in, webp::Features &f, Header &h)
{
    if (!webp::readFeatures(readerOf(in), &f))
        return false;
    h.info.storedSize = f.size;
    h.transform = fromExifOrientation(exifOrientation(
        reinterpret_cast<const unsigned char *>(f.exif.constData()), size_t(f.exif.size())));
    h.icc = f.icc;
    // Of a lossy picture only the crop, shrunk, is held (and the alpha plane whole); a
    // lossless one is decoded whole, however few bytes it takes.
    refuseTooLarge(h, webp::heldBytes(f));
    return true;
}

// libwebp crops first and then shrinks: only to kBoxMarginOverJpeg times the JPEG margin
// above the output, and the Lanczos pass does the rest.
bool webpDecode(const QByteArray &bytes, const webp::Features &f, const Request &r,
                std::unique_ptr<LanczosResampler> &resampler, bool *tooLarge)
{
    QRect area = r.region.toAlignedRect().intersected(QRect(QPoint(0, 0), f.size));
    if (area.isEmpty())
        return false;
    area.setLeft(area.left() & ~1); // libwebp's crop starts on even pixels
    area.setTop(area.top() & ~1);
    const double regionSide = std::min(r.region.width(), r.region.height());
    const double outSide = std::max(r.out.width(), r.out.height());
    const double scale = std::min(1.0, kBoxMarginOverJpeg * r.jpegMargin * outSide / regionSide);
    const QSize size = scale >= 0.9 ? area.size()
                                    : QSize(std::max(1, int(std::lround(area.width() * scale))),
                                            std::max(1, int(std::lround(area.height() * scale))));
    const int channels = f.alpha ? 4 : 3;
    if (qint64(size.width()) * size.height() * channels > kBudgetBytes) {
        *tooLarge = true;
        return false;
    }
    const double sx = double(size.width()) / area.width();
    const double sy = double(size.height()) / area.height();
    // Within the decoded rows and columns: scaled, the region's far edge can round past them.
    const QRectF region = QRectF((r.region.x() - area.x()) * sx, (r.region.y() - area.y()) * sy,
                                 r.region.width() * sx, r.region.height() * sy)
                              .intersected(QRectF(QPointF(0, 0), QSizeF(size)));
    resampler = std::make_unique<LanczosResampler>(region, r.out, channels, size != area.size());
    // Large crops are resampled on a second core while libwebp decodes the next rows.
    ResamplerRows rows(*resampler, size_t(size.width()) * size_t(channels), 0,
                       qint64(size.width()) * size.height());
    const bool decoded = webp::decodeRows(bytes, area, size, f.alpha,
                                          [&rows](int y, const std::uint8_t *pixels) { rows.add(y, pixels); });
    rows.finish();
    return decoded;
}
} // namespace

// Declines what libwebp is not here for or does not read (an animation): libvips then
// reads it.
ReadOutcome readWebp(Reading &reading)
{
    Input &in = reading.in;
    Header &h = reading.header;
    webp::Features f;
    if (!webpHeader(in, f, h) || f.animated)
        return ReadOutcome::Declined;
    const std::optional<Request> r = reading.ready();
    if (!r)
        return ReadOutcome::HeaderOnly;
    const QByteArray bytes = wholeInput(in);
    if (bytes.isEmpty())
        return ReadOutcome::Declined; // unreadable, or larger than the budget: left to libvips
    bool tooLarge = false;
    if (webpDecode(bytes, f, *r, reading.resampler, &tooLarge))
        return ReadOutcome::Decoded;
    return tooLarge ? refusedAsTooLarge(h) : failed(h, damagedMessage());
}

} // namespace platform
