/*
 * Plans reminders when the app goes to the background and withdraws them when it returns.
 * registerReminderObservers ties the two app notifications to the shared manager. Scheduling does
 * nothing until requestNotificationPermission has been answered with yes in this run, while
 * clearing needs no permission. Both build the same identifiers from a position alone, so one run
 * can withdraw what an earlier one planned.
 */
#include "Lumaroo/services/localnotificationmanager.h"

#include <QTimeZone>

#include "Lumaroo/services/ratingprompt.h"
#include "Lumaroo/services/remindertables.h"
#include "platform/application.h"
#include "platform/notificationcenter.h"
#include "platform/notifications/usernotificationcenter.h"

namespace {

// k is the place in the plan and not the message's index, so the names stay the same whatever
// order the messages take.
QString reminderIdentifier(qsizetype k)
{
    return QStringLiteral("ln_") + QString::number(k);
}

} // namespace

LocalNotificationManager &LocalNotificationManager::shared()
{
    static LocalNotificationManager *instance = new LocalNotificationManager;
    return *instance;
}

void LocalNotificationManager::resetForTesting()
{
    shared().m_permission.store(Permission::Unanswered);
    shared().m_clock = {};
}

QDateTime LocalNotificationManager::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

void LocalNotificationManager::applicationDidEnterBackground()
{
    scheduleReminders();
}

void LocalNotificationManager::applicationWillEnterForeground()
{
    clearReminders();
}

void LocalNotificationManager::requestNotificationPermission()
{
    platform::UserNotificationCenter::current().requestAuthorization(
        platform::AuthorizationOptionAlert | platform::AuthorizationOptionSound |
            platform::AuthorizationOptionBadge,
        [](bool granted) {
            // The answer only writes the atomic, so it may arrive on any thread.
            LocalNotificationManager::shared().setNotificationPermission(
                granted ? Permission::Granted : Permission::Denied);
        });
}

void LocalNotificationManager::scheduleReminders()
{
    if (notificationPermission() != Permission::Granted)
        return;
    const QStringList &messages = reminderMessages();
    const std::vector<int> &offsets = reminderDayOffsets();
    // Holds message indexes by place: if order[0] is 3, "ln_0" carries messages.at(3). Each index
    // must therefore lie within the message list.
    const std::vector<int> order = reminderPlanOrder(appLaunchCounter());
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The clock is read once, so all reminders count from the same day and minute even if midnight
    // passes during the loop.
    const QDateTime start = now().toTimeZone(zone);
    auto &center = platform::UserNotificationCenter::current();
    // The shorter of the two lists ends the plan, so neither is read past its end.
    for (size_t k = 0; k < order.size() && k < offsets.size(); ++k) {
        // Calendar days, not 86400-second steps: across a daylight-saving change the
        // reminder keeps the wall-clock time at which the app was left.
        const QDate day = start.date().addDays(offsets[k]);
        // Seconds are dropped, and addDays carries over month ends: leaving on 30 January at
        // 18:45:50 with an offset of 3 gives month 2, day 2, 18:45.
        platform::DateComponents components;
        components.month = day.month();
        components.day = day.day();
        components.hour = start.time().hour();
        components.minute = start.time().minute();
        components.timeZone = zone;
        platform::NotificationRequest request;
        request.identifier = reminderIdentifier(qsizetype(k));
        request.content.body = messages.at(order[k]);
        request.content.defaultSound = true;
        // The badge number is fixed at planning and not counted on delivery: the third reminder, k
        // = 2, shows 3.
        request.content.badge = qint64(k) + 1;
        request.trigger = platform::CalendarNotificationTrigger(components);
        center.addNotificationRequest(request);
    }
}

void LocalNotificationManager::clearReminders()
{
    auto &center = platform::UserNotificationCenter::current();
    center.setBadgeNumber(0);
    QStringList identifiers;
    // Clearing goes by the number of messages, scheduling by the order and the offsets. A plan
    // longer than the message list would leave its last requests pending.
    for (qsizetype k = 0; k < reminderMessages().size(); ++k)
        identifiers << reminderIdentifier(k);
    center.removePendingNotificationRequests(identifiers);
    center.removeAllDeliveredNotifications();
}

void registerReminderObservers()
{
    auto &manager = LocalNotificationManager::shared();
    auto &observers = platform::NotificationCenter::defaultCenter();
    const QString background = QString::fromLatin1(platform::ApplicationDidEnterBackgroundNotification);
    const QString foreground = QString::fromLatin1(platform::ApplicationWillEnterForegroundNotification);
    // Removing first keeps a repeated call from adding a second pair of observers, which would
    // plan and clear twice per notification.
    observers.removeObserver(&manager, background);
    observers.removeObserver(&manager, foreground);
    observers.addObserver(&manager, background, [](const platform::Notification &) {
        LocalNotificationManager::shared().applicationDidEnterBackground();
    });
    observers.addObserver(&manager, foreground, [](const platform::Notification &) {
        LocalNotificationManager::shared().applicationWillEnterForeground();
    });
}
