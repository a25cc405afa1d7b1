#include "LumarooGroupExtension/imagedecoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <cmath>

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
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return {};
    const QSize wanted = boundedDecodeSize(stored);
    if (wanted != stored) {
        // Only a decoder that can produce the reduced size directly is trusted with a
        // large image; others would allocate the whole picture first.
        if (!reader.supportsOption(QImageIOHandler::ScaledSize) ||
            reader.format() == QByteArrayLiteral("png"))
            return {};
        reader.setScaledSize(wanted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > wanted.width() || image.height() > wanted.height())
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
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
        image = QImage(500, 500, QImage::Format_RGB32);
        image.fill(QColor(0x80, 0x80, 0x80));
    }
    return image;
}
