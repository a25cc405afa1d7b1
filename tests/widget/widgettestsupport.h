#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

#include "lumaroo_config.h"
#include "platform/defaults.h"
#include "shared/photostore.h"

namespace widget_test {

inline QByteArray encode(const QImage &image, const char *format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QImage solid(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Stores slot n with a photo of `width` x 10 pixels (the width tells the slots apart in an
// entry), and the text and raw position code when given.
inline void storeSlot(qint64 n, int width, std::optional<QString> text = std::nullopt,
                      std::optional<QString> code = std::nullopt)
{
    writeSlotImage(n, encode(solid(QSize(width, 10), Qt::green)));
    if (text)
        writeSlotText(n, *text);
    if (code)
        platform::Defaults::openSuite(appGroupIdentifier())
            ->setString(slotKey(QLatin1String(kPositionKeyPrefix), n), *code);
}

} // namespace widget_test
