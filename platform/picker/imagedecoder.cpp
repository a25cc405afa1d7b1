#include "platform/picker/imagedecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "platform/picker/heifreader.h"
#include "platform/picker/lanczos.h"
#include "platform/picker/optionallibrary.h"
#include "platform/picker/webpreader.h"

namespace platform {

namespace {
constexpr qint64 kBudgetBytes = qint64(ImageDecoder::kDecodeBudgetMb) << 20;
// libjpeg's reduced decode goes down to 1/8 in steps of 1/8.
constexpr int kJpegScaleDenominator = 8;
// From this many decoded pixels on, the resample runs on a second core (a thread costs
// less than a tenth of what it saves there).
constexpr qint64 kFeedPixels = 500 * 500;
// libjpeg's reduced decode is a block average that aliases fine detail: decoding at twice
// the output or more, and leaving the rest to the Lanczos pass, keeps a 12-megapixel crop
// sharper (detail 7.75 -> 8.23) and closer to a full-resolution Lanczos reference
// (PSNR 47.3 -> 51.9 dB) for a few hundredths of a second (bench/editor_save.sh).
constexpr double kJpegMargin = 2.0;
// libwebp shrinks while it decodes by averaging pixel areas. Straight to the output, that
// aliases (detail 8.50 but PSNR 45.1 dB against a Lanczos reference whose own detail is
// 8.22, for the 12-megapixel WebP of bench/editor_save.sh); shrinking to 1.05-1.75x the
// output and resampling the rest gave 7.2-7.8, 2x 7.96 / 50.7 dB, 3x 8.11 / 53.0 dB, the
// full size 8.22 / 79 dB at 1.2x the time and 1.6x the memory of 3x (0.5 s, 33 MB).
constexpr double kWebpMarginOverJpeg = 1.5;
// Our own readers shrink by area averages too (libwebp's scaled decode, the HEIC and AVIF
// block sums), and their resample undoes the averages' softening (LanczosResampler's
// boxAveraged): at only the JPEG margin (twice the output) the 12-megapixel WebP of
// bench/editor_save.sh keeps detail 8.46 at 50.2 dB (3x without the undoing: 8.11, 53.0 dB;
// vipsthumbnail 8.32, 38.7 dB) and the HEIC 8.43 at 51.7 dB (3x: 8.09, 54.4 dB), with less
// than half the pixels to resample.
constexpr double kBoxMarginOverJpeg = 1.0;

using Transformations = QImageIOHandler::Transformations;

QString notAnImageMessage()
{
    return QObject::tr("This file is not a photo Lumaroo can open. Choose a JPEG, PNG, HEIC, "
                       "AVIF, WebP, TIFF or GIF image.");
}

QString damagedMessage()
{
    return QObject::tr("This photo is damaged or incomplete (the file ends too early). Choose "
                       "another photo.");
}

QString notSupportedMessage()
{
    return QObject::tr("This photo is stored in a form Lumaroo does not support (such as a "
                       "mirrored picture of more than 8 bits a colour). Choose another photo.");
}

QString tooLargeMessage(QSize size)
{
    return QObject::tr("This photo is too large to open (%1 x %2 pixels).")
        .arg(size.width())
        .arg(size.height());
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QTransform uprightTransform(Transformations t, const QSize &stored)
{
    // The order Qt applies them in: mirror and flip first, then a quarter turn clockwise;
    // a three-quarter turn on its own.
    const double w = stored.width();
    const double h = stored.height();
    if (t == QImageIOHandler::TransformationRotate270)
        return QTransform(0, -1, 1, 0, 0, w); // (x, y) -> (y, w - x)
    QTransform m;
    if (t & QImageIOHandler::TransformationMirror)
        m = m * QTransform(-1, 0, 0, 1, w, 0);
    if (t & QImageIOHandler::TransformationFlip)
        m = m * QTransform(1, 0, 0, -1, 0, h);
    if (t & QImageIOHandler::TransformationRotate90)
        m = m * QTransform(0, 1, -1, 0, h, 0); // (x, y) -> (h - y, x)
    return m;
}

Transformations fromExifOrientation(int orientation)
{
    switch (orientation) {
    case 2: return QImageIOHandler::TransformationMirror;
    case 3: return QImageIOHandler::TransformationRotate180;
    case 4: return QImageIOHandler::TransformationFlip;
    case 5: return QImageIOHandler::TransformationFlipAndRotate90;
    case 6: return QImageIOHandler::TransformationRotate90;
    case 7: return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8: return QImageIOHandler::TransformationRotate270;
    default: return QImageIOHandler::TransformationNone;
    }
}

// The orientation tag of an Exif block ("Exif\0\0" + TIFF), 1 when absent or unreadable.
int exifOrientation(const unsigned char *data, size_t size)
{
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 1;
    const unsigned char *tiff = data + 6;
    const size_t n = size - 6;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I'))
        return 1;
    const auto u16 = [&](size_t at) -> unsigned {
        return at + 2 > n ? 0 : big ? (tiff[at] << 8) | tiff[at + 1] : (tiff[at + 1] << 8) | tiff[at];
    };
    const auto u32 = [&](size_t at) -> size_t {
        return at + 4 > n ? 0 : big ? (size_t(u16(at)) << 16) | u16(at + 2)
                                    : (size_t(u16(at + 2)) << 16) | u16(at);
    };
    const size_t ifd = u32(4);
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + 12 * size_t(i);
        if (entry + 12 > n)
            break;
        if (u16(entry) == 0x0112) {
            const unsigned value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

// What the photo comes from: a regular file opened once, or bytes in memory.
struct Input {
    FILE *file = nullptr;
    QByteArray bytes;
    QString path;
    ~Input()
    {
        if (file)
            std::fclose(file);
    }
    QByteArray head(int n) const
    {
        if (!file)
            return bytes.left(n);
        QByteArray buffer(n, '\0');
        std::rewind(file);
        buffer.resize(qsizetype(std::fread(buffer.data(), 1, size_t(n), file)));
        std::rewind(file);
        return buffer;
    }
};

// Opens a regular file without blocking (a FIFO or device is refused, not waited on).
bool openInput(const QString &path, Input &in, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno == ENOENT ? QObject::tr("The file could not be found.")
                                        : QObject::tr("This file could not be read."));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, notAnImageMessage());
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    in.file = ::fdopen(fd, "rb");
    if (!in.file) {
        ::close(fd);
        setError(error, QObject::tr("This file could not be read."));
        return false;
    }
    in.path = path;
    return true;
}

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

enum class Kind { Unknown, Jpeg, Png, Webp, Heif, Vips, Qt };

Kind kindOf(const QByteArray &head)
{
    if (head.startsWith(QByteArrayLiteral("\xFF\xD8\xFF")))
        return Kind::Jpeg;
    if (head.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return Kind::Png;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Kind::Qt;
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return Kind::Webp;
    if (head.startsWith("II*\0") || head.startsWith(QByteArrayLiteral("MM\0*")))
        return Kind::Vips;
    // ISO media (HEIC, AVIF): a "ftyp" box first.
    if (head.mid(4, 4) == "ftyp") {
        static const char *brands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                       "mif1", "msf1", "avif", "avis"};
        for (const char *brand : brands) {
            if (head.mid(8, 4) == brand)
                return Kind::Heif;
        }
    }
    return Kind::Unknown;
}

// What a reader needs to know to decode: the probe's result and how.
struct Header {
    ImageDecoder::Info info;
    Kind kind = Kind::Unknown;
    Transformations transform = QImageIOHandler::TransformationNone;
    QByteArray icc; // the photo's colour profile, when it has one
};

// Phones tag their photos with a wider colour space (Display P3) than the sRGB every screen
// and stored photo here assumes: without converting, their colours show washed out.
void convertToSrgb(QImage &image, const QByteArray &icc)
{
    // Only profiles of RGB data: a CMYK or grey profile does not describe the RGB we made.
    if (icc.size() < 20 || icc.mid(16, 4) != "RGB ")
        return;
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return;
    image.setColorSpace(space);
    image.convertToColorSpace(QColorSpace::SRgb);
}

void finishHeader(Header &h)
{
    h.info.toUpright = uprightTransform(h.transform, h.info.storedSize);
    h.info.uprightSize = h.info.toUpright.mapRect(QRect(QPoint(0, 0), h.info.storedSize)).size();
}

bool refuseTooLarge(Header &h, qint64 wholeFrameBytes)
{
    const QSize s = h.info.storedSize;
    if (qint64(s.width()) * s.height() > ImageDecoder::kMaxPixels || wholeFrameBytes > kBudgetBytes) {
        h.info.error = tooLargeMessage(s);
        h.info.tooLarge = true;
        return true;
    }
    return false;
}

// What one decode produces: the region (stored coordinates, fractions allowed) at `out`.
struct Request {
    QRectF region;
    QSize out;
    // How far above the output a JPEG is decoded before the Lanczos pass: kJpegMargin for
    // what is stored, 1 for what is only looked at (previews, the widget).
    double jpegMargin = 1.0;
};

// ---- JPEG (libjpeg) ----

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

// `feed` is the caller's, so that the worker it starts is joined however this ends (a
// damaged file jumps out of libjpeg past anything made here).
bool jpegDecode(Jpeg &j, const Request &r, std::unique_ptr<LanczosResampler> &resampler,
                std::vector<std::uint8_t> &row, std::optional<ResamplerFeed> &feed)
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
    row.assign(size_t(width) * size_t(std::max(4, c.output_components)), 0);
    const int first = resampler->firstRow();
    if (first > 0)
        jpeg_skip_scanlines(&c, JDIMENSION(first));
    // Big pictures are resampled on a second core while libjpeg decodes.
    const size_t rowBytes = size_t(width) * size_t(std::max(4, c.output_components));
    if (qint64(width) * (resampler->lastRow() - first + 1) >= kFeedPixels) {
        try {
            feed.emplace(*resampler, rowBytes, int(x0));
        } catch (const std::system_error &) {
            // No thread to be had: resampled here instead.
        }
    }
    while (c.output_scanline < c.output_height && int(c.output_scanline) <= resampler->lastRow()) {
        const int y = int(c.output_scanline);
        std::uint8_t *into = feed ? feed->nextRow() : row.data();
        JSAMPROW rows[1] = {into};
        jpeg_read_scanlines(&c, rows, 1);
        if (cmyk)
            cmykToRgb(into, int(width), c.saw_Adobe_marker);
        if (feed)
            feed->add(y);
        else
            resampler->addRow(y, into, int(x0));
    }
    if (feed)
        feed->finish();
    // The rest is still entropy-decoded, so damage anywhere in the file refuses it (a skip
    // to the very end would jump over it unread): skip all but the last row, read that.
    if (c.output_scanline + 1 < c.output_height)
        jpeg_skip_scanlines(&c, c.output_height - c.output_scanline - 1);
    while (c.output_scanline < c.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&c, rows, 1);
    }
    jpeg_finish_decompress(&c);
    return true;
}

// ---- PNG (libpng) ----

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Input *in = nullptr;
    qsizetype offset = 0;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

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
    refuseTooLarge(h, wholeFrame);
    return true;
}

bool pngDecode(PngReader &p, const Request &r, std::unique_ptr<LanczosResampler> &resampler,
               std::vector<std::uint8_t> &whole)
{
    if (setjmp(png_jmpbuf(p.png)))
        return false;
    png_structp png = p.png;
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
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(png, whole.data() + rowBytes * y, nullptr);
        for (int y = resampler->firstRow(); y <= std::min(height - 1, resampler->lastRow()); ++y)
            resampler->addRow(y, whole.data() + rowBytes * y, 0);
    } else {
        whole.assign(rowBytes, 0);
        for (int y = 0; y < height; ++y) {
            png_read_row(png, whole.data(), nullptr);
            resampler->addRow(y, whole.data(), 0);
        }
    }
    png_read_end(png, nullptr); // checksums and the end of the file
    return true;
}

// ---- WebP (libwebp, loaded on first use) ----

// The whole file: a WebP is decoded from memory. Empty when it cannot be read or is larger
// than the decode budget.
QByteArray wholeInput(Input &in)
{
    if (!in.file)
        return in.bytes;
    std::fseek(in.file, 0, SEEK_END);
    const long size = std::ftell(in.file);
    std::rewind(in.file);
    if (size <= 0 || size > kBudgetBytes)
        return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (std::fread(bytes.data(), 1, size_t(size), in.file) != size_t(size))
        return {};
    return bytes;
}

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
    // lossless one is decoded whole at 4 bytes a pixel, however few bytes it takes.
    const qint64 pixels = qint64(f.size.width()) * f.size.height();
    refuseTooLarge(h, f.lossless ? pixels * 4 : f.alpha ? pixels : 0);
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
    const size_t rowBytes = size_t(size.width()) * size_t(channels);
    std::optional<ResamplerFeed> feed;
    if (qint64(size.width()) * size.height() >= kFeedPixels) {
        try {
            feed.emplace(*resampler, rowBytes, 0);
        } catch (const std::system_error &) {
            // No thread to be had: resampled here instead.
        }
    }
    LanczosResampler &lanczos = *resampler;
    const bool decoded =
        webp::decodeRows(bytes, area, size, f.alpha, [&](int y, const std::uint8_t *pixels) {
            if (y < lanczos.firstRow() || y > lanczos.lastRow())
                return;
            if (!feed) {
                lanczos.addRow(y, pixels, 0);
                return;
            }
            std::memcpy(feed->nextRow(), pixels, rowBytes);
            feed->add(y);
        });
    if (feed)
        feed->finish();
    return decoded;
}

// ---- WebP libwebp cannot read (animations), TIFF, HEIC and AVIF heifreader leaves (libvips, loaded on first use) ----

struct Vips {
    using InitFn = int (*)(const char *);
    using NewFromFileFn = void *(*)(const char *, ...);
    using NewFromBufferFn = void *(*)(const void *, size_t, const char *, ...);
    using IntFn = int (*)(const void *);
    using GetIntFn = int (*)(const void *, const char *, int *);
    using GetBlobFn = int (*)(const void *, const char *, const void **, size_t *);
    using ExtractFn = int (*)(void *, void **, int, int, int, int, ...);
    using ColourFn = int (*)(void *, void **, int, ...);
    using CastFn = int (*)(void *, void **, int, ...);
    using ShrinkFn = int (*)(void *, void **, double, double, ...);
    using ToMemoryFn = void *(*)(void *, size_t *);
    using UnrefFn = void (*)(void *);
    using FreeFn = void (*)(void *);
    using VoidFn = void (*)();
    using BlockFn = void (*)(int);
    using ErrorFn = const char *(*)();
    using LogFn = void (*)(const char *, int, const char *, void *);
    using SetLogHandlerFn = unsigned (*)(const char *, int, LogFn, void *);
    // GLib's G_LOG_LEVEL_WARNING | MESSAGE | INFO | DEBUG.
    static constexpr int kGlibWarningsAndBelow = (1 << 4) | (1 << 5) | (1 << 6) | (1 << 7);

    NewFromFileFn newFromFile = nullptr;
    NewFromBufferFn newFromBuffer = nullptr;
    IntFn width = nullptr, height = nullptr, bands = nullptr;
    GetIntFn getInt = nullptr;
    GetBlobFn getBlob = nullptr;
    ExtractFn extract = nullptr;
    ColourFn colourspace = nullptr;
    CastFn cast = nullptr;
    ShrinkFn shrink = nullptr;
    ToMemoryFn toMemory = nullptr;
    UnrefFn unref = nullptr;
    FreeFn gfree = nullptr;
    VoidFn errorClear = nullptr, threadShutdown = nullptr;
    ErrorFn errorBuffer = nullptr;

    static const Vips *get()
    {
        return loadOptionalLibrary<Vips>("vips", 42, [](SymbolResolver &sym, Vips &v) {
            InitFn init = nullptr;
            BlockFn blockUntrusted = nullptr;
            SetLogHandlerFn setLogHandler = nullptr;
            sym(setLogHandler, "g_log_set_handler");
            sym(init, "vips_init");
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
            if (!sym.ok || init("lumaroo") != 0)
                return false;
            blockUntrusted(1); // only the well-kept loaders (no ImageMagick, PDF, ...)
            // libvips and its loaders warn on stderr about what they pass over (a colour box
            // they ignore, say); what goes wrong reaches us as an error, and stderr stays
            // the program's own.
            setLogHandler("VIPS", kGlibWarningsAndBelow,
                          [](const char *, int, const char *, void *) {}, nullptr);
            return true;
        });
    }
};

// libvips's enum values (vips/enumtypes): sequential access, fail on errors, sRGB, uchar.
constexpr int kVipsAccessSequential = 1;
constexpr int kVipsFailOnError = 2;
constexpr int kVipsInterpretationSrgb = 22;
constexpr int kVipsFormatUchar = 0;

struct VipsImage {
    const Vips *v = nullptr;
    void *image = nullptr;
    ~VipsImage()
    {
        if (image)
            v->unref(image);
    }
};

bool vipsHeader(const Vips *v, Input &in, VipsImage &img, Header &h)
{
    img.v = v;
    img.image = in.file ? v->newFromFile(QFile::encodeName(in.path).constData(), "access",
                                         kVipsAccessSequential, "fail_on", kVipsFailOnError,
                                         nullptr)
                        : v->newFromBuffer(in.bytes.constData(), size_t(in.bytes.size()), "",
                                           "access", kVipsAccessSequential, "fail_on",
                                           kVipsFailOnError, nullptr);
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
void *webpAtScale(const Vips *v, Input &in, const Request &r)
{
    const double regionSide = std::min(r.region.width(), r.region.height());
    const double outSide = std::max(r.out.width(), r.out.height());
    if (regionSide <= 0)
        return nullptr;
    const double scale = kWebpMarginOverJpeg * r.jpegMargin * outSide / regionSide;
    if (scale >= 0.9)
        return nullptr;
    void *image = in.file ? v->newFromFile(QFile::encodeName(in.path).constData(), "access",
                                           kVipsAccessSequential, "fail_on", kVipsFailOnError,
                                           "scale", scale, nullptr)
                          : v->newFromBuffer(in.bytes.constData(), size_t(in.bytes.size()), "",
                                             "access", kVipsAccessSequential, "fail_on",
                                             kVipsFailOnError, "scale", scale, nullptr);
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
bool vipsDecode(VipsImage &img, QSize storedSize, const Request &request,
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
    VipsImage cropped{v}, srgb{v}, bytes{v}, shrunk{v};
    bool ok = v->extract(img.image, &cropped.image, area.x(), area.y(), area.width(),
                         area.height(), nullptr) == 0 &&
              v->colourspace(cropped.image, &srgb.image, kVipsInterpretationSrgb, nullptr) == 0 &&
              v->cast(srgb.image, &bytes.image, kVipsFormatUchar, nullptr) == 0;
    if (ok && factor > 1)
        ok = v->shrink(bytes.image, &shrunk.image, double(factor), double(factor), nullptr) == 0;
    void *final = factor > 1 ? shrunk.image : bytes.image;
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

// ---- the rest Qt reads (GIF) ----

bool qtDecode(Input &in, Transformations *transform, Header &h, const Request *r,
              std::unique_ptr<LanczosResampler> &resampler)
{
    const QByteArray head = in.head(10); // before Qt reads from the file
    QBuffer buffer;
    QFile file;
    QImageReader reader;
    if (in.file) {
        if (!file.open(in.file, QIODevice::ReadOnly))
            return false;
        file.seek(0);
        reader.setDevice(&file);
    } else {
        buffer.setData(in.bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
    reader.setAutoTransform(false);
    if (!reader.canRead())
        return false;
    h.info.storedSize = reader.size();
    *transform = reader.transformation();
    if (h.info.storedSize.isEmpty())
        return false;
    // Qt draws every GIF frame on a picture of the file's logical screen, which may be far
    // larger than the frame it reports.
    qint64 frameBytes = qint64(h.info.storedSize.width()) * h.info.storedSize.height() * 4;
    if (head.size() == 10 && head.startsWith("GIF")) {
        const auto u16 = [&head](int at) { return int(std::uint8_t(head[at])) | int(std::uint8_t(head[at + 1])) << 8; };
        frameBytes = std::max(frameBytes, qint64(u16(6)) * u16(8) * 4);
    }
    if (refuseTooLarge(h, frameBytes) || !r)
        return true;
    QImageReader::setAllocationLimit(ImageDecoder::kDecodeBudgetMb);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888
                                                          : QImage::Format_RGB888);
    resampler = std::make_unique<LanczosResampler>(r->region, r->out, image.hasAlphaChannel() ? 4 : 3);
    for (int y = 0; y < image.height(); ++y)
        resampler->addRow(y, image.constScanLine(y), 0);
    return true;
}

// ---- one decode: open, header, and (when asked) the region ----

// How one reader ended: failed (h.info.error says why), stopped after the header (nothing
// was asked, or the header refused the photo), or decoded the region into the resampler.
enum class Outcome { Failed, HeaderOnly, Decoded };

// Called once the header is read: the request to decode, or none (stop after the header).
using Ready = std::function<std::optional<Request>()>;
using Resampled = std::unique_ptr<LanczosResampler>;

Outcome failed(Header &h, const QString &message)
{
    h.info.error = message;
    return Outcome::Failed;
}

Outcome refusedAsTooLarge(Header &h)
{
    h.info.tooLarge = true;
    return failed(h, tooLargeMessage(h.info.storedSize));
}

Outcome readJpeg(Input &in, Header &h, const Ready &ready, Resampled &resampler)
{
    const bool complete = jpegLooksComplete(in); // before libjpeg reads on from the file
    Jpeg j;
    if (!jpegHeader(j, in, h) || (h.info.ok() && !complete))
        return failed(h, damagedMessage());
    const std::optional<Request> r = ready();
    if (!r)
        return Outcome::HeaderOnly;
    std::vector<std::uint8_t> row;
    std::optional<ResamplerFeed> feed;
    const bool decoded = jpegDecode(j, *r, resampler, row, feed);
    feed.reset(); // every row given is in the resampler
    if (decoded)
        return Outcome::Decoded;
    return j.err.budget ? refusedAsTooLarge(h) : failed(h, damagedMessage());
}

Outcome readPng(Input &in, Header &h, const Ready &ready, Resampled &resampler)
{
    PngReader p;
    if (!pngHeader(p, in, h))
        return failed(h, h.info.storedSize.isEmpty() ? notAnImageMessage() : damagedMessage());
    const std::optional<Request> r = ready();
    if (!r)
        return Outcome::HeaderOnly;
    std::vector<std::uint8_t> buffer;
    return pngDecode(p, *r, resampler, buffer) ? Outcome::Decoded : failed(h, damagedMessage());
}

// Null when libwebp is not here or does not read this file (an animation): libvips then
// reads it.
std::optional<Outcome> readWebp(Input &in, Header &h, const Ready &ready, Resampled &resampler)
{
    webp::Features f;
    if (!webpHeader(in, f, h) || f.animated)
        return std::nullopt;
    const std::optional<Request> r = ready();
    if (!r)
        return Outcome::HeaderOnly;
    const QByteArray bytes = wholeInput(in);
    if (bytes.isEmpty())
        return std::nullopt; // unreadable, or larger than the budget: left to libvips
    bool tooLarge = false;
    if (webpDecode(bytes, f, *r, resampler, &tooLarge))
        return Outcome::Decoded;
    return tooLarge ? refusedAsTooLarge(h) : failed(h, damagedMessage());
}

Outcome readVips(Input &in, Header &h, const Ready &ready, Resampled &resampler)
{
    const Vips *v = Vips::get();
    VipsImage img;
    if (!v || !vipsHeader(v, in, img, h))
        return failed(h, notAnImageMessage());
    const std::optional<Request> r = ready();
    if (!r)
        return Outcome::HeaderOnly;
    if (isWebp(in.head(12))) {
        if (void *scaled = webpAtScale(v, in, *r)) {
            v->unref(img.image);
            img.image = scaled;
        }
    }
    bool unsupported = false;
    if (vipsDecode(img, h.info.storedSize, *r, resampler, &unsupported))
        return Outcome::Decoded;
    return failed(h, unsupported ? notSupportedMessage() : damagedMessage());
}

// Null when the container asks for what libheif does and we do not (an alpha plane, a
// mirror or clean aperture), or the decoder library is not here: libvips then reads it.
std::optional<Outcome> readHeif(Input &in, Header &h, const Ready &ready, Resampled &resampler)
{
    // The container's boxes come first in the files phones and libheif write: the header is
    // read from the file's start when all it needs lies there (else from the whole file),
    // and the whole file only once a decode is asked for.
    constexpr qsizetype kHead = 256 * 1024;
    bool impossible = false;
    const auto read = [&in, &impossible](bool whole, heif::Picture *into) {
        // Only the picture holds the file from here on, so that decoding lets it go.
        const QByteArray bytes = whole ? wholeInput(in) : in.head(int(kHead));
        *into = heif::Picture{};
        const heif::Container c = bytes.isEmpty() ? heif::Container::NotHeif
                                                  : heif::readContainer(bytes, into);
        impossible = c == heif::Container::Damaged;
        return c == heif::Container::Read && heif::decoderAvailable(*into);
    };
    heif::Picture p;
    bool whole = false;
    if (!in.file || !read(false, &p)) {
        whole = true;
        if (!read(true, &p))
            return impossible ? std::optional(failed(h, damagedMessage())) : std::nullopt;
    }
    h.info.storedSize = p.size;
    static constexpr Transformations anticlockwise[] = {
        QImageIOHandler::TransformationNone, QImageIOHandler::TransformationRotate270,
        QImageIOHandler::TransformationRotate180, QImageIOHandler::TransformationRotate90};
    h.transform = anticlockwise[p.quarterTurns & 3];
    h.icc = p.icc;
    refuseTooLarge(h, heif::decodeBytes(p));
    const std::optional<Request> r = ready();
    if (!r)
        return Outcome::HeaderOnly;
    if (!whole) {
        const QSize size = p.size;
        const int turns = p.quarterTurns;
        if (!read(true, &p) || p.size != size || p.quarterTurns != turns)
            return impossible ? std::optional(failed(h, damagedMessage()))
                              : std::nullopt; // changed under us: libvips reads it afresh
    }
    // As for libvips' decoders: a crop far larger than the output is first averaged down
    // by a whole factor (here while its rows become RGB).
    const QRect bounds(QPoint(0, 0), p.size);
    const QRect crop = r->region.toAlignedRect().intersected(bounds);
    if (crop.isEmpty())
        return failed(h, damagedMessage());
    const double regionSide = std::min(r->region.width(), r->region.height());
    const double outSide = std::max(r->out.width(), r->out.height());
    // At most 64: a block's sums stay within 32 bits at 16 bits a sample.
    const int factor = std::clamp(
        int(regionSide / (kBoxMarginOverJpeg * r->jpegMargin * outSide)), 1,
        std::min({64, crop.width(), crop.height()}));
    // Whole blocks: the crop's edges rounded out to them where the picture allows, else in.
    const auto blocks = [factor](int from, int to, int limit) {
        const int start = from / factor * factor;
        int length = (to - start + factor - 1) / factor * factor;
        if (start + length > limit)
            length -= factor;
        return std::pair(start, std::max(factor, length));
    };
    const auto [left, width] = blocks(crop.left(), crop.right() + 1, p.size.width());
    const auto [top, height] = blocks(crop.top(), crop.bottom() + 1, p.size.height());
    const QSize shrunk(width / factor, height / factor);
    const QRectF region((r->region.x() - left) / factor, (r->region.y() - top) / factor,
                        r->region.width() / factor, r->region.height() / factor);
    resampler = std::make_unique<LanczosResampler>(
        region.intersected(QRectF(QPointF(0, 0), QSizeF(shrunk))), r->out, 3, factor > 1);
    const size_t rowBytes = size_t(shrunk.width()) * 3;
    std::optional<ResamplerFeed> feed;
    if (qint64(shrunk.width()) * shrunk.height() >= kFeedPixels) {
        try {
            feed.emplace(*resampler, rowBytes, 0);
        } catch (const std::system_error &) {
            // No thread to be had: resampled here instead.
        }
    }
    LanczosResampler &lanczos = *resampler;
    const bool decoded = heif::decode(p, QRect(left, top, width, height), factor,
                                      [&](int y, const std::uint8_t *rgb) {
                                          if (y < lanczos.firstRow() || y > lanczos.lastRow())
                                              return;
                                          if (!feed) {
                                              lanczos.addRow(y, rgb, 0);
                                              return;
                                          }
                                          std::memcpy(feed->nextRow(), rgb, rowBytes);
                                          feed->add(y);
                                      });
    if (feed)
        feed->finish();
    return decoded ? Outcome::Decoded : failed(h, damagedMessage());
}

Outcome readWithQt(Input &in, Header &h, const Ready &ready, Resampled &resampler)
{
    if (!qtDecode(in, &h.transform, h, nullptr, resampler))
        return failed(h, notAnImageMessage());
    const std::optional<Request> r = ready();
    if (!r)
        return Outcome::HeaderOnly;
    return qtDecode(in, &h.transform, h, &*r, resampler) ? Outcome::Decoded
                                                         : failed(h, damagedMessage());
}

// The resampled region in sRGB, upright.
QImage uprightResult(const LanczosResampler &resampler, const Header &h)
{
    QImage image = resampler.result();
    convertToSrgb(image, h.icc);
    if (h.transform != QImageIOHandler::TransformationNone)
        image = image.transformed(uprightTransform(h.transform, image.size()));
    return image;
}

// Reads the header; with `request` (given the header) also decodes. `*result` is upright.
bool run(Input &in, Header &h, const std::function<std::optional<Request>(const Header &)> &request,
         QImage *result)
{
    h.kind = kindOf(in.head(32));
    const Ready ready = [&]() -> std::optional<Request> {
        finishHeader(h);
        if (!h.info.ok() || !request)
            return std::nullopt;
        return request(h);
    };
    Resampled resampler;
    Outcome outcome = Outcome::Failed;
    switch (h.kind) {
    case Kind::Jpeg: outcome = readJpeg(in, h, ready, resampler); break;
    case Kind::Png: outcome = readPng(in, h, ready, resampler); break;
    case Kind::Webp:
        if (const std::optional<Outcome> o = readWebp(in, h, ready, resampler)) {
            outcome = *o;
            break;
        }
        h = Header{};
        h.kind = Kind::Vips;
        outcome = readVips(in, h, ready, resampler);
        break;
    case Kind::Heif:
        if (const std::optional<Outcome> o = readHeif(in, h, ready, resampler)) {
            outcome = *o;
            break;
        }
        h = Header{};
        h.kind = Kind::Vips;
        outcome = readVips(in, h, ready, resampler);
        break;
    case Kind::Vips: outcome = readVips(in, h, ready, resampler); break;
    case Kind::Qt:
    case Kind::Unknown: outcome = readWithQt(in, h, ready, resampler); break;
    }
    if (outcome != Outcome::Decoded)
        return outcome == Outcome::HeaderOnly && h.info.ok();
    *result = uprightResult(*resampler, h);
    return !result->isNull();
}

// The request for `uprightRect` at `outSize`, in the file's own coordinates.
std::optional<Request> regionRequest(const Header &h, const QRect &uprightRect, const QSize &outSize,
                                     QString *error)
{
    const QRect region = uprightRect.intersected(QRect(QPoint(0, 0), h.info.uprightSize));
    if (region.isEmpty() || outSize.isEmpty()) {
        setError(error, QObject::tr("Nothing of the photo is inside the frame."));
        return std::nullopt;
    }
    const QRectF stored = h.info.toUpright.inverted().mapRect(QRectF(region));
    const bool quarterTurn = h.transform & QImageIOHandler::TransformationRotate90;
    return Request{stored, quarterTurn ? outSize.transposed() : outSize, kJpegMargin};
}
} // namespace

ImageDecoder::Info ImageDecoder::probe(const QString &path)
{
    Header h;
    Input in;
    if (!openInput(path, in, &h.info.error))
        return h.info;
    run(in, h, {}, nullptr);
    return h.info;
}

QImage ImageDecoder::decodeFitting(const QString &path, int maxSide, QString *error)
{
    Header h;
    Input in;
    if (!openInput(path, in, error))
        return {};
    QImage image;
    run(in, h,
        [maxSide](const Header &hd) -> std::optional<Request> {
            const QSize out = hd.info.uprightSize.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio)
                                  .boundedTo(hd.info.uprightSize);
            const bool quarterTurn = hd.transform & QImageIOHandler::TransformationRotate90;
            return Request{QRectF(QPointF(0, 0), QSizeF(hd.info.storedSize)),
                           quarterTurn ? out.transposed() : out};
        },
        &image);
    if (image.isNull())
        setError(error, h.info.ok() ? QObject::tr("This photo could not be opened.") : h.info.error);
    return image;
}

QImage ImageDecoder::decodeRegion(const QString &path, const QRect &uprightRect,
                                  const QSize &outSize, QString *error)
{
    Header h;
    Input in;
    if (!openInput(path, in, error))
        return {};
    QString regionError;
    QImage image;
    run(in, h,
        [&](const Header &hd) { return regionRequest(hd, uprightRect, outSize, &regionError); },
        &image);
    if (image.isNull())
        setError(error, !h.info.ok() ? h.info.error
                        : !regionError.isEmpty() ? regionError
                                                 : QObject::tr("This photo could not be opened."));
    return image;
}

QImage ImageDecoder::decodeData(const QByteArray &bytes,
                                const std::function<QSize(QSize)> &outSizeFor, Info *info)
{
    Header h;
    Input in;
    in.bytes = bytes;
    QImage image;
    if (bytes.isEmpty()) {
        h.info.error = notAnImageMessage();
    } else {
        run(in, h,
            [&](const Header &hd) -> std::optional<Request> {
                const QSize out = outSizeFor(hd.info.uprightSize);
                if (out.isEmpty())
                    return std::nullopt;
                const bool quarterTurn = hd.transform & QImageIOHandler::TransformationRotate90;
                return Request{QRectF(QPointF(0, 0), QSizeF(hd.info.storedSize)),
                               quarterTurn ? out.transposed() : out};
            },
            &image);
    }
    if (info)
        *info = h.info;
    return image;
}

} // namespace platform
