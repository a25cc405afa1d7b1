#pragma once

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <functional>

// Ten reminders to come back, planned each time the app leaves for the background and
// withdrawn each time it comes back. One shared instance, created on first use and kept for
// the process. Main thread only, except setNotificationPermission.
//
// Delivery: the platform's notification centre (systemd user timers posting desktop
// notifications), so reminders come while the app is closed.
class LocalNotificationManager : public QObject {
    Q_OBJECT
public:
    // Only the answer of this run counts: every process starts Unanswered.
    enum class Permission { Unanswered = 0, Granted = 1, Denied = 2 };

    static LocalNotificationManager &shared();

    // Observer actions of the app's enter-background and will-enter-foreground
    // notifications: scheduleReminders and clearReminders.
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();

    // Asks for alert, sound and badge permission (the notification centre asks the user
    // once and remembers); the answer sets notificationPermission when it arrives.
    void requestNotificationPermission();
    // Without permission granted in this run: nothing. Otherwise requests "ln_0" .. "ln_9":
    // the messages in the order the launch counter gives, each at the local time of now on
    // the day reminderDayOffsets()[k] days later, default sound, badge k + 1.
    void scheduleReminders();
    // Badge 0, requests "ln_0" .. "ln_9" withdrawn, every delivered notification removed.
    void clearReminders();

    // Read and written atomically; the setter may be called from any thread.
    Permission notificationPermission() const { return m_permission.load(); }
    void setNotificationPermission(Permission permission) { m_permission.store(permission); }

    // Every process starts unanswered and reads the real clock (tests).
    static void resetForTesting();
    void setClockForTesting(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    LocalNotificationManager() = default;
    QDateTime now() const;

    std::atomic<Permission> m_permission{Permission::Unanswered};
    std::function<QDateTime()> m_clock;
};

// The start-up's last step, after LocalNotificationManager::shared().clearReminders(): the
// shared manager observes the app's enter-background and will-enter-foreground
// notifications (any sender) on the default in-process centre, for good. Calling it again
// does not register twice.
void registerReminderObservers();
