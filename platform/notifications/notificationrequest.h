#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace platform {

// What a notification shows. An absent badge leaves the app's badge as it is.
struct NotificationContent {
    QString title;
    QString body;
    bool defaultSound = false;
    std::optional<qint64> badge;
};

// The wall-clock fields a calendar trigger matches. Unset fields match any value; the
// time zone is the one the fields are read in (invalid: the machine's zone at the time of
// matching).
struct DateComponents {
    std::optional<int> month;
    std::optional<int> day;
    std::optional<int> hour;
    std::optional<int> minute;
    QTimeZone timeZone;
};

// Fires once, at the first moment after scheduling whose fields match (seconds 0). A local
// time that a daylight-saving change skips fires at the moment the clocks jump to.
class CalendarNotificationTrigger {
public:
    explicit CalendarNotificationTrigger(DateComponents components)
        : m_components(std::move(components))
    {
    }

    const DateComponents &dateComponents() const { return m_components; }

    // Whether the fields can be read in a zone: their own, else the machine's (which is
    // invalid on a machine without time-zone data).
    bool hasZone() const;
    // The first matching moment strictly after `after`; invalid when none comes within
    // eight years (a February 30th, an hour of 25) or there is no zone to read them in.
    QDateTime nextTriggerDate(const QDateTime &after) const;

private:
    DateComponents m_components;
};

// A request to show `content` when `trigger` fires. Identifiers are chosen by the caller;
// adding a request whose identifier is pending replaces the pending one.
struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    CalendarNotificationTrigger trigger{DateComponents{}};
};

// A request as the notification centre keeps it: with the moment it was set to fire
// (invalid: it never will).
struct PendingNotification {
    NotificationRequest request;
    QDateTime fireDate;
};

// A notification the desktop showed; `desktopId` is the notification service's own id
// (0 when it gave none).
struct DeliveredNotification {
    QString identifier;
    NotificationContent content;
    QDateTime deliveredAt;
    quint32 desktopId = 0;
};

} // namespace platform
