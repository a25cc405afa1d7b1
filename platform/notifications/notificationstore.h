#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "platform/notifications/notificationrequest.h"
#include "platform/sqlitefile.h"

struct sqlite3;

namespace platform {

// The notification centre's own SQLite file, <root>/notifications/requests.sqlite (folder
// 0700, file 0600): pending requests, delivered notifications and a few integers (the
// permission answer, the badge). Shared by the app and the delivery program, each write is
// committed at once. Failures read as absent and make writes return false; a file that is
// not such a store is left untouched. One handle per thread.
class NotificationStore {
public:
    // Opened by openSqliteStore's rules: null when the file cannot be opened or created, or
    // is not such a store (left untouched). StoreAccess::Read creates nothing.
    static std::unique_ptr<NotificationStore> open(StoreAccess access = StoreAccess::Write);
    static QString filePath();

    ~NotificationStore();
    NotificationStore(const NotificationStore &) = delete;
    NotificationStore &operator=(const NotificationStore &) = delete;

    // Inserts or replaces the request with the same identifier.
    bool putPending(const PendingNotification &pending);
    std::optional<PendingNotification> pending(const QString &identifier) const;
    // In the order they were last added.
    std::vector<PendingNotification> allPending() const;
    bool removePending(const QString &identifier);

    // Records `delivered` (replacing one with its identifier) and removes the pending
    // request of that identifier, in one transaction.
    bool markDelivered(const DeliveredNotification &delivered);
    std::vector<DeliveredNotification> allDelivered() const;
    bool removeDelivered(const QString &identifier);

    std::optional<qint64> integer(const QString &key) const;
    bool setInteger(const QString &key, qint64 value);

private:
    explicit NotificationStore(sqlite3 *db) : m_db(db) {}

    sqlite3 *m_db = nullptr;
};

} // namespace platform
