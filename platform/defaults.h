#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include "platform/sqlitefile.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// A typed key/value store in one SQLite file: the settings and photo slots our programs keep
// and share.
//
// On disk (the contract between our programs):
//   CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value)
// kind is "data" (BLOB), "string" (UTF-8 TEXT), "integer" or "bool" (INTEGER 0/1). A
// writer adds an index on (kind, key) and triggers that remove a key written with a NULL
// value (which every reader takes for absent anyway); peers that only read or write the
// table see no difference.
//
// A handle is cheap to open and meant to be short-lived; every write outside a
// transaction is committed at once, durable (it survives a power cut) and visible to the
// next read of any process. A
// typed read of a value of another kind reads as absent. Any failure (busy past the
// timeout, I/O error) makes a read absent and a write return false.
//
// A handle waits for another process's lock (a writer's for as long as a person would, see
// writerBusyTimeoutMs) at most once: after one wait has run out, every later operation on
// it fails at once, so a reader that makes many reads gives up within one timeout. After a
// statement has found the file damaged (or not a database), the handle refuses every write.
//
// Not thread-safe; use one handle per thread.
class Defaults {
public:
    enum class Kind { Data, String, Integer, Bool };

    // The app's own store, <root>/standard.sqlite. Null when it cannot be opened.
    static std::unique_ptr<Defaults> openStandard(StoreAccess access = StoreAccess::Write);
    // The suite shared by our programs, <root>/groups/<suiteName>.sqlite. Null when it
    // cannot be opened or the name is not a plain file name. Readers pass
    // StoreAccess::Read: nothing is created, and a missing store is null.
    static std::unique_ptr<Defaults> openSuite(const QString &suiteName,
                                               StoreAccess access = StoreAccess::Write);
    // The suite's file, and what it is now (see checkSqliteStore): what a program tells the
    // person at start, before anything is written.
    static QString suitePath(const QString &suiteName);
    static StoreHealth checkSuite(const QString &suiteName);
    // The store at `path`, opened by openSqliteStore's rules (created when missing for
    // StoreAccess::Write). Null when the file cannot be opened or is not such a store;
    // such a file is left untouched.
    static std::unique_ptr<Defaults> openFile(const QString &path,
                                              StoreAccess access = StoreAccess::Write);

    ~Defaults();
    Defaults(const Defaults &) = delete;
    Defaults &operator=(const Defaults &) = delete;

    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<qint64> integerValue(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    // Absent (or of another kind) reads 0 / false.
    qint64 integer(const QString &key) const { return integerValue(key).value_or(0); }
    bool boolean(const QString &key) const { return boolValue(key).value_or(false); }
    // Whether `key` holds a value of `kind`, without copying the value out.
    bool holds(const QString &key, Kind kind) const;
    // Every key that starts with `prefix` and holds a value of `kind`, in key order, in one
    // query and without copying the values out. Empty on failure, with *ok false.
    // Reads only the store's kind index (a store no writer of this version has opened yet
    // lacks it and is read through its rows).
    QStringList keysWithPrefix(const QString &prefix, Kind kind, bool *ok = nullptr) const;
    // How keysWithPrefix reads this store: SQLite's query plan, its steps joined by "; ".
    QString keysWithPrefixPlan(const QString &prefix, Kind kind) const;

    // Runs `body`, whose reads all see the store as it was at the first of them: no other
    // writer's commit shows half-way through. Inside a transaction, just runs it.
    void readTogether(const std::function<void()> &body) const;

    // Writes return whether the value was committed.
    bool setData(const QString &key, const QByteArray &value);
    bool setString(const QString &key, const QString &value);
    bool setInteger(const QString &key, qint64 value);
    bool setBool(const QString &key, bool value);
    // Setting no value removes the key.
    bool setData(const QString &key, const std::optional<QByteArray> &value);
    bool setString(const QString &key, const std::optional<QString> &value);
    bool remove(const QString &key);

    // Runs `body` in one write transaction, which takes the store's write lock first: no
    // other process writes between the reads and writes of `body`. Commits when `body`
    // returns true, else rolls back; a reader of another process sees all or nothing.
    // Returns whether it committed. Not reentrant.
    bool transaction(const std::function<bool()> &body);

    // Makes everything written so far durable on disk (checkpoints the journal).
    bool synchronize();

    // Every commit of a writer syncs the write-ahead log once, and that makes it durable;
    // the log is moved into the store file only here: when it has grown past
    // kLargeLogBytes, copied in and started afresh (the syncs that takes, and the first one
    // of the new log, all happen here). Called when the handle is closed; a program that
    // keeps one open across many writes calls it once the person has their answer. True
    // when it did so.
    bool checkpointIfLarge();
    static constexpr qint64 kLargeLogBytes = 4 << 20;

    // Whether a statement found the file damaged: writes are refused from then on.
    bool isDamaged() const { return m_damaged; }

private:
    explicit Defaults(sqlite3 *db);
    // Prepared read of the value of `key` if it is of `kind`; null when absent or on error.
    // The caller resets the statement.
    sqlite3_stmt *findRow(const QString &key, Kind kind) const;
    sqlite3_stmt *writeStatement(const QString &key, Kind kind);
    // keysWithPrefix's statement, bound; null on failure. The caller finalizes it.
    sqlite3_stmt *prepareKeysWithPrefix(const QString &prefix, Kind kind, bool explain) const;
    bool step(sqlite3_stmt *stmt);
    // Notes what a failed call means for the handle (damaged file, lock wait spent).
    int note(int rc) const;

    sqlite3 *m_db = nullptr;
    mutable bool m_damaged = false;
    mutable bool m_waited = false;
    bool m_inTransaction = false;
    bool m_wrote = false; // space may have been freed: see ~Defaults
    int m_logFrames = 0;  // pages in the log after this handle's last commit
    mutable sqlite3_stmt *m_read = nullptr;
    mutable sqlite3_stmt *m_exists = nullptr;
    sqlite3_stmt *m_write = nullptr;
    sqlite3_stmt *m_remove = nullptr;
};

} // namespace platform
