/*
 * Encodes an image as PNG in memory; a null image or a failed write gives an empty array, never
 * partial bytes.
 */
#include "Lumaroo/editor/imageencoding.h"

#include <QBuffer>
#include <QImageWriter>

QByteArray encodePng(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(kStoredPngQuality);
    if (!writer.write(image))
        return {};
    return bytes;
}
