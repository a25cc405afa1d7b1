#include "LumarooGroupExtension/imagedecoding.h"

#include <QFile>

#include "imaging/imagedecoder.h"

#include <cmath>

#include "shared/photostore.h"

static void initWidgetResources()
{
    Q_INIT_RESOURCE(widget);
}

QSize boundedDecodeSize(QSize stored)
{
    if (stored.isEmpty())
        return stored;
    const double w = stored.width();
    const double h = stored.height();
    const double byShortSide = kEntryImageSide / std::min(w, h);
    const double byArea = std::sqrt(double(kEntryImageMaxPixels) / (w * h));
    const double scale = std::min({1.0, byShortSide, byArea});
    if (scale >= 1.0)
        return stored;
    // The epsilon keeps 4000 * (1146 / 3000) at 1528 despite rounding in the division.
    return QSize(std::max(1, int(std::floor(w * scale + 1e-6))),
                 std::max(1, int(std::floor(h * scale + 1e-6))));
}

QImage decodeEntryImage(const QByteArray &bytes)
{
    // The picker's decoder: within its memory and pixel budget, refusing damaged data, and
    // reading a large PNG row by row, so any photo the editor shows is shown here too.
    return platform::ImageDecoder::decodeData(bytes, boundedDecodeSize);
}

QSize storedImageSize(const QByteArray &bytes)
{
    QSize size;
    platform::ImageDecoder::Info info;
    // An empty size asked for stops the decoder after the header.
    platform::ImageDecoder::decodeData(
        bytes,
        [&size](QSize upright) {
            size = upright;
            return QSize();
        },
        &info);
    return info.ok() ? size : QSize();
}

QByteArray defaultImagePngBytes()
{
    initWidgetResources();
    QFile file(QStringLiteral(":/images/DefaultImage.png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage defaultImage()
{
    QImage image = decodeEntryImage(defaultImagePngBytes());
    if (image.isNull()) {
        image = QImage(kStoredPhotoSide, kStoredPhotoSide, QImage::Format_RGB32);
        image.fill(QColor(0x80, 0x80, 0x80));
    }
    return image;
}
