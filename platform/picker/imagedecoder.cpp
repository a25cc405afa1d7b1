#include "platform/picker/imagedecoder.h"

#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>

namespace platform {

namespace {
// Pixels of the largest photo we accept (a 200-megapixel camera fits).
constexpr qint64 kMaxPixels = 400'000'000;

QString notAnImageMessage()
{
    return QObject::tr("This file is not a photo Lumaroo can open. Choose a JPEG, PNG or GIF "
                       "image.");
}

QString damagedMessage()
{
    return QObject::tr("This photo is damaged or incomplete (the file ends too early). Choose "
                       "another photo.");
}

// A JPEG ends with its end-of-image marker, possibly followed by a little trailing data.
bool jpegLooksComplete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 tail = std::min<qint64>(file.size(), 64 * 1024);
    file.seek(file.size() - tail);
    const QByteArray bytes = file.read(tail);
    return bytes.contains(QByteArrayLiteral("\xFF\xD9"));
}

QTransform uprightTransform(QImageIOHandler::Transformations t, const QSize &stored)
{
    // The order Qt applies them in: mirror and flip first, then a quarter turn clockwise;
    // a three-quarter turn on its own.
    const double w = stored.width();
    const double h = stored.height();
    if (t == QImageIOHandler::TransformationRotate270)
        return QTransform(0, -1, 1, 0, 0, w); // (x, y) -> (y, w - x)
    QTransform m;
    if (t & QImageIOHandler::TransformationMirror)
        m = m * QTransform(-1, 0, 0, 1, w, 0);
    if (t & QImageIOHandler::TransformationFlip)
        m = m * QTransform(1, 0, 0, -1, 0, h);
    if (t & QImageIOHandler::TransformationRotate90)
        m = m * QTransform(0, 1, -1, 0, h, 0); // (x, y) -> (h - y, x)
    return m;
}

QImage toUpright(const QImage &image, QImageIOHandler::Transformations t)
{
    if (t == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    QTransform m = uprightTransform(t, image.size());
    QImage out = image.transformed(m);
    return out;
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QImage readWith(QImageReader &reader, QImageIOHandler::Transformations t, QString *error)
{
    QImage image = reader.read();
    if (image.isNull()) {
        setError(error, reader.error() == QImageReader::InvalidDataError
                                ? damagedMessage()
                                : QObject::tr("This photo could not be opened: %1")
                                      .arg(reader.errorString()));
        return {};
    }
    return toUpright(image, t);
}
} // namespace

ImageDecoder::Info ImageDecoder::probe(const QString &path)
{
    Info info;
    QImageReader reader(path);
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        info.error = QFile::exists(path) ? notAnImageMessage()
                                         : QObject::tr("The file could not be found.");
        return info;
    }
    info.storedSize = reader.size();
    if (info.storedSize.isEmpty()) {
        info.error = damagedMessage();
        return info;
    }
    if (qint64(info.storedSize.width()) * info.storedSize.height() > kMaxPixels) {
        info.error = QObject::tr("This photo is too large to open (%1 x %2 pixels).")
                         .arg(info.storedSize.width())
                         .arg(info.storedSize.height());
        return info;
    }
    if (reader.format() == "jpeg" && !jpegLooksComplete(path)) {
        info.error = damagedMessage();
        return info;
    }
    const auto t = reader.transformation();
    info.toUpright = uprightTransform(t, info.storedSize);
    info.uprightSize = info.toUpright.mapRect(QRect(QPoint(0, 0), info.storedSize)).size();
    return info;
}

QImage ImageDecoder::decodeFitting(const QString &path, int maxSide, QString *error)
{
    const Info info = probe(path);
    if (!info.ok()) {
        setError(error, info.error);
        return {};
    }
    return decodeRegion(path, QRect(QPoint(0, 0), info.uprightSize),
                        info.uprightSize.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio)
                            .boundedTo(info.uprightSize),
                        error);
}

QImage ImageDecoder::decodeRegion(const QString &path, const QRect &uprightRect,
                                  const QSize &outSize, QString *error)
{
    const Info info = probe(path);
    if (!info.ok()) {
        setError(error, info.error);
        return {};
    }
    const QRect region = uprightRect.intersected(QRect(QPoint(0, 0), info.uprightSize));
    if (region.isEmpty() || outSize.isEmpty()) {
        setError(error, QObject::tr("Nothing of the photo is inside the frame."));
        return {};
    }
    QImageReader reader(path);
    reader.setAutoTransform(false);
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    const auto t = reader.transformation();
    // Back to the file's own coordinates: clip and scale there, turn upright at the end.
    const QRect stored = info.toUpright.inverted()
                             .mapRect(QRectF(region))
                             .toAlignedRect()
                             .intersected(QRect(QPoint(0, 0), info.storedSize));
    const bool quarterTurn = t & QImageIOHandler::TransformationRotate90;
    const QSize storedOut = quarterTurn ? outSize.transposed() : outSize;
    if (stored != QRect(QPoint(0, 0), info.storedSize))
        reader.setClipRect(stored);
    if (storedOut != stored.size())
        reader.setScaledSize(storedOut);
    QImage image = readWith(reader, t, error);
    if (!image.isNull() && image.size() != outSize)
        image = image.scaled(outSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace platform
