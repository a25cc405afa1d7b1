#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// One Lanczos-3 resample of a region of a picture fed row by row, as a decoder produces
// them. Memory stays near the output's size: rows are filtered across as they arrive and
// spread into the output rows they touch, so the source is never held whole; an output row
// is summed in floats only while some of its source rows are still to come.
class LanczosResampler {
public:
    // `region`: the part of the source to keep, in source pixel coordinates (fractions
    // allowed); `out`: the size it becomes; `channels`: 3 (RGB) or 4 (RGBA, not
    // premultiplied). Taps are clamped to the pixels the region touches, so the result is
    // the same as cropping first and then resampling. `boxAveraged`: each source pixel is
    // the average of a box of pixels of a larger picture (a decoder's shrink), whose
    // softening the taps undo to second order.
    LanczosResampler(const QRectF &region, QSize out, int channels, bool boxAveraged = false);

    // The source rows the result needs, [firstRow, lastRow].
    int firstRow() const { return m_rowLo; }
    int lastRow() const { return m_rowHi; }
    // The source columns it needs, [firstColumn, lastColumn].
    int firstColumn() const { return m_colLo; }
    int lastColumn() const { return m_colHi; }

    // Source row `y`; `pixels` holds `channels` bytes per pixel starting at column `x0`.
    // Rows outside [firstRow, lastRow] are ignored; any order.
    void addRow(int y, const std::uint8_t *pixels, int x0);

    // RGB32 (opaque) or ARGB32 (with alpha). Output rows whose source rows did not all
    // arrive hold what did (black where none did).
    QImage result() const;

private:
    struct Taps {
        int first = 0;
        std::vector<float> weights;
    };
    static std::vector<Taps> taps(double start, double length, int out, int lo, int hi,
                                  bool boxAveraged);

    QSize m_out;
    int m_channels;
    int m_rowLo, m_rowHi, m_colLo, m_colHi;
    std::vector<Taps> m_h;
    void finishRow(const float *sums, QImage &image, int y) const;

    // For each source row from m_rowLo: the output rows it feeds and with what weight.
    std::vector<std::vector<std::pair<int, float>>> m_feeds;
    // Per output row: the source rows still to come, and its sums (premultiplied where
    // there is alpha) while it is open, an index into m_sums.
    std::vector<int> m_pending;
    std::vector<int> m_open;
    std::vector<std::vector<float>> m_sums;
    std::vector<int> m_freeSums;
    QImage m_image;
    std::vector<float> m_row;
};

// Adds a decoder's rows to a resampler on a second core while the decoder goes on with the
// next ones, handed over in batches. Used from one thread; the resampler is not touched
// from any other until finish() has returned.
//
// The decoder never waits for a helper that is not running: on a busy machine the second
// core may not be free, so when the batches are all full, and at the end, the decoder's
// own thread resamples the waiting batches itself. It waits only while the helper is in
// the middle of one batch. With one core to run on there is no helper at all.
class ResamplerFeed {
public:
    ResamplerFeed(LanczosResampler &resampler, std::size_t rowBytes, int x0);
    ~ResamplerFeed();
    ResamplerFeed(const ResamplerFeed &) = delete;
    ResamplerFeed &operator=(const ResamplerFeed &) = delete;

    // The buffer the next row is decoded into, then add() with its row number.
    std::uint8_t *nextRow();
    void add(int y);
    // Waits until every row given is in the resampler.
    void finish();

    // Whether this process may run on more than one core (usableCores()).
    static bool helperWorthStarting();

private:
    static constexpr int kBatchRows = 16;
    static constexpr int kBatches = 4;
    enum class State { Free, Full, Resampling };
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::vector<int> rows;
        State state = State::Free;
        std::uint64_t order = 0; // when it was handed over: the oldest is resampled first
    };
    void handOver();
    // The oldest full batch, or -1; with the mutex held.
    int oldestFull() const;
    // Resamples batch `index` (claimed by the caller), then frees it; takes `lock` back.
    void resample(int index, std::unique_lock<std::mutex> &lock);
    void work();

    // Set once, then only read.
    LanczosResampler &m_resampler;
    std::size_t m_rowBytes;
    int m_x0;
    // m_mutex guards each batch's `state` and `order`, m_handed, m_resampling and m_stop
    // (which the decoder, its one writer, may also read without it).
    // A batch's `bytes` and `rows` belong to whoever moved it out of Free or Full (the
    // decoder filling it, or the thread that claimed it as Resampling) and are touched
    // without the mutex until it is handed back under it. The resampler is touched only by
    // the one thread with m_resampling set, until finish() returns.
    std::mutex m_mutex;
    std::condition_variable m_changed; // a batch was handed over or freed, or m_stop set
    Batch m_batches[kBatches];
    std::uint64_t m_handed = 0;
    bool m_resampling = false; // one batch at a time is in the resampler
    bool m_stop = false;
    int m_filling = 0; // the decoder's own, unguarded: the batch it fills
    std::thread m_worker;
};

// A reader's rows into a resampler, the one way every reader hands them over: through a
// ResamplerFeed (a second core resamples while the reader decodes the next rows) when the
// rows are many enough to pay for a thread, else straight in. Used from one thread; every
// row given is in the resampler once finish() has returned or this is destroyed (a reader
// that may longjmp out keeps it where the jump cannot skip its destructor).
class ResamplerRows {
public:
    // Rows of `rowBytes` starting at column `x0`; `pixels`: how many the reader will hand
    // over in all.
    ResamplerRows(LanczosResampler &resampler, std::size_t rowBytes, int x0, qint64 pixels);

    // The buffer the next row is decoded into, then add(y) with its row number.
    std::uint8_t *nextRow();
    void add(int y);
    // Row `y` from the reader's own buffer (copied when it goes to the second core). Rows
    // outside the resampler's [firstRow, lastRow] are passed over.
    void add(int y, const std::uint8_t *pixels);
    // Waits until every row given is in the resampler; nextRow() is a scratch row after it.
    void finish();

    // From this many rows times columns on, the resample runs on a second core (a thread
    // costs less than a tenth of what it saves there).
    static constexpr qint64 kFeedPixels = 500 * 500;

private:
    LanczosResampler &m_resampler;
    std::size_t m_rowBytes;
    int m_x0;
    std::vector<std::uint8_t> m_row;
    std::optional<ResamplerFeed> m_feed;
};

} // namespace platform
