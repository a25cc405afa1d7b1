#include "platform/sqlitefile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include "platform/storeroot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// SQLITE_OK when every probe prepares; otherwise the first failure's code.
int probeSchema(sqlite3 *db, const SqliteSchema &schema)
{
    for (const char *sql : schema.probes) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK)
            return sqlite3_errcode(db);
    }
    return SQLITE_OK;
}

// True when the open database holds our schema, creating it in a database that holds
// nothing yet. Anything else (another schema, garbage, busy) is left untouched.
bool adopt(sqlite3 *db, const SqliteSchema &schema, bool mayCreate)
{
    const int rc = probeSchema(db, schema);
    if (rc == SQLITE_OK)
        return true;
    if ((rc & 0xff) != SQLITE_ERROR || !mayCreate)
        return false; // not a database, damaged, busy, or a reader facing an empty file
    if (!exec(db, "BEGIN IMMEDIATE"))
        return false;
    bool ok = false;
    sqlite3_stmt *count = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        if (sqlite3_column_int64(count, 0) == 0) {
            ok = true;
            for (const char *sql : schema.creates)
                ok = ok && exec(db, sql);
        } else {
            ok = probeSchema(db, schema) == SQLITE_OK; // another process created it meanwhile
        }
    }
    sqlite3_finalize(count);
    if (!exec(db, ok ? "COMMIT" : "ROLLBACK")) {
        exec(db, "ROLLBACK");
        return false;
    }
    return ok;
}

bool prepares(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return rc == SQLITE_OK;
}

// All of the schema's upgrades or none; a store left as it was still works for every
// program, only slower, so a failure here is not the opener's.
void upgrade(sqlite3 *db, const SqliteSchema &schema)
{
    if (!schema.upgradeProbe || prepares(db, schema.upgradeProbe))
        return;
    if (!exec(db, "BEGIN IMMEDIATE"))
        return;
    bool ok = true;
    for (const char *sql : schema.upgrades)
        ok = ok && exec(db, sql);
    if (!ok || !exec(db, "COMMIT"))
        exec(db, "ROLLBACK");
}

} // namespace

bool isDamagedResult(int sqliteResult)
{
    const int primary = sqliteResult & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

sqlite3 *openSqliteStore(const QString &path, StoreAccess access, const SqliteSchema &schema,
                         int busyTimeoutMs)
{
    const QFileInfo info(path);
    const bool create = access == StoreAccess::Write;
    const bool write = access != StoreAccess::Read;
    if (create && !ensurePrivateFolder(info.absolutePath()))
        return nullptr;
    // Folders may be links (a data folder moved to another disk); SQLite's no-follow rule
    // covers the whole path, so it is given the folder's real path and only the file name
    // itself must not be a link.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return nullptr;
    const QByteArray native = QFile::encodeName(folder + QLatin1Char('/') + info.fileName());
    struct stat st {};
    if (::lstat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return nullptr; // a link, a folder, a FIFO: not a store of ours
    } else {
        if (errno != ENOENT || !create)
            return nullptr;
        // Created here so it is private from the start; SQLite gives its journal files the
        // same mode.
        const int fd = ::open(native.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return nullptr;
        if (fd >= 0)
            ::close(fd);
    }

    const int flags = (write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(native.constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, busyTimeoutMs);
    if (!adopt(db, schema, create)) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    if (write) {
        exec(db, "PRAGMA journal_mode=WAL");
        upgrade(db, schema);
    }
    return db;
}

} // namespace platform
