#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// Whether an opener may bring a store into being.
enum class StoreAccess {
    // Creates what is missing: folders 0700, the file 0600 (private from its first byte),
    // and the schema in a database that holds nothing yet.
    Write,
    // Opens an existing store of this schema read-only; creates no folder, file or table.
    Read,
    // Reads and writes an existing store of this schema; creates no folder, file or table.
    Update,
};

// What a store file must hold to be ours: statements that prepare only against our
// schema (e.g. "SELECT a, b FROM t LIMIT 0"), and the statements that create it.
//
// `upgrades` bring a store made by an older version up to date (indexes, triggers: nothing
// that changes what peers read); they must be safe to run again (IF NOT EXISTS). A writer
// runs them in one transaction when `upgradeProbe` does not prepare. Readers never do, so
// they must work on a store without them.
//
// `objects` names every table, index, view and trigger a store of ours may hold, as "type
// name" ("table defaults"); SQLite's own (sqlite_*) aside. A file holding anything else is
// another program's, even when the probes prepare, and is never written.
struct SqliteSchema {
    std::vector<const char *> probes;
    std::vector<const char *> creates;
    const char *upgradeProbe = nullptr;
    std::vector<const char *> upgrades = {};
    std::vector<const char *> objects = {};
};

// How long a handle waits for another program's lock. A reader gives up soon: what it shows
// is read again later. A writer waits as long as a person would for their photo to be kept,
// so a write never fails only for being slow (a backup, a second import), and once a wait
// has lasted storeWaitNoticeMs it says so through the store-wait notice.
inline constexpr int readerBusyTimeoutMs = 1500;
inline constexpr int writerBusyTimeoutMs = 60000;
inline constexpr int storeWaitNoticeMs = 1500;

// Called once for each wait of a writer's handle that lasts past storeWaitNoticeMs, on the
// waiting thread, while it still waits (the thread is blocked until the wait ends). The
// program sets it to tell the person (terminal, window); empty: nothing is said.
// Process-wide; set it from the thread that writes.
void setStoreWaitNotice(std::function<void()> notice);
// A writer's handle opened after this waits at most `ms` (0: writerBusyTimeoutMs again).
void setWriterBusyTimeoutForTesting(int ms);

// The one way the project opens an SQLite file. Null when the file cannot be opened, is a
// symbolic link (the folders above it may be links), is not a regular file, or holds
// anything but `schema` (another program's database, garbage, a damaged header, busy past
// the wait above); such a file is left byte for byte as it was. A store opened for writing
// checks every page's cells as it reads them (cell_size_check), and before the first write
// of this process to that file its whole structure is checked (integrity_check): a damaged
// store is never opened for writing, so damage SQLite would read past is not built on. It
// is then in WAL mode and upgraded (an upgrade that fails, e.g. busy, is tried at the next
// open). A new store is made in one transaction (WAL mode, incremental auto-vacuum so it
// reclaims freed pages, schema, upgrades, integrity check) that syncs nothing but its first
// page and the folders made for it; its first commit that syncs the log makes it durable.
// The caller owns the handle (sqlite3_close_v2).
sqlite3 *openSqliteStore(const QString &path, StoreAccess access, const SqliteSchema &schema);

// Forgets which files this process found sound, as if it had just started.
void forgetStoreChecksForTesting();

// True for the result codes after which a file must not be written again: the file is
// damaged or is not a database.
bool isDamagedResult(int sqliteResult);

// What a store file at `path` is, checked as a writer's first open checks it (without
// writing anything): absent (or a file a writer made but holding no tables yet), ours and
// sound, damaged, another program's (or not a database at all), or busy past a reader's wait.
enum class StoreHealth { Missing, Sound, Damaged, Foreign, Busy };
StoreHealth checkSqliteStore(const QString &path, const SqliteSchema &schema);

// Gives pages that deletions freed back to the file system when they are many (a quarter
// of the file, and at least a megabyte): a few at a time in a store with incremental
// auto-vacuum, else by rewriting the store once (VACUUM), which also turns incremental
// auto-vacuum on. Only for a handle opened for writing; false when nothing was done.
bool reclaimFreePages(sqlite3 *db);

// Runs `sql` (statements without parameters) to its end; SQLite's result code.
int execSqlResult(sqlite3 *db, const char *sql);
// Whether execSqlResult succeeded.
bool execSql(sqlite3 *db, const char *sql);
// The first column of the first row `sql` yields, as an integer ("PRAGMA page_size");
// -1 when it yields no row or fails.
qint64 queryInteger(sqlite3 *db, const char *sql);

// A statement prepared once and finalized with the object: the way to run SQL with bound
// parameters. A statement that did not prepare is not ok(), binds nothing and steps to
// SQLITE_MISUSE (sqlite3_errcode(db) still says why it did not prepare). Binds and columns
// are numbered as SQLite numbers them: binds from 1, columns from 0; columns are read only
// after step() returned SQLITE_ROW.
class SqliteStatement {
public:
    SqliteStatement(sqlite3 *db, const char *sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    bool ok() const { return m_stmt != nullptr; }

    // Text is bound as UTF-8 (copied); an absent integer binds NULL.
    void bind(int i, const QString &text);
    void bind(int i, qint64 value);
    void bind(int i, const std::optional<qint64> &value);
    void bind(int i, const std::optional<int> &value);

    // SQLITE_ROW, SQLITE_DONE or an error's code.
    int step();
    // Whether the statement ran to its end.
    bool run();

    QString text(int col) const;
    qint64 integer(int col) const;
    // NULL reads as absent.
    std::optional<qint64> maybe(int col) const;
    std::optional<int> maybeInt(int col) const;

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace platform
