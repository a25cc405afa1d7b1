/*
 * Changes rows of a store's defaults table through SQLite directly, on a connection of its own for
 * each call. The public functions supply the SQL and a callback that binds its values; one helper
 * runs open, prepare, bind, step and close in that order. No state is kept between calls.
 */
#include "tests/support/peerstore.h"

#include <QFile>

#include <sqlite3.h>

#include <functional>

namespace testing_support {
namespace {

// True only if the single step ends in SQLITE_DONE, so a statement that yields a row counts as
// failure. Without the CREATE flag, a missing file fails to open instead of being made.
bool withStatement(const QString &storePath, const char *sql,
                   const std::function<void(sqlite3_stmt *)> &bind)
{
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK) {
        // Waits up to 5 seconds for another connection's lock before failing as busy.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
            bind(stmt);
            ok = sqlite3_step(stmt) == SQLITE_DONE;
        }
        sqlite3_finalize(stmt);
    }
    // Needed after a failed open too, which can still leave a handle to release.
    sqlite3_close(db);
    return ok;
}

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLite must copy the text: utf8 is gone before the statement is stepped.
    sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

bool peerWriteData(const QString &storePath, const QString &key, const QByteArray &value)
{
    return withStatement(storePath,
                         "INSERT OR REPLACE INTO defaults (key, kind, value) VALUES (?1, 'data', ?2)",
                         [&](sqlite3_stmt *stmt) {
                             bindText(stmt, 1, key);
                             sqlite3_bind_blob(stmt, 2, value.constData(), int(value.size()),
                                               SQLITE_TRANSIENT);
                         });
}

bool peerWriteString(const QString &storePath, const QString &key, const QString &value)
{
    return withStatement(storePath,
                         "INSERT OR REPLACE INTO defaults (key, kind, value) VALUES (?1, 'string', ?2)",
                         [&](sqlite3_stmt *stmt) {
                             bindText(stmt, 1, key);
                             bindText(stmt, 2, value);
                         });
}

// Removing an absent key also returns true, since a DELETE matching no rows still completes.
bool peerRemove(const QString &storePath, const QString &key)
{
    return withStatement(storePath, "DELETE FROM defaults WHERE key = ?1",
                         [&](sqlite3_stmt *stmt) { bindText(stmt, 1, key); });
}

bool peerExec(const QString &storePath, const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    return withStatement(storePath, utf8.constData(), [](sqlite3_stmt *) {});
}

} // namespace testing_support
