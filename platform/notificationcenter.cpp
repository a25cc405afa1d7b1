/*
 * Delivers named notifications to handlers held in one list in registration order, calling them
 * directly from post(). An entry lives as long as its owner: a destroyed owner leaves a null
 * QPointer, and post() and removeObserver() sweep such entries out.
 */
#include "platform/notificationcenter.h"

#include <algorithm>

namespace platform {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(QObject *owner, const QString &name, Handler handler,
                                     QObject *sender)
{
    // The flag remembers that a sender was asked for, since a destroyed sender's pointer reads the
    // same as no filter.
    m_entries.push_back({owner, name, sender, sender != nullptr, std::move(handler)});
}

void NotificationCenter::removeObserver(QObject *owner, const QString &name)
{
    std::erase_if(m_entries, [&](const Entry &e) {
        return e.owner.isNull() || (e.owner == owner && (name.isEmpty() || e.name == name));
    });
}

void NotificationCenter::post(const QString &name, QObject *object, const QVariantMap &userInfo)
{
    std::erase_if(m_entries, [](const Entry &e) { return e.owner.isNull(); });
    const Notification note{name, object, userInfo};
    // Copy: a handler may add or remove observers while we walk.
    const std::vector<Entry> entries = m_entries;
    for (const Entry &e : entries) {
        // The owner is checked again because an earlier handler in this walk may have destroyed
        // it.
        if (e.name != name || e.owner.isNull())
            continue;
        if (e.filtersSender && e.sender != object)
            continue;
        e.handler(note);
    }
}

void NotificationCenter::reset()
{
    m_entries.clear();
}

} // namespace platform
