#pragma once

#include <QString>

#include <optional>

namespace platform {

// The desktop's notification service and launcher, over the session bus: the edge of the
// machine. Without a session bus or a listening service every call does nothing (notify
// returns nothing). Any thread, one call at a time.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    // Shows a notification (org.freedesktop.Notifications.Notify); the service's id, or
    // nothing when it could not be shown.
    virtual std::optional<quint32> notify(const QString &summary, const QString &body,
                                          bool defaultSound) = 0;
    // Withdraws a shown notification (CloseNotification).
    virtual void close(quint32 id) = 0;
    // The number on the app's launcher icon (com.canonical.Unity.LauncherEntry; 0 hides it).
    virtual void setBadge(qint64 count) = 0;
};

// The real one. `desktopEntry` is the app's desktop file name without ".desktop", `icon`
// the icon name notifications show.
class DBusDesktopNotifications : public DesktopNotifications {
public:
    DBusDesktopNotifications(QString appName, QString desktopEntry, QString icon = {});

    std::optional<quint32> notify(const QString &summary, const QString &body,
                                  bool defaultSound) override;
    void close(quint32 id) override;
    void setBadge(qint64 count) override;

private:
    QString m_appName;
    QString m_desktopEntry;
    QString m_icon;
};

} // namespace platform
