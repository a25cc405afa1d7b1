#pragma once

#include <QString>

#include "platform/widgetkit/widgetconfiguration.h"

// The one widget of this program: kind "LumarooGroup", the Provider's entries drawn by
// LumarooGroupEntryView, offered small, medium and large.
struct LumarooGroup {
    const QString kind = QStringLiteral("LumarooGroup");

    // A new configuration each call; the provider uses the system's random source and clock.
    platform::WidgetConfiguration body() const;
};
