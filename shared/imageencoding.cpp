/*
 * Encodes images as PNG in memory; encodePng only supplies the stored quality to
 * encodePngWithQuality.
 */
#include "shared/imageencoding.h"

#include <QBuffer>
#include <QImageWriter>

QByteArray encodePng(const QImage &image)
{
    return encodePngWithQuality(image, kStoredPngQuality);
}

QByteArray encodePngWithQuality(const QImage &image, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(quality);
    // Drops any bytes already written, so a failure never returns a partial file.
    if (!writer.write(image))
        return {};
    return bytes;
}
