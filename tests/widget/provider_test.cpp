#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>

#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/provider.h"
#include "tests/support/sandbox.h"
#include "tests/support/photofixtures.h"
#include "tests/widget/widgettestsupport.h"

using namespace widget_test;

namespace {

const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0, 0), Qt::UTC);

// Hands out the given values in order, then repeats the last one.
Provider::RandomSource sequence(std::vector<quint64> values)
{
    auto queue = std::make_shared<std::deque<quint64>>(values.begin(), values.end());
    return [queue] {
        const quint64 v = queue->front();
        if (queue->size() > 1)
            queue->pop_front();
        return v;
    };
}

Provider::RandomSource seeded(quint32 seed)
{
    auto gen = std::make_shared<QRandomGenerator>(seed);
    return [gen] { return gen->generate64(); };
}

Provider::Clock at(const QDateTime &date)
{
    return [date] { return date; };
}

constexpr quint64 corner(quint64 index)
{
    return index << 62;
}

class ProviderTest : public ::testing::Test {
protected:
    testing_support::Sandbox sandbox;
};

TEST_F(ProviderTest, TimelineAtNoonHasSixEntriesTenMinutesApartAndIsDeliveredBeforeReturning)
{
    storeSlot(0, 30, QStringLiteral("hello"), QStringLiteral("UL"));
    const Provider provider(seeded(1), at(kNoon));
    std::optional<platform::Timeline<SimpleEntry>> got;
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    ASSERT_TRUE(got.has_value()) << "completion must run before getTimeline returns";
    EXPECT_EQ(got->policy, platform::TimelineReloadPolicy::atEnd);
    ASSERT_EQ(got->entries.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const SimpleEntry &e = got->entries[size_t(i)];
        EXPECT_EQ(e.date, QDateTime(QDate(2026, 12, 13), QTime(12, 10 * i, 0), Qt::UTC));
        // One stored slot: every entry shows slot 0.
        EXPECT_EQ(e.image.width(), 30);
        EXPECT_EQ(e.text, QStringLiteral("hello"));
        EXPECT_EQ(e.alignment, Alignment::topLeading);
    }
}

// A timeline holds its photos' stored bytes; a photo is decoded when drawn, and drawing
// another lets the one before go, so at most one picture is held whatever the timeline.
TEST_F(ProviderTest, TimelineEntriesDecodeWhenDrawnAndHoldOnePictureAtATime)
{
    for (int n = 0; n < 3; ++n)
        storeSlot(n, 20 + n);
    // Slots 0, 1, 2, 0, 1, 2: entries 0 and 3 share slot 0's photo.
    const Provider provider(sequence({3, 1, 2, 6, 4, 5}), at(kNoon));
    std::optional<platform::Timeline<SimpleEntry>> got;
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    ASSERT_TRUE(got.has_value());
    const auto &entries = got->entries;
    ASSERT_EQ(entries.size(), 6u);
    const auto decoded = [&] {
        std::vector<bool> held;
        for (const SimpleEntry &e : entries)
            held.push_back(e.image.isDecoded());
        return held;
    };
    EXPECT_EQ(decoded(), std::vector<bool>(6, false)) << "the timeline decoded photos itself";
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(entries[size_t(i)].image.isNull());
        EXPECT_EQ(entries[size_t(i)].image.width(), 20 + i % 3) << i;
        std::vector<bool> expected(6, false);
        expected[size_t(i % 3)] = expected[size_t(i % 3 + 3)] = true;
        EXPECT_EQ(decoded(), expected) << "after drawing entry " << i;
    }
    // A photo given decoded (a preview) is never let go.
    const SimpleEntry given{kNoon, solid(QSize(7, 7), Qt::blue), QString(), Alignment::center};
    EXPECT_EQ(entries[0].image.width(), 20);
    EXPECT_TRUE(given.image.isDecoded());
    EXPECT_EQ(given.image.width(), 7);
}

// A photo read when first shown keeps its bytes while it is the one decoded last: its pixels
// can go once drawn and come back without a second read. The photo before it lets go of both.
TEST_F(ProviderTest, PhotosReadWhenShownLetTheirPixelsGoWithoutBeingReadAgain)
{
    std::map<int, int> reads;
    const auto photoOf = [&reads](int width) {
        return EntryPhoto::fromSource([&reads, width]() -> std::optional<QByteArray> {
            ++reads[width];
            return encode(solid(QSize(width, 10), Qt::green));
        });
    };
    const EntryPhoto first = photoOf(31);
    const EntryPhoto second = photoOf(32);
    EXPECT_TRUE(reads.empty()) << "read before it was needed";
    EXPECT_EQ(first.width(), 31);
    EntryPhoto::releasePixels();
    EXPECT_FALSE(first.isDecoded());
    EXPECT_EQ(first.width(), 31);
    EXPECT_EQ(reads[31], 1) << "decoded again from the bytes it kept";

    EXPECT_EQ(second.width(), 32);
    EXPECT_FALSE(first.isDecoded());
    EXPECT_EQ(first.width(), 31);
    EXPECT_EQ(reads[31], 2) << "let go when another photo was shown, read again";

    // A photo that could not be read keeps what it shows: nothing to decode it from.
    const EntryPhoto unreadable = EntryPhoto::fromSource([] { return std::optional<QByteArray>(); });
    EXPECT_EQ(unreadable.image(), defaultImage());
    EntryPhoto::releasePixels();
    EXPECT_TRUE(unreadable.isDecoded());
    // Photos held as bytes from the start decode again from them.
    const EntryPhoto stored = EntryPhoto::fromStored(encode(solid(QSize(33, 10), Qt::green)));
    EXPECT_EQ(stored.width(), 33);
    EntryPhoto::releasePixels();
    EXPECT_FALSE(stored.isDecoded());
    EXPECT_EQ(stored.width(), 33);
}

// How many descriptors this process holds open on `path`.
int openHandlesOn(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
}

// A timeline holds no photo's bytes: each photo is read when its entry is first shown,
// through the one store handle the timeline opened, and only as long as the store is as it
// was when the timeline was made. An entry never shows a photo its caption does not belong
// to: after a change it shows the default image until the reload brings a new timeline.
TEST_F(ProviderTest, TimelinePhotosAreReadWhenShownAndOnlyAsTheTimelineChoseThem)
{
    for (int n = 0; n < 3; ++n)
        storeSlot(n, 20 + n, QStringLiteral("caption %1").arg(n));
    // Slots 0, 1, 2, 0, 1, 2.
    const Provider provider(sequence({3, 1, 2, 6, 4, 5}), at(kNoon));
    std::optional<platform::Timeline<SimpleEntry>> got;
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    ASSERT_TRUE(got.has_value());
    const auto &entries = got->entries;
    EXPECT_EQ(openHandlesOn(sandbox.sharedSuitePath()), 1) << "one store handle per timeline";

    // Others reading the store change nothing.
    EXPECT_EQ(readSlotImage(1).has_value(), true);
    EXPECT_EQ(entries[0].image.width(), 20);
    EXPECT_EQ(entries[1].image.width(), 21);

    // Slot 1 gets another photo and caption, slot 2 another photo under the same caption.
    storeSlot(1, 41, QStringLiteral("another caption"));
    storeSlot(2, 42);
    EXPECT_EQ(entries[1].text, QStringLiteral("caption 1"));
    EXPECT_EQ(entries[2].image, defaultImage()) << "a photo read after the change";
    // Photos read before the change, drawn again after their pixels were let go: as the
    // timeline chose them (a slot shown twice is read once).
    EXPECT_EQ(entries[4].image.width(), 21);
    EXPECT_EQ(entries[3].image.width(), 20);
    EXPECT_EQ(entries[5].image, defaultImage());

    // A new timeline sees the change; the one it replaces lets its handle go, and the
    // new one's goes with it. (While a handle is open SQLite keeps the descriptors of
    // handles closed meanwhile for reuse, so only "none" is counted here.)
    const Provider again(sequence({3, 1, 2}), at(kNoon));
    again.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    EXPECT_EQ(got->entries[1].image.width(), 41);
    EXPECT_EQ(got->entries[1].text, QStringLiteral("another caption"));
    EXPECT_EQ(got->entries[2].image.width(), 42);
    got.reset();
    EXPECT_EQ(openHandlesOn(sandbox.sharedSuitePath()), 0);
}

TEST_F(ProviderTest, TimelineDatesAreMinutesOfElapsedTimeAcrossADaylightSavingChange)
{
    // Berlin's clocks jump from 02:00 CET to 03:00 CEST on 2026-03-29: a timeline at 01:30
    // steps through the jump by elapsed minutes.
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        GTEST_SKIP() << "no time zone data";
    const QDateTime start(QDate(2026, 3, 29), QTime(1, 30), berlin);
    const Provider provider(seeded(2), at(start));
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) {
        ASSERT_EQ(t.entries.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(start.secsTo(t.entries[size_t(i)].date), 600 * i);
        EXPECT_EQ(t.entries[3].date.time(), QTime(3, 0)); // 01:30 + 30 min, clocks jumped
    });
}

TEST_F(ProviderTest, GapInTheRunOfSlotsHidesEverySlotBehindIt)
{
    storeSlot(0, 10);
    storeSlot(1, 11);
    storeSlot(3, 13);
    const Provider provider(seeded(3), at(kNoon));
    std::map<int, int> seen;
    for (int i = 0; i < 200; ++i)
        ++seen[provider.makeEntry(kNoon).image.width()];
    EXPECT_GT(seen[10], 50);
    EXPECT_GT(seen[11], 50);
    EXPECT_EQ(seen.count(13), 0u);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ProviderTest, SlotIndexIsTheRandomValueModuloTheCountWithoutBias)
{
    for (int n = 0; n < 3; ++n)
        storeSlot(n, 20 + n);
    struct Row {
        std::vector<quint64> values;
        int width;
    };
    // 2^64 mod 3 is 1: the value 0 would favour slot 0, so it is drawn again (a source
    // stuck at 0 still ends with an index).
    for (const Row &row : {Row{{5}, 22}, Row{{3}, 20}, Row{{7}, 21}, Row{{0, 4}, 21},
                           Row{{~quint64(0)}, 20}, Row{{0}, 20}}) {
        const Provider provider(sequence(row.values), at(kNoon));
        EXPECT_EQ(provider.makeEntry(kNoon).image.width(), row.width) << row.values.front();
    }
}

TEST_F(ProviderTest, PositionCodesMapToPlacements)
{
    struct Row {
        std::optional<QString> code;
        Alignment expected;
    };
    const std::vector<Row> rows{
        {QStringLiteral("LL"), Alignment::bottomLeading},
        {QStringLiteral("LR"), Alignment::bottomTrailing},
        {QStringLiteral("UL"), Alignment::topLeading},
        {QStringLiteral("UR"), Alignment::topTrailing},
        {std::nullopt, Alignment::bottomTrailing},        // missing: as "LR"
        {QStringLiteral("ul"), Alignment::bottomTrailing}, // codes are case-sensitive
        {QStringLiteral("XX"), Alignment::bottomTrailing},
        {QStringLiteral(" UL"), Alignment::bottomTrailing},
        {QString(), Alignment::bottomTrailing},
    };
    for (size_t i = 0; i < rows.size(); ++i)
        storeSlot(qint64(i), 10, QStringLiteral("t"), rows[i].code);
    const Provider provider(sequence({0}), at(kNoon));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(provider.resolveAlignment(qint64(i)), rows[i].expected)
            << rows[i].code.value_or(QStringLiteral("<missing>")).toStdString();
    }
}

TEST_F(ProviderTest, RandomPositionTakesTheTopTwoBitsOfOneValuePerEntry)
{
    storeSlot(0, 10, QStringLiteral("t"), QStringLiteral("RP"));
    // Each entry draws once for the slot index, once for the corner.
    const Provider provider(sequence({0, corner(0), 0, corner(1), 0, corner(2), 0, corner(3) | 12345,
                                      0, corner(3) >> 1}),
                            at(kNoon));
    provider.getTimeline({}, [](platform::Timeline<SimpleEntry> t) {
        ASSERT_EQ(t.entries.size(), 6u);
        const std::vector<Alignment> expected{Alignment::bottomLeading, Alignment::bottomTrailing,
                                              Alignment::topLeading,    Alignment::topTrailing,
                                              Alignment::bottomTrailing, Alignment::bottomTrailing};
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(t.entries[i].alignment, expected[i]) << i;
    });
}

TEST_F(ProviderTest, RandomPositionReachesEachCornerAboutAQuarterOfTheTimeWithTheSystemSource)
{
    storeSlot(0, 10, QStringLiteral("t"), QStringLiteral("RP"));
    const Provider provider; // the program's own random source
    std::map<Alignment, int> counts;
    const int draws = 2000;
    for (int i = 0; i < draws; ++i)
        ++counts[provider.resolveAlignment(0)];
    ASSERT_EQ(counts.size(), 4u);
    for (const auto &[alignment, count] : counts) {
        // Binomial(2000, 1/4): sd ~19, so 400..600 is over 5 sd each way.
        EXPECT_GT(count, 400) << alignmentName(alignment).toStdString();
        EXPECT_LT(count, 600) << alignmentName(alignment).toStdString();
    }
}

TEST_F(ProviderTest, TextIsKeptVerbatimAndOnlyAMissingTextReadsEmpty)
{
    storeSlot(0, 10, QStringLiteral(" "));
    storeSlot(1, 11, QStringLiteral("two\nlines  "));
    storeSlot(2, 12);
    for (const auto &[value, text] : std::vector<std::pair<quint64, QString>>{
             {3, QStringLiteral(" ")}, {1, QStringLiteral("two\nlines  ")}, {2, QString()}}) {
        const Provider provider(sequence({value}), at(kNoon));
        const SimpleEntry e = provider.makeEntry(kNoon);
        EXPECT_EQ(e.text, text);
    }
}

TEST_F(ProviderTest, EmptyStoreShowsTheDefaultImageWithSlotZerosTextAndPosition)
{
    writeSlotText(0, QStringLiteral("orphan"));
    platform::Defaults::openSuite(appGroupIdentifier())
        ->setString(QStringLiteral("POS_DATA0"), QStringLiteral("UR"));
    ASSERT_EQ(countSlots(), 0);
    const Provider provider(sequence({99}), at(kNoon));
    const SimpleEntry e = provider.makeEntry(kNoon);
    EXPECT_EQ(e.image, defaultImage());
    EXPECT_EQ(e.text, QStringLiteral("orphan"));
    EXPECT_EQ(e.alignment, Alignment::topTrailing);
}

TEST_F(ProviderTest, StoreThatCannotBeOpenedGivesTheDefaultImageNoTextAndBottomLeading)
{
    QDir().mkpath(sandbox.path(QStringLiteral("groups")));
    const QByteArray garbage("this is not a database, and it must stay as it is\n");
    {
        QFile file(sandbox.sharedSuitePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    const Provider provider(sequence({corner(3)}), at(kNoon));
    const SimpleEntry e = provider.makeEntry(kNoon);
    EXPECT_EQ(e.image, defaultImage());
    EXPECT_TRUE(e.text.isEmpty());
    EXPECT_EQ(e.alignment, Alignment::bottomLeading);
    QFile file(sandbox.sharedSuitePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(ProviderTest, UndecodableDamagedOrOversizedPhotosShowTheDefaultImage)
{
    writeSlotImage(0, QByteArray("\x89PNG\r\n\x1a\n not really", 20));
    writeSlotImage(1, photo_fixtures::progressiveJpegDeclaring(20000));
    writeSlotImage(2, photo_fixtures::pngWithBadChecksum());
    writeSlotImage(3, photo_fixtures::jpegEndingEarly());
    for (quint64 value : {0, 1, 2, 3}) {
        const Provider provider(sequence({value}), at(kNoon));
        EXPECT_EQ(provider.makeEntry(kNoon).image, defaultImage()) << value;
    }
}

TEST_F(ProviderTest, LargePhotosOfOtherWritersAreShownScaledDown)
{
    const QSize sizes[] = {QSize(1200, 1200), QSize(500, 5300), QSize(3000, 1000)};
    for (int i = 0; i < 3; ++i)
        writeSlotImage(i, encode(solid(sizes[i], Qt::blue), "png"));
    for (quint64 value : {0, 1, 2}) {
        const Provider provider(sequence({value}), at(kNoon));
        const QImage image = provider.makeEntry(kNoon).image;
        EXPECT_EQ(image.size(), boundedDecodeSize(sizes[value])) << value;
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), qRgb(0, 0, 255)) << value;
    }
}

TEST_F(ProviderTest, SnapshotCompletesLaterOnTheMainThreadWithTheDateOfThatMoment)
{
    storeSlot(0, 40, QStringLiteral("snap"));
    auto now = std::make_shared<QDateTime>(kNoon);
    const Provider provider(sequence({0}), [now] { return *now; });
    std::optional<SimpleEntry> got;
    QThread *thread = nullptr;
    provider.getSnapshot({}, [&](SimpleEntry e) {
        got = std::move(e);
        thread = QThread::currentThread();
    });
    EXPECT_FALSE(got.has_value()) << "completion must not run before getSnapshot returns";
    *now = kNoon.addSecs(90);
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(got->date, kNoon.addSecs(90));
    EXPECT_EQ(got->image.width(), 40);
    EXPECT_EQ(got->text, QStringLiteral("snap"));
}

TEST_F(ProviderTest, SnapshotRequestedFromAnotherThreadStillCompletesOnTheMainThread)
{
    storeSlot(0, 40);
    const Provider provider(sequence({0}), at(kNoon));
    std::atomic<QThread *> thread{nullptr};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        provider.getSnapshot({}, [&](SimpleEntry) { thread = QThread::currentThread(); });
    }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(testing_support::waitUntil([&] { return thread.load() != nullptr; }));
    EXPECT_EQ(thread.load(), QCoreApplication::instance()->thread());
}

TEST_F(ProviderTest, PlaceholderIsAnEntryForNowBuiltOnTheCallingThread)
{
    storeSlot(0, 25, QStringLiteral("p"), QStringLiteral("LL"));
    const Provider provider(sequence({0}), at(kNoon));
    const SimpleEntry e = provider.placeholder({});
    EXPECT_EQ(e.date, kNoon);
    EXPECT_EQ(e.image.width(), 25);
    EXPECT_EQ(e.alignment, Alignment::bottomLeading);
}

} // namespace
