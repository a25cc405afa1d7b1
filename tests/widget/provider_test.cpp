/*
 * Exercises Provider against a store in a sandbox: which slot an entry shows, with what caption
 * and corner, the dates of a timeline, and when and on which thread results arrive. Randomness and
 * time are handed to the provider as functions, so a test can spell out the draws: an entry takes
 * a value for its slot and, where the stored position is random, another for its corner. Tests
 * write their slots first and ask for entries afterwards, and they recognise a slot by the width
 * of its photo.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>

#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/provider.h"
#include "tests/support/peerstore.h"
#include "tests/support/sandbox.h"
#include "tests/support/photofixtures.h"
#include "tests/widget/widgettestsupport.h"

using namespace widget_test;

namespace {

// In UTC, so the expected times do not depend on the time zone of the machine that runs the tests.
const QDateTime kNoon(QDate(2026, 12, 13), QTime(12, 0, 0), Qt::UTC);

// Hands out the given values in order, then repeats the last one.
Provider::RandomSource sequence(std::vector<quint64> values)
{
    // The closure holds the queue through a shared pointer, so copies of the source draw from one
    // sequence and a call on a const closure can still advance it.
    auto queue = std::make_shared<std::deque<quint64>>(values.begin(), values.end());
    return [queue] {
        const quint64 v = queue->front();
        // The last value stays in the queue, which keeps front() valid however often the source is
        // called. The list given must therefore hold at least one value.
        if (queue->size() > 1)
            queue->pop_front();
        return v;
    };
}

Provider::RandomSource seeded(quint32 seed)
{
    // The same seed gives the same draws in each run, so a test that only needs arbitrary picks is
    // still repeatable.
    auto gen = std::make_shared<QRandomGenerator>(seed);
    return [gen] { return gen->generate64(); };
}

Provider::Clock at(const QDateTime &date)
{
    return [date] { return date; };
}

// A value whose top two bits are the index and whose other bits are zero: corner(1) is
// 0x4000000000000000, corner(3) is 0xC000000000000000. An index above 3 would lose its high bits
// in the shift.
constexpr quint64 corner(quint64 index)
{
    return index << 62;
}

class ProviderTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so slots written by one test are not
    // met by the next.
    testing_support::Sandbox sandbox;
};

TEST_F(ProviderTest, TimelineAtNoonHasSixEntriesTenMinutesApartAndIsDeliveredBeforeReturning)
{
    storeSlot(0, 30, QStringLiteral("hello"), QStringLiteral("UL"));
    const Provider provider(seeded(1), at(kNoon));
    std::optional<platform::Timeline<SimpleEntry>> got;
    // The callback fills the optional; if it is still empty after the call, the completion was put
    // off to a later moment.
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

// A timeline holds each drawn photo's stored bytes (a slot drawn twice once) and no pixels:
// a photo is decoded when its entry is drawn and nothing decoded is kept.
TEST_F(ProviderTest, TimelineEntriesHoldTheirPhotosBytesAndDecodeOnlyWhenDrawn)
{
    // Widths 20, 21 and 22 tell the slots apart. The draws are taken modulo 3, so 3 and 6 both
    // give slot 0; a plain 0 would be drawn again and shift the rest of the sequence.
    for (int n = 0; n < 3; ++n)
        storeSlot(n, 20 + n);
    // Slots 0, 1, 2, 0, 1, 2: entries 0 and 3 share slot 0's photo.
    const Provider provider(sequence({3, 1, 2, 6, 4, 5}), at(kNoon));
    std::optional<platform::Timeline<SimpleEntry>> got;
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    ASSERT_TRUE(got.has_value());
    const auto &entries = got->entries;
    ASSERT_EQ(entries.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const EntryPhoto &photo = entries[size_t(i)].image;
        ASSERT_TRUE(photo.isStored()) << i;
        EXPECT_EQ(*photo.storedBytes(), *readSlotImage(i % 3)) << i;
        EXPECT_EQ(photo.width(), 20 + i % 3) << i;
    }
    // The same slot's bytes are one copy, shared by both entries.
    EXPECT_EQ(entries[0].image.storedBytes()->constData(),
              entries[3].image.storedBytes()->constData());
    // A photo given decoded (a preview) is its own picture.
    const SimpleEntry given{kNoon, solid(QSize(7, 7), Qt::blue), QString(), Alignment::center};
    EXPECT_FALSE(given.image.isStored());
    EXPECT_EQ(given.image.width(), 7);
}

// How many descriptors this process holds open on `path`.
int openHandlesOn(const QString &path)
{
    // The links under /proc/self/fd point to resolved paths, so the path asked about has to be
    // canonical to compare equal.
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    // On Linux each open descriptor of the process appears here as a link to what it refers to.
    // QDir::System also lets through links that do not lead to a regular file.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
}

// An entry shows the photo, caption and corner its timeline chose, whatever is written
// after: our own Delete Text and Delete Photo (which ask for no reload), a new photo from
// the editor, and another program writing the store as its contract allows.
TEST_F(ProviderTest, EntriesShowWhatTheirTimelineChoseWhateverIsWrittenAfter)
{
    for (int n = 0; n < 3; ++n)
        storeSlot(n, 20 + n, QStringLiteral("caption %1").arg(n), QStringLiteral("UL"));
    // Slots 0, 1, 2, 0, 1, 2.
    const Provider provider(sequence({3, 1, 2, 6, 4, 5}), at(kNoon));
    std::optional<platform::Timeline<SimpleEntry>> got;
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    ASSERT_TRUE(got.has_value());
    const auto &entries = got->entries;
    EXPECT_EQ(openHandlesOn(sandbox.sharedSuitePath()), 0) << "a timeline holds no store handle";

    // All three slots change: slot 0 loses its caption and gets another photo, slot 1 loses its
    // photo and gets another caption, and slot 2 is overwritten whole.
    ASSERT_TRUE(removeSlotText(0));  // Delete Text
    ASSERT_TRUE(removeSlotImage(1)); // Delete Photo
    storeSlot(2, 42, QStringLiteral("another caption"), QStringLiteral("LR"));
    const QString store = sandbox.sharedSuitePath();
    ASSERT_TRUE(testing_support::peerWriteData(store, QStringLiteral("IMG_DATA0"),
                                               encode(solid(QSize(50, 10), Qt::blue))));
    ASSERT_TRUE(testing_support::peerWriteString(store, QStringLiteral("TEXT_DATA1"),
                                                 QStringLiteral("peer")));

    // An entry that read the store only now would give itself away: slot 0 would be 50 wide and
    // blue, slot 1 would show the default image, and slot 2 would be 42 wide.
    for (int i = 0; i < 6; ++i) {
        const SimpleEntry &entry = entries[size_t(i)];
        const QImage drawn = entry.image.image();
        EXPECT_NE(drawn, defaultImage()) << "entry " << i << " lost its photo";
        EXPECT_EQ(drawn.width(), 20 + i % 3) << i;
        EXPECT_EQ(drawn.pixelColor(0, 0), QColor(Qt::green)) << i;
        EXPECT_EQ(entry.text, QStringLiteral("caption %1").arg(i % 3)) << i;
        EXPECT_EQ(entry.alignment, Alignment::topLeading) << i;
    }

    // The next timeline sees every change: slot 1 has no photo, so only slot 0 is counted.
    const Provider again(sequence({3, 1, 2}), at(kNoon));
    // With one slot counted, each draw modulo 1 is slot 0: the peer's photo, 50 wide, without the
    // deleted caption. The assignment replaces the first timeline, so the reference entries above
    // now sees the new one.
    again.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) { got = std::move(t); });
    for (const SimpleEntry &entry : got->entries) {
        EXPECT_EQ(entry.image.width(), 50);
        EXPECT_EQ(entry.text, QString());
    }
}

TEST_F(ProviderTest, TimelineDatesAreMinutesOfElapsedTimeAcrossADaylightSavingChange)
{
    // Berlin's clocks jump from 02:00 CET to 03:00 CEST on 2026-03-29: a timeline at 01:30
    // steps through the jump by elapsed minutes.
    const QTimeZone berlin("Europe/Berlin");
    // Without zone data on the system the QTimeZone is invalid and there is no clock change to
    // step across.
    if (!berlin.isValid())
        GTEST_SKIP() << "no time zone data";
    const QDateTime start(QDate(2026, 3, 29), QTime(1, 30), berlin);
    const Provider provider(seeded(2), at(start));
    provider.getTimeline({}, [&](platform::Timeline<SimpleEntry> t) {
        ASSERT_EQ(t.entries.size(), 6u);
        // secsTo measures between instants, not wall clocks: the fourth entry is 1800 seconds
        // after the start although its clock reads 03:00, which looks like 90 minutes.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(start.secsTo(t.entries[size_t(i)].date), 600 * i);
        EXPECT_EQ(t.entries[3].date.time(), QTime(3, 0)); // 01:30 + 30 min, clocks jumped
    });
}

TEST_F(ProviderTest, GapInTheRunOfSlotsHidesEverySlotBehindIt)
{
    storeSlot(0, 10);
    storeSlot(1, 11);
    // Slot 2 stays empty, so the run ends at two slots and the photo in slot 3 is out of reach.
    storeSlot(3, 13);
    const Provider provider(seeded(3), at(kNoon));
    std::map<int, int> seen;
    for (int i = 0; i < 200; ++i)
        ++seen[provider.makeEntry(kNoon).image.width()];
    // Two slots share 200 draws, about 100 each, so 50 leaves a wide margin; the fixed seed keeps
    // the result the same from run to run.
    EXPECT_GT(seen[10], 50);
    EXPECT_GT(seen[11], 50);
    // count() looks the width up without adding it. Indexing with 13 would insert a zero entry and
    // break the size check that follows.
    EXPECT_EQ(seen.count(13), 0u);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ProviderTest, SlotIndexIsTheRandomValueModuloTheCountWithoutBias)
{
    for (int n = 0; n < 3; ++n)
        storeSlot(n, 20 + n);
    struct Row {
        std::vector<quint64> values;
        // The index drawn plus 20: slot 0 is 20 wide, slot 2 is 22.
        int width;
    };
    // 2^64 mod 3 is 1: the value 0 would favour slot 0, so it is drawn again (a source
    // stuck at 0 still ends with an index).
    for (const Row &row : {Row{{5}, 22}, Row{{3}, 20}, Row{{7}, 21}, Row{{0, 4}, 21},
                           Row{{~quint64(0)}, 20}, Row{{0}, 20}}) {
        // The value 5 gives 5 mod 3 = 2. The pair 0, 4 skips the 0 and takes 4 mod 3 = 1, so width
        // 21. The largest value, 2^64 - 1, is a multiple of 3 and gives slot 0.
        const Provider provider(sequence(row.values), at(kNoon));
        EXPECT_EQ(provider.makeEntry(kNoon).image.width(), row.width) << row.values.front();
    }
}

TEST_F(ProviderTest, PositionCodesMapToPlacements)
{
    struct Row {
        // No value stands for a slot without a stored position, as distinct from the empty code in
        // the last row.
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
    // Each row gets a slot of its own, so all the codes are in the store together and are told
    // apart by slot index alone.
    for (size_t i = 0; i < rows.size(); ++i)
        storeSlot(qint64(i), 10, QStringLiteral("t"), rows[i].code);
    const Provider provider(sequence({0}), at(kNoon));
    for (size_t i = 0; i < rows.size(); ++i) {
        // The source only gives 0, which as a random corner means bottomLeading. The unknown codes
        // expect bottomTrailing, so a code wrongly treated as random would show.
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
    // Five entries use up the ten values, and the sixth takes the repeated last value for both its
    // draws. The low bits of 12345 must not matter. corner(3) >> 1 begins with the bits 011, so
    // its top two are 01: bottomTrailing, not topTrailing.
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
    // A corner that was never drawn is absent from the map and would go unnoticed in the loop, so
    // the number of corners is checked first.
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
    // Three slots are stored, so 3, 1 and 2 pick slots 0, 1 and 2; 3 stands in for 0, which would
    // be drawn again.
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
    // Written by its key, because storeSlot would store a photo as well and slot 0 would then
    // count.
    platform::Defaults::openSuite(appGroupIdentifier())
        ->setString(QStringLiteral("POS_DATA0"), QStringLiteral("UR"));
    ASSERT_EQ(countSlots(), 0);
    // The count is 0, so no index can be taken modulo it; the entry uses slot 0's text and
    // position whatever the source holds.
    const Provider provider(sequence({99}), at(kNoon));
    const SimpleEntry e = provider.makeEntry(kNoon);
    EXPECT_EQ(e.image, defaultImage());
    EXPECT_EQ(e.text, QStringLiteral("orphan"));
    EXPECT_EQ(e.alignment, Alignment::topTrailing);
}

TEST_F(ProviderTest, StoreThatCannotBeOpenedGivesTheDefaultImageNoTextAndBottomLeading)
{
    // QFile creates no folders, so the one that holds the store has to exist before the file is
    // opened for writing.
    QDir().mkpath(sandbox.path(QStringLiteral("groups")));
    const QByteArray garbage("this is not a database, and it must stay as it is\n");
    {
        // The inner scope closes the file, so its bytes are written out before the provider tries
        // to open it as a store.
        QFile file(sandbox.sharedSuitePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // As a random corner this value would mean topTrailing, and a missing position in a readable
    // store means bottomTrailing. The bottomLeading expected below can come from neither.
    const Provider provider(sequence({corner(3)}), at(kNoon));
    const SimpleEntry e = provider.makeEntry(kNoon);
    EXPECT_EQ(e.image, defaultImage());
    EXPECT_TRUE(e.text.isEmpty());
    EXPECT_EQ(e.alignment, Alignment::bottomLeading);
    // The failed attempt must leave the file as it was, byte for byte: neither emptied nor
    // replaced by a new store.
    QFile file(sandbox.sharedSuitePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), garbage);
}

TEST_F(ProviderTest, UndecodableDamagedOrOversizedPhotosShowTheDefaultImage)
{
    // A correct PNG signature with no chunk behind it: the format is recognised, yet nothing can
    // be decoded.
    writeSlotImage(0, QByteArray("\x89PNG\r\n\x1a\n not really", 20));
    writeSlotImage(1, photo_fixtures::progressiveJpegDeclaring(20000));
    writeSlotImage(2, photo_fixtures::pngWithBadChecksum());
    writeSlotImage(3, photo_fixtures::jpegEndingEarly());
    // Four slots divide 2^64 evenly, so here 0 needs no second draw and each value is the index of
    // its slot.
    for (quint64 value : {0, 1, 2, 3}) {
        const Provider provider(sequence({value}), at(kNoon));
        EXPECT_EQ(provider.makeEntry(kNoon).image, defaultImage()) << value;
    }
}

// Drawn scaled down; described (timeline --json) at the size the stored photo's header
// gives, which is what the person stored.
TEST_F(ProviderTest, LargePhotosOfOtherWritersAreShownScaledDownAndDescribedAtTheirOwnSize)
{
    // The first and last have a shorter side above 1146. The second is only 500 wide, so the bound
    // on its area is the one that can reduce it.
    const QSize sizes[] = {QSize(1200, 1200), QSize(500, 5300), QSize(3000, 2000)};
    for (int i = 0; i < 3; ++i)
        writeSlotImage(i, encode(solid(sizes[i], Qt::blue), "png"));
    // Among three slots 0 is drawn again, but this source has nothing else to give, and the draw
    // still ends at slot 0.
    for (quint64 value : {0, 1, 2}) {
        const Provider provider(sequence({value}), at(kNoon));
        const SimpleEntry entry = provider.makeEntry(kNoon);
        // Turning the entry's photo into a QImage decodes it at the bounded size, while the
        // description takes the size from the header: 3000 x 2000 is drawn at 1719 x 1146 but
        // described as 3000 x 2000.
        const QImage image = entry.image;
        EXPECT_EQ(image.size(), boundedDecodeSize(sizes[value])) << value;
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), qRgb(0, 0, 255)) << value;
        const QJsonObject described = describeTimelineEntry(entry)[QStringLiteral("image")].toObject();
        EXPECT_EQ(described[QStringLiteral("width")].toInt(), sizes[value].width()) << value;
        EXPECT_EQ(described[QStringLiteral("height")].toInt(), sizes[value].height()) << value;
    }
}

TEST_F(ProviderTest, SnapshotCompletesLaterOnTheMainThreadWithTheDateOfThatMoment)
{
    storeSlot(0, 40, QStringLiteral("snap"));
    // The clock reads through this pointer, so the test can move time on between the request and
    // its delivery. A date taken at the request would be 90 seconds too early.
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
    // The completion is due on the thread that is running this test, so it can only come while the
    // wait lets events be handled.
    ASSERT_TRUE(testing_support::waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(got->date, kNoon.addSecs(90));
    EXPECT_EQ(got->image.width(), 40);
    EXPECT_EQ(got->text, QStringLiteral("snap"));
}

TEST_F(ProviderTest, DrawRequestedFromAnotherThreadStillCompletesOnTheMainThread)
{
    storeSlot(0, 40);
    const Provider provider(sequence({0}), at(kNoon));
    // Atomic because the completion could run on either thread if the provider got it wrong, while
    // this thread polls the value.
    std::atomic<QThread *> thread{nullptr};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        provider.getSnapshot({}, [&](SimpleEntry) { thread = QThread::currentThread(); });
    }));
    worker->start();
    // The worker has ended before the wait below begins, so the completion cannot depend on that
    // thread still being there.
    worker->wait();
    ASSERT_TRUE(testing_support::waitUntil([&] { return thread.load() != nullptr; }));
    EXPECT_EQ(thread.load(), QCoreApplication::instance()->thread());
}

TEST_F(ProviderTest, PlaceholderIsAnEntryForNowBuiltOnTheCallingThread)
{
    storeSlot(0, 25, QStringLiteral("p"), QStringLiteral("LL"));
    const Provider provider(sequence({0}), at(kNoon));
    // Unlike getSnapshot and getTimeline, placeholder takes no completion and returns its entry
    // directly, with the date from the injected clock.
    const SimpleEntry e = provider.placeholder({});
    EXPECT_EQ(e.date, kNoon);
    EXPECT_EQ(e.image.width(), 25);
    EXPECT_EQ(e.alignment, Alignment::bottomLeading);
}

} // namespace
