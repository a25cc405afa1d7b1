#include "LumarooGroupExtension/provider.h"

#include <QRandomGenerator>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <array>
#include <map>

#include "LumarooGroupExtension/imagedecoding.h"
#include "platform/defaults.h"
#include "platform/dispatch.h"
#include "shared/eposition.h"
#include "shared/photostore.h"

Provider::Provider()
    : Provider([] { return QRandomGenerator::system()->generate64(); },
               [] { return QDateTime::currentDateTime(); })
{
}

Provider::Provider(RandomSource random, Clock clock)
    : m_random(std::move(random)), m_clock(std::move(clock))
{
}

SimpleEntry Provider::placeholder(const Context &) const
{
    return makeEntry(m_clock());
}

void Provider::getSnapshot(const Context &, std::function<void(SimpleEntry)> completion) const
{
    Provider self = *this;
    platform::dispatchMainAsync([self, completion = std::move(completion)] {
        completion(self.makeEntry(self.m_clock()));
    });
}

void Provider::getTimeline(const Context &,
                           std::function<void(platform::Timeline<SimpleEntry>)> completion) const
{
    const QDateTime now = m_clock();
    platform::Timeline<SimpleEntry> timeline;
    timeline.policy = platform::TimelineReloadPolicy::atEnd;
    int minutes = 0;
    drawEntries(6, [&](SimpleEntry entry) {
        entry.date = now.addSecs(qint64(minutes) * 60);
        minutes += 10;
        timeline.entries.push_back(std::move(entry));
    });
    completion(std::move(timeline));
    releaseFreedMemory();
}

void Provider::drawEntries(int entries, const std::function<void(SimpleEntry)> &each) const
{
    const auto suite =
        platform::Defaults::openSuite(appGroupIdentifier(), platform::StoreAccess::Read);
    // Counted and read as one state of the store: each entry keeps the photo, caption and
    // corner it was drawn with, whatever is written after.
    const auto draw = [&] {
        const qint64 count = suite ? countSlotsIn(*suite) : 0;
        std::map<qint64, Slot> read; // a slot drawn twice is read once
        for (int i = 0; i < entries; ++i) {
            const qint64 index = drawSlotIndex(count);
            auto it = read.find(index);
            if (it == read.end())
                it = read.emplace(index, readSlot(suite.get(), index)).first;
            SimpleEntry entry = entryFor(QDateTime(), it->second, suite != nullptr);
            if (index < count)
                entry.widgetURL = photoPageURL(index);
            each(std::move(entry));
        }
    };
    if (suite)
        suite->readTogether(draw);
    else
        draw();
}

void Provider::releaseFreedMemory()
{
#ifdef __GLIBC__
    // The timeline this one replaced has been let go by now (the host swaps it in the
    // completion). Its photos were freed into the heap, which glibc keeps mapped; handing
    // the free pages back keeps a widget that runs for weeks at the size of one timeline.
    malloc_trim(0);
#endif
}

qint64 Provider::drawSlotIndex(qint64 count) const
{
    if (count <= 0)
        return 0;
    // Uniform without modulo bias: reject the few values below 2^64 mod count.
    const quint64 range = quint64(count);
    const quint64 threshold = (0 - range) % range;
    quint64 value = m_random();
    // A fair source almost never repeats this; a stuck one must not hang the widget.
    for (int tries = 0; value < threshold && tries < 64; ++tries)
        value = m_random();
    return qint64(value % range);
}

SimpleEntry Provider::makeEntry(const QDateTime &date) const
{
    SimpleEntry made;
    drawEntries(1, [&](SimpleEntry entry) { made = std::move(entry); });
    made.date = date;
    return made;
}

Provider::Slot Provider::readSlot(const platform::Defaults *suite, qint64 n)
{
    Slot slot;
    StoredSlot stored;
    if (suite) {
        stored = readSlotIn(*suite, n);
        slot.text = withinCaptionLimit(stored.text.value_or(QString()));
        slot.position = std::move(stored.position);
    }
    slot.photo = EntryPhoto::fromStored(stored.image ? std::move(*stored.image)
                                                     : defaultImagePngBytes());
    return slot;
}

SimpleEntry Provider::entryFor(const QDateTime &date, const Slot &slot, bool storeOpen) const
{
    SimpleEntry entry;
    entry.date = date;
    entry.image = slot.photo;
    entry.text = slot.text;
    entry.alignment = alignmentFor(slot.position, storeOpen);
    return entry;
}

Alignment Provider::resolveAlignment(qint64 n) const
{
    const auto suite =
        platform::Defaults::openSuite(appGroupIdentifier(), platform::StoreAccess::Read);
    if (!suite)
        return alignmentFor(std::nullopt, false);
    return alignmentFor(readSlotPositionIn(*suite, n), true);
}

Alignment Provider::alignmentFor(const std::optional<QString> &stored, bool storeOpen) const
{
    if (!storeOpen)
        return Alignment::bottomLeading;
    const QString code = stored.value_or(QStringLiteral("LR"));
    switch (parsePositionCode(code).value_or(ePosition::lower_right)) {
    case ePosition::lower_left:
        return Alignment::bottomLeading;
    case ePosition::lower_right:
        return Alignment::bottomTrailing;
    case ePosition::upper_left:
        return Alignment::topLeading;
    case ePosition::upper_right:
        return Alignment::topTrailing;
    case ePosition::random_pos:
        break;
    }
    static constexpr std::array<Alignment, 4> corners{
        Alignment::bottomLeading, Alignment::bottomTrailing, Alignment::topLeading,
        Alignment::topTrailing};
    return corners[size_t(m_random() >> 62)];
}
