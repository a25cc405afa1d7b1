#include "LumarooGroupExtension/entrydrawing.h"

#include <QCoreApplication>
#include <QPainter>

#include <cstdio>
#include <memory>

#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/simpleentry.h"
#include "shared/captionlayout.h"

static void initStockResources()
{
    Q_INIT_RESOURCE(widget);
}

namespace {

std::optional<QImage> draw(const platform::DrawRequest &request)
{
    const std::optional<SimpleEntry> entry = decodeTimelineEntry(request.entry);
    if (!entry)
        return std::nullopt;
    return LumarooGroupEntryView{*entry, request.family}.render(request.size, request.scale);
}

// The request with "DefaultImage" in place of its photo (nothing when it is not sound).
std::optional<platform::DrawRequest> withoutPhoto(platform::DrawRequest request)
{
    std::optional<SimpleEntry> entry = decodeTimelineEntry(request.entry);
    if (!entry)
        return std::nullopt;
    entry->image = EntryPhoto::fromStored(defaultImagePngBytes());
    request.entry = encodeTimelineEntry(*entry);
    return request;
}

// The last resort of the widget that stays on the desktop: "DefaultImage" filling the
// picture, read by Qt's own PNG reader and without the caption, so that the host never
// loads the photo decoders or the text stack (megabytes it would keep for weeks).
QImage stockPicture(const platform::DrawRequest &request)
{
    QImage picture(request.pixelSize(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return picture;
    picture.fill(Qt::black);
    initStockResources();
    const QImage stock(QStringLiteral(":/images/DefaultImage.png"));
    if (!stock.isNull()) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(photoFillFrame(QSizeF(picture.size()), QSizeF(stock.size())), stock);
    }
    picture.setDevicePixelRatio(request.scale);
    return picture;
}

void run(const platform::DrawingProcess::Command &command,
         const platform::DrawRequest &request, std::function<void(QImage)> done)
{
    auto process = std::make_shared<platform::DrawingProcess *>(nullptr);
    // Owned by the application, which ends a program still running when it quits.
    *process = new platform::DrawingProcess(
        command, request,
        [process, done = std::move(done)](QImage picture) {
            (*process)->deleteLater();
            done(std::move(picture));
        },
        QCoreApplication::instance());
}

} // namespace

std::optional<QByteArray> drawRequestedEntry(const QByteArray &bytes)
{
    const std::optional<platform::DrawRequest> request = platform::decodeDrawRequest(bytes);
    if (!request)
        return std::nullopt;
    const std::optional<QImage> picture = draw(*request);
    if (!picture || picture->size() != request->pixelSize())
        return std::nullopt;
    return platform::encodePicture(*picture);
}

EntryDrawer drawEntriesWith(platform::DrawingProcess::Command command)
{
    return [command](const platform::DrawRequest &request, std::function<void(QImage)> done) {
        run(command, request, [command, request, done](QImage picture) {
            if (!picture.isNull()) {
                done(std::move(picture));
                return;
            }
            std::fputs("lumaroo-widget: a photo could not be drawn; showing the default image\n",
                       stderr);
            const std::optional<platform::DrawRequest> fallback = withoutPhoto(request);
            if (!fallback) {
                done({});
                return;
            }
            run(command, *fallback, [fallback, done](QImage second) {
                done(second.isNull() ? stockPicture(*fallback) : std::move(second));
            });
        });
    };
}
