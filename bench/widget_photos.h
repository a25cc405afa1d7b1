#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

// A 500 x 500 PNG with a photo's texture (gradient with grain), as the editor stores it.
inline QByteArray photoPng(quint32 seed)
{
    QImage image(500, 500, QImage::Format_RGB32);
    QRandomGenerator gen(seed);
    for (int y = 0; y < 500; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < 500; ++x) {
            const int grain = int(gen.bounded(24));
            row[x] = qRgb((x / 2 + grain) & 0xff, (y / 2 + grain) & 0xff, ((x + y) / 4 + grain) & 0xff);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}
