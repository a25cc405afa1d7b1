// HEIC (HEVC through libde265) and AVIF (AV1 through dav1d) decoding of what the container
// (heifcontainer.cpp) found, and the reader of the two formats.
#include "imaging/heifreader.h"

#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <cmath>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <dav1d/dav1d.h>
#include <libde265/de265.h>

#include "imaging/cpucores.h"
#include "imaging/heiffields.h"
#include "imaging/optionallibrary.h"
#include "imaging/reader.h"

namespace platform::heif {

namespace {

// ---- the decoders ----

struct De265 {
    decltype(&de265_new_decoder) newDecoder = nullptr;
    decltype(&de265_start_worker_threads) startThreads = nullptr;
    decltype(&de265_set_parameter_bool) setBool = nullptr;
    decltype(&de265_free_decoder) freeDecoder = nullptr;
    decltype(&de265_push_NAL) pushNal = nullptr;
    decltype(&de265_flush_data) flush = nullptr;
    decltype(&de265_decode) decode = nullptr;
    decltype(&de265_isOK) isOk = nullptr;
    decltype(&de265_get_next_picture) nextPicture = nullptr;
    decltype(&de265_get_image_width) width = nullptr;
    decltype(&de265_get_image_height) height = nullptr;
    decltype(&de265_get_chroma_format) chroma = nullptr;
    decltype(&de265_get_bits_per_pixel) bits = nullptr;
    decltype(&de265_get_image_plane) plane = nullptr;
    decltype(&de265_get_image_full_range_flag) fullRange = nullptr;
    decltype(&de265_get_image_matrix_coefficients) matrix = nullptr;

    static const De265 *get()
    {
        return loadOptionalLibrary<De265>("de265", 0, [](SymbolResolver &sym, De265 &l) {
            sym(l.newDecoder, "de265_new_decoder");
            sym(l.startThreads, "de265_start_worker_threads");
            sym(l.setBool, "de265_set_parameter_bool");
            sym(l.freeDecoder, "de265_free_decoder");
            sym(l.pushNal, "de265_push_NAL");
            sym(l.flush, "de265_flush_data");
            sym(l.decode, "de265_decode");
            sym(l.isOk, "de265_isOK");
            sym(l.nextPicture, "de265_get_next_picture");
            sym(l.width, "de265_get_image_width");
            sym(l.height, "de265_get_image_height");
            sym(l.chroma, "de265_get_chroma_format");
            sym(l.bits, "de265_get_bits_per_pixel");
            sym(l.plane, "de265_get_image_plane");
            sym(l.fullRange, "de265_get_image_full_range_flag");
            sym(l.matrix, "de265_get_image_matrix_coefficients");
            return true;
        });
    }
};

struct Dav1d {
    decltype(&dav1d_default_settings) defaults = nullptr;
    decltype(&dav1d_open) open = nullptr;
    decltype(&dav1d_close) close = nullptr;
    decltype(&dav1d_data_wrap) wrap = nullptr;
    decltype(&dav1d_data_unref) dataUnref = nullptr;
    decltype(&dav1d_send_data) send = nullptr;
    decltype(&dav1d_get_picture) picture = nullptr;
    decltype(&dav1d_picture_unref) pictureUnref = nullptr;

    static const Dav1d *get()
    {
        return loadOptionalLibrary<Dav1d>("dav1d", 6, [](SymbolResolver &sym, Dav1d &l) {
            sym(l.defaults, "dav1d_default_settings");
            sym(l.open, "dav1d_open");
            sym(l.close, "dav1d_close");
            sym(l.wrap, "dav1d_data_wrap");
            sym(l.dataUnref, "dav1d_data_unref");
            sym(l.send, "dav1d_send_data");
            sym(l.picture, "dav1d_get_picture");
            sym(l.pictureUnref, "dav1d_picture_unref");
            return true;
        });
    }
};

// One decoded picture's planes, held by `keep` (the decoder that made them).
struct Frame {
    int width = 0, height = 0, bits = 8, shiftX = 1, shiftY = 1;
    bool mono = false;
    int matrix = 2, fullRange = 0;
    const std::uint8_t *plane[3] = {};
    std::ptrdiff_t stride[3] = {};
    std::shared_ptr<void> keep;
};

// Decoder threads for one picture, or helpers for a grid's tiles: past 8 they only hold
// more memory.
int coreCount()
{
    return std::min(usableCores(), 8);
}

// The coded size a sequence parameter set (one HEVC unit, its 2-byte header included)
// declares; empty when it cannot be read.
QSize spsSize(QByteArrayView unit)
{
    // The payload without its emulation prevention bytes (0 0 3 -> 0 0).
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(std::min<size_t>(size_t(unit.size()), 64));
    int zeros = 0;
    for (qsizetype i = 2; i < unit.size() && rbsp.size() < 64; ++i) {
        const auto b = std::uint8_t(unit[i]);
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        rbsp.push_back(b);
    }
    size_t bit = 0;
    bool ok = true;
    const auto bits = [&](int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i, ++bit) {
            if (bit / 8 >= rbsp.size()) {
                ok = false;
                return quint64(0);
            }
            v = v << 1 | ((rbsp[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    };
    const auto golomb = [&]() {
        int leading = 0;
        while (ok && bits(1) == 0 && leading < 32)
            ++leading;
        return leading >= 32 ? (ok = false, quint64(0)) : (quint64(1) << leading) - 1 + bits(leading);
    };
    bits(4); // video parameter set
    const int subLayers = int(bits(3));
    bits(1);
    bits(88 + 8); // the general profile, tier and level
    std::vector<std::pair<bool, bool>> present(static_cast<size_t>(subLayers));
    for (auto &[profile, level] : present) {
        profile = bits(1);
        level = bits(1);
    }
    if (subLayers > 0)
        bits(2 * (8 - subLayers));
    for (const auto &[profile, level] : present)
        bits((profile ? 88 : 0) + (level ? 8 : 0));
    golomb(); // its own id
    if (golomb() == 3) // chroma format 4:4:4: separate colour planes
        bits(1);
    const quint64 width = golomb(), height = golomb();
    if (!ok || width == 0 || height == 0 || width > 1u << 20 || height > 1u << 20)
        return {};
    return QSize(int(width), int(height));
}

// Whether a picture of `coded` size fits `tile` (its `ispe`), rounded up to the largest
// coding block as coded sizes are: a larger one holds memory the budget never counted.
bool withinCodedSize(QSize coded, QSize tile)
{
    const auto up = [](int v) { return (v + 63) / 64 * 64; };
    return coded.width() <= up(tile.width()) && coded.height() <= up(tile.height());
}

// False for a sequence parameter set declaring a picture beyond `tile`: refused before
// the decoder allocates it.
bool spsFits(QByteArrayView unit, QSize tile)
{
    if (unit.size() < 2 || (std::uint8_t(unit[0]) >> 1 & 63) != 33)
        return true; // not a sequence parameter set
    const QSize coded = spsSize(unit);
    return !coded.isEmpty() && withinCodedSize(coded, tile);
}

bool decodeHevc(const QByteArray &config, QByteArrayView data, QSize tile, int threads,
                bool loopFilters, const std::function<void()> &handedOver, Frame *out)
{
    const De265 *l = De265::get();
    if (!l || config.size() < 23 || data.isEmpty())
        return false;
    de265_decoder_context *context = l->newDecoder();
    if (!context)
        return false;
    out->keep = std::shared_ptr<void>(context, [l](void *c) {
        l->freeDecoder(static_cast<de265_decoder_context *>(c));
    });
    if (!loopFilters) {
        l->setBool(context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
        l->setBool(context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
    }
    if (threads > 1)
        l->startThreads(context, threads);
    // The parameter sets from the configuration box, then the picture's own units, each
    // preceded by its length.
    Fields f{config, 22, config.size()};
    const quint32 arrays = f.u8();
    for (quint32 a = 0; a < arrays && f.ok; ++a) {
        f.u8();
        const quint32 units = f.u16();
        for (quint32 u = 0; u < units && f.ok; ++u) {
            const quint32 length = f.u16();
            if (qsizetype(length) > config.size() - f.at ||
                !spsFits(QByteArrayView(config).sliced(f.at, length), tile))
                return false;
            l->pushNal(context, config.constData() + f.at, int(length), 0, nullptr);
            f.at += length;
        }
    }
    const int lengthSize = (std::uint8_t(config[21]) & 3) + 1;
    Fields g{data, 0, data.size()};
    while (g.at < data.size()) {
        const quint64 length = g.read(lengthSize);
        if (!g.ok || length > quint64(data.size() - g.at) ||
            !spsFits(data.sliced(g.at, qsizetype(length)), tile))
            return false;
        l->pushNal(context, data.constData() + g.at, int(length), 0, nullptr);
        g.at += qsizetype(length);
    }
    l->flush(context);
    // libde265 keeps its own copy of the units.
    handedOver();
    // `more` stays set while a picture waits to be taken; it stays in the decoder's buffers
    // (as long as nothing more is decoded) after it is taken.
    const de265_image *image = nullptr;
    for (int more = 1; more && !image;) {
        const de265_error error = l->decode(context, &more);
        if (!l->isOk(error) && error != DE265_ERROR_WAITING_FOR_INPUT_DATA)
            return false;
        image = l->nextPicture(context);
    }
    if (!image)
        return false;
    out->width = l->width(image, 0);
    out->height = l->height(image, 0);
    out->bits = l->bits(image, 0);
    const de265_chroma chroma = l->chroma(image);
    out->mono = chroma == de265_chroma_mono;
    out->shiftX = chroma == de265_chroma_420 || chroma == de265_chroma_422 ? 1 : 0;
    out->shiftY = chroma == de265_chroma_420 ? 1 : 0;
    out->matrix = l->matrix(image);
    out->fullRange = l->fullRange(image);
    for (int c = 0; c < (out->mono ? 1 : 3); ++c) {
        int stride = 0;
        out->plane[c] = l->plane(image, c, &stride);
        out->stride[c] = stride;
        if (!out->plane[c] || (c > 0 && l->bits(image, c) != out->bits))
            return false;
    }
    return out->width > 0 && out->height > 0 && out->bits >= 8 && out->bits <= 16 &&
           withinCodedSize(QSize(out->width, out->height), tile);
}

bool decodeAv1(QByteArrayView data, QSize tile, int threads, bool loopFilters, Frame *out)
{
    const Dav1d *l = Dav1d::get();
    if (!l || data.isEmpty())
        return false;
    Dav1dSettings settings;
    l->defaults(&settings);
    settings.n_threads = threads;
    settings.max_frame_delay = 1;
    settings.all_layers = 0;
    if (!loopFilters)
        settings.inloop_filters = DAV1D_INLOOPFILTER_NONE;
    settings.frame_size_limit = unsigned(std::min<qint64>(qint64(tile.width()) * tile.height(), 0xFFFFFFFF));
    struct Held {
        const Dav1d *l;
        Dav1dContext *context = nullptr;
        Dav1dPicture picture {};
        bool hasPicture = false;
        ~Held()
        {
            if (hasPicture)
                l->pictureUnref(&picture);
            if (context)
                l->close(&context);
        }
    };
    auto held = std::make_shared<Held>(Held{l});
    if (l->open(&held->context, &settings) != 0)
        return false;
    Dav1dData input {};
    if (l->wrap(&input, reinterpret_cast<const std::uint8_t *>(data.constData()), size_t(data.size()),
                [](const std::uint8_t *, void *) {}, nullptr) != 0)
        return false;
    const auto dropInput = qScopeGuard([&] {
        if (input.sz)
            l->dataUnref(&input);
    });
    for (;;) {
        if (input.sz) {
            const int sent = l->send(held->context, &input);
            if (sent < 0 && sent != DAV1D_ERR(EAGAIN))
                return false;
        }
        const int got = l->picture(held->context, &held->picture);
        if (got == 0)
            break;
        if (got != DAV1D_ERR(EAGAIN) || !input.sz)
            return false;
    }
    held->hasPicture = true;
    const Dav1dPicture &p = held->picture;
    out->width = p.p.w;
    out->height = p.p.h;
    out->bits = p.p.bpc;
    out->mono = p.p.layout == DAV1D_PIXEL_LAYOUT_I400;
    out->shiftX = p.p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.p.layout == DAV1D_PIXEL_LAYOUT_I422;
    out->shiftY = p.p.layout == DAV1D_PIXEL_LAYOUT_I420;
    out->matrix = p.seq_hdr ? int(p.seq_hdr->mtrx) : 2;
    out->fullRange = p.seq_hdr ? p.seq_hdr->color_range : 0;
    for (int c = 0; c < 3; ++c) {
        out->plane[c] = static_cast<const std::uint8_t *>(p.data[c]);
        out->stride[c] = p.stride[c > 0 ? 1 : 0];
    }
    // The picture outlives its decoder (dav1d counts the references to its pool): a grid
    // row of narrow tiles then holds their pictures only, not a decoder for each.
    l->close(&held->context);
    out->keep = held;
    return out->width > 0 && out->height > 0 && out->plane[0] &&
           withinCodedSize(QSize(out->width, out->height), tile);
}

// Y'CbCr to R'G'B' (the file's matrix and range), at the output's 8 bits.
struct ColourMatrix {
    bool identity = false;
    float yOffset = 0, yScale = 1, cOffset = 128, cScale = 1;
    float rCr = 0, gCb = 0, gCr = 0, bCb = 0;

    ColourMatrix(int matrix, bool full, int bits)
    {
        double kr = 0.299, kb = 0.114; // BT.601: also what an unspecified matrix means here
        if (matrix == 1)
            kr = 0.2126, kb = 0.0722;
        else if (matrix == 9 || matrix == 10)
            kr = 0.2627, kb = 0.0593;
        identity = matrix == 0;
        const double unit = double(1 << (bits - 8));
        cOffset = float(128 * unit);
        if (full || identity) {
            yOffset = 0;
            yScale = cScale = float(255.0 / ((1 << bits) - 1));
        } else {
            yOffset = float(16 * unit);
            yScale = float(255.0 / (219 * unit));
            cScale = float(255.0 / (224 * unit));
        }
        const double kg = 1 - kr - kb;
        rCr = float(2 * (1 - kr));
        bCb = float(2 * (1 - kb));
        gCb = float(2 * kb * (1 - kb) / kg);
        gCr = float(2 * kr * (1 - kr) / kg);
    }
};

inline std::uint8_t toByte(float v)
{
    return std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Sums factor x factor blocks of Y'CbCr samples (the conversion is linear, so a block is
// converted once, from its averages), then turns each finished row of blocks into RGB.
class BlockSums {
public:
    BlockSums(int width, int factor, const std::function<void(int, const std::uint8_t *)> &out)
        : m_factor(factor), m_out(out), m_sums(size_t(width / factor) * 3), m_row(m_sums.size())
    {
    }

    // True when blocks start on even columns and rows of every picture and are of an even
    // size, so that each holds whole subsampled chroma samples.
    void setChromaPairs(bool pairs) { m_pairs = pairs; }

    // Columns [x0, x1) of row y of `f`, the `from`-th pixel of the area's row onwards.
    template <typename Sample>
    void add(const Frame &f, int y, int x0, int x1, int from)
    {
        const auto *luma = reinterpret_cast<const Sample *>(f.plane[0] + f.stride[0] * y);
        const Sample *cb = nullptr, *cr = nullptr;
        if (!f.mono) {
            cb = reinterpret_cast<const Sample *>(f.plane[1] + f.stride[1] * (y >> f.shiftY));
            cr = reinterpret_cast<const Sample *>(f.plane[2] + f.stride[2] * (y >> f.shiftY));
        }
        std::int32_t *sum = m_sums.data() + size_t(from / m_factor) * 3;
        if ((m_pairs || (f.shiftX == 0 && f.shiftY == 0)) && from % m_factor == 0 &&
            (x1 - x0) % m_factor == 0) {
            // Whole blocks: luma summed block by block, and each chroma sample added once,
            // weighted by the luma samples it stands for (on the first of its rows), which
            // gives the sums of the pixel-by-pixel loop below at a fraction of its work.
            const int blocks = (x1 - x0) / m_factor;
            switch (m_factor) { // the usual factors with their loops unrolled
            case 2:
                return addBlocks<Sample, 2>(f, y, luma + x0, cb, cr, x0, blocks, sum);
            case 4:
                return addBlocks<Sample, 4>(f, y, luma + x0, cb, cr, x0, blocks, sum);
            default:
                return addBlocks<Sample, 0>(f, y, luma + x0, cb, cr, x0, blocks, sum);
            }
        }
        int k = from % m_factor;
        for (int x = x0; x < x1; ++x) {
            sum[0] += luma[x];
            if (cb) {
                sum[1] += cb[x >> f.shiftX];
                sum[2] += cr[x >> f.shiftX];
            }
            if (++k == m_factor) {
                k = 0;
                sum += 3;
            }
        }
    }

    // Whole blocks from `luma` on (Factor 0: m_factor).
    template <typename Sample, int Factor>
    void addBlocks(const Frame &f, int y, const Sample *luma, const Sample *cb, const Sample *cr,
                   int x0, int blocks, std::int32_t *sum)
    {
        const int factor = Factor ? Factor : m_factor;
        for (int b = 0; b < blocks; ++b, luma += factor) {
            std::int32_t total = 0;
            for (int j = 0; j < factor; ++j)
                total += luma[j];
            sum[3 * b] += total;
        }
        if (!cb || (y & f.shiftY))
            return;
        const int per = factor >> f.shiftX;
        const int weight = 1 << (f.shiftX + f.shiftY);
        const Sample *u = cb + (x0 >> f.shiftX), *v = cr + (x0 >> f.shiftX);
        for (int b = 0; b < blocks; ++b, u += per, v += per) {
            std::int32_t tu = 0, tv = 0;
            for (int j = 0; j < per; ++j) {
                tu += u[j];
                tv += v[j];
            }
            sum[3 * b + 1] += tu * weight;
            sum[3 * b + 2] += tv * weight;
        }
    }

    // Ends a row of samples: every factor rows, one row of RGB goes out.
    void endRow(const Frame &f, const ColourMatrix &m)
    {
        if (++m_rows < m_factor)
            return;
        // The averages' scale and offsets folded into the matrix: one multiply-add per term.
        const float n = float(m_factor * m_factor);
        const float neutral = f.mono ? m.cOffset * n : 0.0f;
        const size_t count = m_sums.size();
        const std::int32_t *sums = m_sums.data();
        std::uint8_t *rgb = m_row.data();
        if (m.identity) {
            const float k = m.yScale / n;
            for (size_t i = 0; i < count; i += 3) {
                rgb[i] = toByte((float(sums[i + 2]) + neutral) * k);
                rgb[i + 1] = toByte(float(sums[i]) * k);
                rgb[i + 2] = toByte((float(sums[i + 1]) + neutral) * k);
            }
        } else {
            const float ky = m.yScale / n, y0 = -m.yOffset * m.yScale;
            const float kc = m.cScale / n, c0 = (neutral / n - m.cOffset) * m.cScale;
            for (size_t i = 0; i < count; i += 3) {
                const float yv = float(sums[i]) * ky + y0;
                const float u = float(sums[i + 1]) * kc + c0;
                const float v = float(sums[i + 2]) * kc + c0;
                rgb[i] = toByte(yv + m.rCr * v);
                rgb[i + 1] = toByte(yv - m.gCb * u - m.gCr * v);
                rgb[i + 2] = toByte(yv + m.bCb * u);
            }
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        m_rows = 0;
        m_out(m_y++, m_row.data());
    }

private:
    int m_factor;
    bool m_pairs = false;
    const std::function<void(int, const std::uint8_t *)> &m_out;
    std::vector<std::int32_t> m_sums;
    std::vector<std::uint8_t> m_row;
    int m_rows = 0;
    int m_y = 0;
};

// Decodes the grid's tiles in columns [firstColumn, lastColumn] of rows [firstRow, lastRow],
// row by row, on every core: the tiles are independent pictures, and the helpers go on with
// the next row's tiles while the caller converts a finished row, so no core waits at a row's
// end. At most two rows of pictures are held. A single picture has the decoder's own threads.
class TileRows
{
public:
    TileRows(Picture &p, int firstColumn, int lastColumn, int firstRow, int lastRow, bool loopFilters)
        : m_p(p), m_firstColumn(firstColumn), m_columns(lastColumn - firstColumn + 1),
          m_firstRow(firstRow), m_rows(lastRow - firstRow + 1), m_loopFilters(loopFilters),
          m_frames(size_t(m_rows)), m_left(size_t(m_rows), m_columns)
    {
        for (auto &row : m_frames)
            row.resize(size_t(m_columns));
        const int cores = coreCount();
        const int tiles = m_rows * m_columns;
        for (int t = 0; t < std::min(cores, tiles); ++t) {
            try {
                m_helpers.emplace_back([this] { work(-1); });
            } catch (const std::system_error &) {
                break; // no thread to be had: wait() decodes what is left itself
            }
        }
    }
    ~TileRows()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread &t : m_helpers)
            t.join();
    }
    TileRows(const TileRows &) = delete;
    TileRows &operator=(const TileRows &) = delete;

    // The pictures of the grid row firstRow + row once all are decoded; empty when one is damaged.
    const std::vector<Frame> *wait(int row)
    {
        if (m_helpers.empty())
            work(row);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_failed || m_left[size_t(row)] == 0; });
        return m_failed ? nullptr : &m_frames[size_t(row)];
    }
    // The row's pictures are done with: they go, and the helpers may start the row after next.
    void done(int row)
    {
        std::lock_guard lock(m_mutex);
        m_frames[size_t(row)] = {};
        m_converted = row + 1;
        m_changed.notify_all();
    }

private:
    // Decodes tiles as they come; with onlyRow >= 0, those up to the end of that row only.
    void work(int onlyRow)
    {
        const int threads = m_rows * m_columns == 1 ? coreCount() : 1;
        // A single picture's coded data (as large as the file) goes as soon as libde265 has
        // copied it, before the decoded planes and the decoder's tables are made beside it.
        const auto release = [this] {
            if (m_p.tiles.size() == 1)
                m_p.release();
        };
        for (;;) {
            int tile;
            {
                std::unique_lock lock(m_mutex);
                const int end = onlyRow >= 0 ? (onlyRow + 1) * m_columns : m_rows * m_columns;
                if (onlyRow < 0) {
                    m_changed.wait(lock, [&] {
                        return m_stop || m_failed || m_next == end || m_next / m_columns <= m_converted + 1;
                    });
                }
                if (m_stop || m_failed || m_next >= end)
                    return;
                tile = m_next++;
            }
            const int row = tile / m_columns, column = tile % m_columns;
            Frame &frame = m_frames[size_t(row)][size_t(column)];
            const QByteArrayView data =
                m_p.tiles[size_t((m_firstRow + row) * m_p.columns + m_firstColumn + column)];
            // A picture larger than its tile (its `ispe`) is refused before it is converted.
            const bool ok = m_p.codec == Picture::Codec::Av1
                                ? decodeAv1(data, m_p.tileSize, threads, m_loopFilters, &frame)
                                : decodeHevc(m_p.config, data, m_p.tileSize, threads, m_loopFilters,
                                             release, &frame);
            if (!ok)
                frame = {};
            {
                std::lock_guard lock(m_mutex);
                m_failed = m_failed || !ok;
                --m_left[size_t(row)];
            }
            m_changed.notify_all();
        }
    }

    // Set before the helpers start, then only read (a single picture's release() is made
    // by the one thread decoding it).
    Picture &m_p;
    const int m_firstColumn, m_columns, m_firstRow, m_rows;
    const bool m_loopFilters;
    // m_mutex guards m_left, m_next, m_converted, m_failed and m_stop, and the handing of
    // a frame from its helper to the caller: a frame of m_frames is written, without the
    // mutex, only by the thread that claimed its tile (m_next); the caller reads a row once
    // wait() saw its m_left at 0, and clears it in done(), under the mutex.
    std::mutex m_mutex;
    std::condition_variable m_changed; // a tile decoded, a row done, or m_stop set
    std::vector<std::vector<Frame>> m_frames;
    std::vector<int> m_left; // the tiles of each row still to decode
    int m_next = 0;          // the next tile to claim
    int m_converted = 0;     // rows the caller is done with
    bool m_failed = false, m_stop = false;
    std::vector<std::thread> m_helpers; // the caller's own
};

} // namespace

bool decoderAvailable(const Picture &p)
{
    return p.codec == Picture::Codec::Av1 ? Dav1d::get() != nullptr : De265::get() != nullptr;
}

qint64 decodeBytes(const Picture &p)
{
    // A decoded picture is held as planes of up to 16 bits with the decoder's own tables
    // beside them: libde265 held 6 bytes a pixel for a 12-megapixel picture.
    return qint64(p.tileSize.width()) * p.tileSize.height() * p.columns * 7;
}

bool decode(Picture &p, const QRect &area, int factor,
            const std::function<void(int, const std::uint8_t *)> &row)
{
    if (area.isEmpty() || factor < 1 || area.width() % factor || area.height() % factor ||
        !QRect(QPoint(0, 0), p.size).contains(area))
        return false;
    const int tileW = p.tileSize.width(), tileH = p.tileSize.height();
    const int firstColumn = area.left() / tileW, lastColumn = area.right() / tileW;
    BlockSums blocks(area.width(), factor, row);
    // Once each pixel handed on averages 2 x 2 decoded ones or more (and the resample
    // shrinks further), what the in-loop filters change at block edges is averaged away.
    // Without deblocking and sample offsets libde265 does 7 % less work and holds no second
    // copy of the picture (peak 105 -> 59 MiB for 12 megapixels); measured at 3x the
    // output, the result moved 0.0 dB (heif-enc -q 90) and 2.4 dB (-q 20) against a
    // reference, staying above 54 dB. A still picture predicts from unfiltered samples,
    // in HEVC and AV1 alike, so nothing else changes.
    const bool loopFilters = factor < 2;
    // Whole blocks of whole chroma samples: see BlockSums::add.
    blocks.setChromaPairs(factor % 2 == 0 && tileW % 2 == 0 && tileH % 2 == 0);
    const int firstRow = area.top() / tileH, lastRow = area.bottom() / tileH;
    TileRows rows(p, firstColumn, lastColumn, firstRow, lastRow, loopFilters);
    for (int tileRow = firstRow; tileRow <= lastRow; ++tileRow) {
        const std::vector<Frame> *decoded = rows.wait(tileRow - firstRow);
        if (!decoded)
            return false;
        const std::vector<Frame> &frames = *decoded;
        const Frame &any = frames.front();
        const ColourMatrix m(p.matrix >= 0 ? p.matrix : any.matrix,
                             p.fullRange >= 0 ? p.fullRange : any.fullRange, any.bits);
        const int top = std::max(area.top(), tileRow * tileH);
        const int bottom = std::min(area.bottom(), tileRow * tileH + tileH - 1);
        for (const Frame &f : frames) {
            if (f.height < bottom - tileRow * tileH + 1 || f.bits != any.bits)
                return false;
        }
        for (int y = top; y <= bottom; ++y) {
            for (int c = firstColumn; c <= lastColumn; ++c) {
                const Frame &f = frames[size_t(c - firstColumn)];
                const int x0 = std::max(area.left(), c * tileW) - c * tileW;
                const int x1 = std::min(area.right() + 1, (c + 1) * tileW) - c * tileW;
                if (x1 > f.width)
                    return false;
                const int from = c * tileW + x0 - area.left();
                if (f.bits > 8)
                    blocks.add<std::uint16_t>(f, y - tileRow * tileH, x0, x1, from);
                else
                    blocks.add<std::uint8_t>(f, y - tileRow * tileH, x0, x1, from);
            }
            blocks.endRow(any, m);
        }
        rows.done(tileRow - firstRow);
    }
    return true;
}

} // namespace platform::heif

// ---- the reader: the decoder's side of the above ----

namespace platform {

// Declines what the container asks for that libheif does and we do not (an alpha plane,
// a mirror or clean aperture), or a missing decoder library: libvips then reads it.
ReadOutcome readHeif(Reading &reading)
{
    Input &in = reading.in;
    Header &h = reading.header;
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
            return impossible ? failed(h, damagedMessage()) : ReadOutcome::Declined;
    }
    h.info.storedSize = p.size;
    static constexpr Transformations anticlockwise[] = {
        QImageIOHandler::TransformationNone, QImageIOHandler::TransformationRotate270,
        QImageIOHandler::TransformationRotate180, QImageIOHandler::TransformationRotate90};
    h.transform = anticlockwise[p.quarterTurns & 3];
    h.icc = p.icc;
    refuseTooLarge(h, heif::decodeBytes(p));
    const std::optional<Request> r = reading.ready();
    if (!r)
        return ReadOutcome::HeaderOnly;
    if (!whole) {
        const QSize size = p.size;
        const int turns = p.quarterTurns;
        if (!read(true, &p) || p.size != size || p.quarterTurns != turns)
            return impossible ? failed(h, damagedMessage())
                              : ReadOutcome::Declined; // changed under us: libvips reads it afresh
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
    std::unique_ptr<LanczosResampler> &resampler = reading.resampler;
    resampler = std::make_unique<LanczosResampler>(
        region.intersected(QRectF(QPointF(0, 0), QSizeF(shrunk))), r->out, 3, factor > 1);
    ResamplerRows rows(*resampler, size_t(shrunk.width()) * 3, 0,
                       qint64(shrunk.width()) * shrunk.height());
    const bool decoded = heif::decode(p, QRect(left, top, width, height), factor,
                                      [&rows](int y, const std::uint8_t *rgb) { rows.add(y, rgb); });
    rows.finish();
    return decoded ? ReadOutcome::Decoded : failed(h, damagedMessage());
}

} // namespace platform
