#include "imaging/imageencoding.h"

#include <libdeflate.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

void putBigEndian(std::uint8_t *at, std::uint32_t value)
{
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

// A chunk whose data already sits 8 bytes after `at`: its length and type go before the
// data and the CRC (of the type and the data) after it. Returns the bytes after the chunk.
std::uint8_t *closeChunk(std::uint8_t *at, const char type[4], size_t size)
{
    putBigEndian(at, std::uint32_t(size));
    std::memcpy(at + 4, type, 4);
    // libdeflate_crc32 over the type and the data in one run.
    const std::uint32_t crc = libdeflate_crc32(0, at + 4, size + 4);
    putBigEndian(at + 8 + size, crc);
    return at + 8 + size + 4;
}

inline unsigned magnitude(std::uint8_t v)
{
    return v < 128 ? v : 256u - v;
}

// PNG's five row filters, and the one whose bytes are smallest as signed values (libpng's
// own choice) goes to `out` after its type byte.
void filterRow(const std::uint8_t *row, const std::uint8_t *above, size_t n, size_t bpp,
               std::array<std::vector<std::uint8_t>, 5> &tries, std::uint8_t *out)
{
    std::array<unsigned, 5> sums{};
    std::uint8_t *t0 = tries[0].data(), *t1 = tries[1].data(), *t2 = tries[2].data(),
                 *t3 = tries[3].data(), *t4 = tries[4].data();
    for (size_t i = 0; i < n; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above[i];
        const int c = i >= bpp ? above[i - bpp] : 0;
        const int p = a + b - c;
        const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        const int paeth = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        const std::uint8_t x = row[i];
        t0[i] = x;
        t1[i] = std::uint8_t(x - a);
        t2[i] = std::uint8_t(x - b);
        t3[i] = std::uint8_t(x - ((a + b) >> 1));
        t4[i] = std::uint8_t(x - paeth);
        sums[0] += magnitude(t0[i]);
        sums[1] += magnitude(t1[i]);
        sums[2] += magnitude(t2[i]);
        sums[3] += magnitude(t3[i]);
        sums[4] += magnitude(t4[i]);
    }
    size_t best = 0;
    for (size_t f = 1; f < sums.size(); ++f) {
        if (sums[f] < sums[best])
            best = f;
    }
    out[0] = std::uint8_t(best);
    std::memcpy(out + 1, tries[best].data(), n);
}

struct CompressorFree {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

} // namespace

QByteArray encodePng(const QImage &image)
{
    return encodePngAtLevel(image, kStoredPngLevel);
}

QByteArray encodePngAtLevel(const QImage &image, int level)
{
    if (image.isNull())
        return {};
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (pixels.isNull())
        return {};
    const size_t width = size_t(pixels.width());
    const size_t height = size_t(pixels.height());
    const size_t bpp = alpha ? 4 : 3;
    const size_t rowBytes = width * bpp;

    // Neither buffer is cleared first: every byte is written before it is read.
    const size_t filteredSize = (rowBytes + 1) * height;
    std::unique_ptr<std::uint8_t[]> filtered(new (std::nothrow) std::uint8_t[filteredSize]);
    if (!filtered)
        return {};
    std::array<std::vector<std::uint8_t>, 5> tries;
    for (auto &t : tries)
        t.resize(rowBytes);
    const std::vector<std::uint8_t> none(rowBytes, 0);
    for (size_t y = 0; y < height; ++y) {
        const std::uint8_t *above = y ? pixels.constScanLine(int(y - 1)) : none.data();
        filterRow(pixels.constScanLine(int(y)), above, rowBytes, bpp, tries,
                  filtered.get() + y * (rowBytes + 1));
    }

    std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(level));
    if (!compressor)
        return {};
    // Signature, IHDR (8 + 13 + 4), IDAT's head and the most deflate can make, its CRC, IEND.
    constexpr size_t kHead = 8 + 25 + 8;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filteredSize);
    QByteArray png(qsizetype(kHead + bound + 4 + 12), Qt::Uninitialized);
    auto *out = reinterpret_cast<std::uint8_t *>(png.data());
    const size_t idatSize = libdeflate_zlib_compress(compressor.get(), filtered.get(),
                                                     filteredSize, out + kHead, bound);
    if (idatSize == 0)
        return {};

    std::memcpy(out, "\x89PNG\r\n\x1a\n", 8);
    std::uint8_t *ihdr = out + 8 + 8;
    putBigEndian(ihdr, std::uint32_t(width));
    putBigEndian(ihdr + 4, std::uint32_t(height));
    ihdr[8] = 8;                        // bits per sample
    ihdr[9] = alpha ? 6 : 2;            // RGBA : RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filters, not interlaced
    std::uint8_t *next = closeChunk(out + 8, "IHDR", 13);
    next = closeChunk(next, "IDAT", idatSize);
    next = closeChunk(next, "IEND", 0);
    png.truncate(qsizetype(next - out));
    return png;
}
