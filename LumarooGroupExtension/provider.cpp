#include "LumarooGroupExtension/provider.h"

#include <QRandomGenerator>

#include <array>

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
    for (int minutes = 0; minutes <= 50; minutes += 10)
        timeline.entries.push_back(makeEntry(now.addSecs(qint64(minutes) * 60)));
    completion(std::move(timeline));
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
    // One handle serves the count and the slot read of this entry: nothing is kept for the
    // next entry, but opening the store four times per entry cost half a photo decode.
    const auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    const qint64 count = suite ? countSlotsIn(*suite) : 0;
    const qint64 index = drawSlotIndex(count);
    SimpleEntry entry;
    entry.date = date;
    std::optional<QByteArray> stored;
    if (suite) {
        stored = suite->data(slotKey(QLatin1String(kImageKeyPrefix), index));
        entry.text = suite->string(slotKey(QLatin1String(kTextKeyPrefix), index)).value_or(QString());
    }
    entry.image = decodeEntryImage(stored ? *stored : defaultImagePngBytes());
    if (entry.image.isNull())
        entry.image = defaultImage();
    entry.alignment = resolveAlignment(index);
    return entry;
}

Alignment Provider::resolveAlignment(qint64 n) const
{
    const auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    if (!suite)
        return Alignment::bottomLeading;
    const QString code = suite->string(slotKey(QLatin1String(kPositionKeyPrefix), n))
                             .value_or(QStringLiteral("LR"));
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
