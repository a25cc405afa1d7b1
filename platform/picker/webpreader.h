#pragma once

#include <QByteArray>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>

namespace platform {

// Still WebP pictures through libwebp, opened at run time on first use (the program starts
// without it). libwebp crops and shrinks while it decodes, so neither the whole picture nor
// a decoder framework is held.
namespace webp {

struct Features {
    QSize size;
    bool alpha = false;
    bool animated = false;
    // The file's Exif block as "Exif\0\0" + TIFF, and its colour profile; empty when it
    // has none.
    QByteArray exif;
    QByteArray icc;
};

// False when libwebp cannot be loaded or does not take `bytes` for a WebP.
bool readFeatures(const QByteArray &bytes, Features *features);

// Decoded rows, RGB or RGBA (not premultiplied), freed with the object.
class Picture {
public:
    ~Picture();
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;
    QSize size() const { return m_size; }
    int channels() const { return m_channels; }
    const std::uint8_t *row(int y) const { return m_pixels + std::size_t(y) * m_stride; }

private:
    friend std::unique_ptr<Picture> decode(const QByteArray &, const QRect &, QSize, bool);
    Picture() = default;
    struct Buffer;
    std::unique_ptr<Buffer> m_buffer;
    const std::uint8_t *m_pixels = nullptr;
    std::size_t m_stride = 0;
    QSize m_size;
    int m_channels = 3;
};

// `area` of the stored picture (its left and top even: libwebp rounds them down), shrunk
// to `size`. Null when the data is damaged.
std::unique_ptr<Picture> decode(const QByteArray &bytes, const QRect &area, QSize size,
                                bool alpha);

} // namespace webp
} // namespace platform
