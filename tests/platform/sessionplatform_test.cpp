// Which Qt platform the desktop widget starts on, for the sessions people actually run.
#include <gtest/gtest.h>

#include "platform/widgetkit/sessionplatform.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// One session and what must be chosen for it. In env, the last braces hold what the compositor
// offers: layer-shell, then whether its XWayland can keep a window below the others.
struct Row {
    const char *what;
    platform::SessionEnvironment env;  // QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY, XDG_SESSION_TYPE
    QByteArray platform;               // empty: Qt's (or the user's) own choice
    bool notice;
    bool layerSurface = false;
};

// A platform set by the user is left alone, and brings a notice when Wayland comes first in it.
// Otherwise a Wayland socket or session type marks a Wayland session: with an X display it gets
// xcb, with a socket alone it gets wayland and a notice. A layer surface needs the socket, the X
// display and layer-shell, on a compositor whose XWayland cannot keep the widget below.
TEST(WidgetPlatform, WaylandSessionsUseXWaylandOrLayerShellWhereTheyOfferIt)
{
    // A null string stands for a variable that is not set.
    const QString none;
    const Row rows[] = {
        {"X11 session", {none, none, ":0", "x11", {}}, {}, false, false},
        {"X11 display, no session type", {none, none, ":1", none, {}}, {}, false, false},
        {"GNOME or Plasma on Wayland with XWayland", {none, "wayland-0", ":0", "wayland", {}}, "xcb", false, false},
        {"compositor started by hand, XWayland on", {none, "wayland-1", ":2", none, {}}, "xcb", false, false},
        {"session type only, XWayland on", {none, none, ":0", "Wayland", {}}, "xcb", false, false},
        {"Wayland without XWayland", {none, "wayland-0", none, "wayland", {}}, "wayland", true, false},
        {"Wayland socket, no session type, no X11", {none, "wayland-0", none, none, {}}, "wayland", true, false},
        {"user asked for X11", {"xcb", "wayland-0", ":0", "wayland", {}}, {}, false, false},
        {"user asked for Wayland", {"wayland", "wayland-0", ":0", "wayland", {}}, {}, true, false},
        {"user asked for Wayland first, X11 as fallback", {"wayland;xcb", "wayland-0", ":0", "wayland", {}}, {}, true, false},
        {"user asked for wayland-egl", {"wayland-egl", "wayland-0", none, "wayland", {}}, {}, true, false},
        {"user asked for offscreen", {"offscreen", "wayland-0", ":0", "wayland", {}}, {}, false, false},
        {"a console, no display at all", {none, none, none, "tty", {}}, {}, false, false},
        {"says Wayland, yet no display at all", {none, none, none, "wayland", {}}, {}, false, false},
        // What the compositor offers: layer-shell where XWayland cannot keep the widget below.
        {"sway: layer-shell, Qt on XWayland beside it", {none, "wayland-1", ":0", "wayland", {true, false}}, "xcb", false, true},
        {"sway started by hand", {none, "wayland-1", ":0", none, {true, false}}, "xcb", false, true},
        {"KWin offers layer-shell, yet its XWayland keeps below", {none, "wayland-0", ":0", "wayland", {true, true}}, "xcb", false, false},
        {"sway without XWayland: an ordinary window", {none, "wayland-1", none, "wayland", {true, false}}, "wayland", true, false},
        {"sway, the user asked for X11", {"xcb", "wayland-1", ":0", "wayland", {true, false}}, {}, false, false},
        {"sway, the user asked for Wayland", {"wayland", "wayland-1", ":0", "wayland", {true, false}}, {}, true, false},
        {"layer-shell said, but no Wayland socket to show it on", {none, none, ":0", "wayland", {true, false}}, "xcb", false, false},
    };
    for (const Row &row : rows) {
        const platform::WidgetPlatformChoice choice = platform::chooseWidgetPlatform(row.env);
        EXPECT_EQ(choice.platform, row.platform) << row.what;
        EXPECT_EQ(choice.layerSurface, row.layerSurface) << row.what;
        // The table says only whether a notice is due; its text is checked below.
        EXPECT_EQ(!choice.notice.isEmpty(), row.notice) << row.what << ": " << choice.notice.toStdString();
        if (!choice.notice.isEmpty()) {
            EXPECT_TRUE(choice.notice.startsWith(QLatin1String("lumaroo-widget: "))) << row.what;
            EXPECT_TRUE(choice.notice.contains(QLatin1String("ordinary window"))) << row.what;
            // The notice has to stay on a single line.
            EXPECT_FALSE(choice.notice.contains(QLatin1Char('\n'))) << row.what;
        }
    }
}

// The editor: GNOME's Wayland session frames only XWayland windows; KDE's file chooser is
// reached through the portal; what the user set stays theirs.
TEST(AppPlatform, LooksLikeTheDesktopsOwnAppsWithoutOverridingTheUser)
{
    const QString none;
    struct AppRow {
        const char *what;
        platform::SessionEnvironment env;
        platform::DesktopLook desktop; // XDG_CURRENT_DESKTOP, QT_QPA_PLATFORMTHEME
        bool portal;                      // Qt's portal theme and a KDE portal installed
        QByteArray platform, theme;
    };
    // An empty platform or theme means that nothing is forced and Qt decides.
    const AppRow rows[] = {
        {"GNOME on Wayland with XWayland", {none, "wayland-0", ":0", "wayland", {}}, {"GNOME", none}, false, "xcb", {}},
        {"Ubuntu's GNOME", {none, "wayland-0", ":0", "wayland", {}}, {"ubuntu:GNOME", none}, false, "xcb", {}},
        {"GNOME Classic", {none, "wayland-0", ":0", "wayland", {}}, {"GNOME-Classic:GNOME", none}, false, "xcb", {}},
        {"GNOME on Wayland without XWayland", {none, "wayland-0", none, "wayland", {}}, {"GNOME", none}, false, {}, {}},
        {"GNOME on X11", {none, none, ":0", "x11", {}}, {"GNOME", none}, false, {}, {}},
        {"GNOME, the user asked for Wayland", {"wayland", "wayland-0", ":0", "wayland", {}}, {"GNOME", none}, false, {}, {}},
        {"a desktop named like GNOME, not it", {none, "wayland-0", ":0", "wayland", {}}, {"GNOMEish", none}, false, {}, {}},
        {"GNOME with its portal's chooser", {none, "wayland-0", ":0", "wayland", {}}, {"GNOME", none}, true, "xcb", "xdgdesktopportal"},
        {"KDE on Wayland, portal installed", {none, "wayland-0", ":0", "wayland", {}}, {"KDE", none}, true, {}, "xdgdesktopportal"},
        {"KDE on X11, portal installed", {none, none, ":0", "x11", {}}, {"KDE", none}, true, {}, "xdgdesktopportal"},
        {"KDE without the portal", {none, "wayland-0", ":0", "wayland", {}}, {"KDE", none}, false, {}, {}},
        {"KDE, the user chose a theme", {none, "wayland-0", ":0", "wayland", {}}, {"KDE", "qt5ct"}, true, {}, {}},
        {"sway decorates its own windows", {none, "wayland-1", ":0", "wayland", {true, false}}, {"sway", none}, false, {}, {}},
    };
    for (const AppRow &row : rows) {
        const platform::AppPlatformChoice choice =
            platform::chooseAppPlatform(row.env, row.desktop, row.portal);
        EXPECT_EQ(choice.platform, row.platform) << row.what;
        EXPECT_EQ(choice.theme, row.theme) << row.what;
    }
}

// The desktop's file chooser through the portal: only where a back end offers one for this
// desktop (GNOME Shell's own portal offers none; GNOME's and KDE's back ends do).
TEST(AppPlatform, FindsAPortalFileChooserForTheDesktopItServes)
{
    // The folder is passed in, so the result does not depend on the portals installed on the
    // machine that runs the test.
    QTemporaryDir portals;
    ASSERT_TRUE(portals.isValid());
    // Returns nothing because ASSERT_TRUE may only be used in a function returning void. The file
    // is closed, and so flushed, when the lambda ends, before the folder is searched.
    auto write = [&portals](const char *name, const char *text) {
        QFile file(portals.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("gnome-shell.portal", "[portal]\nDBusName=org.gnome.Shell.Portal\n"
                                "Interfaces=org.freedesktop.impl.portal.Access\nUseIn=gnome\n");
    const QString none;
    // Has to run before gnome.portal is written. Here the one back end present names the desktop
    // in UseIn but lists no FileChooser, so a match on the desktop alone must not be enough.
    EXPECT_FALSE(platform::portalFileChooserInstalled({"GNOME", none}, portals.path()))
        << "a back end without a file chooser";
    // FileChooser stands in the middle of a list that ends in a semicolon, while the KDE file
    // below has it first and no semicolon at the end; both must be understood. UseIn=gnome also
    // has to match "GNOME", so letter case does not count.
    write("gnome.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                          "Interfaces=org.freedesktop.impl.portal.Account;org.freedesktop.impl.portal.FileChooser;"
                          "org.freedesktop.impl.portal.Screenshot;\nUseIn=gnome\n");
    write("kde.portal", "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
                        "Interfaces=org.freedesktop.impl.portal.FileChooser;org.freedesktop.impl.portal.AppChooser\n"
                        "UseIn=KDE\n");
    // With all three files in place the desktop decides: "ubuntu:GNOME" matches through its second
    // entry, while "sway" and an empty desktop match no UseIn, although file choosers are
    // installed for others.
    const struct {
        const char *desktop;
        bool found;
    } rows[] = {{"GNOME", true}, {"ubuntu:GNOME", true}, {"KDE", true}, {"sway", false}, {"", false}};
    for (const auto &row : rows)
        EXPECT_EQ(platform::portalFileChooserInstalled({QString::fromLatin1(row.desktop), none}, portals.path()),
                  row.found)
            << row.desktop;
    // A folder that does not exist counts as no file chooser, even for a desktop found a moment
    // ago.
    EXPECT_FALSE(platform::portalFileChooserInstalled({"GNOME", none}, portals.filePath("missing")));
}

TEST(WidgetPlatform, ReadsTheProcessEnvironment)
{
    // The environment belongs to the whole process, so the old values are kept and put back for
    // the tests that run later.
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"),
                                qgetenv("DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
    // Set but empty must count as no choice by the user; otherwise the platform below would come
    // back empty instead of xcb.
    qputenv("QT_QPA_PLATFORM", "");
    qputenv("WAYLAND_DISPLAY", "wayland-7");
    qputenv("DISPLAY", ":7");
    qputenv("XDG_SESSION_TYPE", "wayland");
    const platform::SessionEnvironment env = platform::SessionEnvironment::current();
    // The socket wayland-7 marks a Wayland session and :7 offers XWayland, hence xcb. These checks
    // are EXPECT, not ASSERT, so a failure still reaches the restoring loop.
    EXPECT_EQ(platform::chooseWidgetPlatform(env).platform, QByteArray("xcb"));
    EXPECT_EQ(env.waylandDisplay, QStringLiteral("wayland-7"));
    EXPECT_EQ(env.display, QStringLiteral(":7"));
    // Same order as saved above, since the loop pairs the two by index.
    const char *names[] = {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"};
    for (int i = 0; i < 4; ++i) {
        // qgetenv gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing, so each returns to the state it had.
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

} // namespace
