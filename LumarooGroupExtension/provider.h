#pragma once

#include <QDateTime>

#include <functional>
#include <optional>

#include "LumarooGroupExtension/simpleentry.h"
#include "platform/widgetkit/timeline.h"

namespace platform {
class Defaults;
}

// Turns the stored photo slots into timeline entries. Keeps nothing between requests. A
// timeline opens the store once (read-only: a missing store is never created), counts once
// and reads each drawn slot once, all as one state of the store, so a store locked by
// another program costs it one busy timeout at most. Each entry holds its photo's stored
// bytes (at most six photos a timeline), so it shows the photo, caption and corner its
// timeline chose whatever is written after; the photo is decoded only when drawn (see
// EntryPhoto).
//
// The random source yields 64-bit values (the slot index is drawn uniformly from them;
// "RP" takes the top two bits of one) and the clock gives "now"; both default to the
// system's. Copies share nothing but those two callables.
class Provider {
public:
    using RandomSource = std::function<quint64()>;
    using Clock = std::function<QDateTime()>;
    using Context = platform::TimelineProviderContext;

    Provider();
    Provider(RandomSource random, Clock clock);

    // An entry for now, built on the calling thread.
    SimpleEntry placeholder(const Context &context) const;
    // Queues the work on the main thread and returns; `completion` runs there later with
    // an entry for the moment the work runs. Needs a running application.
    void getSnapshot(const Context &context, std::function<void(SimpleEntry)> completion) const;
    // Six entries at 0, 10, ..., 50 minutes after now, policy atEnd; `completion` runs on
    // the calling thread before this returns.
    void getTimeline(const Context &context,
                     std::function<void(platform::Timeline<SimpleEntry>)> completion) const;

    // One entry for `date`: a uniformly drawn slot among the counted ones (slot 0 when
    // there are none), its photo ("DefaultImage" when absent or undecodable),
    // its text (empty when absent) and its placement.
    SimpleEntry makeEntry(const QDateTime &date) const;
    // The placement for slot n from its own read of the position code: absent or unknown
    // codes give bottomTrailing, "RP" a corner drawn anew, a store that cannot be opened
    // bottomLeading.
    Alignment resolveAlignment(qint64 n) const;

private:
    struct Slot {
        EntryPhoto photo;
        QString text;
        std::optional<QString> position;
    };
    // Draws `entries` entries (without dates) from one state of the store, in order.
    void drawEntries(int entries, const std::function<void(SimpleEntry)> &each) const;
    qint64 drawSlotIndex(qint64 count) const;
    static void releaseFreedMemory();
    // Slot n read through `suite` (null: the store cannot be opened), or DefaultImage.
    static Slot readSlot(const platform::Defaults *suite, qint64 n);
    SimpleEntry entryFor(const QDateTime &date, const Slot &slot, bool storeOpen) const;
    Alignment alignmentFor(const std::optional<QString> &code, bool storeOpen) const;

    RandomSource m_random;
    Clock m_clock;
};
