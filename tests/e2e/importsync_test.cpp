// What `lumaroo import` costs the disk and what it promises: each photo it reports as
// stored is in a synced log before the report (so it survives a power cut), at one sync
// of the log per photo and what a new store needs once; no checkpoint on the way. The
// syncs are counted by a preloaded library that writes each one down, and each answer on
// standard output, in order.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "shared/photostore.h"
#include "tests/support/sandbox.h"

using testing_support::Sandbox;

namespace {

// The sanitizer runtime this test runs with, if it is a shared library: a preloaded library
// must come after it (AddressSanitizer checks that it is first).
QString sanitizerRuntime()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int at = line.indexOf('/');
        if (at >= 0 && line.contains("/libasan.so"))
            return QString::fromLocal8Bit(line.mid(at));
    }
    return {};
}

// One run's log: the syncs and answers in order.
struct SyncLog {
    QStringList lines;

    QStringList syncs() const { return lines.filter(QStringLiteral("sync ")); }
    int answers() const { return int(lines.count(QStringLiteral("answer"))); }
    // Syncs of files whose path ends with `suffix`, before the first answer or after it.
    int syncsOf(const QString &suffix, bool beforeFirstAnswer) const
    {
        int count = 0;
        bool answered = false;
        for (const QString &line : lines) {
            answered = answered || line == QLatin1String("answer");
            if (line.startsWith(QLatin1String("sync ")) && line.endsWith(suffix) &&
                answered != beforeFirstAnswer)
                ++count;
        }
        return count;
    }
    // Whether each answer comes after a sync of the store's log made since the one before.
    bool everyAnswerFollowsALogSync() const
    {
        bool synced = false;
        for (const QString &line : lines) {
            if (line == QLatin1String("answer")) {
                if (!synced)
                    return false;
                synced = false;
            } else if (line.startsWith(QLatin1String("sync ")) &&
                       line.endsWith(QLatin1String(".sqlite-wal"))) {
                synced = true;
            }
        }
        return true;
    }
    std::string text() const { return lines.join(QLatin1Char('\n')).toStdString(); }
};

class ImportSyncTest : public ::testing::Test {
protected:
    // A photo in one colour, or of noise (whose stored form is large: ~0.7 MB).
    QString photo(const QString &name, QColor colour, bool noise = false)
    {
        QImage image(noise ? 640 : 48, noise ? 640 : 32, QImage::Format_RGB32);
        image.fill(colour);
        if (noise) {
            auto *random = QRandomGenerator::global();
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = 0xff000000u | (random->generate() & 0xffffffu);
            }
        }
        const QString path = sandbox.path(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    QString folder(const QString &name, int count, int red)
    {
        EXPECT_TRUE(QDir(sandbox.root()).mkpath(name));
        for (int i = 0; i < count; ++i)
            photo(QStringLiteral("%1/%2").arg(name).arg(i, 3, 10, QLatin1Char('0')),
                  QColor(red, i % 256, (i / 256) * 40));
        return sandbox.path(name);
    }

    void startImport(QProcess &process, const QStringList &args)
    {
        QFile::remove(logPath());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString runtime = sanitizerRuntime();
        const QString counter = QStringLiteral(LUMAROO_SYNC_COUNTER_PATH);
        env.insert(QStringLiteral("LD_PRELOAD"),
                   runtime.isEmpty() ? counter : runtime + QLatin1Char(':') + counter);
        env.insert(QStringLiteral("LUMAROO_SYNC_LOG"), logPath());
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(LUMAROO_EDITOR_PATH));
        process.setArguments(QStringList{QStringLiteral("import")} + args);
        process.start();
    }

    // Runs an import to its end; its log (empty lines list when it did not exit 0).
    SyncLog runImport(const QStringList &args)
    {
        QProcess process;
        startImport(process, args);
        const bool finished = process.waitForFinished(120000);
        EXPECT_TRUE(finished && process.exitCode() == 0)
            << args.join(QLatin1Char(' ')).toStdString() << ": "
            << process.readAllStandardError().toStdString();
        return readLog();
    }

    SyncLog readLog() const
    {
        QFile file(logPath());
        SyncLog log;
        if (file.open(QIODevice::ReadOnly))
            log.lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return log;
    }

    QString logPath() const { return sandbox.path(QStringLiteral("syncs.log")); }

    QString integrity() const
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(QFile::encodeName(sandbox.sharedSuitePath()).constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *stmt = nullptr;
        QString result = QStringLiteral("cannot check");
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return result;
    }

    Sandbox sandbox;
};

TEST_F(ImportSyncTest, EachPhotoIsInTheSyncedLogBeforeItIsReportedAtOneSyncAndWhatANewStoreNeeds)
{
    struct Case {
        const char *what;
        QStringList args;
        int photos;
        int maxSyncs;
        bool newStore;
    };
    const QString seed = folder(QStringLiteral("hundred"), 100, 30);
    const Case cases[] = {
        // The store's first page, the folder made for it (in the sandbox, which exists),
        // the log and the store's folder (SQLite's first sync of a log it opened).
        {"the first photo into a new store", {photo(QStringLiteral("first"), Qt::red)}, 1, 4, true},
        {"a photo into an existing store", {photo(QStringLiteral("second"), Qt::green)}, 1, 2, false},
        {"a folder of 100 into it", {seed}, 100, 2 * 100, false},
        {"a photo into a store of 102", {photo(QStringLiteral("third"), Qt::blue)}, 1, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const qint64 before = countSlots();
        const SyncLog log = runImport(c.args);
        EXPECT_EQ(countSlots(), before + c.photos);
        EXPECT_EQ(log.answers(), c.photos) << log.text();
        EXPECT_LE(log.syncs().size(), c.maxSyncs) << log.text();
        // Durable before it is said: each "slot N" comes after a sync of the log.
        EXPECT_TRUE(log.everyAnswerFollowsALogSync()) << log.text();
        // No checkpoint on the way: the store file itself is synced only when it is new.
        EXPECT_EQ(log.syncsOf(QStringLiteral(".sqlite"), true), c.newStore ? 1 : 0) << log.text();
    }
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}

TEST_F(ImportSyncTest, ALargeLogIsMovedIntoTheStoreOnlyAfterTheAnswer)
{
    // Each noisy photo adds ~0.7 MB to the log: a dozen pass the size at which it is moved.
    int checkpoints = 0;
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const SyncLog log = runImport({photo(QStringLiteral("noise%1").arg(i), Qt::black, true)});
        EXPECT_EQ(log.answers(), 1);
        EXPECT_TRUE(log.everyAnswerFollowsALogSync()) << log.text();
        const int before = log.syncsOf(QStringLiteral(".sqlite"), true);
        const int after = log.syncsOf(QStringLiteral(".sqlite"), false);
        EXPECT_EQ(before, i == 0 ? 1 : 0) << log.text();
        // Before the answer: the log's sync (and what a new store needs) only, whatever
        // the run before left to do.
        int syncsBeforeAnswer = 0;
        for (const QString &line : log.lines) {
            if (line == QLatin1String("answer"))
                break;
            syncsBeforeAnswer += line.startsWith(QLatin1String("sync "));
        }
        EXPECT_LE(syncsBeforeAnswer, i == 0 ? 4 : 2) << log.text();
        checkpoints += after > 0;
    }
    EXPECT_EQ(countSlots(), 12);
    // 8 MB of photos: the log was moved in at least once, and it does not keep growing.
    EXPECT_GE(checkpoints, 1);
    const QFileInfo wal(sandbox.sharedSuitePath() + QStringLiteral("-wal"));
    EXPECT_LT(wal.size(), 6 << 20);
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    for (qint64 n = 0; n < 12; ++n)
        EXPECT_FALSE(QImage::fromData(readSlotImage(n).value_or(QByteArray())).isNull()) << n;
}

TEST_F(ImportSyncTest, APhotoReportedAsStoredIsThereWhenTheImportIsKilledRightAfter)
{
    // Killed at its first "slot N": on a new store, and on an existing one in the middle
    // of a folder import (whose later photos may or may not be there, but whole).
    const QStringList runs[] = {{photo(QStringLiteral("alone"), Qt::cyan)},
                                {folder(QStringLiteral("batch"), 6, 200)},
                                {folder(QStringLiteral("another"), 6, 100)}};
    qint64 expected = 0;
    for (const QStringList &args : runs) {
        QProcess process;
        startImport(process, args);
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(60000))
            out += process.readAllStandardOutput();
        process.kill(); // SIGKILL the moment it answered
        process.waitForFinished();
        ASSERT_TRUE(out.startsWith("slot ")) << out.toStdString();
        const qint64 reported = out.mid(5, out.indexOf('\n') - 5).toLongLong();
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(integrity(), QStringLiteral("ok"));
        const qint64 count = countSlots();
        ASSERT_GT(count, reported);
        for (qint64 n = 0; n < count; ++n)
            EXPECT_FALSE(QImage::fromData(readSlotImage(n).value_or(QByteArray())).isNull()) << n;
        expected = count;
    }
}

} // namespace
