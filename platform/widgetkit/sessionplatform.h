#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What of the process environment decides which Qt platform a desktop widget uses.
struct SessionEnvironment {
    QString qtQpaPlatform;   // QT_QPA_PLATFORM: the user's own choice when set
    QString waylandDisplay;  // WAYLAND_DISPLAY
    QString display;         // DISPLAY: the X11 server (XWayland on a Wayland session)
    QString sessionType;     // XDG_SESSION_TYPE: "wayland", "x11", "tty", ...

    static SessionEnvironment current();
};

struct WidgetPlatformChoice {
    // The Qt platform to start on; empty leaves Qt's own choice (or the user's) alone.
    QByteArray platform;
    // One line for stderr when the widget cannot behave as a desktop widget; else empty.
    QString notice;
};

// A Wayland session gives no client a say over stacking or position, so a widget host there
// runs on XWayland ("xcb") whenever the session offers it: X11 windows keep the below-others
// hint and their place. Without XWayland, or when the user picked Wayland themselves, the
// widget is an ordinary window and the notice says so. An explicit QT_QPA_PLATFORM is never
// overridden. Programs that are not desktop widgets should keep the native platform.
WidgetPlatformChoice chooseWidgetPlatform(const SessionEnvironment &env);

} // namespace platform
