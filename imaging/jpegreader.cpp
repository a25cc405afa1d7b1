// JPEG through libjpeg: decoded at the smallest reduced size that still covers the output,
// only the region's rows and columns converted.
#include "imaging/reader.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace platform {

namespace {
// libjpeg's reduced decode goes down to 1/8 in steps of 1/8.
constexpr int kJpegScaleDenominator = 8;

// A JPEG ends with its end-of-image marker, possibly followed by a little trailing data.
bool jpegLooksComplete(const Input &in)
{
    QByteArray tail;
    if (in.file) {
        std::fseek(in.file, 0, SEEK_END);
        const long size = std::ftell(in.file);
        const long n = std::min<long>(size, 64 * 1024);
        std::fseek(in.file, size - n, SEEK_SET);
        tail.resize(n);
        tail.resize(qsizetype(std::fread(tail.data(), 1, size_t(n), in.file)));
        std::rewind(in.file);
    } else {
        tail = in.bytes.right(64 * 1024);
    }
    return tail.contains(QByteArrayLiteral("\xFF\xD9"));
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool budget = false;
};

[[noreturn]] void jpegFail(j_common_ptr c)
{
    auto *e = reinterpret_cast<JpegError *>(c->err);
    e->budget = c->err->msg_code == JERR_NO_BACKING_STORE || c->err->msg_code == JERR_OUT_OF_MEMORY;
    std::longjmp(e->jump, 1);
}

void jpegMessage(j_common_ptr c, int level)
{
    // A warning means the data is damaged (ends early, corrupt entropy data): the picture
    // would show grey or garbage, so it is refused. Extra bytes between markers are the
    // one warning that leaves every pixel intact.
    if (level == -1 && c->err->msg_code != JWRN_EXTRANEOUS_DATA)
        jpegFail(c);
}

// libjpeg's own file source refills 4 KB at a time, and near the end of each refill its
// Huffman decoder leaves its fast path: larger refills keep it there.
struct JpegFileSource {
    static constexpr size_t kBytes = 256 * 1024;
    jpeg_source_mgr mgr {};
    FILE *file = nullptr;
    std::unique_ptr<JOCTET[]> buffer;

    void attach(j_decompress_ptr c, FILE *f)
    {
        file = f;
        buffer.reset(new JOCTET[kBytes]);
        mgr.init_source = [](j_decompress_ptr) {};
        mgr.fill_input_buffer = [](j_decompress_ptr d) -> boolean {
            auto *self = reinterpret_cast<JpegFileSource *>(d->src);
            size_t n = std::fread(self->buffer.get(), 1, kBytes, self->file);
            if (n == 0) { // as libjpeg's own source does: warn, then an end marker
                WARNMS(d, JWRN_JPEG_EOF);
                self->buffer[0] = JOCTET(0xFF);
                self->buffer[1] = JOCTET(JPEG_EOI);
                n = 2;
            }
            self->mgr.next_input_byte = self->buffer.get();
            self->mgr.bytes_in_buffer = n;
            return TRUE;
        };
        mgr.skip_input_data = [](j_decompress_ptr d, long count) {
            if (count <= 0)
                return;
            while (count > long(d->src->bytes_in_buffer)) {
                count -= long(d->src->bytes_in_buffer);
                d->src->fill_input_buffer(d);
            }
            d->src->next_input_byte += count;
            d->src->bytes_in_buffer -= size_t(count);
        };
        mgr.resync_to_restart = jpeg_resync_to_restart;
        mgr.term_source = [](j_decompress_ptr) {};
        c->src = &mgr;
    }
};

struct Jpeg {
    jpeg_decompress_struct c {};
    JpegError err {};
    JpegFileSource source; // first member of its own: the callbacks cast back to it
    bool created = false;
    ~Jpeg()
    {
        if (created)
            jpeg_destroy_decompress(&c);
    }
};

// Everything in here may longjmp back: plain data only between setjmp and the calls.
bool jpegHeader(Jpeg &j, Input &in, Header &h)
{
    j.c.err = jpeg_std_error(&j.err.mgr);
    j.err.mgr.error_exit = [](j_common_ptr c) { jpegFail(c); };
    j.err.mgr.emit_message = jpegMessage;
    if (setjmp(j.err.jump))
        return false;
    jpeg_create_decompress(&j.c);
    j.created = true;
    if (in.file)
        j.source.attach(&j.c, in.file);
    else
        jpeg_mem_src(&j.c, reinterpret_cast<const unsigned char *>(in.bytes.constData()),
                     static_cast<unsigned long>(in.bytes.size()));
    jpeg_save_markers(&j.c, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&j.c, JPEG_APP0 + 2, 0xFFFF); // the colour profile, in pieces
    jpeg_read_header(&j.c, TRUE);
    h.info.storedSize = QSize(int(j.c.image_width), int(j.c.image_height));
    int orientation = 1;
    for (jpeg_saved_marker_ptr m = j.c.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && (orientation = exifOrientation(m->data, m->data_length)) != 1)
            break;
    }
    h.transform = fromExifOrientation(orientation);
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&j.c, &icc, &iccLength)) {
        h.icc = QByteArray(reinterpret_cast<const char *>(icc), qsizetype(iccLength));
        std::free(icc);
    }
    // A progressive file keeps every coefficient of the whole picture while it decodes.
    qint64 wholeFrame = 0;
    if (jpeg_has_multiple_scans(&j.c)) {
        for (int i = 0; i < j.c.num_components; ++i) {
            const jpeg_component_info &ci = j.c.comp_info[i];
            wholeFrame += qint64(ci.width_in_blocks) * ci.height_in_blocks * DCTSIZE2 *
                          qint64(sizeof(JCOEF));
        }
        wholeFrame = std::max(wholeFrame, qint64(j.c.image_width) * j.c.image_height *
                                              qint64(sizeof(JCOEF)));
    }
    refuseTooLarge(h, wholeFrame);
    return true;
}

// CMYK as Adobe writes it (inverted) or plain, to RGB in place (4 -> 3 bytes per pixel).
void cmykToRgb(std::uint8_t *row, int width, bool inverted)
{
    for (int x = 0; x < width; ++x) {
        int c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) {
            c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k;
        }
        row[3 * x] = std::uint8_t(c * k / 255);
        row[3 * x + 1] = std::uint8_t(m * k / 255);
        row[3 * x + 2] = std::uint8_t(y * k / 255);
    }
}

// `rows` is the caller's, so that the worker it starts is joined however this ends (a
// damaged file jumps out of libjpeg past anything made here).
bool jpegDecode(Jpeg &j, const Request &r, std::unique_ptr<LanczosResampler> &resampler,
                std::optional<ResamplerRows> &rows)
{
    if (setjmp(j.err.jump))
        return false;
    jpeg_decompress_struct &c = j.c;
    // The smallest reduced size that still covers the output (times the margin) in both
    // directions.
    int num = kJpegScaleDenominator;
    while (num > 1 &&
           r.region.width() * (num - 1) / kJpegScaleDenominator >= r.jpegMargin * r.out.width() &&
           r.region.height() * (num - 1) / kJpegScaleDenominator >= r.jpegMargin * r.out.height())
        --num;
    c.scale_num = unsigned(num);
    c.scale_denom = kJpegScaleDenominator;
    const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
    c.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    c.mem->max_memory_to_use = kBudgetBytes;
    jpeg_start_decompress(&c);
    const double f = double(num) / kJpegScaleDenominator;
    const QRectF scaled(r.region.x() * f, r.region.y() * f, r.region.width() * f,
                        r.region.height() * f);
    resampler = std::make_unique<LanczosResampler>(scaled, r.out, 3);
    JDIMENSION x0 = JDIMENSION(std::max(0, resampler->firstColumn()));
    JDIMENSION width = JDIMENSION(std::min<int>(int(c.output_width) - 1, resampler->lastColumn())) - x0 + 1;
    if (width < c.output_width)
        jpeg_crop_scanline(&c, &x0, &width);
    const int first = resampler->firstRow();
    if (first > 0)
        jpeg_skip_scanlines(&c, JDIMENSION(first));
    const size_t rowBytes = size_t(width) * size_t(std::max(4, c.output_components));
    rows.emplace(*resampler, rowBytes, int(x0), qint64(width) * (resampler->lastRow() - first + 1));
    while (c.output_scanline < c.output_height && int(c.output_scanline) <= resampler->lastRow()) {
        const int y = int(c.output_scanline);
        std::uint8_t *into = rows->nextRow();
        JSAMPROW scanline[1] = {into};
        jpeg_read_scanlines(&c, scanline, 1);
        if (cmyk)
            cmykToRgb(into, int(width), c.saw_Adobe_marker);
        rows->add(y);
    }
    rows->finish();
    // The rest is still entropy-decoded, so damage anywhere in the file refuses it (a skip
    // to the very end would jump over it unread): skip all but the last row, read that.
    if (c.output_scanline + 1 < c.output_height)
        jpeg_skip_scanlines(&c, c.output_height - c.output_scanline - 1);
    while (c.output_scanline < c.output_height) {
        JSAMPROW scanline[1] = {rows->nextRow()};
        jpeg_read_scanlines(&c, scanline, 1);
    }
    jpeg_finish_decompress(&c);
    return true;
}
} // namespace

ReadOutcome readJpeg(Reading &reading)
{
    Input &in = reading.in;
    Header &h = reading.header;
    const bool complete = jpegLooksComplete(in); // before libjpeg reads on from the file
    Jpeg j;
    if (!jpegHeader(j, in, h) || (h.info.ok() && !complete))
        return failed(h, damagedMessage());
    const std::optional<Request> r = reading.ready();
    if (!r)
        return ReadOutcome::HeaderOnly;
    std::optional<ResamplerRows> rows;
    const bool decoded = jpegDecode(j, *r, reading.resampler, rows);
    rows.reset(); // every row given is in the resampler
    if (decoded)
        return ReadOutcome::Decoded;
    return j.err.budget ? refusedAsTooLarge(h) : failed(h, damagedMessage());
}

} // namespace platform
