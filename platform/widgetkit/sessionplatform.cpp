/*
 * Works out which Qt platform plugin and platform theme a process should start with. The two
 * current() functions copy environment variables into plain structs, and the choosers decide from
 * those structs alone, so a caller can pass any combination of values. They apply nothing
 * themselves: the result goes back to the caller, and an empty field in it names no override. The
 * portal check is the one part that reads the disk, and its answer fits the last argument of
 * chooseAppPlatform.
 */
#include "platform/widgetkit/sessionplatform.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>

namespace platform {

namespace {

const QString kOrdinaryWindow = QStringLiteral(
    "the widget runs as an ordinary window: it cannot stay below other windows or keep its place");

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool onDesktop(const DesktopLook &desktop, const QString &name)
{
    const QStringList names = desktop.currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &n : names)
        if (n.trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isWaylandSession(const SessionEnvironment &env)
{
    // Either sign is enough, so a session can count as Wayland with no WAYLAND_DISPLAY set;
    // chooseWidgetPlatform has to handle that case.
    return !env.waylandDisplay.isEmpty() ||
           env.sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

// QT_QPA_PLATFORM may list fallbacks ("wayland;xcb"); Qt tries the first one first.
QString firstPlatform(const QString &list)
{
    // The second cut drops plugin arguments: "xcb:name=value;wayland" gives "xcb".
    return list.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
}

} // namespace

SessionEnvironment SessionEnvironment::current()
{
    // The last member is no environment variable, so it is left at its default here.
    return {qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("WAYLAND_DISPLAY"),
            qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("XDG_SESSION_TYPE"), {}};
}

DesktopLook DesktopLook::current()
{
    return {qEnvironmentVariable("XDG_CURRENT_DESKTOP"), qEnvironmentVariable("QT_QPA_PLATFORMTHEME")};
}

WidgetPlatformChoice chooseWidgetPlatform(const SessionEnvironment &env)
{
    // An explicit QT_QPA_PLATFORM wins over everything below; for Wayland the user only gets a
    // warning. The prefix test also covers variants such as "wayland-egl".
    if (!env.qtQpaPlatform.trimmed().isEmpty()) {
        const QString chosen = firstPlatform(env.qtQpaPlatform);
        if (chosen.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive))
            return {{},
                    QStringLiteral("lumaroo-widget: QT_QPA_PLATFORM=%1 asks for Wayland, so %2")
                        .arg(env.qtQpaPlatform, kOrdinaryWindow)};
        return {};
    }
    if (!isWaylandSession(env))
        return {};
    // XWayland is there, so xcb is picked without a warning. The last field is true only with a
    // Wayland display, layer-shell on offer and a compositor that is not KWin: "wayland-0" and
    // ":0" with layer-shell give true, the same with KWin false.
    if (!env.display.isEmpty())
        return {QByteArrayLiteral("xcb"), {},
                !env.waylandDisplay.isEmpty() && env.offer.layerShell && !env.offer.kwin};
    if (env.waylandDisplay.isEmpty())
        return {}; // says Wayland, yet offers no display at all: nothing to choose between
    return {QByteArrayLiteral("wayland"),
            QStringLiteral("lumaroo-widget: this Wayland session offers no X11 compatibility "
                           "(XWayland), so %1")
                .arg(kOrdinaryWindow)};
}

AppPlatformChoice chooseAppPlatform(const SessionEnvironment &env, const DesktopLook &desktop,
                                    bool portalChooser)
{
    AppPlatformChoice choice;
    // Needs both displays, since xcb on a Wayland session runs through XWayland. Other desktops
    // keep an empty platform.
    if (env.qtQpaPlatform.trimmed().isEmpty() && !env.waylandDisplay.isEmpty() &&
        !env.display.isEmpty() && onDesktop(desktop, QLatin1String("GNOME")))
        choice.platform = QByteArrayLiteral("xcb");
    // Independent of the platform choice: either field can be set without the other.
    if (desktop.qtQpaPlatformTheme.trimmed().isEmpty() && portalChooser)
        choice.theme = QByteArrayLiteral("xdgdesktopportal");
    return choice;
}

bool portalFileChooserInstalled(const DesktopLook &desktop, const QString &portalsFolder)
{
    // Without Qt's own portal theme plugin no installed backend could be used, so the folder is
    // not even read.
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (!QFileInfo::exists(plugins + QStringLiteral("/platformthemes/libqxdgdesktopportal.so")))
        return false;
    // A missing folder lists no entries, and the function then returns false.
    const QDir folder(portalsFolder);
    for (const QString &name : folder.entryList({QStringLiteral("*.portal")}, QDir::Files)) {
        // A desktop entry's syntax, where ';' separates a list (QSettings would take it for
        // the start of a comment).
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QStringList interfaces, useIn;
        // Reset for each file, so keys count only after that file's own [portal] header.
        bool inPortal = false;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(QLatin1Char('[')))
                inPortal = line == QLatin1String("[portal]");
            else if (inPortal && line.startsWith(QLatin1String("Interfaces=")))
                interfaces = line.mid(11).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            else if (inPortal && line.startsWith(QLatin1String("UseIn=")))
                useIn = line.mid(6).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        }
        if (!interfaces.contains(QLatin1String("org.freedesktop.impl.portal.FileChooser")))
            continue;
        // Names compare without regard to case: "UseIn=gnome" matches "ubuntu:GNOME". A file
        // without UseIn never matches.
        for (const QString &desktopName : useIn)
            if (onDesktop(desktop, desktopName.trimmed()))
                return true;
    }
    return false;
}

} // namespace platform
