#include "platform/notifications/notificationrequest.h"

namespace platform {

namespace {

// `time` on `date` in `zone`; a time that the clocks skip gives the moment they jump to.
QDateTime wallClock(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    QDateTime moment(date, time, zone);
    for (int minutes = 1; !moment.isValid() && minutes <= 180; ++minutes) {
        const QTime later = time.addSecs(minutes * 60);
        if (later < time)
            break; // past midnight: the day has no such time
        moment = QDateTime(date, later, zone);
    }
    return moment;
}

QTimeZone zoneOf(const DateComponents &c)
{
    return c.timeZone.isValid() ? c.timeZone : QTimeZone::systemTimeZone();
}

} // namespace

bool CalendarNotificationTrigger::hasZone() const
{
    return zoneOf(m_components).isValid();
}

QDateTime CalendarNotificationTrigger::nextTriggerDate(const QDateTime &after) const
{
    const DateComponents &c = m_components;
    const QTimeZone zone = zoneOf(c);
    const auto inRange = [](const std::optional<int> &v, int lo, int hi) {
        return !v || (*v >= lo && *v <= hi);
    };
    if (!after.isValid() || !zone.isValid() || !inRange(c.month, 1, 12) || !inRange(c.day, 1, 31) ||
        !inRange(c.hour, 0, 23) || !inRange(c.minute, 0, 59))
        return {};

    const QDate first = after.toTimeZone(zone).date();
    // Eight years cover every month and day, February 29th included.
    const QDate last = first.addYears(8);
    if (!first.isValid() || !last.isValid())
        return {}; // an invalid date stays invalid under addDays: the loop would never end
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        if ((c.month && d.month() != *c.month) || (c.day && d.day() != *c.day))
            continue;
        for (int h = c.hour.value_or(0); h <= c.hour.value_or(23); ++h) {
            for (int m = c.minute.value_or(0); m <= c.minute.value_or(59); ++m) {
                const QDateTime candidate = wallClock(d, QTime(h, m), zone);
                if (candidate.isValid() && candidate > after)
                    return candidate;
            }
        }
    }
    return {};
}

} // namespace platform
