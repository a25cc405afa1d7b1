// TIFF, and what the other readers decline (animated WebP, the HEIC and AVIF forms we do
// not read ourselves), through libvips. The library is opened on first use, not linked
// (linking it would load a hundred libraries into every start), but its own headers give
// every type, enum value and declaration: each symbol is resolved into a pointer of the
// type of its real declaration, so a libvips that changed one no longer compiles here.
//
// libvips' headers come first: GLib's use `signals` as a name, which Qt's headers define.
#include <vips/vips.h>

#include "imaging/reader.h"

#include <QFile>

#include <algorithm>
#include <cstdint>

#include "imaging/optionallibrary.h"

namespace platform {

namespace {

struct Vips {
    decltype(&vips_image_new_from_file) newFromFile = nullptr;
    decltype(&vips_image_new_from_buffer) newFromBuffer = nullptr;
    decltype(&vips_image_get_width) width = nullptr;
    decltype(&vips_image_get_height) height = nullptr;
    decltype(&vips_image_get_bands) bands = nullptr;
    decltype(&vips_image_get_int) getInt = nullptr;
    decltype(&vips_image_get_blob) getBlob = nullptr;
    decltype(&vips_extract_area) extract = nullptr;
    decltype(&vips_colourspace) colourspace = nullptr;
    decltype(&vips_cast) cast = nullptr;
    decltype(&vips_shrink) shrink = nullptr;
    decltype(&vips_image_write_to_memory) toMemory = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_free) gfree = nullptr;
    decltype(&vips_error_clear) errorClear = nullptr;
    decltype(&vips_thread_shutdown) threadShutdown = nullptr;
    decltype(&vips_error_buffer) errorBuffer = nullptr;

    static const Vips *get()
    {
        return loadOptionalLibrary<Vips>("vips", 42, [](SymbolResolver &sym, Vips &v) {
            decltype(&vips_init) init = nullptr;
            decltype(&vips_version) version = nullptr;
            decltype(&vips_block_untrusted_set) blockUntrusted = nullptr;
            decltype(&g_log_set_handler) setLogHandler = nullptr;
            sym(setLogHandler, "g_log_set_handler");
            sym(init, "vips_init");
            sym(version, "vips_version");
            sym(blockUntrusted, "vips_block_untrusted_set");
            sym(v.newFromFile, "vips_image_new_from_file");
            sym(v.newFromBuffer, "vips_image_new_from_buffer");
            sym(v.width, "vips_image_get_width");
            sym(v.height, "vips_image_get_height");
            sym(v.bands, "vips_image_get_bands");
            sym(v.getInt, "vips_image_get_int");
            sym(v.getBlob, "vips_image_get_blob");
            sym(v.extract, "vips_extract_area");
            sym(v.colourspace, "vips_colourspace");
            sym(v.cast, "vips_cast");
            sym(v.shrink, "vips_shrink");
            sym(v.toMemory, "vips_image_write_to_memory");
            sym(v.unref, "g_object_unref");
            sym(v.gfree, "g_free");
            sym(v.errorClear, "vips_error_clear");
            sym(v.threadShutdown, "vips_thread_shutdown");
            sym(v.errorBuffer, "vips_error_buffer");
            // The ABI the headers describe, as VIPS_INIT checks it.
            if (!sym.ok || version(3) - version(5) != VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE ||
                init("lumaroo") != 0)
                return false;
            blockUntrusted(TRUE); // only the well-kept loaders (no ImageMagick, PDF, ...)
            // libvips and its loaders warn on stderr about what they pass over (a colour box
            // they ignore, say); what goes wrong reaches us as an error, and stderr stays
            // the program's own.
            setLogHandler("VIPS",
                          GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                         G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          [](const gchar *, GLogLevelFlags, const gchar *, gpointer) {}, nullptr);
            return true;
        });
    }
};

// An image libvips made, let go with it.
struct VipsRef {
    const Vips *v = nullptr;
    VipsImage *image = nullptr;
    ~VipsRef()
    {
        if (image)
            v->unref(image);
    }
};

bool vipsHeader(const Vips *v, Input &in, VipsRef &img, Header &h)
{
    img.v = v;
    img.image = in.file ? v->newFromFile(QFile::encodeName(in.path).constData(), "access",
                                         VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                         nullptr)
                        : v->newFromBuffer(in.bytes.constData(), size_t(in.bytes.size()), "",
                                           "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                           VIPS_FAIL_ON_ERROR, nullptr);
    if (!img.image) {
        v->errorClear();
        return false;
    }
    h.info.storedSize = QSize(v->width(img.image), v->height(img.image));
    int orientation = 1;
    if (v->getInt(img.image, "orientation", &orientation) != 0) {
        orientation = 1;
        v->errorClear();
    }
    h.transform = fromExifOrientation(orientation);
    const void *icc = nullptr;
    size_t iccLength = 0;
    if (v->getBlob(img.image, "icc-profile-data", &icc, &iccLength) == 0 && icc)
        h.icc = QByteArray(static_cast<const char *>(icc), qsizetype(iccLength));
    else
        v->errorClear();
    // These decoders hold the picture whole (HEIC and AVIF with their own planes beside).
    refuseTooLarge(h, qint64(h.info.storedSize.width()) * h.info.storedSize.height() * 7);
    return true;
}

bool isWebp(const QByteArray &head)
{
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

// libwebp decodes straight to a smaller size: reopened at the smallest scale that still
// covers the output by the margin, a WebP is never held whole at full size. Null: decode
// at full size.
VipsImage *webpAtScale(const Vips *v, Input &in, const Request &r)
{
    const double regionSide = std::min(r.region.width(), r.region.height());
    const double outSide = std::max(r.out.width(), r.out.height());
    if (regionSide <= 0)
        return nullptr;
    const double scale = kWebpMarginOverJpeg * r.jpegMargin * outSide / regionSide;
    if (scale >= 0.9)
        return nullptr;
    VipsImage *image =
        in.file ? v->newFromFile(QFile::encodeName(in.path).constData(), "access",
                                 VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR, "scale",
                                 scale, nullptr)
                : v->newFromBuffer(in.bytes.constData(), size_t(in.bytes.size()), "", "access",
                                   VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                   "scale", scale, nullptr);
    if (!image)
        v->errorClear();
    return image;
}

// libvips' HEIC, AVIF and TIFF decoders hand over the whole picture at full size: a crop far
// larger than the output is first averaged down by a whole factor to no less than this many
// times the JPEG margin above the output, so neither a full-size copy of the crop is held
// nor the Lanczos pass run over it (readHeif does the same on Y'CbCr, to
// kBoxMarginOverJpeg).
constexpr double kVipsShrinkMarginOverJpeg = kWebpMarginOverJpeg;

// *unsupported: libheif said the file asks for what it does not do (a mirrored picture
// of more than 8 bits), not that the data is damaged.
bool vipsDecode(VipsRef &img, QSize storedSize, const Request &request,
                std::unique_ptr<LanczosResampler> &resampler, bool *unsupported)
{
    const Vips *v = img.v;
    // The region in the coordinates of the image as decoded (smaller for a scaled WebP).
    Request r = request;
    const double sx = double(v->width(img.image)) / storedSize.width();
    const double sy = double(v->height(img.image)) / storedSize.height();
    r.region = QRectF(r.region.x() * sx, r.region.y() * sy, r.region.width() * sx,
                      r.region.height() * sy);
    const QRect area = r.region.toAlignedRect().intersected(QRect(QPoint(0, 0), QSize(v->width(img.image), v->height(img.image))));
    const double regionSide = std::min(r.region.width(), r.region.height());
    const double outSide = std::max(r.out.width(), r.out.height());
    const int factor =
        std::max(1, int(regionSide / (kVipsShrinkMarginOverJpeg * r.jpegMargin * outSide)));
    VipsRef cropped{v}, srgb{v}, bytes{v}, shrunk{v};
    bool ok = v->extract(img.image, &cropped.image, area.x(), area.y(), area.width(),
                         area.height(), nullptr) == 0 &&
              v->colourspace(cropped.image, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) == 0 &&
              v->cast(srgb.image, &bytes.image, VIPS_FORMAT_UCHAR, nullptr) == 0;
    if (ok && factor > 1)
        ok = v->shrink(bytes.image, &shrunk.image, double(factor), double(factor), nullptr) == 0;
    VipsImage *final = factor > 1 ? shrunk.image : bytes.image;
    const int bands = ok ? v->bands(final) : 0;
    ok = ok && (bands == 3 || bands == 4);
    size_t size = 0;
    void *memory = ok ? v->toMemory(final, &size) : nullptr;
    if (!memory) {
        *unsupported = QByteArray(v->errorBuffer()).contains("Unsupported feature");
        v->errorClear();
        v->threadShutdown();
        return false;
    }
    // Each pixel of the shrunk crop averages a factor x factor block of it.
    const int width = v->width(final), height = v->height(final);
    const QRectF inCrop = r.region.translated(-area.topLeft());
    const QRectF region(inCrop.x() / factor, inCrop.y() / factor, inCrop.width() / factor,
                        inCrop.height() / factor);
    resampler = std::make_unique<LanczosResampler>(
        region.intersected(QRectF(0, 0, width, height)), r.out, bands);
    const auto *pixels = static_cast<const std::uint8_t *>(memory);
    for (int y = 0; y < height; ++y)
        resampler->addRow(y, pixels + size_t(y) * width * bands, 0);
    v->gfree(memory);
    v->threadShutdown();
    return true;
}
} // namespace

ReadOutcome readVips(Reading &reading)
{
    Input &in = reading.in;
    Header &h = reading.header;
    const Vips *v = Vips::get();
    VipsRef img;
    if (!v || !vipsHeader(v, in, img, h))
        return failed(h, notAnImageMessage());
    const std::optional<Request> r = reading.ready();
    if (!r)
        return ReadOutcome::HeaderOnly;
    if (isWebp(in.head(12))) {
        if (VipsImage *scaled = webpAtScale(v, in, *r)) {
            v->unref(img.image);
            img.image = scaled;
        }
    }
    bool unsupported = false;
    if (vipsDecode(img, h.info.storedSize, *r, reading.resampler, &unsupported))
        return ReadOutcome::Decoded;
    return failed(h, unsupported ? notSupportedMessage() : damagedMessage());
}

} // namespace platform
