#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "platform/defaults.h"
#include "tests/support/sandbox.h"

#include <cstring>
#include <functional>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Defaults;
using testing_support::Sandbox;

namespace {

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Runs SQL against a file with a plain SQLite connection, outside our class.
QString rawQuery(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

// Runs SQL statements against a file as another program that writes the table would.
bool rawExec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

class DefaultsTest : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> suite() { return Defaults::openSuite(QStringLiteral("group.test")); }
    QString suitePath() const { return sandbox.path(QStringLiteral("groups/group.test.sqlite")); }
    Sandbox sandbox;
};

TEST_F(DefaultsTest, TextsRoundTripByteForByte)
{
    const QString megabyte = QString(1 << 20, QChar(u'é'));
    const QStringList texts = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("héllo wörld"),
        QString::fromUtf8("\xF0\x9F\x93\xB7 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 emoji"),
        QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D right-to-left \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"),
        QStringLiteral("it's \"quoted\" `back`"),
        QStringLiteral("'); DROP TABLE defaults; --"),
        QStringLiteral("line\nbreak\ttab\r"),
        QString(QChar(0)) + QStringLiteral("after nul"),
        megabyte,
    };
    auto store = suite();
    ASSERT_TRUE(store);
    for (int i = 0; i < texts.size(); ++i) {
        const QString key = QStringLiteral("TEXT_DATA%1").arg(i);
        ASSERT_TRUE(store->setString(key, texts[i]));
        const auto back = Defaults::openSuite(QStringLiteral("group.test"))->string(key);
        ASSERT_TRUE(back.has_value()) << i;
        EXPECT_EQ(back->toUtf8(), texts[i].toUtf8()) << i;
    }
    EXPECT_EQ(rawQuery(suitePath(), "SELECT count(*) FROM defaults"), QString::number(texts.size()));
}

TEST_F(DefaultsTest, BinaryDataAndIntegersRoundTrip)
{
    auto store = suite();
    ASSERT_TRUE(store);
    const QByteArray photo = randomBytes(400 * 1024);
    const QByteArray withNul("a\0b\0", 4);
    ASSERT_TRUE(store->setData(QStringLiteral("photo"), photo));
    ASSERT_TRUE(store->setData(QStringLiteral("nul"), withNul));
    ASSERT_TRUE(store->setData(QStringLiteral("empty"), QByteArray()));
    for (qint64 v : {qint64(0), qint64(-1), std::numeric_limits<qint64>::min(),
                     std::numeric_limits<qint64>::max()}) {
        ASSERT_TRUE(store->setInteger(QStringLiteral("int"), v));
        EXPECT_EQ(suite()->integer(QStringLiteral("int")), v);
    }
    ASSERT_TRUE(store->setBool(QStringLiteral("yes"), true));
    ASSERT_TRUE(store->setBool(QStringLiteral("no"), false));

    auto other = suite();
    EXPECT_EQ(other->data(QStringLiteral("photo")), photo);
    EXPECT_EQ(other->data(QStringLiteral("nul")), withNul);
    // Empty data is still data: present and empty.
    ASSERT_TRUE(other->data(QStringLiteral("empty")).has_value());
    EXPECT_TRUE(other->data(QStringLiteral("empty"))->isEmpty());
    EXPECT_TRUE(other->holds(QStringLiteral("empty"), Defaults::Kind::Data));
    EXPECT_TRUE(other->boolean(QStringLiteral("yes")));
    EXPECT_EQ(other->boolValue(QStringLiteral("no")), false);
}

TEST_F(DefaultsTest, AValueOfAnotherKindReadsAsAbsent)
{
    auto store = suite();
    ASSERT_TRUE(store);
    store->setString(QStringLiteral("s"), QStringLiteral("12"));
    store->setData(QStringLiteral("d"), QByteArray("12"));
    store->setInteger(QStringLiteral("i"), 12);
    store->setBool(QStringLiteral("b"), true);

    struct Row {
        const char *key;
        Defaults::Kind held;
    };
    const Row rows[] = {{"s", Defaults::Kind::String},
                        {"d", Defaults::Kind::Data},
                        {"i", Defaults::Kind::Integer},
                        {"b", Defaults::Kind::Bool}};
    for (const Row &row : rows) {
        const QString key = QLatin1String(row.key);
        EXPECT_EQ(store->data(key).has_value(), row.held == Defaults::Kind::Data) << row.key;
        EXPECT_EQ(store->string(key).has_value(), row.held == Defaults::Kind::String) << row.key;
        EXPECT_EQ(store->integerValue(key).has_value(), row.held == Defaults::Kind::Integer)
            << row.key;
        EXPECT_EQ(store->boolValue(key).has_value(), row.held == Defaults::Kind::Bool) << row.key;
        for (auto kind : {Defaults::Kind::Data, Defaults::Kind::String, Defaults::Kind::Integer,
                          Defaults::Kind::Bool})
            EXPECT_EQ(store->holds(key, kind), kind == row.held) << row.key;
    }
    // Absent reads: 0 and false.
    EXPECT_EQ(store->integer(QStringLiteral("s")), 0);
    EXPECT_FALSE(store->boolean(QStringLiteral("missing")));
    EXPECT_EQ(store->integer(QStringLiteral("missing")), 0);
}

TEST_F(DefaultsTest, KeysWithAPrefixAreListedInOrderByKind)
{
    auto store = suite();
    ASSERT_TRUE(store);
    store->setData(QStringLiteral("IMG_DATA10"), QByteArray("a"));
    store->setData(QStringLiteral("IMG_DATA2"), QByteArray("b"));
    store->setString(QStringLiteral("IMG_DATA3"), QStringLiteral("not data"));
    store->setData(QStringLiteral("IMG_DATB0"), QByteArray("next prefix"));
    store->setData(QStringLiteral("IMG_DAT"), QByteArray("shorter"));
    store->setData(QStringLiteral("TEXT_DATA0"), QByteArray("other prefix"));
    store->setData(QString::fromUtf8("Ã¿Ã¿"), QByteArray("high bytes"));
    EXPECT_EQ(store->keysWithPrefix(QStringLiteral("IMG_DATA"), Defaults::Kind::Data),
              (QStringList{"IMG_DATA10", "IMG_DATA2"}));
    EXPECT_EQ(store->keysWithPrefix(QStringLiteral("IMG_DATA"), Defaults::Kind::String),
              (QStringList{"IMG_DATA3"}));
    EXPECT_EQ(store->keysWithPrefix(QString::fromUtf8("Ã¿"), Defaults::Kind::Data),
              (QStringList{QString::fromUtf8("Ã¿Ã¿")}));
    EXPECT_EQ(store->keysWithPrefix(QStringLiteral(""), Defaults::Kind::Data).size(), 6);
}

// Listing keys by kind (the widget's slot count) reads the kind index alone, never the
// rows that hold the photos.
TEST_F(DefaultsTest, KeysWithAPrefixAreListedFromTheKindIndexAlone)
{
    auto store = suite();
    ASSERT_TRUE(store);
    store->setData(QStringLiteral("IMG_DATA0"), randomBytes(200 * 1024));
    for (const char *prefix : {"IMG_DATA", "", "TEXT_DATA"}) {
        const QString plan = store->keysWithPrefixPlan(QString::fromUtf8(prefix),
                                                       Defaults::Kind::Data);
        EXPECT_TRUE(plan.contains(QLatin1String("USING COVERING INDEX defaults_kind_key")))
            << prefix << ": " << plan.toStdString();
        EXPECT_FALSE(plan.contains(QLatin1String("TEMP B-TREE"))) << plan.toStdString();
    }
}

// A store made before the index existed: readers read it as before and add nothing; its
// first writer adds the index, drops keys whose value is NULL (absent to every reader),
// and from then on a NULL written by another program removes the key.
TEST_F(DefaultsTest, AnOlderStoreIsReadAsBeforeAndGetsTheIndexFromItsFirstWriter)
{
    QDir().mkpath(QFileInfo(suitePath()).path());
    ASSERT_TRUE(rawExec(suitePath(),
                        "CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL,"
                        " value);"
                        "INSERT INTO defaults VALUES ('IMG_DATA0', 'data', x'00ff'),"
                        " ('IMG_DATA1', 'data', NULL), ('IMG_DATA2', 'string', 'x'),"
                        " ('IMG_DATA3', 'data', x'01');"));
    const QByteArray before = fileBytes(suitePath());
    const QStringList stored{"IMG_DATA0", "IMG_DATA3"};
    {
        const auto reader = Defaults::openSuite(QStringLiteral("group.test"),
                                                platform::StoreAccess::Read);
        ASSERT_TRUE(reader);
        bool ok = false;
        EXPECT_EQ(reader->keysWithPrefix(QStringLiteral("IMG_DATA"), Defaults::Kind::Data, &ok),
                  stored);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(reader->holds(QStringLiteral("IMG_DATA1"), Defaults::Kind::Data));
        EXPECT_FALSE(reader->keysWithPrefixPlan(QStringLiteral("IMG_DATA"), Defaults::Kind::Data)
                         .contains(QLatin1String("defaults_kind_key")));
    }
    EXPECT_EQ(fileBytes(suitePath()), before) << "a reader changed the file";

    ASSERT_TRUE(suite());
    EXPECT_EQ(rawQuery(suitePath(), "SELECT count(*) FROM sqlite_master WHERE type = 'index' "
                                    "AND name = 'defaults_kind_key'"),
              QStringLiteral("1"));
    EXPECT_EQ(rawQuery(suitePath(), "SELECT group_concat(key) FROM defaults"),
              QStringLiteral("IMG_DATA0,IMG_DATA2,IMG_DATA3"));

    // Another program writes NULL values: an insert and an update, each a removal.
    ASSERT_TRUE(rawExec(suitePath(), "INSERT INTO defaults VALUES ('IMG_DATA4', 'data', NULL);"
                                     "UPDATE defaults SET value = NULL WHERE key = 'IMG_DATA3'"));
    const auto reader =
        Defaults::openSuite(QStringLiteral("group.test"), platform::StoreAccess::Read);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->keysWithPrefix(QStringLiteral("IMG_DATA"), Defaults::Kind::Data),
              QStringList{"IMG_DATA0"});
    EXPECT_TRUE(reader->keysWithPrefixPlan(QStringLiteral("IMG_DATA"), Defaults::Kind::Data)
                    .contains(QLatin1String("COVERING INDEX defaults_kind_key")));
    EXPECT_EQ(rawQuery(suitePath(), "SELECT count(*) FROM defaults WHERE value IS NULL"),
              QStringLiteral("0"));
    EXPECT_EQ(reader->data(QStringLiteral("IMG_DATA0")), QByteArray("\x00\xff", 2));
}

// Reads made together see one state of the store: a commit of another program between
// them shows only to reads made after.
TEST_F(DefaultsTest, ReadsMadeTogetherSeeOneStateOfTheStore)
{
    ASSERT_TRUE(suite()->setString(QStringLiteral("TEXT_DATA0"), QStringLiteral("before")));
    ASSERT_TRUE(suite()->setData(QStringLiteral("IMG_DATA0"), QByteArray("old")));
    auto reader = Defaults::openSuite(QStringLiteral("group.test"), platform::StoreAccess::Read);
    ASSERT_TRUE(reader);
    std::optional<QString> text;
    std::optional<QByteArray> photo;
    reader->readTogether([&] {
        text = reader->string(QStringLiteral("TEXT_DATA0"));
        ASSERT_TRUE(rawExec(suitePath(), "UPDATE defaults SET value = x'6e6577' WHERE key = 'IMG_DATA0'"));
        photo = reader->data(QStringLiteral("IMG_DATA0"));
    });
    EXPECT_EQ(text, QStringLiteral("before"));
    EXPECT_EQ(photo, QByteArray("old")) << "a read inside saw a later commit";
    EXPECT_EQ(reader->data(QStringLiteral("IMG_DATA0")), QByteArray("new"));
}

TEST_F(DefaultsTest, SettingNoValueOrRemovingDeletesTheKey)
{
    auto store = suite();
    store->setString(QStringLiteral("t"), QStringLiteral("x"));
    store->setData(QStringLiteral("d"), QByteArray("x"));
    store->setInteger(QStringLiteral("i"), 3);
    ASSERT_TRUE(store->setString(QStringLiteral("t"), std::optional<QString>()));
    ASSERT_TRUE(store->setData(QStringLiteral("d"), std::optional<QByteArray>()));
    ASSERT_TRUE(store->remove(QStringLiteral("i")));
    EXPECT_TRUE(store->remove(QStringLiteral("never-there")));
    EXPECT_EQ(rawQuery(suitePath(), "SELECT count(*) FROM defaults"), QStringLiteral("0"));
    // A key written with another kind replaces the old value and kind.
    store->setString(QStringLiteral("k"), QStringLiteral("text"));
    store->setInteger(QStringLiteral("k"), 7);
    EXPECT_FALSE(store->string(QStringLiteral("k")).has_value());
    EXPECT_EQ(store->integer(QStringLiteral("k")), 7);
    EXPECT_TRUE(store->synchronize());
}

TEST_F(DefaultsTest, FilesArePrivateWalAndHoldTheAgreedTable)
{
    auto store = suite();
    ASSERT_TRUE(store);
    store->setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(modeOf(sandbox.path(QStringLiteral("groups"))), 0700u);
    EXPECT_EQ(modeOf(suitePath()), 0600u);
    EXPECT_EQ(rawQuery(suitePath(), "PRAGMA journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(rawQuery(suitePath(), "SELECT sql FROM sqlite_master WHERE name = 'defaults'"),
              QStringLiteral("CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, "
                             "kind TEXT NOT NULL, value)"));
    EXPECT_EQ(rawQuery(suitePath(), "SELECT kind || ':' || typeof(value) FROM defaults"),
              QStringLiteral("string:text"));

    auto standard = Defaults::openStandard();
    ASSERT_TRUE(standard);
    EXPECT_TRUE(QFileInfo::exists(sandbox.standardStorePath()));
    EXPECT_EQ(modeOf(sandbox.standardStorePath()), 0600u);
}

TEST_F(DefaultsTest, SuiteNamesCannotLeaveTheGroupsFolder)
{
    for (const char *name : {"", "../standard", "a/b", ".hidden", ".."})
        EXPECT_EQ(Defaults::openSuite(QLatin1String(name)), nullptr) << name;
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("standard.sqlite"))));
}

// Files that are not such a store are never rewritten; the store reads absent and skips writes.
TEST_F(DefaultsTest, ForeignFilesAreLeftUntouched)
{
    // Another program's SQLite file, made by its own SQL.
    const auto database = [](const char *sql) {
        return [sql](const QString &p) {
            QDir().mkpath(QFileInfo(p).path());
            sqlite3 *db = nullptr;
            sqlite3_open(QFile::encodeName(p).constData(), &db);
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            sqlite3_close(db);
        };
    };
    struct Case {
        const char *name;
        std::function<void(const QString &)> make;
    };
    const Case cases[] = {
        {"garbage", [](const QString &p) { writeFile(p, randomBytes(8192)); }},
        {"text file", [](const QString &p) { writeFile(p, "my precious notes\n"); }},
        {"other database", database("CREATE TABLE photos (id INTEGER); INSERT INTO photos VALUES (1)")},
        {"defaults beside another program's tables",
         database("CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, kind TEXT NOT NULL, value);"
                  "INSERT INTO defaults VALUES ('n', 'string', NULL);"
                  "CREATE TABLE accounts (id INTEGER)")},
        {"defaults is a view",
         database("CREATE TABLE settings (key TEXT, kind TEXT, value);"
                  "CREATE VIEW defaults AS SELECT key, kind, value FROM settings")},
        {"defaults of another shape", database("CREATE TABLE defaults (name TEXT)")},
    };
    for (const Case &c : cases) {
        QFile::remove(suitePath());
        c.make(suitePath());
        const QByteArray before = fileBytes(suitePath());
        ASSERT_FALSE(before.isEmpty()) << c.name;
        EXPECT_EQ(suite(), nullptr) << c.name;
        EXPECT_EQ(Defaults::openSuite(QStringLiteral("group.test"), platform::StoreAccess::Read),
                  nullptr) << c.name;
        EXPECT_EQ(Defaults::checkSuite(QStringLiteral("group.test")), platform::StoreHealth::Foreign)
            << c.name;
        EXPECT_EQ(fileBytes(suitePath()), before) << c.name;
        EXPECT_FALSE(QFileInfo::exists(suitePath() + QStringLiteral("-wal"))) << c.name;
    }
}

// What is not a regular file at the store's path (a FIFO would block an open for reading
// forever, a folder or a device is no store) is not opened. Run in a child that is killed
// after a while, so a hang fails the test instead of stalling the suite.
TEST_F(DefaultsTest, AFifoOrAFolderAtTheStorePathIsNeverOpened)
{
    const QString path = suitePath();
    for (const char *kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        QDir(path).removeRecursively();
        QFile::remove(path);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        if (std::strcmp(kind, "fifo") == 0)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkpath(path));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(20);
            const bool opened = Defaults::openSuite(QStringLiteral("group.test")) ||
                                Defaults::openSuite(QStringLiteral("group.test"),
                                                    platform::StoreAccess::Read);
            const bool foreign = Defaults::checkSuite(QStringLiteral("group.test")) ==
                                 platform::StoreHealth::Foreign;
            ::_exit(!opened && foreign ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "hung (killed by its alarm) or crashed";
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "opened, or not said foreign";
    }
}

namespace {

// A small store whose table and key index each fit on one page, checkpointed into the
// main file; returns its page size.
int makeSmallStore(const QString &path)
{
    QFile::remove(path);
    auto store = Defaults::openFile(path);
    EXPECT_TRUE(store);
    for (int n = 0; n < 30; ++n)
        store->setString(QStringLiteral("key%1").arg(n, 3, 10, QLatin1Char('0')),
                         QStringLiteral("v%1").arg(n));
    store->synchronize();
    store.reset();
    // Our writers keep the log after a close; the damage below is made to the store file,
    // so nothing of it may still be read from the log.
    EXPECT_TRUE(rawExec(path, "PRAGMA wal_checkpoint(TRUNCATE)"));
    return rawQuery(path, "PRAGMA page_size").toInt();
}

qint64 pageOffset(const QString &path, const char *object, int pageSize)
{
    const QString sql = QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'")
                            .arg(QLatin1String(object));
    return (rawQuery(path, sql.toUtf8().constData()).toLongLong() - 1) * pageSize;
}

void patchFile(const QString &path, qint64 at, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readAt(const QString &path, qint64 at, int size)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.seek(at) ? file.read(size) : QByteArray();
}

} // namespace

// Damage SQLite reads past without complaint is found before our first write to the file:
// the file is never written (byte for byte as it was) and is said to be damaged.
TEST_F(DefaultsTest, SubtleDamageIsFoundBeforeTheFirstWriteAndTheFileIsLeftAsItWas)
{
    struct Case {
        const char *name;
        std::function<void(const QString &, int)> damage;
    };
    const Case cases[] = {
        {"key index cell pointers overwritten",
         [](const QString &p, int pageSize) {
             const qint64 page = pageOffset(p, "sqlite_autoindex_defaults_1", pageSize);
             const QByteArray first = readAt(p, page + 8, 2);
             patchFile(p, page + 10, first + first + first + first);
         }},
        {"two key index cell pointers swapped",
         [](const QString &p, int pageSize) {
             const qint64 page = pageOffset(p, "sqlite_autoindex_defaults_1", pageSize);
             const QByteArray pointers = readAt(p, page + 8, 4);
             patchFile(p, page + 8, pointers.mid(2, 2) + pointers.left(2));
         }},
        {"a key's text changed in the table",
         [](const QString &p, int pageSize) {
             const qint64 page = pageOffset(p, "defaults", pageSize);
             const QByteArray table = readAt(p, page, pageSize);
             const qsizetype at = table.indexOf("key017");
             ASSERT_GE(at, 0);
             patchFile(p, page + at, "kez017");
         }},
        {"cut to half its length",
         [](const QString &p, int) {
             QFile file(p);
             ASSERT_TRUE(file.resize(file.size() / 2));
         }},
        {"the cell count of the key index raised",
         [](const QString &p, int pageSize) {
             const qint64 page = pageOffset(p, "sqlite_autoindex_defaults_1", pageSize);
             const QByteArray count = readAt(p, page + 3, 2);
             const int n = (uchar(count[0]) << 8 | uchar(count[1])) + 5;
             patchFile(p, page + 3, QByteArray(1, char(n >> 8)) + char(n & 0xff));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox fresh; // a new file: the check is made once a process and file
        const QString path = fresh.path(QStringLiteral("groups/group.test.sqlite"));
        const int pageSize = makeSmallStore(path);
        ASSERT_GT(pageSize, 0);
        c.damage(path, pageSize);
        platform::forgetStoreChecksForTesting(); // what the next program to start knows
        const QByteArray damaged = fileBytes(path);
        EXPECT_EQ(Defaults::checkSuite(QStringLiteral("group.test")), platform::StoreHealth::Damaged);
        auto store = Defaults::openSuite(QStringLiteral("group.test"));
        if (store)
            store->setString(QStringLiteral("key999"), QStringLiteral("added"));
        EXPECT_EQ(store, nullptr) << "a damaged store was opened for writing";
        store.reset();
        EXPECT_EQ(fileBytes(path), damaged) << "the damaged file was written";
    }
    Sandbox fresh;
    makeSmallStore(fresh.path(QStringLiteral("groups/group.test.sqlite")));
    EXPECT_EQ(Defaults::checkSuite(QStringLiteral("group.test")), platform::StoreHealth::Sound);
    EXPECT_EQ(Defaults::checkSuite(QStringLiteral("missing")), platform::StoreHealth::Missing);
}

// Damage found by a read of a handle already open (the file was checked sound before it
// was damaged) makes that handle refuse every write, also to pages that are sound.
TEST_F(DefaultsTest, AHandleThatReadDamageRefusesEveryWriteAfter)
{
    ASSERT_TRUE(suite()->setData(QStringLiteral("photo"), randomBytes(64 * 1024)));
    ASSERT_TRUE(suite()->setString(QStringLiteral("other"), QStringLiteral("x")));
    ASSERT_TRUE(suite()->synchronize());
    ASSERT_TRUE(rawExec(suitePath(), "PRAGMA wal_checkpoint(TRUNCATE)")); // the log is kept
    const int pageSize = rawQuery(suitePath(), "PRAGMA page_size").toInt();
    // The photo's bytes run on over pages of their own, each starting with the number of
    // the next: one that points past the file breaks the photo and nothing else.
    const QByteArray bytes = fileBytes(suitePath());
    const qsizetype inPhoto = bytes.indexOf(randomBytes(64 * 1024).mid(20000, 64));
    ASSERT_GT(inPhoto, 0);
    const qint64 overflowPage = inPhoto / pageSize * pageSize;
    patchFile(suitePath(), overflowPage, QByteArray("ÿÿÿ", 4));
    const QByteArray damaged = fileBytes(suitePath());

    auto store = suite(); // this process found the file sound before: no check now
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->data(QStringLiteral("photo")));
    EXPECT_TRUE(store->isDamaged());
    EXPECT_FALSE(store->setString(QStringLiteral("other"), QStringLiteral("y")));
    EXPECT_FALSE(store->remove(QStringLiteral("other")));
    EXPECT_FALSE(store->transaction([] { return true; }));
    store.reset();
    EXPECT_EQ(fileBytes(suitePath()), damaged);
}

// Damage that only a check of each page's cells as it is read finds (SQLite itself reads
// past it and would write into the page): one cell pointer of the table's leaf page aimed
// past the page's content, after the handle was opened on a store this process found sound.
TEST_F(DefaultsTest, AWriterRefusesALeafPageWhoseCellPointsPastItsContent)
{
    const int pageSize = makeSmallStore(suitePath());
    ASSERT_GT(pageSize, 0);
    auto store = suite(); // found sound by makeSmallStore's handle: not checked again
    ASSERT_TRUE(store);

    const qint64 page = pageOffset(suitePath(), "defaults", pageSize);
    const QByteArray header = readAt(suitePath(), page, 8);
    ASSERT_EQ(header.at(0), char(0x0D)) << "the table's root is not a leaf page";
    const int cells = uchar(header[3]) << 8 | uchar(header[4]);
    ASSERT_GT(cells, 2);
    const int pastContent = pageSize - 2; // a cell here would run off the page
    patchFile(suitePath(), page + 8 + 2 * (cells / 2),
              QByteArray(1, char(pastContent >> 8)) + char(pastContent & 0xff));
    const QByteArray damaged = fileBytes(suitePath());

    EXPECT_FALSE(store->setString(QStringLiteral("key999"), QStringLiteral("added")))
        << "a write went into a page whose cells point outside it";
    EXPECT_TRUE(store->isDamaged());
    store.reset();
    EXPECT_EQ(fileBytes(suitePath()), damaged) << "the damaged file was written";
}

// Space that deleted photos held goes back to the disk: a new store frees it as it goes,
// an older store without incremental auto-vacuum is rewritten once when a quarter of it is
// free. A store only read is never rewritten.
TEST_F(DefaultsTest, SpaceFreedByDeletedPhotosIsGivenBack)
{
    const auto fillAndEmpty = [this](Defaults &store) {
        for (int n = 0; n < 40; ++n)
            ASSERT_TRUE(store.setData(QStringLiteral("IMG_DATA%1").arg(n), randomBytes(100 * 1024)));
        ASSERT_TRUE(store.synchronize());
        EXPECT_GT(QFileInfo(suitePath()).size(), 3 << 20);
        for (int n = 0; n < 40; ++n)
            ASSERT_TRUE(store.remove(QStringLiteral("IMG_DATA%1").arg(n)));
    };
    {
        auto store = suite();
        ASSERT_TRUE(store);
        EXPECT_EQ(rawQuery(suitePath(), "PRAGMA auto_vacuum"), QStringLiteral("2"));
        fillAndEmpty(*store);
    }
    suite()->synchronize();
    EXPECT_LT(QFileInfo(suitePath()).size(), 1 << 20) << "a new store kept its freed pages";

    // An older store: made by another program without auto-vacuum.
    QFile::remove(suitePath());
    QFile::remove(suitePath() + QStringLiteral("-wal"));
    QFile::remove(suitePath() + QStringLiteral("-shm"));
    ASSERT_TRUE(rawExec(suitePath(), "CREATE TABLE defaults (key TEXT PRIMARY KEY NOT NULL, "
                                     "kind TEXT NOT NULL, value)"));
    EXPECT_EQ(rawQuery(suitePath(), "PRAGMA auto_vacuum"), QStringLiteral("0"));
    {
        auto store = suite();
        ASSERT_TRUE(store);
        for (int n = 0; n < 40; ++n)
            ASSERT_TRUE(store->setData(QStringLiteral("IMG_DATA%1").arg(n), randomBytes(100 * 1024)));
        ASSERT_TRUE(store->setString(QStringLiteral("TEXT_DATA0"), QStringLiteral("kept")));
    }
    // Freed by another program: only read by us, the file stays as it is.
    ASSERT_TRUE(rawExec(suitePath(), "DELETE FROM defaults WHERE kind = 'data'; PRAGMA wal_checkpoint(TRUNCATE)"));
    const QByteArray before = fileBytes(suitePath());
    EXPECT_EQ(Defaults::openSuite(QStringLiteral("group.test"), platform::StoreAccess::Read)
                  ->string(QStringLiteral("TEXT_DATA0")),
              QStringLiteral("kept"));
    EXPECT_EQ(fileBytes(suitePath()), before) << "a reader rewrote the store";
    // Our next write gives the space back.
    ASSERT_TRUE(suite()->setString(QStringLiteral("TEXT_DATA1"), QStringLiteral("new")));
    suite()->synchronize();
    EXPECT_LT(QFileInfo(suitePath()).size(), 1 << 20);
    EXPECT_EQ(rawQuery(suitePath(), "PRAGMA auto_vacuum"), QStringLiteral("2"));
    EXPECT_EQ(suite()->string(QStringLiteral("TEXT_DATA0")), QStringLiteral("kept"));
}

// A file a writer made but whose tables never reached the disk (the store is made without
// a sync of its own; a power cut may leave just its first page) is no store yet: not
// another program's, and the next writer makes it one.
TEST_F(DefaultsTest, AnEmptyFileOrOneWithoutTablesBecomesAStore)
{
    const auto empty = [this] { writeFile(suitePath(), QByteArray()); };
    const auto headerOnly = [this] {
        QDir().mkpath(QFileInfo(suitePath()).path());
        ASSERT_TRUE(rawExec(suitePath(), "PRAGMA auto_vacuum=INCREMENTAL; PRAGMA journal_mode=WAL"));
        ASSERT_EQ(QFileInfo(suitePath()).size(), 4096);
    };
    for (const auto &make : {std::function<void()>(empty), std::function<void()>(headerOnly)}) {
        QFile::remove(suitePath());
        QFile::remove(suitePath() + QStringLiteral("-wal"));
        QFile::remove(suitePath() + QStringLiteral("-shm"));
        platform::forgetStoreChecksForTesting();
        make();
        EXPECT_EQ(Defaults::checkSuite(QStringLiteral("group.test")), platform::StoreHealth::Missing);
        EXPECT_EQ(Defaults::openSuite(QStringLiteral("group.test"), platform::StoreAccess::Read), nullptr);
        auto store = suite();
        ASSERT_TRUE(store);
        EXPECT_TRUE(store->setInteger(QStringLiteral("k"), 5));
        EXPECT_EQ(suite()->integer(QStringLiteral("k")), 5);
        EXPECT_EQ(Defaults::checkSuite(QStringLiteral("group.test")), platform::StoreHealth::Sound);
    }
}

// A new store is made in one transaction, WAL and incremental auto-vacuum from its first
// page; every commit is durable in the log, which stays after a close and is moved into
// the store only when it is large: then the log starts afresh.
TEST_F(DefaultsTest, TheLogIsKeptAfterACloseAndMovedInOnlyWhenLarge)
{
    {
        auto store = suite();
        ASSERT_TRUE(store);
        EXPECT_EQ(rawQuery(suitePath(), "PRAGMA journal_mode"), QStringLiteral("wal"));
        EXPECT_EQ(rawQuery(suitePath(), "PRAGMA auto_vacuum"), QStringLiteral("2"));
        EXPECT_EQ(QFileInfo(suitePath()).size(), 4096) << "the schema belongs in the log";
        ASSERT_TRUE(store->setData(QStringLiteral("IMG_DATA0"), randomBytes(256 * 1024)));
        EXPECT_FALSE(store->checkpointIfLarge());
    }
    // Closed without a checkpoint: the photo is in the log, read from there.
    EXPECT_EQ(QFileInfo(suitePath()).size(), 4096);
    EXPECT_GT(QFileInfo(suitePath() + QStringLiteral("-wal")).size(), 256 * 1024);
    EXPECT_EQ(suite()->data(QStringLiteral("IMG_DATA0")), randomBytes(256 * 1024));
    {
        auto store = suite();
        for (int n = 1; n < 20; ++n)
            ASSERT_TRUE(store->setData(QStringLiteral("IMG_DATA%1").arg(n), randomBytes(256 * 1024)));
    }
    // Past kLargeLogBytes, the close moved it in and started a new one.
    EXPECT_GT(QFileInfo(suitePath()).size(), Defaults::kLargeLogBytes);
    EXPECT_EQ(rawQuery(suitePath(), "PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_EQ(suite()->data(QStringLiteral("IMG_DATA0")), randomBytes(256 * 1024));
}

TEST_F(DefaultsTest, AFolderThatCannotBeMadeGivesNoStore)
{
    // The root is a plain file: no folder can be created under it.
    const QString blocker = sandbox.path(QStringLiteral("blocker"));
    writeFile(blocker, "x");
    qputenv("LUMAROO_HOME", QFile::encodeName(blocker));
    EXPECT_EQ(suite(), nullptr);
    EXPECT_EQ(Defaults::openStandard(), nullptr);
    EXPECT_EQ(fileBytes(blocker), QByteArray("x"));
}

// Permission bits do not stop root, so root gets a folder on a read-only mount instead: made
// in a child process with its own mount table, so nothing outlives the test.
TEST_F(DefaultsTest, AnUnwritableFolderGivesNoStore)
{
    const QString locked = sandbox.path(QStringLiteral("locked"));
    QDir().mkpath(locked);
    const QByteArray native = QFile::encodeName(locked);
    if (::geteuid() != 0) {
        ::chmod(native.constData(), 0500);
        qputenv("LUMAROO_HOME", native);
        EXPECT_EQ(suite(), nullptr);
        EXPECT_EQ(Defaults::openStandard(), nullptr);
        ::chmod(native.constData(), 0700);
        EXPECT_TRUE(QDir(locked).isEmpty());
        return;
    }

    enum Outcome { NoStore = 10, OpenedAStore = 11, NoMount = 12 };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", native.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            ::_exit(NoMount);
        qputenv("LUMAROO_HOME", native);
        const bool opened = Defaults::openSuite(QStringLiteral("group.test")) != nullptr ||
                            Defaults::openStandard() != nullptr;
        ::_exit(opened ? OpenedAStore : NoStore);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == NoMount)
        GTEST_SKIP() << "running as root without the right to mount a read-only folder "
                        "(CAP_SYS_ADMIN); permission bits would not stop root";
    EXPECT_EQ(WEXITSTATUS(status), NoStore) << "a store opened in a read-only folder";
    EXPECT_TRUE(QDir(locked).isEmpty());
}

// Another program's sqlite3 shell holding a lock on the store; stops at the first error, so
// "locked" is printed only once the lock is really held.
class LockHolder {
public:
    LockHolder(const QString &path, const char *sql)
    {
        m_shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), path});
        if (!m_shell.waitForStarted())
            return;
        m_shell.write(QByteArray(sql) + "\nSELECT 'locked';\n");
        QByteArray said;
        while (!said.contains("locked") && m_shell.waitForReadyRead(10000))
            said += m_shell.readAll();
        m_locked = said.contains("locked");
    }
    ~LockHolder() { release(); }
    bool locked() const { return m_locked; }
    QString errors() { return QString::fromUtf8(m_shell.readAllStandardError()); }
    bool release()
    {
        if (m_shell.state() == QProcess::NotRunning)
            return true;
        m_shell.write("ROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        return m_shell.waitForFinished(10000);
    }
    // Lets go `seconds` from now, on its own (this process may be blocked waiting for it).
    void releaseAfter(int seconds)
    {
        m_shell.write(".shell sleep " + QByteArray::number(seconds) + "\nROLLBACK;\n.quit\n");
        m_shell.closeWriteChannel();
        m_shell.waitForBytesWritten();
    }
    bool finished() { return m_shell.waitForFinished(10000); }

private:
    QProcess m_shell;
    bool m_locked = false;
};

TEST_F(DefaultsTest, AStoreLockedByAnotherProcessReadsAbsentAndSkipsWrites)
{
    {
        auto store = suite();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->setString(QStringLiteral("k"), QStringLiteral("before")));
    }
    // Our writers keep the log after a close; the other program's close would move it in.
    ASSERT_TRUE(rawExec(suitePath(), "PRAGMA wal_checkpoint(TRUNCATE)"));
    const QByteArray fileBefore = fileBytes(suitePath());
    ASSERT_FALSE(fileBefore.isEmpty());
    // A writer waits as long as a person would; here only as long as the test needs.
    platform::setWriterBusyTimeoutForTesting(2000);

    // Locked before we open it: no handle, so every read through one is absent and every
    // write is skipped, and the file stays as it was.
    {
        LockHolder holder(suitePath(), "PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\n"
                                       "UPDATE defaults SET value = 'held' WHERE key = 'k';");
        ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
        EXPECT_EQ(suite(), nullptr) << "a store locked past the timeout opened";
        EXPECT_EQ(Defaults::openFile(suitePath()), nullptr);
        EXPECT_EQ(fileBytes(suitePath()), fileBefore) << "the locked file was written";
        ASSERT_TRUE(holder.release());
    }
    EXPECT_EQ(fileBytes(suitePath()), fileBefore);

    // Locked for writing while we hold a handle: our writes wait, then are skipped and say so;
    // reads still see the last committed value, never the other program's unfinished one.
    auto store = suite();
    ASSERT_TRUE(store);
    {
        LockHolder holder(suitePath(), "BEGIN IMMEDIATE;\n"
                                       "UPDATE defaults SET value = 'held' WHERE key = 'k';");
        ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
        EXPECT_FALSE(store->setString(QStringLiteral("k"), QStringLiteral("mine")));
        EXPECT_FALSE(store->setInteger(QStringLiteral("new"), 1));
        EXPECT_EQ(store->string(QStringLiteral("k")), QStringLiteral("before"));
        ASSERT_TRUE(holder.release());
    }
    EXPECT_EQ(rawQuery(suitePath(), "SELECT group_concat(key || '=' || value) FROM defaults"),
              QStringLiteral("k=before"));
    EXPECT_EQ(suite()->string(QStringLiteral("k")), QStringLiteral("before"));
}

// A writer held off for seconds by another program's write waits for it, says once that it
// waits, and then stores its value: slowness alone never loses a write.
TEST_F(DefaultsTest, AWriterHeldOffForSecondsWaitsSaysSoAndStores)
{
    ASSERT_TRUE(suite()->setString(QStringLiteral("k"), QStringLiteral("before")));
    int said = 0;
    platform::setStoreWaitNotice([&said] { ++said; });
    auto store = suite();
    ASSERT_TRUE(store);
    LockHolder holder(suitePath(), "BEGIN IMMEDIATE;\n"
                                   "UPDATE defaults SET value = 'theirs' WHERE key = 'other';");
    ASSERT_TRUE(holder.locked()) << holder.errors().toStdString();
    holder.releaseAfter(3);
    EXPECT_TRUE(store->setString(QStringLiteral("k"), QStringLiteral("mine")));
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(holder.finished());
    EXPECT_EQ(suite()->string(QStringLiteral("k")), QStringLiteral("mine"));
    // A write that did not wait says nothing.
    EXPECT_TRUE(store->setString(QStringLiteral("k"), QStringLiteral("again")));
    EXPECT_EQ(said, 1);
}

TEST(DefaultsFileTest, AStoreFileThatIsALinkIsNotFollowed)
{
    testing_support::Sandbox sandbox;
    const QString elsewhere = sandbox.path(QStringLiteral("elsewhere.sqlite"));
    QFile target(elsewhere);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_TRUE(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ReadGroup | QFile::ReadOther));
    const QString store = sandbox.path(QStringLiteral("groups/linked.sqlite"));
    ASSERT_TRUE(QDir().mkpath(sandbox.path(QStringLiteral("groups"))));
    ASSERT_TRUE(QFile::link(elsewhere, store));

    for (auto access : {platform::StoreAccess::Write, platform::StoreAccess::Read})
        EXPECT_EQ(platform::Defaults::openSuite(QStringLiteral("linked"), access), nullptr);
    EXPECT_EQ(QFileInfo(elsewhere).size(), 0) << "the link's target became a store";
    EXPECT_TRUE(QFileInfo(elsewhere).permissions() & QFile::ReadOther) << "its mode was changed";

    // A linked folder above the store is fine: people move their data folders.
    const QString realRoot = sandbox.path(QStringLiteral("real-root"));
    ASSERT_TRUE(QDir().mkpath(realRoot));
    ASSERT_TRUE(QFile::link(realRoot, sandbox.path(QStringLiteral("linked-root"))));
    const auto linked = platform::Defaults::openFile(
        sandbox.path(QStringLiteral("linked-root/standard.sqlite")));
    ASSERT_NE(linked, nullptr);
    EXPECT_TRUE(linked->setBool(QStringLiteral("k"), true));
    EXPECT_TRUE(QFileInfo::exists(realRoot + QStringLiteral("/standard.sqlite")));
}

TEST(DefaultsFileTest, ReadersOpenExistingStoresOnlyAndNeverWrite)
{
    testing_support::Sandbox sandbox;
    EXPECT_EQ(platform::Defaults::openStandard(platform::StoreAccess::Read), nullptr);
    EXPECT_FALSE(QFileInfo::exists(sandbox.standardStorePath()));
    ASSERT_TRUE(platform::Defaults::openStandard()->setString(QStringLiteral("k"), QStringLiteral("v")));
    const auto reader = platform::Defaults::openStandard(platform::StoreAccess::Read);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->string(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_FALSE(reader->setString(QStringLiteral("k"), QStringLiteral("w")));
    EXPECT_EQ(platform::Defaults::openStandard()->string(QStringLiteral("k")), QStringLiteral("v"));
}

} // namespace
