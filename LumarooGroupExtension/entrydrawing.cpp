#include "LumarooGroupExtension/entrydrawing.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/simpleentry.h"

namespace {

std::optional<QImage> draw(const platform::SnapshotRequest &request)
{
    const std::optional<SimpleEntry> entry = decodeTimelineEntry(request.entry);
    if (!entry)
        return std::nullopt;
    return LumarooGroupEntryView{*entry, request.family}.render(request.size, request.scale);
}

// The request with "DefaultImage" in place of its photo (nothing when it is not sound).
std::optional<platform::SnapshotRequest> withoutPhoto(platform::SnapshotRequest request)
{
    std::optional<SimpleEntry> entry = decodeTimelineEntry(request.entry);
    if (!entry)
        return std::nullopt;
    entry->image = EntryPhoto::fromStored(defaultImagePngBytes());
    request.entry = encodeTimelineEntry(*entry);
    return request;
}

void run(const platform::SnapshotProcess::Command &command,
         const platform::SnapshotRequest &request, std::function<void(QImage)> done)
{
    auto process = std::make_shared<platform::SnapshotProcess *>(nullptr);
    // Owned by the application, which ends a program still running when it quits.
    *process = new platform::SnapshotProcess(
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
    const std::optional<platform::SnapshotRequest> request = platform::decodeSnapshotRequest(bytes);
    if (!request)
        return std::nullopt;
    const std::optional<QImage> picture = draw(*request);
    if (!picture || picture->size() != request->pixelSize())
        return std::nullopt;
    return platform::encodeSnapshot(*picture);
}

EntryDrawer drawEntriesWith(platform::SnapshotProcess::Command command)
{
    return [command](const platform::SnapshotRequest &request, std::function<void(QImage)> done) {
        run(command, request, [command, request, done](QImage picture) {
            if (!picture.isNull()) {
                done(std::move(picture));
                return;
            }
            std::fputs("lumaroo-widget: a photo could not be drawn; showing the default image\n",
                       stderr);
            const std::optional<platform::SnapshotRequest> fallback = withoutPhoto(request);
            if (!fallback) {
                done({});
                return;
            }
            run(command, *fallback, [fallback, done](QImage second) {
                done(second.isNull() ? draw(*fallback).value_or(QImage()) : std::move(second));
            });
        });
    };
}
