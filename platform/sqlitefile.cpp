#include "platform/sqlitefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

#include "platform/storeroot.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

SqliteStatement::SqliteStatement(sqlite3 *db, const char *sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bind(int i, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int i, qint64 value)
{
    sqlite3_bind_int64(m_stmt, i, value);
}

void SqliteStatement::bind(int i, const std::optional<qint64> &value)
{
    if (value)
        bind(i, *value);
    else
        sqlite3_bind_null(m_stmt, i);
}

void SqliteStatement::bind(int i, const std::optional<int> &value)
{
    bind(i, value ? std::optional<qint64>(*value) : std::nullopt);
}

int SqliteStatement::step()
{
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

bool SqliteStatement::run()
{
    return step() == SQLITE_DONE;
}

QString SqliteStatement::text(int col) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, col)) : QString();
}

qint64 SqliteStatement::integer(int col) const
{
    return sqlite3_column_int64(m_stmt, col);
}

std::optional<qint64> SqliteStatement::maybe(int col) const
{
    if (sqlite3_column_type(m_stmt, col) == SQLITE_NULL)
        return std::nullopt;
    return integer(col);
}

std::optional<int> SqliteStatement::maybeInt(int col) const
{
    const auto v = maybe(col);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

int execSqlResult(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

bool execSql(sqlite3 *db, const char *sql)
{
    return execSqlResult(db, sql) == SQLITE_OK;
}

qint64 queryInteger(sqlite3 *db, const char *sql)
{
    SqliteStatement stmt(db, sql);
    return stmt.step() == SQLITE_ROW ? stmt.integer(0) : -1;
}

namespace {

// SQLITE_OK when every probe prepares; otherwise the first failure's code.
int probeSchema(sqlite3 *db, const SqliteSchema &schema)
{
    for (const char *sql : schema.probes) {
        if (!SqliteStatement(db, sql).ok())
            return sqlite3_errcode(db);
    }
    return SQLITE_OK;
}

// Whether every table, index, view and trigger in the file is one the schema names.
bool holdsOnlyOurObjects(sqlite3 *db, const SqliteSchema &schema)
{
    if (schema.objects.empty())
        return true;
    SqliteStatement stmt(db, "SELECT type || ' ' || name FROM sqlite_master "
                             "WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (!stmt.ok())
        return false;
    bool ours = true;
    int rc;
    while ((rc = stmt.step()) == SQLITE_ROW) {
        const QString object = stmt.text(0);
        ours = ours && !object.isNull() &&
               std::any_of(schema.objects.begin(), schema.objects.end(),
                           [&object](const char *known) { return object == QLatin1String(known); });
    }
    return ours && rc == SQLITE_DONE;
}

int checkIntegrity(sqlite3 *db);

// How adopt() found the file.
enum class Adopted { No, Ours, Created };

// Whether the open database holds our schema and nothing else, creating it in a database
// that holds nothing yet. Anything else (another schema, garbage, busy) is left untouched.
//
// A new store is made in one transaction: the header that asks for the write-ahead log and
// incremental auto-vacuum, the tables, the upgrades and the first integrity check. None of
// it is synced here: a power cut before the first write someone waits for can only leave a
// file without tables, which the next writer makes a store again and readers take for none.
// That first write's commit syncs the log, and with it all of this.
Adopted adopt(sqlite3 *db, const SqliteSchema &schema, bool mayCreate)
{
    const int rc = probeSchema(db, schema);
    if (rc == SQLITE_OK)
        return holdsOnlyOurObjects(db, schema) ? Adopted::Ours : Adopted::No;
    if ((rc & 0xff) != SQLITE_ERROR || !mayCreate)
        return Adopted::No; // not a database, damaged, busy, or a reader facing an empty file
    // A file with tables is another program's (or ours, made meanwhile): its header is
    // never touched.
    if (queryInteger(db, "SELECT count(*) FROM sqlite_master") != 0)
        return probeSchema(db, schema) == SQLITE_OK && holdsOnlyOurObjects(db, schema)
                   ? Adopted::Ours
                   : Adopted::No;
    const qint64 synchronous = queryInteger(db, "PRAGMA synchronous");
    execSql(db, "PRAGMA synchronous=OFF");
    // Both only take effect in a file without tables: its first page is written here, once,
    // already in WAL mode and giving freed pages back as it goes.
    execSql(db, "PRAGMA auto_vacuum=INCREMENTAL");
    execSql(db, "PRAGMA journal_mode=WAL");
    Adopted adopted = Adopted::No;
    if (execSql(db, "BEGIN IMMEDIATE")) {
        // Counted inside the write lock, so no other process can make it meanwhile.
        const qint64 objects = queryInteger(db, "SELECT count(*) FROM sqlite_master");
        bool ok = false;
        if (objects == 0) {
            ok = true;
            for (const char *sql : schema.creates)
                ok = ok && execSql(db, sql);
            for (const char *sql : schema.upgrades)
                ok = ok && execSql(db, sql);
            ok = ok && checkIntegrity(db) == SQLITE_OK;
            adopted = Adopted::Created;
        } else if (objects > 0) {
            // another process created it meanwhile
            ok = probeSchema(db, schema) == SQLITE_OK && holdsOnlyOurObjects(db, schema);
            adopted = Adopted::Ours;
        }
        if (!ok || !execSql(db, "COMMIT")) {
            execSql(db, "ROLLBACK");
            adopted = Adopted::No;
        }
    }
    if (synchronous >= 0) {
        const QByteArray restore = "PRAGMA synchronous=" + QByteArray::number(synchronous);
        execSql(db, restore.constData());
    }
    return adopted;
}

// Makes what was written to the file (or, for a folder, its entries) survive a power cut.
void syncToDisk(const QByteArray &native, bool folder)
{
    const int fd = ::open(native.constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (fd < 0)
        return;
    if (folder)
        ::fsync(fd);
    else
        ::fdatasync(fd);
    ::close(fd);
}

// All of the schema's upgrades or none; a store left as it was still works for every
// program, only slower, so a failure here is not the opener's.
void upgrade(sqlite3 *db, const SqliteSchema &schema)
{
    if (!schema.upgradeProbe || SqliteStatement(db, schema.upgradeProbe).ok())
        return;
    if (!execSql(db, "BEGIN IMMEDIATE"))
        return;
    bool ok = true;
    for (const char *sql : schema.upgrades)
        ok = ok && execSql(db, sql);
    if (!ok || !execSql(db, "COMMIT"))
        execSql(db, "ROLLBACK");
}

// SQLITE_OK when SQLite finds the whole file sound, SQLITE_CORRUPT when it does not, else
// what kept it from looking (busy).
int checkIntegrity(sqlite3 *db)
{
    SqliteStatement stmt(db, "PRAGMA integrity_check(1)");
    if (!stmt.ok())
        return sqlite3_errcode(db);
    if (stmt.step() == SQLITE_ROW)
        return stmt.text(0) == QLatin1String("ok") ? SQLITE_OK : SQLITE_CORRUPT;
    return sqlite3_errcode(db);
}

// The file's integrity, checked once a process: a writer's first open looks at the whole
// file (about 0.1 s for a thousand photos), later opens trust that answer. A file replaced
// since (another inode) is checked anew; a check that could not run (busy) is not kept.
struct CheckedFiles {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, bool> sound;
};

CheckedFiles &checkedFiles()
{
    static CheckedFiles files;
    return files;
}

bool soundForWriting(sqlite3 *db, const QByteArray &native)
{
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    CheckedFiles &files = checkedFiles();
    auto &checked = files.sound;
    const std::lock_guard<std::mutex> hold(files.lock);
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    if (const auto found = checked.find(key); found != checked.end())
        return found->second;
    const int rc = checkIntegrity(db);
    if (rc == SQLITE_OK || isDamagedResult(rc))
        checked[key] = rc == SQLITE_OK;
    return rc == SQLITE_OK;
}

void markSound(const QByteArray &native)
{
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return;
    CheckedFiles &files = checkedFiles();
    const std::lock_guard<std::mutex> hold(files.lock);
    files.sound[std::make_pair(st.st_dev, st.st_ino)] = true;
}

struct StoreWaitNotice {
    std::mutex lock;
    std::function<void()> notice;
};

StoreWaitNotice &storeWaitNotice()
{
    static StoreWaitNotice notice;
    return notice;
}

std::atomic<int> writerTimeoutForTesting{0};

// A writer's busy handler: waits up to the handle's timeout (its argument), in short steps
// so the lock is taken soon after it is let go, and says so once the wait is long.
int waitForLock(void *timeoutMs, int calls)
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point started;
    thread_local bool said = false;
    if (calls == 0) {
        started = Clock::now();
        said = false;
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (waited >= reinterpret_cast<std::intptr_t>(timeoutMs))
        return 0;
    if (!said && waited >= storeWaitNoticeMs) {
        said = true;
        std::function<void()> notice;
        {
            StoreWaitNotice &shared = storeWaitNotice();
            const std::lock_guard<std::mutex> hold(shared.lock);
            notice = shared.notice;
        }
        if (notice)
            notice();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(calls < 10 ? 1 + calls * 2 : 25));
    return 1;
}

} // namespace

void setStoreWaitNotice(std::function<void()> notice)
{
    StoreWaitNotice &shared = storeWaitNotice();
    const std::lock_guard<std::mutex> hold(shared.lock);
    shared.notice = std::move(notice);
}

void setWriterBusyTimeoutForTesting(int ms)
{
    writerTimeoutForTesting = ms;
}

void forgetStoreChecksForTesting()
{
    CheckedFiles &files = checkedFiles();
    const std::lock_guard<std::mutex> hold(files.lock);
    files.sound.clear();
}

bool isDamagedResult(int sqliteResult)
{
    const int primary = sqliteResult & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

sqlite3 *openSqliteStore(const QString &path, StoreAccess access, const SqliteSchema &schema)
{
    const QFileInfo info(path);
    const bool create = access == StoreAccess::Write;
    const bool write = access != StoreAccess::Read;
    // The folders this open makes, outermost first: a store made in them needs their
    // entries synced once.
    QStringList newFolders;
    if (create) {
        for (QString folder = QDir::cleanPath(info.absolutePath()); !QFileInfo::exists(folder);
             folder = QFileInfo(folder).path())
            newFolders.prepend(folder);
        if (!ensurePrivateFolder(info.absolutePath()))
            return nullptr;
    }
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
    if (write) {
        const int testing = writerTimeoutForTesting;
        const std::intptr_t timeoutMs = testing > 0 ? testing : writerBusyTimeoutMs;
        sqlite3_busy_handler(db, waitForLock, reinterpret_cast<void *>(timeoutMs));
    } else {
        sqlite3_busy_timeout(db, readerBusyTimeoutMs);
    }
    // A damaged page whose cells point outside it is refused when read, not written into.
    if (write)
        execSql(db, "PRAGMA cell_size_check=ON");
    else
        execSql(db, "PRAGMA cache_size=-256"); // a reader reads photos once: no 2 MB page cache
    const Adopted adopted = adopt(db, schema, create);
    if (adopted == Adopted::Created) {
        // Checked in the transaction that made it.
        markSound(native);
        // A new store needs once what every later write takes for granted: its first page,
        // and the entries of the folders made for it. Its own folder's entries (the store
        // and its log) are synced by SQLite with the log's first sync.
        syncToDisk(native, false);
        for (const QString &made : std::as_const(newFolders))
            syncToDisk(QFile::encodeName(QFileInfo(made).path()), true);
    }
    if (adopted == Adopted::No || (write && !soundForWriting(db, native))) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    if (write) {
        execSql(db, "PRAGMA journal_mode=WAL");
        upgrade(db, schema);
    }
    return db;
}

StoreHealth checkSqliteStore(const QString &path, const SqliteSchema &schema)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT ? StoreHealth::Missing : StoreHealth::Foreign;
    if (!S_ISREG(st.st_mode))
        return StoreHealth::Foreign;
    if (st.st_size == 0)
        return StoreHealth::Missing; // made by a writer that has not written its schema yet
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(native.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return StoreHealth::Foreign;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, readerBusyTimeoutMs);
    execSql(db, "PRAGMA cell_size_check=ON");
    StoreHealth health = StoreHealth::Sound;
    const int probed = probeSchema(db, schema);
    if ((probed & 0xff) == SQLITE_BUSY)
        health = StoreHealth::Busy;
    else if ((probed & 0xff) == SQLITE_CORRUPT)
        health = StoreHealth::Damaged;
    else if ((probed & 0xff) == SQLITE_ERROR && queryInteger(db, "PRAGMA schema_version") == 0)
        health = StoreHealth::Missing; // a writer made the file but not (or not yet) its tables
    else if (probed != SQLITE_OK || !holdsOnlyOurObjects(db, schema))
        health = StoreHealth::Foreign;
    else if (const int rc = checkIntegrity(db); (rc & 0xff) == SQLITE_BUSY)
        health = StoreHealth::Busy;
    else if (rc != SQLITE_OK)
        health = StoreHealth::Damaged;
    sqlite3_close_v2(db);
    // The first write need not look at the whole file again.
    if (health == StoreHealth::Sound || health == StoreHealth::Damaged) {
        CheckedFiles &files = checkedFiles();
        const std::lock_guard<std::mutex> hold(files.lock);
        files.sound[std::make_pair(st.st_dev, st.st_ino)] = health == StoreHealth::Sound;
    }
    return health;
}

bool reclaimFreePages(sqlite3 *db)
{
    const qint64 free = queryInteger(db, "PRAGMA freelist_count");
    const qint64 pages = queryInteger(db, "PRAGMA page_count");
    const qint64 pageSize = queryInteger(db, "PRAGMA page_size");
    if (free < 0 || pages <= 0 || pageSize <= 0 || free * pageSize < (1 << 20) || free * 4 < pages)
        return false;
    if (queryInteger(db, "PRAGMA auto_vacuum") == 2)
        return execSql(db, "PRAGMA incremental_vacuum");
    // A store made before incremental auto-vacuum, with a quarter of it free: rewritten once.
    return execSql(db, "PRAGMA auto_vacuum=INCREMENTAL") && execSql(db, "VACUUM");
}

} // namespace platform
