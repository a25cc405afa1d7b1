#pragma once

#include <QSizeF>
#include <QString>

#include <optional>

namespace platform {

// The size classes a widget can be placed in. Sizes are in points (device-independent).
enum class WidgetFamily { systemSmall, systemMedium, systemLarge, systemExtraLarge };

// small 170x170, medium 364x170, large 364x382, extra large 715x382.
QSizeF widgetFamilySize(WidgetFamily family);

// "systemSmall", "systemMedium", ...
QString widgetFamilyName(WidgetFamily family);

// The short names people type: "small", "medium", "large"; none for anything else.
std::optional<WidgetFamily> widgetFamilyFromShortName(const QString &name);
QString widgetFamilyShortName(WidgetFamily family);

} // namespace platform
