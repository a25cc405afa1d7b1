#include "platform/defaults.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <utility>

#include "platform/storeroot.h"


namespace platform {

namespace {

const char *kindName(Defaults::Kind kind)
{
    switch (kind) {
    case Defaults::Kind::Data:
        return "data";
    case Defaults::Kind::String:
        return "string";
    case Defaults::Kind::Integer:
        return "integer";
    case Defaults::Kind::Bool:
        return "bool";
    }
    return "";
}

sqlite3_stmt *prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    return stmt;
}

bool bindKey(sqlite3_stmt *stmt, const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    return sqlite3_bind_text(stmt, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

// Listing keys by kind reads only this index once a writer has added it; older stores
// are still read, through the rows. A NULL value has always read as absent; the triggers
// make it removed instead, whoever writes it, so the index alone tells which keys hold a
// value.
const SqliteSchema &storeSchema()
{
    static const SqliteSchema schema{
        {"SELECT key, kind, value FROM defaults LIMIT 0"},
        {"CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value)"},
        "SELECT key FROM defaults INDEXED BY defaults_kind_key WHERE kind = '' LIMIT 0",
        {"DELETE FROM defaults WHERE value IS NULL",
         "CREATE TRIGGER IF NOT EXISTS defaults_null_insert AFTER INSERT ON defaults "
         "WHEN NEW.value IS NULL BEGIN DELETE FROM defaults WHERE key = NEW.key; END",
         "CREATE TRIGGER IF NOT EXISTS defaults_null_update AFTER UPDATE ON defaults "
         "WHEN NEW.value IS NULL BEGIN DELETE FROM defaults WHERE key = NEW.key; END",
         "CREATE INDEX IF NOT EXISTS defaults_kind_key ON defaults (kind, key)"},
        {"table defaults", "index defaults_kind_key", "trigger defaults_null_insert",
         "trigger defaults_null_update"}};
    return schema;
}

// The key range [low, high) for `prefix` (high empty: no upper bound). Keys are compared
// as UTF-8 bytes, so the bound is made on the bytes: the prefix with its last byte raised.
std::pair<QByteArray, QByteArray> prefixRange(const QString &prefix)
{
    const QByteArray low = prefix.toUtf8();
    QByteArray high = low;
    while (!high.isEmpty() && static_cast<unsigned char>(high.back()) == 0xFF)
        high.chop(1);
    if (!high.isEmpty())
        high.back() = char(static_cast<unsigned char>(high.back()) + 1);
    return {low, high};
}

} // namespace

Defaults::Defaults(sqlite3 *db) : m_db(db)
{
    if (sqlite3_db_readonly(m_db, "main") == 1)
        return;
    // A commit is durable once its frames are in the synced log (synchronous=FULL); copying
    // them into the store file is a checkpoint, which costs two more syncs and the first of
    // the next log. SQLite would make one after a commit once the log passes 1000 pages and
    // at the last close, on the way of the write the person waits for: instead the log
    // stays after a close, its size is noted at each commit, and checkpointIfLarge() moves
    // it when it is large.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(
        m_db,
        [](void *self, sqlite3 *, const char *, int frames) {
            static_cast<Defaults *>(self)->m_logFrames = frames;
            return SQLITE_OK;
        },
        this);
}

Defaults::~Defaults()
{
    // Space freed by deleted photos goes back to the disk.
    if (m_wrote && !m_damaged && !m_inTransaction)
        reclaimFreePages(m_db);
    checkpointIfLarge();
    sqlite3_finalize(m_read);
    sqlite3_finalize(m_exists);
    sqlite3_finalize(m_write);
    sqlite3_finalize(m_remove);
    sqlite3_close_v2(m_db);
}

std::unique_ptr<Defaults> Defaults::openStandard(StoreAccess access)
{
    return openFile(storeRoot() + QStringLiteral("/standard.sqlite"), access);
}

namespace {

// The name becomes a file name; nothing may steer it out of the groups folder.
bool isPlainSuiteName(const QString &suiteName)
{
    return !suiteName.isEmpty() && !suiteName.startsWith(QLatin1Char('.')) &&
           !suiteName.contains(QLatin1Char('/')) && !suiteName.contains(QChar(0));
}

} // namespace

std::unique_ptr<Defaults> Defaults::openSuite(const QString &suiteName, StoreAccess access)
{
    return isPlainSuiteName(suiteName) ? openFile(suitePath(suiteName), access) : nullptr;
}

StoreHealth Defaults::checkSuite(const QString &suiteName)
{
    return isPlainSuiteName(suiteName)
               ? checkSqliteStore(suitePath(suiteName), storeSchema())
               : StoreHealth::Foreign;
}

QString Defaults::suitePath(const QString &suiteName)
{
    return storeRoot() + QStringLiteral("/groups/") + suiteName + QStringLiteral(".sqlite");
}

std::unique_ptr<Defaults> Defaults::openFile(const QString &path, StoreAccess access)
{
    sqlite3 *db = openSqliteStore(path, access, storeSchema());
    if (!db)
        return nullptr;
    if (access != StoreAccess::Read)
        execSql(db, "PRAGMA synchronous=FULL");
    return std::unique_ptr<Defaults>(new Defaults(db));
}

int Defaults::note(int rc) const
{
    if (isDamagedResult(rc)) {
        m_damaged = true;
    } else if ((rc & 0xff) == SQLITE_BUSY && !m_waited) {
        // One wait per handle: a reader making many reads gives up within one timeout.
        m_waited = true;
        sqlite3_busy_timeout(m_db, 0);
    }
    return rc;
}

sqlite3_stmt *Defaults::findRow(const QString &key, Kind kind) const
{
    if (!m_read)
        m_read = prepare(m_db, "SELECT value FROM defaults WHERE key = ?1 AND kind = ?2 "
                               "AND value IS NOT NULL");
    if (!m_read || !bindKey(m_read, key) ||
        sqlite3_bind_text(m_read, 2, kindName(kind), -1, SQLITE_STATIC) != SQLITE_OK) {
        if (m_read)
            sqlite3_reset(m_read);
        return nullptr;
    }
    if (note(sqlite3_step(m_read)) != SQLITE_ROW) {
        sqlite3_reset(m_read);
        return nullptr;
    }
    return m_read;
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    sqlite3_stmt *row = findRow(key, Kind::Data);
    if (!row)
        return std::nullopt;
    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(row, 0));
    const int size = sqlite3_column_bytes(row, 0);
    QByteArray value = size > 0 ? QByteArray(bytes, size) : QByteArray("");
    sqlite3_reset(row);
    return value;
}

std::optional<QString> Defaults::string(const QString &key) const
{
    sqlite3_stmt *row = findRow(key, Kind::String);
    if (!row)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, 0));
    const int size = sqlite3_column_bytes(row, 0);
    QString value = size > 0 ? QString::fromUtf8(text, size) : QStringLiteral("");
    sqlite3_reset(row);
    return value;
}

std::optional<qint64> Defaults::integerValue(const QString &key) const
{
    sqlite3_stmt *row = findRow(key, Kind::Integer);
    if (!row)
        return std::nullopt;
    const qint64 value = sqlite3_column_int64(row, 0);
    sqlite3_reset(row);
    return value;
}

std::optional<bool> Defaults::boolValue(const QString &key) const
{
    sqlite3_stmt *row = findRow(key, Kind::Bool);
    if (!row)
        return std::nullopt;
    const bool value = sqlite3_column_int64(row, 0) != 0;
    sqlite3_reset(row);
    return value;
}

bool Defaults::holds(const QString &key, Kind kind) const
{
    if (!m_exists)
        m_exists = prepare(m_db, "SELECT 1 FROM defaults WHERE key = ?1 AND kind = ?2 "
                                 "AND value IS NOT NULL");
    if (!m_exists || !bindKey(m_exists, key) ||
        sqlite3_bind_text(m_exists, 2, kindName(kind), -1, SQLITE_STATIC) != SQLITE_OK) {
        if (m_exists)
            sqlite3_reset(m_exists);
        return false;
    }
    const bool found = note(sqlite3_step(m_exists)) == SQLITE_ROW;
    sqlite3_reset(m_exists);
    return found;
}

void Defaults::readTogether(const std::function<void()> &body) const
{
    // A read transaction in WAL mode reads one snapshot of the file until it ends.
    const bool began = !m_inTransaction && execSql(m_db, "BEGIN");
    body();
    if (began)
        execSql(m_db, "COMMIT");
}

sqlite3_stmt *Defaults::prepareKeysWithPrefix(const QString &prefix, Kind kind,
                                              bool explain) const
{
    // A store with the kind index needs nothing but the index; one without it (made by an
    // older version and not written since) is read through its rows, where a NULL value
    // may still be found.
    static constexpr const char *queries[2][2] = {
        {"SELECT key FROM defaults INDEXED BY defaults_kind_key "
         "WHERE kind = ?3 AND key >= ?1 ORDER BY key",
         "SELECT key FROM defaults INDEXED BY defaults_kind_key "
         "WHERE kind = ?3 AND key >= ?1 AND key < ?2 ORDER BY key"},
        {"SELECT key FROM defaults WHERE key >= ?1 AND kind = ?3 "
         "AND value IS NOT NULL ORDER BY key",
         "SELECT key FROM defaults WHERE key >= ?1 AND key < ?2 AND kind = ?3 "
         "AND value IS NOT NULL ORDER BY key"}};
    const auto [low, high] = prefixRange(prefix);
    sqlite3_stmt *stmt = nullptr;
    int rc = SQLITE_ERROR;
    for (const auto &query : queries) {
        const QByteArray sql =
            (explain ? QByteArray("EXPLAIN QUERY PLAN ") : QByteArray()) + query[high.isEmpty() ? 0 : 1];
        rc = note(sqlite3_prepare_v2(m_db, sql.constData(), -1, &stmt, nullptr));
        if (rc == SQLITE_OK || (rc & 0xff) != SQLITE_ERROR)
            break; // prepared, or busy or damaged: the plain query would fail as well
        sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    sqlite3_bind_text(stmt, 1, low.constData(), int(low.size()), SQLITE_TRANSIENT);
    if (!high.isEmpty())
        sqlite3_bind_text(stmt, 2, high.constData(), int(high.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, kindName(kind), -1, SQLITE_STATIC);
    return stmt;
}

QStringList Defaults::keysWithPrefix(const QString &prefix, Kind kind, bool *ok) const
{
    QStringList keys;
    if (ok)
        *ok = false;
    sqlite3_stmt *stmt = prepareKeysWithPrefix(prefix, kind, false);
    if (!stmt)
        return keys;
    int rc;
    while ((rc = note(sqlite3_step(stmt))) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        keys << QString::fromUtf8(text, sqlite3_column_bytes(stmt, 0));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return {}; // busy or broken half-way: a partial list would be a wrong answer
    if (ok)
        *ok = true;
    return keys;
}

QString Defaults::keysWithPrefixPlan(const QString &prefix, Kind kind) const
{
    sqlite3_stmt *stmt = prepareKeysWithPrefix(prefix, kind, true);
    if (!stmt)
        return {};
    QStringList steps;
    while (note(sqlite3_step(stmt)) == SQLITE_ROW)
        steps << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)));
    sqlite3_finalize(stmt);
    return steps.join(QLatin1String("; "));
}

sqlite3_stmt *Defaults::writeStatement(const QString &key, Kind kind)
{
    if (m_damaged)
        return nullptr;
    if (!m_write)
        m_write = prepare(m_db, "INSERT INTO defaults (key, kind, value) VALUES (?1, ?2, ?3) "
                                "ON CONFLICT (key) DO UPDATE SET kind = excluded.kind, "
                                "value = excluded.value");
    if (!m_write)
        return nullptr;
    if (!bindKey(m_write, key) ||
        sqlite3_bind_text(m_write, 2, kindName(kind), -1, SQLITE_STATIC) != SQLITE_OK) {
        sqlite3_reset(m_write);
        return nullptr;
    }
    return m_write;
}

bool Defaults::step(sqlite3_stmt *stmt)
{
    const bool ok = note(sqlite3_step(stmt)) == SQLITE_DONE;
    m_wrote = m_wrote || ok;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return ok;
}

bool Defaults::setData(const QString &key, const QByteArray &value)
{
    sqlite3_stmt *stmt = writeStatement(key, Kind::Data);
    if (!stmt)
        return false;
    // An empty value is still data, not null.
    const int rc = value.isEmpty()
                       ? sqlite3_bind_zeroblob(stmt, 3, 0)
                       : sqlite3_bind_blob64(stmt, 3, value.constData(),
                                             sqlite3_uint64(value.size()), SQLITE_STATIC);
    if (rc != SQLITE_OK) {
        sqlite3_reset(stmt);
        return false;
    }
    return step(stmt);
}

bool Defaults::setString(const QString &key, const QString &value)
{
    sqlite3_stmt *stmt = writeStatement(key, Kind::String);
    if (!stmt)
        return false;
    const QByteArray utf8 = value.toUtf8();
    if (sqlite3_bind_text64(stmt, 3, utf8.constData(), sqlite3_uint64(utf8.size()),
                            SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) {
        sqlite3_reset(stmt);
        return false;
    }
    return step(stmt);
}

bool Defaults::setInteger(const QString &key, qint64 value)
{
    sqlite3_stmt *stmt = writeStatement(key, Kind::Integer);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 3, value);
    return step(stmt);
}

bool Defaults::setBool(const QString &key, bool value)
{
    sqlite3_stmt *stmt = writeStatement(key, Kind::Bool);
    if (!stmt)
        return false;
    sqlite3_bind_int64(stmt, 3, value ? 1 : 0);
    return step(stmt);
}

bool Defaults::setData(const QString &key, const std::optional<QByteArray> &value)
{
    return value ? setData(key, *value) : remove(key);
}

bool Defaults::setString(const QString &key, const std::optional<QString> &value)
{
    return value ? setString(key, *value) : remove(key);
}

bool Defaults::remove(const QString &key)
{
    if (m_damaged)
        return false;
    if (!m_remove)
        m_remove = prepare(m_db, "DELETE FROM defaults WHERE key = ?1");
    if (!m_remove)
        return false;
    if (!bindKey(m_remove, key)) {
        sqlite3_reset(m_remove);
        return false;
    }
    return step(m_remove);
}

bool Defaults::transaction(const std::function<bool()> &body)
{
    if (m_damaged || m_inTransaction)
        return false;
    if (note(execSqlResult(m_db, "BEGIN IMMEDIATE")) != SQLITE_OK)
        return false;
    m_inTransaction = true;
    const bool keep = body() && !m_damaged;
    m_inTransaction = false;
    if (keep && note(execSqlResult(m_db, "COMMIT")) == SQLITE_OK)
        return true;
    execSql(m_db, "ROLLBACK");
    return false;
}

bool Defaults::checkpointIfLarge()
{
    if (m_damaged || m_inTransaction || m_logFrames <= 0)
        return false;
    const qint64 pageSize = queryInteger(m_db, "PRAGMA page_size");
    if (pageSize <= 0 || qint64(m_logFrames) * pageSize < kLargeLogBytes)
        return false;
    int logFrames = 0;
    int checkpointed = 0;
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                  &checkpointed) != SQLITE_OK ||
        checkpointed < logFrames)
        return false; // a reader still needs part of the log: a later close tries again
    m_logFrames = 0;
    // The next write would start the log afresh and sync its header first, on a person's
    // way: it is started here instead, with a write of the store's header as it is. That
    // write needs no sync of its own (it changes nothing), only the new log's header does.
    const qint64 version = queryInteger(m_db, "PRAGMA user_version");
    if (version >= 0 && execSql(m_db, "PRAGMA synchronous=NORMAL")) {
        const QByteArray restart = "PRAGMA user_version=" + QByteArray::number(version);
        execSql(m_db, restart.constData());
        execSql(m_db, "PRAGMA synchronous=FULL");
    }
    return true;
}

bool Defaults::synchronize()
{
    if (m_damaged)
        return false;
    // Each write is already committed with a synced journal; moving the journal into the
    // main file as well leaves nothing that depends on the -wal file.
    int logFrames = 0;
    int checkpointed = 0;
    return sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames,
                                     &checkpointed) == SQLITE_OK;
}

} // namespace platform
