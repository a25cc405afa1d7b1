#include "platform/widgetkit/drawingprocess.h"

#include <QDataStream>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <utility>

namespace platform {
namespace {

constexpr quint32 kRequestMagic = 0x4c4d5251; // "LMRQ"
constexpr quint32 kPictureMagic = 0x4c4d5043; // "LMPC"
constexpr quint32 kVersion = 1;
// Header of a picture: magic, version, width, height.
constexpr qsizetype kPictureHeader = 16;

QSize pixelsOf(QSizeF size, qreal scale)
{
    return (size * scale).toSize();
}

bool soundGeometry(QSizeF size, qreal scale)
{
    const auto inRange = [](qreal points) { return std::isfinite(points) && points >= 1 && points <= 4096; };
    if (!inRange(size.width()) || !inRange(size.height()) || !std::isfinite(scale) || scale <= 0 ||
        scale > kMaxDrawScale)
        return false;
    const QSizeF pixels = size * scale;
    // A scale so small that the picture has no pixels asks for nothing that can be drawn
    // (found by fuzzing: a scale of 1e-307 came back as a picture no one could read).
    return pixels.width() * pixels.height() <= double(kMaxDrawPixels) && !pixelsOf(size, scale).isEmpty();
}

} // namespace

QSize DrawRequest::pixelSize() const
{
    return pixelsOf(size, scale);
}

QByteArray encodeDrawRequest(const DrawRequest &request)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kRequestMagic << kVersion << qint32(request.family) << request.size.width()
        << request.size.height() << request.scale << request.entry;
    return bytes;
}

std::optional<DrawRequest> decodeDrawRequest(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    qint32 family = -1;
    double width = 0;
    double height = 0;
    double scale = 0;
    DrawRequest request;
    in >> magic >> version >> family >> width >> height >> scale >> request.entry;
    if (in.status() != QDataStream::Ok || !in.atEnd() || magic != kRequestMagic ||
        version != kVersion || family < int(WidgetFamily::systemSmall) ||
        family > int(WidgetFamily::systemExtraLarge) || !soundGeometry({width, height}, scale))
        return std::nullopt;
    request.family = WidgetFamily(family);
    request.size = QSizeF(width, height);
    request.scale = scale;
    return request;
}

QByteArray encodePicture(const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kPictureMagic << kVersion << quint32(pixels.width()) << quint32(pixels.height());
    const qsizetype row = qsizetype(pixels.width()) * 4;
    bytes.reserve(kPictureHeader + row * pixels.height());
    for (int y = 0; y < pixels.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), row);
    return bytes;
}

std::optional<QImage> decodePicture(const QByteArray &bytes, QSize pixels, qreal scale)
{
    if (pixels.isEmpty() || bytes.size() < kPictureHeader)
        return std::nullopt;
    QDataStream in(bytes.left(kPictureHeader));
    quint32 magic = 0;
    quint32 version = 0;
    quint32 width = 0;
    quint32 height = 0;
    in >> magic >> version >> width >> height;
    const qsizetype row = qsizetype(pixels.width()) * 4;
    if (magic != kPictureMagic || version != kVersion || width != quint32(pixels.width()) ||
        height != quint32(pixels.height()) || bytes.size() != kPictureHeader + row * pixels.height())
        return std::nullopt;
    // The picture uses the bytes where they are: no second copy of a picture that is
    // 2.2 MB at 2x.
    auto *held = new QByteArray(bytes);
    QImage picture(
        reinterpret_cast<const uchar *>(held->constData() + kPictureHeader), pixels.width(),
        pixels.height(), row, QImage::Format_ARGB32_Premultiplied,
        [](void *data) { delete static_cast<QByteArray *>(data); }, held);
    if (picture.isNull()) {
        delete held;
        return std::nullopt;
    }
    picture.setDevicePixelRatio(scale);
    return picture;
}

DrawingProcess::DrawingProcess(Command command, const DrawRequest &request,
                                 std::function<void(QImage)> done, QObject *parent)
    : QObject(parent), m_process(new QProcess(this)), m_timer(new QTimer(this)),
      m_pixels(request.pixelSize()), m_scale(request.scale), m_done(std::move(done))
{
    if (!soundGeometry(request.size, request.scale)) {
        // Nothing is started for a picture no widget is drawn at.
        QMetaObject::invokeMethod(this, [this] { finish({}); }, Qt::QueuedConnection);
        return;
    }
    const qsizetype expected = kPictureHeader + qsizetype(m_pixels.width()) * 4 * m_pixels.height();
    m_process->setProcessEnvironment(command.environment);
    // What the program says on its error stream goes where the host's goes.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Read straight into one buffer of the size expected, so that a picture passes through
    // the host's memory once.
    m_output.reserve(expected);
    const auto readMore = [this, expected] {
        const qint64 available = m_process->bytesAvailable();
        const qsizetype had = m_output.size();
        if (had + available > expected) // not what was asked for; no need to hear the rest
            return false;
        m_output.resize(had + qsizetype(available));
        m_process->read(m_output.data() + had, available);
        return true;
    };
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this, readMore] {
        if (!readMore())
            finish({});
    });
    connect(m_process, &QProcess::finished, this, [this, readMore](int code, QProcess::ExitStatus status) {
        if (!readMore() || status != QProcess::NormalExit || code != 0) {
            finish({});
            return;
        }
        finish(decodePicture(std::exchange(m_output, {}), m_pixels, m_scale).value_or(QImage()));
    });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash or a kill also ends in `finished`; a program that never started does not.
        if (error == QProcess::FailedToStart)
            finish({});
    }, Qt::QueuedConnection); // never from inside the constructor
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { finish({}); });
    m_timer->start(command.timeoutMs);
    m_process->start(command.program, command.arguments);
    m_process->write(encodeDrawRequest(request));
    m_process->closeWriteChannel();
}

DrawingProcess::~DrawingProcess()
{
    m_done = nullptr;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void DrawingProcess::finish(QImage picture)
{
    m_timer->stop();
    auto done = std::exchange(m_done, nullptr);
    if (!done)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->disconnect(this);
        m_process->kill();
    }
    done(std::move(picture));
}

} // namespace platform
