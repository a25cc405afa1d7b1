/*
 * Ties a widget instance's autostart entry to its time on the desktop: written at start when asked
 * for, removed when the host reports the widget's removal.
 */
#include "LumarooGroupExtension/desktopplacement.h"

#include <QObject>

#include <cstdio>

#include "platform/widgetkit/autostart.h"
#include "platform/widgetkit/widgethost.h"

namespace {

void warn(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("lumaroo-widget: ") + text).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void placeOnDesktop(platform::WidgetHost &host, const QString &program, const QString &instance,
                    bool comesBack)
{
    QString error;
    // With comesBack false the write is never tried, and an entry from an earlier start stays in
    // place.
    if (comesBack && !platform::writeAutostartEntry(program, instance, &error))
        warn(QStringLiteral("cannot write %1 (%2): the widget will not come back at login")
                 .arg(platform::autostartEntryPath(instance), error));
    // The instance name is captured by value because the handler runs long after this call
    // returns. The host is also the context object, so the connection ends with it.
    QObject::connect(&host, &platform::WidgetHost::removedFromDesktop, &host, [instance] {
        QString why;
        if (!platform::removeAutostartEntry(instance, &why))
            warn(QStringLiteral("cannot remove %1 (%2): the widget will come back at login")
                     .arg(platform::autostartEntryPath(instance), why));
    });
}
