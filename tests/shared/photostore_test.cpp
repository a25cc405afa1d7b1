#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <vector>

#include <sqlite3.h>

#include "platform/defaults.h"
#include "platform/widgetcenter.h"
#include "shared/photostore.h"
#include "shared/photoimport.h"
#include "tests/support/peerstore.h"
#include "tests/support/sandbox.h"

using testing_support::Sandbox;

namespace {

// Writers keep the write-ahead log after they close; damage aimed at the store file itself
// is made after the log has been moved into it, as a later checkpoint would.
void moveLogIntoStore(const QString &path)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

QByteArray png(int n) { return QByteArray("\x89PNG-fake-") + QByteArray::number(n); }

void storeSlot(qint64 n)
{
    writeSlotImage(n, png(int(n)));
    writeSlotText(n, QStringLiteral("caption %1").arg(n));
    writeSlotPosition(n, ePosition::upper_left);
}

struct KeyRow {
    const char *prefix;
    qint64 n;
    const char *key;
};

class SlotKeyTest : public ::testing::TestWithParam<KeyRow> {};

TEST_P(SlotKeyTest, PrefixThenPlainDecimal)
{
    const KeyRow row = GetParam();
    EXPECT_EQ(slotKey(QLatin1String(row.prefix), row.n), QLatin1String(row.key));
}

INSTANTIATE_TEST_SUITE_P(Keys, SlotKeyTest,
                         ::testing::Values(KeyRow{"IMG_DATA", 0, "IMG_DATA0"},
                                           KeyRow{"TEXT_DATA", 10, "TEXT_DATA10"},
                                           KeyRow{"POS_DATA", 10, "POS_DATA10"},
                                           KeyRow{"IMG_DATA", 12, "IMG_DATA12"},
                                           KeyRow{"IMG_DATA", 100, "IMG_DATA100"},
                                           KeyRow{"POS_DATA", 9223372036854775807LL,
                                                  "POS_DATA9223372036854775807"}));

struct CodeRow {
    const char *code;
    std::optional<ePosition> position;
};

class PositionCodeTest : public ::testing::TestWithParam<CodeRow> {};

TEST_P(PositionCodeTest, ExactMatchOnly)
{
    const CodeRow row = GetParam();
    EXPECT_EQ(parsePositionCode(QString::fromUtf8(row.code)), row.position) << row.code;
    if (row.position) {
        EXPECT_EQ(positionCode(*row.position), QLatin1String(row.code));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PositionCodeTest,
    ::testing::Values(CodeRow{"LL", ePosition::lower_left}, CodeRow{"LR", ePosition::lower_right},
                      CodeRow{"UL", ePosition::upper_left}, CodeRow{"UR", ePosition::upper_right},
                      CodeRow{"RP", ePosition::random_pos}, CodeRow{"ll", std::nullopt},
                      CodeRow{"Lr", std::nullopt}, CodeRow{" LL", std::nullopt},
                      CodeRow{"LL ", std::nullopt}, CodeRow{"XY", std::nullopt},
                      CodeRow{"", std::nullopt}, CodeRow{"LLL", std::nullopt}));

TEST(EPositionTest, CasesKeepTheirOrder)
{
    EXPECT_EQ(int(ePosition::lower_left), 0);
    EXPECT_EQ(int(ePosition::lower_right), 1);
    EXPECT_EQ(int(ePosition::upper_left), 2);
    EXPECT_EQ(int(ePosition::upper_right), 3);
    EXPECT_EQ(int(ePosition::random_pos), 4);
}

class PhotoStoreTest : public ::testing::Test {
protected:
    Sandbox sandbox;
};

TEST_F(PhotoStoreTest, AFreshStoreIsEmpty)
{
    EXPECT_EQ(countSlots(), 0);
    EXPECT_FALSE(slotHasImage(0));
    EXPECT_FALSE(readSlotImage(0));
    EXPECT_FALSE(readSlotText(0));
    EXPECT_FALSE(readSlotPosition(0));
}

TEST_F(PhotoStoreTest, SlotsRoundTripUnderTheirKeys)
{
    storeSlot(0);
    writeSlotImage(10, png(10));
    writeSlotText(10, QStringLiteral(""));
    writeSlotPosition(10, ePosition::random_pos);
    EXPECT_EQ(readSlotImage(0), png(0));
    EXPECT_EQ(readSlotText(0), QStringLiteral("caption 0"));
    EXPECT_EQ(readSlotPosition(0), QStringLiteral("UL"));
    EXPECT_EQ(readSlotText(10), QStringLiteral(""));
    EXPECT_EQ(readSlotPosition(10), QStringLiteral("RP"));

    // The keys on disk are the agreed ones, with the agreed kinds.
    auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->data(QStringLiteral("IMG_DATA10")), png(10));
    EXPECT_EQ(suite->string(QStringLiteral("TEXT_DATA10")), QStringLiteral(""));
    EXPECT_EQ(suite->string(QStringLiteral("POS_DATA10")), QStringLiteral("RP"));
    EXPECT_TRUE(QFileInfo::exists(sandbox.sharedSuitePath()));
}

TEST_F(PhotoStoreTest, NoTextObjectRemovesTheKeyWhileTheEmptyTextIsKept)
{
    writeSlotText(0, QStringLiteral("hello"));
    writeSlotText(0, std::nullopt);
    EXPECT_FALSE(readSlotText(0));
    writeSlotText(0, QString());
    ASSERT_TRUE(readSlotText(0));
    EXPECT_TRUE(readSlotText(0)->isEmpty());
}

TEST_F(PhotoStoreTest, TheCountIsTheUnbrokenRunOfImagesFromSlotZero)
{
    storeSlot(0);
    storeSlot(1);
    storeSlot(2);
    EXPECT_EQ(countSlots(), 3);

    // Deleting the photo of slot 1 leaves a gap; slot 2 stays stored but is not counted.
    removeSlotImage(1);
    removeSlotText(1);
    removeSlotPosition(1);
    EXPECT_EQ(countSlots(), 1);
    EXPECT_FALSE(readSlotText(1));
    EXPECT_EQ(readSlotImage(2), png(2));
    EXPECT_EQ(readSlotText(2), QStringLiteral("caption 2"));
    EXPECT_EQ(readSlotPosition(2), QStringLiteral("UL"));

    // Filling the gap counts slot 2 again.
    writeSlotImage(1, png(11));
    EXPECT_EQ(countSlots(), 3);
}

TEST_F(PhotoStoreTest, OnlyImageDataCounts)
{
    // Text and position without an image: nothing counted.
    writeSlotText(0, QStringLiteral("no photo"));
    writeSlotPosition(0, ePosition::lower_right);
    EXPECT_EQ(countSlots(), 0);
    EXPECT_FALSE(slotHasImage(0));

    // A value of another kind under the image key is not an image.
    platform::Defaults::openSuite(appGroupIdentifier())
        ->setString(QStringLiteral("IMG_DATA0"), QStringLiteral("not data"));
    EXPECT_EQ(countSlots(), 0);
    EXPECT_FALSE(readSlotImage(0));

    // Empty data is still data.
    writeSlotImage(0, QByteArray());
    EXPECT_TRUE(slotHasImage(0));
    EXPECT_EQ(countSlots(), 1);
}

TEST_F(PhotoStoreTest, OnlyTheKeysOfSlotsCountNotLookAlikes)
{
    auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    ASSERT_TRUE(suite);
    // Keys that share the prefix but are not the key of slot 1.
    for (const char *key : {"IMG_DATA01", "IMG_DATA+1", "IMG_DATA 1", "IMG_DATA1x", "IMG_DATA-1",
                            "IMG_DATAS", "IMG_DAT1", "IMG_DATA1_HASH", "IMG_HASH1", "HASH1"})
        suite->setData(QLatin1String(key), QByteArray("x"));
    writeSlotImage(0, png(0));
    writeSlotImage(2, png(2));
    EXPECT_EQ(countSlots(), 1);
    writeSlotImage(1, png(1));
    EXPECT_EQ(countSlots(), 3);
    // Far slots behind the run do not count, however many there are.
    writeSlotImage(1000, png(1000));
    EXPECT_EQ(countSlots(), 3);
}

TEST_F(PhotoStoreTest, AStoreThatCannotBeOpenedReadsAbsentAndSkipsWrites)
{
    QFile garbage(sandbox.sharedSuitePath());
    QDir().mkpath(QFileInfo(garbage).path());
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    const QByteArray junk(4096, 'J');
    garbage.write(junk);
    garbage.close();

    storeSlot(0);
    writeSlotText(0, std::nullopt);
    removeSlotImage(0);
    removeSlotText(0);
    removeSlotPosition(0);
    EXPECT_EQ(countSlots(), 0);
    EXPECT_FALSE(slotHasImage(0));
    EXPECT_FALSE(readSlotImage(0));
    EXPECT_FALSE(readSlotText(0));
    EXPECT_FALSE(readSlotPosition(0));

    ASSERT_TRUE(garbage.open(QIODevice::ReadOnly));
    EXPECT_EQ(garbage.readAll(), junk);
}

TEST_F(PhotoStoreTest, ReloadWidgetRequestsTheLumarooGroupKind)
{
    reloadWidget();
    const QByteArray first = platform::WidgetCenter::readRequest(QStringLiteral("LumarooGroup"));
    reloadWidget();
    const QByteArray second = platform::WidgetCenter::readRequest(QStringLiteral("LumarooGroup"));
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second) << "every request is a new value";
    EXPECT_TRUE(QFileInfo::exists(sandbox.path(QStringLiteral("widgetkit/LumarooGroup.reload"))));
}

TEST_F(PhotoStoreTest, ASlotWrittenByOneProcessIsReadByAnother)
{
    QProcess writer;
    writer.start(QStringLiteral(SLOTTOOL_PATH),
                 {QStringLiteral("write"), QStringLiteral("0"), QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\xB7")});
    ASSERT_TRUE(writer.waitForFinished(30000));
    ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();

    QProcess reader;
    reader.start(QStringLiteral(SLOTTOOL_PATH), {QStringLiteral("read"), QStringLiteral("0")});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()),
              QString::fromUtf8("photo-0|caf\xC3\xA9 \xF0\x9F\x93\xB7|UR|1"));

    // And this process sees it too, along with the reload request.
    EXPECT_EQ(readSlotImage(0), QByteArray("photo-0"));
    EXPECT_FALSE(platform::WidgetCenter::readRequest(QStringLiteral("LumarooGroup")).isEmpty());

    // A change made here is visible to the next read of the other process.
    writeSlotText(0, QStringLiteral("changed"));
    reader.start(QStringLiteral(SLOTTOOL_PATH), {QStringLiteral("read"), QStringLiteral("0")});
    ASSERT_TRUE(reader.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("photo-0|changed|UR|1"));
}

// Both ways of adding a photo claim the next slot and write it whole; neither deletes a
// caption or corner typed on that page before it had a photo: what the add does not give
// stays, what it gives replaces it.
TEST_F(PhotoStoreTest, AddingAPhotoClaimsTheNextSlotAndKeepsTextItDoesNotGive)
{
    const std::vector<std::pair<const char *, std::function<std::optional<qint64>(
                                                  int, std::optional<QString>, std::optional<ePosition>)>>>
        adders = {
            {"addSlot", [](int n, std::optional<QString> text, std::optional<ePosition> corner) {
                 return addSlot(png(n), text, corner);
             }},
            {"addSlotUnlessStored", [](int n, std::optional<QString> text, std::optional<ePosition> corner) {
                 const SlotAdd added = addSlotUnlessStored(png(n), QByteArray(64, char('a' + n % 6)),
                                                           text, corner);
                 return added.outcome == SlotAdd::Outcome::Added ? std::optional<qint64>(added.slot)
                                                                 : std::nullopt;
             }},
        };
    for (const auto &[name, add] : adders) {
        SCOPED_TRACE(name);
        Sandbox fresh;
        storeSlot(0);
        // Pages 2 and 3 had a caption and a corner typed before they had a photo.
        for (qint64 n : {1, 2}) {
            writeSlotText(n, QStringLiteral("typed %1").arg(n));
            writeSlotPosition(n, ePosition::lower_left);
        }
        EXPECT_EQ(add(1, std::nullopt, std::nullopt), 1);
        EXPECT_EQ(add(2, QStringLiteral("given"), ePosition::upper_right), 2);
        EXPECT_EQ(add(3, std::nullopt, std::nullopt), 3);
        EXPECT_EQ(countSlots(), 4);
        EXPECT_EQ(readSlotImage(1), png(1));
        EXPECT_EQ(readSlotText(1), QStringLiteral("typed 1"));
        EXPECT_EQ(readSlotPosition(1), QStringLiteral("LL"));
        EXPECT_EQ(readSlotImage(2), png(2));
        EXPECT_EQ(readSlotText(2), QStringLiteral("given"));
        EXPECT_EQ(readSlotPosition(2), QStringLiteral("UR"));
        EXPECT_EQ(readSlotImage(3), png(3));
        EXPECT_FALSE(readSlotText(3));
        EXPECT_FALSE(readSlotPosition(3));
    }
}

TEST_F(PhotoStoreTest, AnImageForAnEmptySlotNeverReplacesOneStoredMeanwhile)
{
    EXPECT_EQ(storeSlotImage(0, png(1), true), SlotWrite::Stored);
    // Another writer's photo is in the slot now: a writer that saw it empty is refused.
    EXPECT_EQ(storeSlotImage(0, png(2), true), SlotWrite::Taken);
    EXPECT_EQ(readSlotImage(0), png(1));
    // Replacing a photo the writer knows of is a plain write.
    EXPECT_EQ(storeSlotImage(0, png(3), false), SlotWrite::Stored);
    EXPECT_EQ(readSlotImage(0), png(3));
}

TEST_F(PhotoStoreTest, APhotoWithStoredPixelsIsAddedOnceAndItsHashFollowsTheImage)
{
    const QByteArray hashA = QByteArray(64, 'a');
    const QByteArray hashB = QByteArray(64, 'b');
    const SlotAdd first = addSlotUnlessStored(png(1), hashA, QStringLiteral("one"), std::nullopt);
    EXPECT_EQ(first.outcome, SlotAdd::Outcome::Added);
    EXPECT_EQ(first.slot, 0);
    EXPECT_EQ(addSlotUnlessStored(png(2), hashB, std::nullopt, std::nullopt).slot, 1);

    const SlotAdd again = addSlotUnlessStored(png(1), hashA, QStringLiteral("twice"), std::nullopt);
    EXPECT_EQ(again.outcome, SlotAdd::Outcome::AlreadyStored);
    EXPECT_EQ(again.slot, 0);
    EXPECT_EQ(countSlots(), 2);
    EXPECT_EQ(readSlotText(0), QStringLiteral("one"));
    EXPECT_EQ(slotWithPixelHash(hashB), 1);

    // A slot whose photo changed or went no longer claims the old pixels: whether our own
    // writers changed it (they drop the hash) or another program wrote the store as its
    // contract allows (it knows nothing of our key).
    const QString store = sandbox.sharedSuitePath();
    const QString key = slotKey(QLatin1String(kPixelHashKeyPrefix), 0);
    const QString record = platform::Defaults::openSuite(appGroupIdentifier())->string(key).value();
    struct Case {
        const char *what;
        std::function<bool()> change;
    };
    const std::vector<Case> cases = {
        {"editor replaced the photo", [&] { return storeSlotImage(0, png(9), false) == SlotWrite::Stored; }},
        {"plain image write", [&] { return writeSlotImage(0, png(8)); }},
        {"photo deleted", [&] { return removeSlotImage(0); }},
        {"another program wrote another photo",
         [&] { return testing_support::peerWriteData(store, QStringLiteral("IMG_DATA0"), png(7)); }},
        {"another program deleted the photo",
         [&] { return testing_support::peerRemove(store, QStringLiteral("IMG_DATA0")); }},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(writeSlotImage(0, png(1)));
        ASSERT_TRUE(platform::Defaults::openSuite(appGroupIdentifier())->setString(key, record));
        ASSERT_EQ(slotWithPixelHash(hashA), 0) << c.what;
        ASSERT_TRUE(c.change()) << c.what;
        EXPECT_FALSE(slotWithPixelHash(hashA)) << c.what;
        if (readSlotImage(0)) {
            const SlotAdd added = addSlotUnlessStored(png(1), hashA, std::nullopt, std::nullopt);
            EXPECT_EQ(added.outcome, SlotAdd::Outcome::Added) << c.what;
            ASSERT_TRUE(removeSlotImage(added.slot));
        }
    }
}

// The duplicate check looks at every stored slot, also behind a gap the editor's Delete
// Photo left, and trusts a record of an older version (the pixel hash alone) only when the
// stored photo's pixels still hash to it.
TEST_F(PhotoStoreTest, DuplicatesAreFoundBehindAGapAndOldRecordsAreCheckedAgainstThePixels)
{
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray redPng;
    {
        QBuffer buffer(&redPng);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(red.save(&buffer, "png"));
    }
    const QByteArray redHash = pixelHash(red);
    for (int n = 0; n < 5; ++n)
        ASSERT_EQ(addSlotUnlessStored(png(n), QByteArray(64, char('a' + n)), std::nullopt,
                                      std::nullopt).slot, n);
    ASSERT_TRUE(removeSlotImage(2));
    const SlotAdd behindGap =
        addSlotUnlessStored(png(4), QByteArray(64, char('a' + 4)), std::nullopt, std::nullopt);
    EXPECT_EQ(behindGap.outcome, SlotAdd::Outcome::AlreadyStored);
    EXPECT_EQ(behindGap.slot, 4);
    EXPECT_FALSE(readSlotImage(2)) << "stored again in the gap";

    // Older records: the hash alone.
    auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    ASSERT_TRUE(suite->setData(QStringLiteral("IMG_DATA7"), redPng));
    ASSERT_TRUE(suite->setString(QStringLiteral("LUMAROO_PIXELS7"), QString::fromLatin1(redHash)));
    ASSERT_TRUE(suite->setData(QStringLiteral("IMG_DATA8"), png(8)));
    ASSERT_TRUE(suite->setString(QStringLiteral("LUMAROO_PIXELS8"), QString(64, QLatin1Char('f'))));
    suite.reset();
    EXPECT_EQ(slotWithPixelHash(redHash), 7);
    EXPECT_FALSE(slotWithPixelHash(QByteArray(64, 'f'))) << "a record its photo does not match";
}

TEST_F(PhotoStoreTest, AStoreThatCannotBeOpenedStoresNothingAndSaysSo)
{
    QFile garbage(sandbox.sharedSuitePath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(garbage).path()));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    EXPECT_FALSE(addSlot(png(1), QStringLiteral("c"), std::nullopt));
    EXPECT_EQ(addSlotUnlessStored(png(1), QByteArray(64, 'a'), std::nullopt, std::nullopt).outcome,
              SlotAdd::Outcome::Failed);
    EXPECT_EQ(storeSlotImage(0, png(1), true), SlotWrite::Failed);
    EXPECT_FALSE(writeSlotImage(0, png(1)));
    EXPECT_FALSE(writeSlotText(0, QStringLiteral("c")));
    EXPECT_FALSE(writeSlotPosition(0, ePosition::upper_left));
}

// What the editor tells the person at start: nothing for a first start or a sound store,
// the file's path when it is damaged or not Lumaroo's.
TEST_F(PhotoStoreTest, AStoreThatCannotTakePhotosIsNamedAtStart)
{
    EXPECT_FALSE(sharedStoreProblem()) << "a first start";
    storeSlot(0);
    EXPECT_FALSE(sharedStoreProblem());
    const QString path = sandbox.sharedSuitePath();
    moveLogIntoStore(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_TRUE(file.resize(size / 2));
    file.close();
    const std::optional<QString> damaged = sharedStoreProblem();
    ASSERT_TRUE(damaged) << "a store cut to half looked sound";
    EXPECT_TRUE(damaged->contains(QLatin1String("damaged")));
    EXPECT_TRUE(damaged->contains(path));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("my shopping list\n");
    file.close();
    const std::optional<QString> foreign = sharedStoreProblem();
    ASSERT_TRUE(foreign);
    EXPECT_TRUE(foreign->contains(path));
    EXPECT_FALSE(foreign->contains(QLatin1String("damaged")));
}

TEST_F(PhotoStoreTest, ReadersNeverCreateTheStoreOrItsFolders)
{
    EXPECT_EQ(countSlots(), 0);
    EXPECT_FALSE(slotHasImage(0));
    EXPECT_FALSE(readSlotImage(0));
    EXPECT_FALSE(readSlotText(0));
    EXPECT_FALSE(readSlotPosition(0));
    EXPECT_FALSE(QFileInfo::exists(sandbox.path(QStringLiteral("groups"))));
}

TEST_F(PhotoStoreTest, RacingReloadRequestsOfTwoProcessesAreAllDistinct)
{
    // Two writers that both read counter N used to both write N + 1, and the watcher took
    // the second for the first: a change stayed unshown.
    QProcess first;
    QProcess second;
    for (QProcess *p : {&first, &second})
        p->start(QStringLiteral(SLOTTOOL_PATH), {QStringLiteral("reload"), QStringLiteral("200")});
    QList<QByteArray> values;
    for (QProcess *p : {&first, &second}) {
        ASSERT_TRUE(p->waitForFinished(60000));
        ASSERT_EQ(p->exitCode(), 0);
        values += p->readAllStandardOutput().split('\n');
    }
    values.removeAll(QByteArray());
    ASSERT_EQ(values.size(), 400);
    const QSet<QByteArray> distinct(values.begin(), values.end());
    EXPECT_EQ(distinct.size(), 400) << "two requests carried the same value";
    // The file holds the last one written, which a watcher takes as a new request.
    EXPECT_TRUE(distinct.contains(platform::WidgetCenter::readRequest(QLatin1String(kWidgetKind))));
}

// The editor's way of adding a photo, by several processes at once: each add claims a slot
// of its own, so no photo overwrites another and the run of slots has no gap.
TEST_F(PhotoStoreTest, PhotosAddedByProcessesAtOnceEachGetASlotOfTheirOwn)
{
    constexpr int kProcesses = 4;
    constexpr int kEach = 30;
    std::vector<std::unique_ptr<QProcess>> adders;
    for (int p = 0; p < kProcesses; ++p) {
        adders.push_back(std::make_unique<QProcess>());
        adders.back()->start(QStringLiteral(SLOTTOOL_PATH),
                             {QStringLiteral("add"), QStringLiteral("p%1").arg(p), QString::number(kEach)});
    }
    QSet<QByteArray> taken;
    for (auto &adder : adders) {
        ASSERT_TRUE(adder->waitForFinished(120000));
        ASSERT_EQ(adder->exitCode(), 0);
        for (const QByteArray &line : adder->readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                taken.insert(line);
    }
    EXPECT_FALSE(taken.contains("-1")) << "an add failed";
    EXPECT_EQ(taken.size(), kProcesses * kEach) << "two adds were told the same slot";
    ASSERT_EQ(countSlots(), kProcesses * kEach);
    QSet<QByteArray> photos;
    for (qint64 n = 0; n < kProcesses * kEach; ++n)
        photos.insert(readSlotImage(n).value_or(QByteArray()));
    EXPECT_EQ(photos.size(), kProcesses * kEach) << "a photo was overwritten by another";
}

TEST_F(PhotoStoreTest, ADamagedStoreIsNeverWrittenAndItsCountIsNotZero)
{
    for (int n = 0; n < 40; ++n)
        ASSERT_EQ(addSlot(QByteArray(3000, char('a' + n % 26)), QStringLiteral("c%1").arg(n),
                          ePosition::lower_left),
                  n);
    const QString path = sandbox.sharedSuitePath();
    moveLogIntoStore(path);
    // Overwrite the first bytes of the root page of every index (the count reads one of
    // them), as a bad sector would.
    qint64 pageSize = 0;
    std::vector<qint64> indexRoots;
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY,
                                  nullptr),
                  SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT page_size FROM pragma_page_size), rootpage FROM "
                           "sqlite_master WHERE type = 'index' AND tbl_name = 'defaults'",
                           -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            pageSize = sqlite3_column_int64(stmt, 0);
            indexRoots.push_back(sqlite3_column_int64(stmt, 1));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    ASSERT_FALSE(indexRoots.empty());
    for (const qint64 indexRoot : indexRoots) {
        ASSERT_GT(indexRoot, 1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek((indexRoot - 1) * pageSize);
        file.write(QByteArray(64, '\xA5'));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    ASSERT_TRUE(suite) << "the header is intact: it opens";
    EXPECT_FALSE(tryCountSlotsIn(*suite)) << "a count that failed is not 0";
    EXPECT_TRUE(suite->isDamaged());
    EXPECT_FALSE(suite->setString(QStringLiteral("TEXT_DATA0"), QStringLiteral("overwritten")));
    suite.reset();
    EXPECT_FALSE(addSlot(png(99), QStringLiteral("x"), std::nullopt));

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the damaged file was written";
    EXPECT_EQ(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
}

} // namespace
