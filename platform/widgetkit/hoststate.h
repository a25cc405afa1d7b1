#pragma once

#include <QPoint>
#include <QString>

#include <optional>

#include "platform/widgetkit/widgetfamily.h"

namespace platform {

// Where one widget instance sits on the desktop and in which family, kept in
// <root>/widgethosts.sqlite under "<kind>/<instance>/...". A store that cannot be opened
// reads as nothing remembered and skips writes. Main thread.
struct HostPlacement {
    std::optional<WidgetFamily> family;
    std::optional<QPoint> position;
};

HostPlacement loadHostPlacement(const QString &kind, const QString &instance);
void saveHostPlacement(const QString &kind, const QString &instance, WidgetFamily family,
                       QPoint position);

} // namespace platform
