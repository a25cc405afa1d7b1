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

// Which desktop the session is, for an app window's look.
struct DesktopLook {
    QString currentDesktop;     // XDG_CURRENT_DESKTOP: "GNOME", "KDE", "sway", "ubuntu:GNOME", ...
    QString qtQpaPlatformTheme; // QT_QPA_PLATFORMTHEME: the user's own choice when set

    static DesktopLook current();
};

// What an editor window starts on, to look like the desktop's own apps.
struct AppPlatformChoice {
    QByteArray platform; // empty: Qt's (or the user's) own choice
    QByteArray theme;    // QT_QPA_PLATFORMTHEME to set; empty leaves Qt's own choice
};

// mutter gives Wayland clients no server-side decorations and Qt 6.4 has only its bare
// fallback title bar, so on GNOME's Wayland session an app window runs on XWayland, which
// mutter frames like every GNOME app. KDE's and wlroots' compositors decorate Wayland
// windows themselves: native there. The desktop's own file chooser (GTK's on GNOME, KDE's
// on Plasma) is reached through the XDG desktop portal, asked for when `portalChooser` says
// a portal back end offers one on this desktop (Qt's GTK theme would do on GNOME too, but it
// loads GTK into every Qt program, the widget's tens of MB included). The user's own
// QT_QPA_PLATFORM and QT_QPA_PLATFORMTHEME are never overridden.
AppPlatformChoice chooseAppPlatform(const SessionEnvironment &env, const DesktopLook &desktop,
                                    bool portalChooser);

// Whether Qt's XDG desktop portal theme is installed and a portal back end that offers a
// file chooser on `desktop` (its .portal file's UseIn) is installed under `portalsFolder`.
bool portalFileChooserInstalled(const DesktopLook &desktop,
                                const QString &portalsFolder = QStringLiteral("/usr/share/xdg-desktop-portal/portals"));

} // namespace platform
