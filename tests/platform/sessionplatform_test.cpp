// Which Qt platform the desktop widget starts on, for the sessions people actually run.
#include <gtest/gtest.h>

#include "platform/widgetkit/sessionplatform.h"

namespace {

struct Row {
    const char *what;
    platform::SessionEnvironment env;  // QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE
    QByteArray platform;               // empty: Qt's (or the user's) own choice
    bool notice;
};

TEST(WidgetPlatform, WaylandSessionsUseXWaylandWhereTheyOfferIt)
{
    const QString none;
    const Row rows[] = {
        {"X11 session", {none, none, ":0", "x11"}, {}, false},
        {"X11 display, no session type", {none, none, ":1", none}, {}, false},
        {"GNOME or Plasma on Wayland with XWayland", {none, "wayland-0", ":0", "wayland"}, "xcb", false},
        {"compositor started by hand, XWayland on", {none, "wayland-1", ":2", none}, "xcb", false},
        {"session type only, XWayland on", {none, none, ":0", "Wayland"}, "xcb", false},
        {"Wayland without XWayland", {none, "wayland-0", none, "wayland"}, "wayland", true},
        {"Wayland socket, no session type, no X11", {none, "wayland-0", none, none}, "wayland", true},
        {"user asked for X11", {"xcb", "wayland-0", ":0", "wayland"}, {}, false},
        {"user asked for Wayland", {"wayland", "wayland-0", ":0", "wayland"}, {}, true},
        {"user asked for Wayland first, X11 as fallback", {"wayland;xcb", "wayland-0", ":0", "wayland"}, {}, true},
        {"user asked for wayland-egl", {"wayland-egl", "wayland-0", none, "wayland"}, {}, true},
        {"user asked for offscreen", {"offscreen", "wayland-0", ":0", "wayland"}, {}, false},
        {"a console, no display at all", {none, none, none, "tty"}, {}, false},
        {"says Wayland, yet no display at all", {none, none, none, "wayland"}, {}, false},
    };
    for (const Row &row : rows) {
        const platform::WidgetPlatformChoice choice = platform::chooseWidgetPlatform(row.env);
        EXPECT_EQ(choice.platform, row.platform) << row.what;
        EXPECT_EQ(!choice.notice.isEmpty(), row.notice) << row.what << ": " << choice.notice.toStdString();
        if (!choice.notice.isEmpty()) {
            EXPECT_TRUE(choice.notice.startsWith(QLatin1String("lumaroo-widget: "))) << row.what;
            EXPECT_TRUE(choice.notice.contains(QLatin1String("ordinary window"))) << row.what;
            EXPECT_FALSE(choice.notice.contains(QLatin1Char('\n'))) << row.what;
        }
    }
}

TEST(WidgetPlatform, ReadsTheProcessEnvironment)
{
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                qgetenv("DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
    qputenv("QT_QPA_PLATFORM", "");
    qputenv("WAYLAND_DISPLAY", "wayland-7");
    qputenv("DISPLAY", ":7");
    qputenv("XDG_SESSION_TYPE", "wayland");
    const platform::SessionEnvironment env = platform::SessionEnvironment::current();
    EXPECT_EQ(platform::chooseWidgetPlatform(env).platform, QByteArray("xcb"));
    EXPECT_EQ(env.waylandDisplay, QStringLiteral("wayland-7"));
    EXPECT_EQ(env.display, QStringLiteral(":7"));
    const char *names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"};
    for (int i = 0; i < 4; ++i) {
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

} // namespace
