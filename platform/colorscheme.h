#pragma once

#include <optional>

class QApplication;
class QColor;
class QPalette;

namespace platform {

// The desktop's light or dark preference, and the program's palette to match it (the
// editor's screens, the widget's menu and messages).
enum class ColorScheme { Light, Dark };

// LUMAROO_COLOR_SCHEME=dark|light when set, else the XDG desktop portal's
// org.freedesktop.appearance color-scheme (asked with a short timeout), else absent (the
// platform's own palette stands).
std::optional<ColorScheme> desktopColorScheme();

// Gives `app` a dark palette (Fusion's shapes in the desktop's dark colours) when the
// desktop prefers dark and the platform's palette is light; otherwise leaves it alone.
// Main thread, once at start.
void applyDesktopColorScheme(QApplication &app);

// The red of a deleting action's text that keeps its contrast on `palette`'s window, light
// or dark: every dialog and page uses this one.
QColor destructiveTextColor(const QPalette &palette);

} // namespace platform
