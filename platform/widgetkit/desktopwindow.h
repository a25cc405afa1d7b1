#pragma once

#include <QIcon>
#include <QList>
#include <QRegion>
#include <QSize>

class QWidget;

namespace platform {

// The corner radius of the widget, in points, as the editor's previews draw it.
constexpr int kWidgetCornerRadius = 20;

// The EWMH state a desktop widget asks every X11 window manager for: below other windows,
// out of the task bar and the pager, on every workspace.
QList<QByteArray> desktopWidgetNetWmStates();
// _NET_WM_DESKTOP's value for "on every workspace".
constexpr quint32 kAllDesktops = 0xFFFFFFFFu;

// The widget's outline for an X shape: a rounded rectangle of `size` cut out pixel by
// pixel (a pixel is in when its centre is).
QRegion roundedRegion(QSize size, int radius);

// The app's icon (the hicolor one of the installed theme, else the one built in) at the
// sizes window managers ask for.
QIcon applicationIcon();

// Makes `window` (a frameless top-level widget, before it is shown) a desktop citizen:
// rounded corners, with an alpha channel where a compositing manager runs and an X shape
// where none does, and on X11 (also XWayland) the EWMH state above and _NET_WM_DESKTOP
// "all", written before each time the window is mapped and asked for by message once it
// is (as EWMH asks of a client), and the app's icon. It never takes the keyboard focus:
// Qt::WindowDoesNotAcceptFocus, and on X11 WM_HINTS input false without WM_TAKE_FOCUS
// (the ICCCM "no input" model). Elsewhere (Wayland, offscreen) the icon, the corners and
// no focus. Call before the window is first shown.
void makeDesktopWidgetWindow(QWidget *window);

} // namespace platform
