#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// What a Wayland compositor offers that decides how the widget is shown there.
struct WaylandOffer {
    bool layerShell = false; // zwlr_layer_shell_v1 (wlroots compositors such as sway; KWin)
    bool kwin = false;       // KWin, whose XWayland windows stay below when asked
};

// What of the process environment decides which Qt platform a desktop widget uses.
struct SessionEnvironment {
    QString qtQpaPlatform;   // QT_QPA_PLATFORM: the user's own choice when set
    QString waylandDisplay;  // WAYLAND_DISPLAY
    QString display;         // DISPLAY: the X11 server (XWayland on a Wayland session)
    QString sessionType;     // XDG_SESSION_TYPE: "wayland", "x11", "tty", ...
    WaylandOffer offer;      // what the compositor at WAYLAND_DISPLAY offers (asked by the caller)

    // The variables; `offer` stays empty.
    static SessionEnvironment current();
};

struct WidgetPlatformChoice {
    // The Qt platform to start on; empty leaves Qt's own choice (or the user's) alone.
    QByteArray platform;
    // One line for stderr when the widget cannot behave as a desktop widget; else empty.
    QString notice;
    // Shown as a layer surface of the compositor's bottom layer (LayerSurface); Qt still
    // runs on `platform` for the menu and dialogs, its own window unshown.
    bool layerSurface = false;
};

// A Wayland session gives no client a say over stacking or position, so a widget host there
// runs on XWayland ("xcb") whenever the session offers it: X11 windows keep the below-others
// hint and their place. Where the compositor offers layer-shell and its XWayland cannot
// keep a window below the tiled ones (wlroots, such as sway: not KWin, whose XWayland path
// does all a widget needs), the widget is a layer surface, Qt on XWayland beside it. Without XWayland, or when the user picked Wayland themselves, the
// widget is an ordinary window and the notice says so. An explicit QT_QPA_PLATFORM is never
// overridden. Programs that are not desktop widgets should keep the native platform.
WidgetPlatformChoice chooseWidgetPlatform(const SessionEnvironment &env);

} // namespace platform
