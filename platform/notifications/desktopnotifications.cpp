/*
 * Talks to the desktop over the D-Bus session bus. notify() waits for the id the notification
 * service assigns, close() sends that id back without waiting, and setBadge() broadcasts a signal
 * for launchers. The object holds only the app's names: each call asks for the session bus anew
 * and gives up when it is not connected.
 */
#include "platform/notifications/desktopnotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

namespace platform {

namespace {
// Used both as the bus name and as the interface name in the calls below.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
constexpr int callTimeoutMs = 5000;
} // namespace

DBusDesktopNotifications::DBusDesktopNotifications(QString appName, QString desktopEntry,
                                                   QString icon)
    : m_appName(std::move(appName)), m_desktopEntry(std::move(desktopEntry)),
      m_icon(std::move(icon))
{
}

std::optional<quint32> DBusDesktopNotifications::notify(const QString &summary,
                                                        const QString &body, bool defaultSound)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), m_desktopEntry);
    if (defaultSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service,
                                                       QStringLiteral("Notify"));
    // Order and integer types must match the Notify signature, hence the casts. The 0 asks for a
    // new notification instead of replacing one, the empty list offers no actions, and -1 leaves
    // the expiry time to the service.
    call << m_appName << quint32(0) << m_icon << summary << body << QStringList()
         << hints << qint32(-1);
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, callTimeoutMs);
    // An error reply, a timeout after five seconds or a reply of another type all end here.
    if (!reply.isValid())
        return std::nullopt;
    return reply.value();
}

void DBusDesktopNotifications::close(quint32 id)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service never assigns id 0, and a delivered notification carries 0 when it got no id, so
    // there is nothing to withdraw.
    if (!bus.isConnected() || id == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service,
                                                       QStringLiteral("CloseNotification"));
    call << id;
    // Nothing to wait for: the reply carries nothing.
    bus.send(call);
}

// Can block for up to five seconds because of the closing Ping, whose reply is ignored.
void DBusDesktopNotifications::setBadge(qint64 count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/lumaroo/LauncherEntry"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
        QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), count);
    // A count of 0 is sent like any other, but marked invisible, which takes the number off the
    // icon.
    properties.insert(QStringLiteral("count-visible"), count > 0);
    signal << QStringLiteral("application://%1.desktop").arg(m_desktopEntry) << properties;
    bus.send(signal);
    // A round trip to the bus: the signal is out before a short-lived sender exits.
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                            QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus.Peer"),
                                            QStringLiteral("Ping")),
             QDBus::Block, callTimeoutMs);
}

} // namespace platform
