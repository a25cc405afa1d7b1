/*
 * Shrinks or enlarges a picture from source rows that arrive one at a time. Weights for both axes
 * are worked out once in the constructor; addRow then filters a row across into a float scratch
 * row and adds it, weighted, to the output rows it feeds, each of which becomes pixels when its
 * last source row is in. ResamplerRows either calls addRow directly or goes through ResamplerFeed,
 * whose batches circulate between the decoding thread and one helper. A caller repeats nextRow,
 * fill, add, and calls finish before reading the result.
 */
#include "imaging/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "imaging/cpucores.h"

namespace platform {

namespace {
constexpr double kLobes = 3.0;

// sinc(x) times sinc(x / 3), multiplied out into one fraction. At x = 0.5 that is 3 * 1 * 0.5 /
// 2.467, about 0.608.
double lanczos(double x)
{
    x = std::abs(x);
    // The fraction below would be 0 / 0 here; its limit is 1.
    if (x < 1e-9)
        return 1.0;
    if (x >= kLobes)
        return 0.0;
    const double px = M_PI * x;
    return kLobes * std::sin(px) * std::sin(px / kLobes) / (px * px);
}
} // namespace

// Finds, for one axis, the source pixels each output pixel draws on and their weights, which add
// up to 1. Taking 4 pixels to 2 gives step 2 and support 6: output 0 is centred at 1.0 and looks
// at pixels -5 to 7, which clamping to [0, 3] folds into four weights.
std::vector<LanczosResampler::Taps> LanczosResampler::taps(double start, double length, int out,
                                                         int lo, int hi, bool boxAveraged)
{
    // A source averaged over boxes of one pixel has lost 1 - sinc(f) of each frequency f;
    // [-s, 1 + 2s, -s] gives back 1 + (pi f)^2 / 6, the same to second order, at s = 1/24.
    const double sharpen = boxAveraged ? 1.0 / 24 : 0.0;
    const double step = length / out;
    // Shrinking widens the kernel (it filters as it samples); enlarging keeps it at 1 pixel.
    const double scale = std::max(1.0, step);
    const double support = kLobes * scale;
    std::vector<Taps> result(out);
    for (int j = 0; j < out; ++j) {
        const double centre = start + (j + 0.5) * step; // in source coordinates
        // The sharpening below also writes to pixel i - 1. The extra pixel lies beyond the kernel,
        // so it only receives its neighbour's share; without it that index could fall to -1.
        const int first = int(std::floor(centre - support)) - (sharpen > 0);
        const int last = int(std::ceil(centre + support)) + (sharpen > 0);
        Taps &t = result[j];
        t.first = std::clamp(first, lo, hi);
        const int span = std::clamp(last, lo, hi) - t.first + 1;
        t.weights.assign(span, 0.0f);
        double sum = 0;
        std::vector<double> w(span, 0.0);
        for (int i = first; i <= last; ++i) {
            const double v = lanczos((i + 0.5 - centre) / scale);
            if (std::abs(v) < 1e-9) // the kernel's zeros: an unscaled copy stays one tap
                continue;
            // Edges repeat the last pixel.
            w[std::clamp(i, lo, hi) - t.first] += v * (1 + 2 * sharpen);
            if (sharpen > 0) {
                w[std::clamp(i - 1, lo, hi) - t.first] -= v * sharpen;
                w[std::clamp(i + 1, lo, hi) - t.first] -= v * sharpen;
            }
            // Only v is counted: the sharpening adds 2s in the middle and takes s from each side,
            // so the total is unchanged and the division below still normalises.
            sum += v;
        }
        for (int k = 0; k < span; ++k)
            t.weights[k] = float(sum != 0 ? w[k] / sum : 0);
        // Drop zero weights at either end so the inner loops stay short.
        int a = 0, b = span;
        // If every weight is zero, a reaches b and the list ends up empty, which the constructor
        // allows for.
        while (a < b && t.weights[a] == 0.0f)
            ++a;
        while (b > a && t.weights[b - 1] == 0.0f)
            --b;
        t.weights = std::vector<float>(t.weights.begin() + a, t.weights.begin() + b);
        t.first += a;
    }
    return result;
}

LanczosResampler::LanczosResampler(const QRectF &region, QSize out, int channels,
                                   bool boxAveraged)
    : m_out(out), m_channels(channels)
{
    m_colLo = int(std::floor(region.left()));
    // The last pixel touched is inclusive: a region from 10.3 to 20.5 uses columns 10 to 20. The
    // max keeps one column when the region has no width.
    m_colHi = std::max(m_colLo, int(std::ceil(region.right())) - 1);
    m_rowLo = int(std::floor(region.top()));
    m_rowHi = std::max(m_rowLo, int(std::ceil(region.bottom())) - 1);
    m_h = taps(region.left(), region.width(), out.width(), m_colLo, m_colHi, boxAveraged);
    const std::vector<Taps> v =
        taps(region.top(), region.height(), out.height(), m_rowLo, m_rowHi, boxAveraged);
    m_feeds.resize(m_rowHi - m_rowLo + 1);
    m_pending.assign(out.height(), 0);
    m_open.assign(out.height(), -1);
    // Turns the vertical weights round, from source rows per output row to output rows per source
    // row, because rows arrive by source. m_pending[i] starts as the number of entries that name
    // output row i, so reaching zero means it is complete.
    for (int i = 0; i < out.height(); ++i) {
        for (size_t k = 0; k < v[i].weights.size(); ++k)
            m_feeds[v[i].first + int(k) - m_rowLo].emplace_back(i, v[i].weights[k]);
        m_pending[i] = int(v[i].weights.size());
    }
    m_image = QImage(out, channels == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    m_row.assign(size_t(out.width()) * channels, 0.0f);
    // m_row is still all zeros and serves as the sums here. addRow never reaches these rows, since
    // it only finishes rows that it counts down.
    for (int i = 0; i < out.height() && !m_image.isNull(); ++i) {
        if (m_pending[size_t(i)] == 0) // no source pixel weighs on it
            finishRow(m_row.data(), m_image, i);
    }
}

void LanczosResampler::addRow(int y, const std::uint8_t *pixels, int x0)
{
    if (y < m_rowLo || y > m_rowHi || m_image.isNull())
        return;
    const auto &feeds = m_feeds[y - m_rowLo];
    if (feeds.empty())
        return;
    const int ch = m_channels;
    for (int j = 0; j < m_out.width(); ++j) {
        const Taps &t = m_h[j];
        // The row passed in must cover the columns the taps use. With x0 = 10, first = 12 and 3
        // channels, reading starts at byte 6.
        const std::uint8_t *p = pixels + size_t(t.first - x0) * ch;
        float acc[4] = {0, 0, 0, 0};
        const size_t n = t.weights.size();
        if (ch == 4) {
            for (size_t k = 0; k < n; ++k, p += 4) {
                const float w = t.weights[k];
                // Colour is weighted by alpha too, so a transparent pixel's hidden colour does not
                // bleed in. An opaque 255 and a transparent pixel at half weight each give 32512.5
                // over an alpha of 127.5, which finishRow divides back to 255.
                const float a = p[3] * w;
                acc[0] += p[0] * a;
                acc[1] += p[1] * a;
                acc[2] += p[2] * a;
                acc[3] += a;
            }
        } else {
            for (size_t k = 0; k < n; ++k, p += 3) {
                const float w = t.weights[k];
                acc[0] += p[0] * w;
                acc[1] += p[1] * w;
                acc[2] += p[2] * w;
            }
        }
        std::copy(acc, acc + ch, &m_row[size_t(j) * ch]);
    }
    const size_t rowLength = m_row.size();
    const float *__restrict row = m_row.data();
    for (const auto &[outRow, weight] : feeds) {
        if (m_pending[size_t(outRow)] <= 0) // a row given twice: that output row is done
            continue;
        int &open = m_open[size_t(outRow)];
        // Sums are opened on the first contribution and reused after the last, so there are only
        // as many as output rows were open at once. A reused one still holds the old row's values
        // and must be zeroed.
        if (open < 0) {
            if (m_freeSums.empty()) {
                m_sums.emplace_back(rowLength, 0.0f);
                open = int(m_sums.size() - 1);
            } else {
                open = m_freeSums.back();
                m_freeSums.pop_back();
                std::fill(m_sums[size_t(open)].begin(), m_sums[size_t(open)].end(), 0.0f);
            }
        }
        float *__restrict dst = m_sums[size_t(open)].data();
        for (size_t k = 0; k < rowLength; ++k)
            dst[k] += weight * row[k];
        if (--m_pending[size_t(outRow)] == 0) {
            finishRow(dst, m_image, outRow);
            m_freeSums.push_back(open);
            open = -1;
        }
    }
}

void LanczosResampler::finishRow(const float *sums, QImage &image, int y) const
{
    // The kernel's negative lobes overshoot at sharp edges, so sums can leave the byte range: -4.2
    // becomes 0 and 262.7 becomes 255.
    const auto byte = [](float v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    const float *src = sums;
    for (int x = 0; x < m_out.width(); ++x, src += m_channels) {
        if (m_channels != 4) {
            line[x] = qRgb(byte(src[0]), byte(src[1]), byte(src[2]));
            continue;
        }
        const float a = src[3];
        // Also catches zero and negative alpha, which must not reach the division below.
        if (a <= 0.5f) {
            line[x] = qRgba(0, 0, 0, 0);
            continue;
        }
        line[x] = qRgba(byte(src[0] / a), byte(src[1] / a), byte(src[2] / a), byte(a));
    }
}

QImage LanczosResampler::result() const
{
    // Shares pixels with m_image until the first scanLine call detaches it, so unfinished rows are
    // written to the copy alone and addRow can carry on afterwards.
    QImage image = m_image;
    const std::vector<float> none(m_row.size(), 0.0f);
    for (int y = 0; y < m_out.height() && !image.isNull(); ++y) {
        if (m_pending[size_t(y)] == 0)
            continue;
        const int open = m_open[size_t(y)];
        // Partial sums are used as they are, not scaled up for the weight still missing.
        finishRow(open < 0 ? none.data() : m_sums[size_t(open)].data(), image, y);
    }
    return image;
}

ResamplerFeed::ResamplerFeed(LanczosResampler &resampler, std::size_t rowBytes, int x0)
    : m_resampler(resampler), m_rowBytes(rowBytes), m_x0(x0)
{
    for (Batch &b : m_batches) {
        b.bytes.resize(rowBytes * kBatchRows);
        b.rows.reserve(kBatchRows);
    }
    if (!helperWorthStarting())
        return;
    // Started last, once the batches have their full size, because the helper may look at them at
    // once.
    try {
        m_worker = std::thread([this] { work(); });
    } catch (const std::system_error &) {
        // no thread to be had: the decoder's thread resamples every batch
    }
}

ResamplerFeed::~ResamplerFeed()
{
    // A std::thread destroyed while joinable would end the process. After an earlier finish() this
    // returns immediately.
    finish();
}

bool ResamplerFeed::helperWorthStarting()
{
    return usableCores() > 1;
}

std::uint8_t *ResamplerFeed::nextRow()
{
    // The slot follows from the rows already added, so calling this twice without add() gives the
    // same buffer. With 5 rows of 3000 bytes in the batch it is at byte 15000.
    Batch &b = m_batches[m_filling];
    return b.bytes.data() + b.rows.size() * m_rowBytes;
}

void ResamplerFeed::add(int y)
{
    Batch &b = m_batches[m_filling];
    b.rows.push_back(y);
    // Handing over at the limit keeps nextRow() inside the buffer; afterwards m_filling names an
    // empty batch.
    if (int(b.rows.size()) == kBatchRows)
        handOver();
}

int ResamplerFeed::oldestFull() const
{
    int oldest = -1;
    for (int i = 0; i < kBatches; ++i) {
        if (m_batches[i].state == State::Full &&
            (oldest < 0 || m_batches[i].order < m_batches[oldest].order))
            oldest = i;
    }
    return oldest;
}

void ResamplerFeed::resample(int index, std::unique_lock<std::mutex> &lock)
{
    Batch &b = m_batches[index];
    // Both marks are set before the lock is dropped: they keep the other thread from taking this
    // batch or entering addRow while the filtering runs unlocked.
    b.state = State::Resampling;
    m_resampling = true;
    lock.unlock();
    for (size_t i = 0; i < b.rows.size(); ++i)
        m_resampler.addRow(b.rows[i], b.bytes.data() + i * m_rowBytes, m_x0);
    // Must come before the batch is Free again, since the decoder fills a free batch as it finds
    // it and counts slots from rows.size().
    b.rows.clear();
    lock.lock();
    b.state = State::Free;
    m_resampling = false;
    m_changed.notify_all();
}

void ResamplerFeed::handOver()
{
    // finish() comes here too, and after an exact multiple of kBatchRows rows nothing is left
    // over.
    if (m_batches[m_filling].rows.empty())
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // A batch being filled still has the state Free. Marking it Full first keeps the search below
    // from choosing it again.
    m_batches[m_filling].state = State::Full;
    m_batches[m_filling].order = m_handed++;
    if (m_worker.joinable())
        m_changed.notify_all();
    for (;;) {
        for (int i = 0; i < kBatches; ++i) {
            if (m_batches[i].state == State::Free) {
                m_filling = i;
                return;
            }
        }
        // Every batch is full: the helper is behind (or not running at all). Resampling
        // one here costs this thread what the helper would have; waiting would cost more.
        if (!m_resampling) {
            // Cannot be -1: no batch is Free and none is being resampled, so all of them are Full.
            const int oldest = oldestFull();
            resample(oldest, lock);
            m_filling = oldest;
            return;
        }
        m_changed.wait(lock);
    }
}

void ResamplerFeed::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || (!m_resampling && oldestFull() >= 0); });
        // finish() sets m_stop only after every batch has been resampled, so leaving here drops no
        // rows.
        if (m_stop)
            return;
        resample(oldestFull(), lock);
    }
}

void ResamplerFeed::finish()
{
    if (m_stop)
        return;
    handOver();
    {
        // What is still waiting is resampled here, not waited for.
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The helper's current batch cannot be taken over, and its rows must be in before this
            // returns.
            if (m_resampling) {
                m_changed.wait(lock);
                continue;
            }
            const int oldest = oldestFull();
            if (oldest < 0)
                break;
            resample(oldest, lock);
        }
        m_stop = true;
        m_changed.notify_all();
    }
    // Joined after the mutex is released, because the helper needs it to wake and see m_stop.
    if (m_worker.joinable())
        m_worker.join();
}

ResamplerRows::ResamplerRows(LanczosResampler &resampler, std::size_t rowBytes, int x0,
                             qint64 pixels)
    : m_resampler(resampler), m_rowBytes(rowBytes), m_x0(x0), m_row(rowBytes, 0)
{
    // A job of 800 x 300 is 240,000 pixels, under the 250,000 limit, and stays on this thread.
    if (pixels < kFeedPixels)
        return;
    try {
        m_feed.emplace(resampler, rowBytes, x0);
    } catch (const std::system_error &) {
        // No thread to be had: resampled here instead.
    }
}

std::uint8_t *ResamplerRows::nextRow()
{
    // Without a feed it is the same buffer each time, so add() must follow before the next row is
    // written.
    return m_feed ? m_feed->nextRow() : m_row.data();
}

void ResamplerRows::add(int y)
{
    if (m_feed)
        m_feed->add(y);
    else
        m_resampler.addRow(y, m_row.data(), m_x0);
}

void ResamplerRows::add(int y, const std::uint8_t *pixels)
{
    if (y < m_resampler.firstRow() || y > m_resampler.lastRow())
        return;
    if (!m_feed) {
        m_resampler.addRow(y, pixels, m_x0);
        return;
    }
    // The batch may be resampled after this call returns, when the caller may already have reused
    // its buffer.
    std::memcpy(m_feed->nextRow(), pixels, m_rowBytes);
    m_feed->add(y);
}

void ResamplerRows::finish()
{
    m_feed.reset(); // its destructor waits for every row given
}

} // namespace platform
