#pragma once

#include <QString>

namespace platform {
class WidgetHost;
}

// Starting the widget on a desktop places it there, as a widget stays where it was put:
// with `comesBack`, an autostart entry naming `program` (the one started, by its absolute
// path) brings this instance back at every login. Removing the widget from its menu removes
// that entry, whether or not this start wrote it. A failure to write or remove is said on
// stderr; the widget runs either way.
void placeOnDesktop(platform::WidgetHost &host, const QString &program, const QString &instance,
                    bool comesBack);
