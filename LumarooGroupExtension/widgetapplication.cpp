#include "LumarooGroupExtension/widgetapplication.h"

#include <QApplication>

#include "platform/colorscheme.h"
#include "platform/widgetkit/desktopwindow.h"

void setUpWidgetApplication(QApplication &app)
{
    // The name window managers class the widget by.
    QApplication::setApplicationName(QStringLiteral("lumaroo-widget"));
    // What its menu and messages are titled ("lumaroo-widget" otherwise); the host window's
    // own title ends with it, so that title stays as it is.
    QApplication::setApplicationDisplayName(QStringLiteral("Lumaroo Widget"));
    QApplication::setDesktopFileName(QStringLiteral("org.lumaroo.LumarooWidget"));
    QApplication::setWindowIcon(platform::applicationIcon());
    // Its menu and messages in the desktop's light or dark, as the editor's screens.
    platform::applyDesktopColorScheme(app);
}
