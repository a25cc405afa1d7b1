#pragma once

#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "platform/notifications/desktopnotifications.h"
#include "platform/notifications/notificationrequest.h"
#include "platform/sqlitefile.h"
#include "platform/notifications/notificationstore.h"
#include "platform/notifications/usertimers.h"



namespace platform {

// Stored values: only add at the end.
enum class AuthorizationStatus { NotDetermined = 0, Denied = 1, Authorized = 2 };
enum AuthorizationOption { AuthorizationOptionAlert = 1, AuthorizationOptionSound = 2,
                           AuthorizationOptionBadge = 4 };

// The app's notification-centre delegate. Notifications are delivered by the desktop,
// outside the app, so nothing is asked of it yet; the centre only keeps it.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
};

// Local notifications of the app, kept in NotificationStore and delivered by the desktop:
// each pending request has a systemd user timer that runs the delivery program at the
// request's moment, which shows it through the freedesktop notification service, whether
// or not the app runs. Without a user manager or a session bus requests stay pending and
// listed. Main thread only, except where a function says otherwise.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    // The machine's edges; empty members take the real ones.
    struct Edges {
        std::shared_ptr<SystemctlRunner> systemctl;
        std::shared_ptr<DesktopNotifications> desktop;
        QString unitFolder;
        QString program;
        std::function<QDateTime()> clock;
    };

    // The shared centre, created on first use.
    static UserNotificationCenter &current();
    // Replaces the shared centre by a fresh one on `edges` (tests start clean). Here empty
    // members are inert, never the machine's: no systemctl, a desktop that shows nothing,
    // units in <root>/systemd-user of the store root at the time of the call.
    static void resetForTesting(Edges edges = {});

    // The remembered answer of the permission prompt.
    AuthorizationStatus authorizationStatus() const;
    // Asks once: when the user answered before, `completion` gets that answer on the next
    // main-queue turn; otherwise a prompt of our own asks (Allow / Don't Allow) and the
    // answer is remembered. Closing the prompt without choosing answers "not granted" and
    // remembers nothing. `options` is a set of AuthorizationOption. The completion runs on
    // the main thread, once.
    void requestAuthorization(int options, std::function<void(bool granted)> completion);
    // The prompt while it is shown (null otherwise).
    QMessageBox *authorizationPrompt() const { return m_prompt; }

    // Keeps `request` pending (replacing one with its identifier) and arms its timer. A
    // trigger that never matches stays pending without a timer. Failures go unnoticed.
    void addNotificationRequest(const NotificationRequest &request);
    void removePendingNotificationRequests(const QStringList &identifiers);
    std::vector<PendingNotification> pendingNotificationRequests() const;

    std::vector<DeliveredNotification> deliveredNotifications() const;
    // Withdraws every shown notification of the app from the desktop and forgets them.
    void removeAllDeliveredNotifications();

    // The app's badge, kept in the store and sent to the launcher.
    void setBadgeNumber(qint64 number);
    qint64 badgeNumber() const;

    // Not owned; may be null.
    void setDelegate(UserNotificationCenterDelegate *delegate) { m_delegate = delegate; }
    UserNotificationCenterDelegate *delegate() const { return m_delegate; }

    // For the delivery program: shows the pending request `identifier` if its moment has
    // come (a minute's slack) and moves it to the delivered ones, setting its badge. False
    // when it is not pending, not due, or the desktop could not show it (it stays pending).
    bool deliverDueRequest(const QString &identifier);

    // The timers of the current store root (re-made when LUMAROO_HOME changes).
    UserTimers &timers();
    // Tells the user manager about changed timers now (otherwise on the next main-queue
    // turn, and before the app quits).
    void flush();

private:
    explicit UserNotificationCenter(Edges edges);
    DesktopNotifications &desktop();
    QDateTime now() const;
    void scheduleFlush();
    void answer(std::optional<bool> granted);
    // The store of the current root, opened on first use; null when it cannot be opened
    // (tried again next time).
    // Kept open once opened; `access` says whether a missing store may be created.
    NotificationStore *openStore(StoreAccess access = StoreAccess::Write) const;

    Edges m_edges;
    mutable std::unique_ptr<NotificationStore> m_store;
    mutable QString m_storePath;
    std::unique_ptr<UserTimers> m_timers;
    QString m_timersRoot;
    bool m_flushQueued = false;
    QPointer<QMessageBox> m_prompt;
    std::vector<std::function<void(bool)>> m_waiting;
    UserNotificationCenterDelegate *m_delegate = nullptr;
};

} // namespace platform
