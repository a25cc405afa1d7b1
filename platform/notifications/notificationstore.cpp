/*
 * Keeps scheduled and shown notifications, plus named integers, in one SQLite file. open() obtains
 * a connection for the schema and wraps it in a store that closes it when destroyed. A request is
 * written by putPending() and moves to the delivered table through markDelivered(), which changes
 * both tables in one transaction. Rows are read by column position, so a column list and the code
 * reading it must change together.
 */
#include "platform/notifications/notificationstore.h"

#include <sqlite3.h>

#include "platform/sqlitefile.h"
#include "platform/storeroot.h"

namespace platform {

namespace {

QDateTime fromMs(const std::optional<qint64> &ms)
{
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms) : QDateTime();
}

// An invalid date becomes NULL and fromMs turns NULL back into an invalid date, so a request that
// will never fire stays that way. Storing 0 instead would mean the start of 1970.
std::optional<qint64> toMs(const QDateTime &date)
{
    return date.isValid() ? std::optional<qint64>(date.toMSecsSinceEpoch()) : std::nullopt;
}

// The order fixes the indexes in readPending: identifier is 0, badge 4, zone 9 and fire_at 10.
constexpr const char *pendingColumns =
    "identifier, title, body, sound, badge, month, day, hour, minute, zone, fire_at";

PendingNotification readPending(const SqliteStatement &s)
{
    DateComponents c;
    c.month = s.maybeInt(5);
    c.day = s.maybeInt(6);
    c.hour = s.maybeInt(7);
    c.minute = s.maybeInt(8);
    const QString zone = s.text(9);
    // Without a zone name the zone stays invalid, which makes the trigger read its fields in the
    // machine's zone at matching time.
    if (!zone.isEmpty())
        c.timeZone = QTimeZone(zone.toUtf8());
    PendingNotification p;
    p.request.identifier = s.text(0);
    // The badge stays optional because absent and 0 differ: absent leaves the app's badge alone, 0
    // hides it.
    p.request.content = {s.text(1), s.text(2), s.integer(3) != 0, s.maybe(4)};
    p.request.trigger = CalendarNotificationTrigger(c);
    p.fireDate = fromMs(s.maybe(10));
    return p;
}

} // namespace

QString NotificationStore::filePath()
{
    return storeRoot() + QStringLiteral("/notifications/requests.sqlite");
}

// The LIMIT 0 queries return no rows, but they compile only if the tables and columns they name
// exist. A new column in pending therefore belongs in its query, its CREATE statement,
// pendingColumns, putPending and readPending.
const SqliteSchema &notificationSchema()
{
    static const SqliteSchema schema{
        {"SELECT identifier, title, body, sound, badge, month, day, hour, minute, zone, fire_at"
         " FROM pending LIMIT 0",
         "SELECT identifier, title, body, sound, badge, delivered_at, desktop_id"
         " FROM delivered LIMIT 0",
         "SELECT key, value FROM state LIMIT 0"},
        {"CREATE TABLE pending (identifier TEXT PRIMARY KEY NOT NULL,"
         " title TEXT NOT NULL, body TEXT NOT NULL, sound INTEGER NOT NULL,"
         " badge INTEGER, month INTEGER, day INTEGER, hour INTEGER, minute INTEGER,"
         " zone TEXT NOT NULL, fire_at INTEGER)",
         "CREATE TABLE delivered (identifier TEXT PRIMARY KEY NOT NULL,"
         " title TEXT NOT NULL, body TEXT NOT NULL, sound INTEGER NOT NULL,"
         " badge INTEGER, delivered_at INTEGER NOT NULL, desktop_id INTEGER NOT NULL)",
         "CREATE TABLE state (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL)"},
        nullptr,
        {},
        {"table pending", "table delivered", "table state"}};
    return schema;
}

std::unique_ptr<NotificationStore> NotificationStore::open(StoreAccess access)
{
    sqlite3 *db = openSqliteStore(filePath(), access, notificationSchema());
    if (!db)
        return nullptr;
    std::unique_ptr<NotificationStore> store(new NotificationStore(db));
    // WAL with NORMAL sync never corrupts the file; a power cut may only lose the last
    // changes, which the next start-up or background plans again.
    if (access != StoreAccess::Read)
        execSql(db, "PRAGMA synchronous=NORMAL");
    return store;
}

NotificationStore::~NotificationStore()
{
    // This variant also accepts a connection with unfinished statements and frees it once the last
    // of them is finalized.
    sqlite3_close_v2(m_db);
}

bool NotificationStore::putPending(const PendingNotification &p)
{
    const NotificationRequest &r = p.request;
    const DateComponents &c = r.trigger.dateComponents();
    // REPLACE deletes the old row and inserts a new one with a new rowid, so a rescheduled request
    // moves to the end of allPending(): storing a, b and then a again lists b, a.
    SqliteStatement s(m_db, "INSERT OR REPLACE INTO pending (identifier, title, body, sound, badge,"
                      " month, day, hour, minute, zone, fire_at)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    s.bind(1, r.identifier);
    s.bind(2, r.content.title);
    s.bind(3, r.content.body);
    s.bind(4, qint64(r.content.defaultSound ? 1 : 0));
    s.bind(5, r.content.badge);
    s.bind(6, c.month);
    s.bind(7, c.day);
    s.bind(8, c.hour);
    s.bind(9, c.minute);
    s.bind(10, c.timeZone.isValid() ? QString::fromUtf8(c.timeZone.id()) : QString());
    s.bind(11, toMs(p.fireDate));
    return s.run();
}

std::optional<PendingNotification> NotificationStore::pending(const QString &identifier) const
{
    SqliteStatement s(m_db, (QByteArray("SELECT ") + pendingColumns +
                       " FROM pending WHERE identifier = ?1").constData());
    s.bind(1, identifier);
    // A failed read gives the same empty result as an unknown identifier.
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    return readPending(s);
}

std::vector<PendingNotification> NotificationStore::allPending() const
{
    std::vector<PendingNotification> all;
    SqliteStatement s(m_db,
                (QByteArray("SELECT ") + pendingColumns + " FROM pending ORDER BY rowid").constData());
    while (s.step() == SQLITE_ROW)
        all.push_back(readPending(s));
    return all;
}

bool NotificationStore::removePending(const QString &identifier)
{
    SqliteStatement s(m_db, "DELETE FROM pending WHERE identifier = ?1");
    s.bind(1, identifier);
    return s.run();
}

bool NotificationStore::markDelivered(const DeliveredNotification &d)
{
    // IMMEDIATE takes the write lock at once, so a busy database fails here before anything has
    // changed. It also fails inside an open transaction, so callers must not have one running on
    // this connection.
    if (!execSql(m_db, "BEGIN IMMEDIATE"))
        return false;
    SqliteStatement s(m_db, "INSERT OR REPLACE INTO delivered (identifier, title, body, sound, badge,"
                      " delivered_at, desktop_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, d.identifier);
    s.bind(2, d.content.title);
    s.bind(3, d.content.body);
    s.bind(4, qint64(d.content.defaultSound ? 1 : 0));
    s.bind(5, d.content.badge);
    // Unlike fire_at, this column is NOT NULL, so the caller must supply a valid date.
    s.bind(6, d.deliveredAt.toMSecsSinceEpoch());
    s.bind(7, qint64(d.desktopId));
    // removePending() uses the same connection and so belongs to this transaction. Were the two
    // steps separate, a crash between them would leave a shown notification still pending. On
    // failure the rollback keeps the pending row.
    if (!s.run() || !removePending(d.identifier)) {
        execSql(m_db, "ROLLBACK");
        return false;
    }
    return execSql(m_db, "COMMIT");
}

std::vector<DeliveredNotification> NotificationStore::allDelivered() const
{
    std::vector<DeliveredNotification> all;
    SqliteStatement s(m_db, "SELECT identifier, title, body, sound, badge, delivered_at, desktop_id"
                      " FROM delivered ORDER BY rowid");
    while (s.step() == SQLITE_ROW) {
        DeliveredNotification d;
        d.identifier = s.text(0);
        d.content = {s.text(1), s.text(2), s.integer(3) != 0, s.maybe(4)};
        d.deliveredAt = QDateTime::fromMSecsSinceEpoch(s.integer(5));
        // Stored as a 64-bit value, so an id above the signed 32-bit range, such as 3000000000,
        // comes back unchanged.
        d.desktopId = quint32(s.integer(6));
        all.push_back(d);
    }
    return all;
}

bool NotificationStore::removeDelivered(const QString &identifier)
{
    // An identifier with no row is not an SQL error; the statement just deletes nothing.
    SqliteStatement s(m_db, "DELETE FROM delivered WHERE identifier = ?1");
    s.bind(1, identifier);
    return s.run();
}

std::optional<qint64> NotificationStore::integer(const QString &key) const
{
    SqliteStatement s(m_db, "SELECT value FROM state WHERE key = ?1");
    s.bind(1, key);
    // A key that was never set gives nothing, which callers can tell apart from a stored 0.
    if (s.step() != SQLITE_ROW)
        return std::nullopt;
    return s.integer(0);
}

bool NotificationStore::setInteger(const QString &key, qint64 value)
{
    // The key is the primary key, so setting it again overwrites the value instead of adding a
    // second row.
    SqliteStatement s(m_db, "INSERT OR REPLACE INTO state (key, value) VALUES (?1, ?2)");
    s.bind(1, key);
    s.bind(2, value);
    return s.run();
}

} // namespace platform
