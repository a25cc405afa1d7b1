#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/widgetkit/widgetfamily.h"

class QProcess;
class QTimer;

namespace platform {

// What a host asks of a program that draws its entries: an entry (in the widget's own
// encoding, see HostedEntry::encode) drawn for a family at `size` points and `scale`
// pixels per point.
struct DrawRequest {
    WidgetFamily family = WidgetFamily::systemSmall;
    QSizeF size;
    qreal scale = 1;
    QByteArray entry;

    // The picture's size in pixels.
    QSize pixelSize() const;
};

// Scales above this, sizes outside 1..4096 points, pictures of more pixels than this
// (128 MB) and pictures of another size than asked are refused on both sides.
inline constexpr qreal kMaxDrawScale = 8;
inline constexpr qint64 kMaxDrawPixels = 32LL * 1024 * 1024;

QByteArray encodeDrawRequest(const DrawRequest &request);
// Nothing when the bytes are not a whole, sound request.
std::optional<DrawRequest> decodeDrawRequest(const QByteArray &bytes);

// The drawn picture as the drawing program writes it back: premultiplied ARGB32 pixels.
QByteArray encodePicture(const QImage &picture);
// Nothing unless the bytes are a whole picture of exactly `pixels`; the picture carries
// `scale` as its device pixel ratio.
std::optional<QImage> decodePicture(const QByteArray &bytes, QSize pixels, qreal scale);

// Runs a drawing program once: writes the request to its standard input and reads the
// picture from its standard output. `done` runs once, on the calling thread, with the
// picture, or with a null image when the program could not start, crashed, exited with
// an error, took longer than `timeoutMs` (it is killed then) or wrote anything but a
// picture of the size asked; for a request of unsound size it starts nothing and gives
// a null image. Ending the object ends the program and drops `done`; from
// inside `done`, end it with deleteLater().
class DrawingProcess : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        int timeoutMs = 20000;
    };

    DrawingProcess(Command command, const DrawRequest &request,
                    std::function<void(QImage)> done, QObject *parent = nullptr);
    ~DrawingProcess() override;

private:
    void finish(QImage picture);

    QProcess *m_process;
    QTimer *m_timer;
    QByteArray m_output;
    QSize m_pixels;
    qreal m_scale;
    std::function<void(QImage)> m_done;
};

} // namespace platform
