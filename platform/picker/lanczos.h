#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <condition_variable>
#include <cstdint>
#include <mutex>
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

private:
    static constexpr int kBatchRows = 16;
    struct Batch {
        std::vector<std::uint8_t> bytes;
        std::vector<int> rows;
    };
    void handOver();
    void work();

    LanczosResampler &m_resampler;
    std::size_t m_rowBytes;
    int m_x0;
    Batch m_batches[2];
    int m_filling = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_handed = -1; // the batch the worker has, or -1
    bool m_stop = false;
    std::thread m_worker;
};

} // namespace platform
