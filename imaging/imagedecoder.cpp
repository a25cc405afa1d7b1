#include "imaging/imagedecoder.h"

#include <QColorSpace>
#include <QFile>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/formats.h"
#include "imaging/reader.h"

// The decoder's dispatch: the table of formats (formats.cpp) names the reader of a file by
// its first bytes; each reader (*reader.cpp) reads the header, and decodes the region asked
// into a Lanczos resampler; here the result is made sRGB and upright.

namespace platform {

namespace {

QTransform uprightTransform(Transformations t, const QSize &stored)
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

// Opens a regular file without blocking (a FIFO or device is refused, not waited on).
bool openInput(const QString &path, Input &in, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        setError(error, errno == ENOENT ? QObject::tr("The file could not be found.")
                                        : QObject::tr("This file could not be read."));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, notAnImageMessage());
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    in.file = ::fdopen(fd, "rb");
    if (!in.file) {
        ::close(fd);
        setError(error, QObject::tr("This file could not be read."));
        return false;
    }
    in.path = path;
    return true;
}

// Phones tag their photos with a wider colour space (Display P3) than the sRGB every screen
// and stored photo here assumes: without converting, their colours show washed out.
void convertToSrgb(QImage &image, const QByteArray &icc)
{
    // Only profiles of RGB data: a CMYK or grey profile does not describe the RGB we made.
    if (icc.size() < 20 || icc.mid(16, 4) != "RGB ")
        return;
    const QColorSpace space = QColorSpace::fromIccProfile(icc);
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return;
    image.setColorSpace(space);
    image.convertToColorSpace(QColorSpace::SRgb);
}

void finishHeader(Header &h)
{
    h.info.toUpright = uprightTransform(h.transform, h.info.storedSize);
    h.info.uprightSize = h.info.toUpright.mapRect(QRect(QPoint(0, 0), h.info.storedSize)).size();
}

// The resampled region in sRGB, upright.
QImage uprightResult(const LanczosResampler &resampler, const Header &h)
{
    QImage image = resampler.result();
    convertToSrgb(image, h.icc);
    if (h.transform != QImageIOHandler::TransformationNone)
        image = image.transformed(uprightTransform(h.transform, image.size()));
    return image;
}

// Reads the header; with `request` (given the header) also decodes. `*result` is upright.
bool run(Input &in, Header &h, const std::function<std::optional<Request>(const Header &)> &request,
         QImage *result)
{
    const PhotoFormat *format = formatOf(in.head(32));
    Reading reading{in, h, [&]() -> std::optional<Request> {
                        finishHeader(h);
                        if (!h.info.ok() || !request)
                            return std::nullopt;
                        return request(h);
                    }, nullptr};
    ReadOutcome outcome = format ? format->read(reading) : readWithQt(reading);
    if (outcome == ReadOutcome::Declined) {
        h = Header{};
        reading.resampler.reset();
        outcome = readVips(reading);
    }
    if (outcome != ReadOutcome::Decoded)
        return outcome == ReadOutcome::HeaderOnly && h.info.ok();
    *result = uprightResult(*reading.resampler, h);
    return !result->isNull();
}

// The request for `uprightRect` at `outSize`, in the file's own coordinates.
std::optional<Request> regionRequest(const Header &h, const QRect &uprightRect, const QSize &outSize,
                                     QString *error)
{
    const QRect region = uprightRect.intersected(QRect(QPoint(0, 0), h.info.uprightSize));
    if (region.isEmpty() || outSize.isEmpty()) {
        setError(error, QObject::tr("Nothing of the photo is inside the frame."));
        return std::nullopt;
    }
    const QRectF stored = h.info.toUpright.inverted().mapRect(QRectF(region));
    const bool quarterTurn = h.transform & QImageIOHandler::TransformationRotate90;
    return Request{stored, quarterTurn ? outSize.transposed() : outSize, kJpegMargin};
}
} // namespace

ImageDecoder::Info ImageDecoder::probe(const QString &path)
{
    Header h;
    Input in;
    if (!openInput(path, in, &h.info.error))
        return h.info;
    run(in, h, {}, nullptr);
    return h.info;
}

QImage ImageDecoder::decodeFitting(const QString &path, int maxSide, QString *error)
{
    Header h;
    Input in;
    if (!openInput(path, in, error))
        return {};
    QImage image;
    run(in, h,
        [maxSide](const Header &hd) -> std::optional<Request> {
            const QSize out = hd.info.uprightSize.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio)
                                  .boundedTo(hd.info.uprightSize);
            const bool quarterTurn = hd.transform & QImageIOHandler::TransformationRotate90;
            return Request{QRectF(QPointF(0, 0), QSizeF(hd.info.storedSize)),
                           quarterTurn ? out.transposed() : out};
        },
        &image);
    if (image.isNull())
        setError(error, h.info.ok() ? QObject::tr("This photo could not be opened.") : h.info.error);
    return image;
}

QImage ImageDecoder::decodeRegion(const QString &path, const QRect &uprightRect,
                                  const QSize &outSize, QString *error)
{
    Header h;
    Input in;
    if (!openInput(path, in, error))
        return {};
    QString regionError;
    QImage image;
    run(in, h,
        [&](const Header &hd) { return regionRequest(hd, uprightRect, outSize, &regionError); },
        &image);
    if (image.isNull())
        setError(error, !h.info.ok() ? h.info.error
                        : !regionError.isEmpty() ? regionError
                                                 : QObject::tr("This photo could not be opened."));
    return image;
}

QImage ImageDecoder::decodeData(const QByteArray &bytes,
                                const std::function<QSize(QSize)> &outSizeFor, Info *info)
{
    Header h;
    Input in;
    in.bytes = bytes;
    QImage image;
    if (bytes.isEmpty()) {
        h.info.error = notAnImageMessage();
    } else {
        run(in, h,
            [&](const Header &hd) -> std::optional<Request> {
                const QSize out = outSizeFor(hd.info.uprightSize);
                if (out.isEmpty())
                    return std::nullopt;
                const bool quarterTurn = hd.transform & QImageIOHandler::TransformationRotate90;
                return Request{QRectF(QPointF(0, 0), QSizeF(hd.info.storedSize)),
                               quarterTurn ? out.transposed() : out};
            },
            &image);
    }
    if (info)
        *info = h.info;
    return image;
}

} // namespace platform
