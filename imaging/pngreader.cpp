// PNG through libpng, row by row (an interlaced one is held whole while its passes come).
#include "imaging/reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

namespace platform {

namespace {
// Owns libpng's structures and frees them however reading ends. It lives in readPng, outside the
// functions that libpng's errors jump back into, so no jump skips its destructor.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Input *in = nullptr;
    qsizetype offset = 0;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng expects exactly `length` bytes or no return at all. With 100 bytes in memory and offset
// 96, a request for 8 copies 4 and then leaves through png_error.
void pngRead(png_structp png, png_bytep data, size_t length)
{
    auto *r = static_cast<PngReader *>(png_get_io_ptr(png));
    size_t got = 0;
    if (r->in->file) {
        got = std::fread(data, 1, length, r->in->file);
    } else {
        got = size_t(std::min<qsizetype>(qsizetype(length), r->in->bytes.size() - r->offset));
        std::memcpy(data, r->in->bytes.constData() + r->offset, got);
        r->offset += qsizetype(got);
    }
    if (got != length)
        png_error(png, "the data ends early");
}

bool pngHeader(PngReader &p, Input &in, Header &h)
{
    p.in = &in;
    if (in.file)
        std::rewind(in.file);
    // The error callback jumps to the latest setjmp and the warning callback does nothing,
    // replacing libpng's defaults, which print to stderr.
    p.png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
        [](png_structp, png_const_charp) {});
    if (!p.png)
        return false;
    p.info = png_create_info_struct(p.png);
    if (!p.info)
        return false;
    if (setjmp(png_jmpbuf(p.png)))
        return false;
    png_set_read_fn(p.png, &p, pngRead);
    png_read_info(p.png, p.info);
    const png_uint_32 w = png_get_image_width(p.png, p.info);
    const png_uint_32 ht = png_get_image_height(p.png, p.info);
    // Set as soon as it is known: readPng tells a damaged picture from something that is no image
    // by whether a size was found.
    h.info.storedSize = QSize(int(w), int(ht));
    png_charp iccName = nullptr;
    int compression = 0;
    png_bytep icc = nullptr;
    png_uint_32 iccLength = 0;
    if (png_get_iCCP(p.png, p.info, &iccName, &compression, &icc, &iccLength) == PNG_INFO_iCCP)
        h.icc = QByteArray(reinterpret_cast<const char *>(icc), qsizetype(iccLength));
    // Interlaced rows arrive in seven passes: the whole picture is kept.
    const qint64 wholeFrame = png_get_interlace_type(p.png, p.info) == PNG_INTERLACE_NONE
                                  ? 0
                                  : qint64(w) * ht * 4;
    // An interlaced 4000 x 3000 picture counts as 48,000,000 bytes. The product is taken in 64
    // bits so that large sizes do not wrap.
    refuseTooLarge(h, wholeFrame);
    return true;
}

// `resampler` and `whole` belong to the caller because a jump out of libpng would skip the
// destructors of objects made here.
bool pngDecode(PngReader &p, const Request &r, std::unique_ptr<LanczosResampler> &resampler,
               std::vector<std::uint8_t> &whole)
{
    // The jump point set in pngHeader ended when that function returned, so a new one is needed
    // before any libpng call that can fail.
    if (setjmp(png_jmpbuf(p.png)))
        return false;
    png_structp png = p.png;
    // Palette, grey and 16-bit pictures all become 8-bit RGB, or RGBA when there is transparency.
    // These requests must precede png_read_update_info, after which the channel count describes
    // the converted rows.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, p.info);
    const int channels = png_get_channels(png, p.info);
    if (channels != 3 && channels != 4)
        png_error(png, "unexpected channels");
    const int width = int(png_get_image_width(png, p.info));
    const int height = int(png_get_image_height(png, p.info));
    resampler = std::make_unique<LanczosResampler>(r.region, r.out, channels);
    const size_t rowBytes = size_t(width) * channels;
    if (passes > 1) {
        whole.assign(rowBytes * height, 0);
        // Each pass fills in only some pixels and leaves the rest of the row as it was, so every
        // pass must be given the same rows, and none is complete before the last pass.
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, whole.data() + rowBytes * y, nullptr);
        for (int y = resampler->firstRow(); y <= std::min(height - 1, resampler->lastRow()); ++y)
            resampler->addRow(y, whole.data() + rowBytes * y, 0);
    } else {
        whole.assign(rowBytes, 0);
        // Reads rows outside the region as well, which addRow ignores: libpng decodes in sequence,
        // and png_read_end expects the image data to have been read.
        for (int y = 0; y < height; ++y) {
            png_read_row(png, whole.data(), nullptr);
            resampler->addRow(y, whole.data(), 0);
        }
    }
    png_read_end(png, nullptr); // checksums and the end of the file
    return true;
}
} // namespace

ReadOutcome readPng(Reading &reading)
{
    Header &h = reading.header;
    PngReader p;
    if (!pngHeader(p, reading.in, h))
        return failed(h, h.info.storedSize.isEmpty() ? notAnImageMessage() : damagedMessage());
    const std::optional<Request> r = reading.ready();
    if (!r)
        return ReadOutcome::HeaderOnly;
    std::vector<std::uint8_t> buffer;
    return pngDecode(p, *r, reading.resampler, buffer) ? ReadOutcome::Decoded
                                                       : failed(h, damagedMessage());
}

} // namespace platform
