// getTimeline with 1 to 1000 stored slots of 500 x 500 photos, as a ratio to the six
// decodes it cannot avoid (both in process CPU time, interleaved); and drawing one entry per
// family at 2x.
#include <QGuiApplication>
#include <QList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/provider.h"
#include "bench/widget_photos.h"
#include "platform/defaults.h"
#include "shared/photostore.h"

namespace {

// Process CPU time: the machine is shared, wall time would measure the neighbours.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The six decodes a timeline cannot avoid (six entries, each its own stored photo), of the
// same kind of photos the store holds.
void sixDecodes(const QList<QByteArray> &photos, int round)
{
    for (int i = 0; i < 6; ++i)
        benchmark::DoNotOptimize(decodeEntryImage(photos[(round * 6 + i) % photos.size()]));
}

QList<QByteArray> samplePhotos()
{
    QList<QByteArray> photos;
    for (quint32 seed = 0; seed < 16; ++seed)
        photos << photoPng(seed);
    return photos;
}

void BM_sixDecodes(benchmark::State &state)
{
    const QList<QByteArray> photos = samplePhotos();
    int round = 0;
    for (auto _ : state)
        sixDecodes(photos, round++);
}
BENCHMARK(BM_sixDecodes)->Unit(benchmark::kMillisecond);

// Each iteration makes one timeline and shows its six entries in turn (which decodes their
// photos, once per stored photo), and right after it six plain decodes, both timed in
// process CPU time: the baseline sees the same cache, frequency and neighbours as the
// timeline it divides, instead of being measured once before the loop.
void BM_getTimeline(benchmark::State &state)
{
    const qint64 slotCount = state.range(0);
    QTemporaryDir home;
    qputenv("LUMAROO_HOME", QFile::encodeName(home.path()));
    const QList<QByteArray> photos = samplePhotos();
    // Seeded in one transaction: a thousand synced writes would take minutes.
    const auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    const bool seeded = suite && suite->transaction([&] {
        bool ok = true;
        for (qint64 n = 0; n < slotCount; ++n) {
            ok = ok && suite->setData(slotKey(QLatin1String(kImageKeyPrefix), n), photos[n % 16]) &&
                 suite->setString(slotKey(QLatin1String(kTextKeyPrefix), n),
                                  QStringLiteral("Slot %1").arg(n)) &&
                 suite->setString(slotKey(QLatin1String(kPositionKeyPrefix), n),
                                  positionCode(ePosition::random_pos));
        }
        return ok;
    });
    if (!seeded || countSlots() != slotCount) {
        state.SkipWithError("could not seed the store");
        return;
    }
    const Provider provider;
    double timelines = 0;
    double decodes = 0;
    int round = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        // Entries decode their photo when shown: each is shown once, in turn.
        provider.getTimeline({}, [](platform::Timeline<SimpleEntry> t) {
            for (const SimpleEntry &entry : t.entries)
                benchmark::DoNotOptimize(entry.image.image().constBits());
        });
        const double between = cpuSeconds();
        state.PauseTiming();
        const double baseStart = cpuSeconds();
        sixDecodes(photos, round++);
        decodes += cpuSeconds() - baseStart;
        state.ResumeTiming();
        timelines += between - start;
    }
    const double n = double(state.iterations());
    state.counters["slots"] = double(slotCount);
    state.counters["timeline_ms"] = timelines / n * 1e3;
    state.counters["six_decodes_ms"] = decodes / n * 1e3;
    state.counters["ratio_to_6_decodes"] = timelines / decodes;
}
BENCHMARK(BM_getTimeline)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->ArgName("slots")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_drawEntry(benchmark::State &state)
{
    const auto family = platform::WidgetFamily(state.range(0));
    SimpleEntry entry{QDateTime::currentDateTime(), decodeEntryImage(photoPng(2)),
                      QStringLiteral("A caption long enough to wrap onto a second line"),
                      Alignment::bottomLeading};
    const LumarooGroupEntryView view{entry, family};
    for (auto _ : state)
        benchmark::DoNotOptimize(view.render(platform::widgetFamilySize(family), 2.0));
    state.SetLabel(platform::widgetFamilyName(family).toStdString());
}
BENCHMARK(BM_drawEntry)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A caption of about `bytes` bytes of words, with a line feed now and then.
QString captionOfSize(qint64 bytes)
{
    if (bytes <= 16)
        return QStringLiteral("Beach, July");
    const QString line = QStringLiteral("Evening light over the harbour and the old town\n");
    return line.repeated(int(bytes / line.size() + 1)).left(bytes);
}

// Renders of the large widget at 2x, CPU time; `fresh`: a new entry (and so a new layout)
// for every render, as after each new timeline, else one entry painted again.
struct CaptionRenderer {
    SimpleEntry entry;
    bool fresh = false;
    double render()
    {
        const QSizeF size = platform::widgetFamilySize(platform::WidgetFamily::systemLarge);
        const double start = cpuSeconds();
        if (fresh)
            entry.captionCache = std::make_shared<CaptionLayoutCache>();
        benchmark::DoNotOptimize(
            LumarooGroupEntryView{entry, platform::WidgetFamily::systemLarge}.render(size, 2.0));
        return cpuSeconds() - start;
    }
};

// Drawing costs what fits in the widget, not what is stored: a caption of `bytes` against a
// one-line one, rendered in turn (so both see the same load on a shared machine), for a
// repaint and for the first paint of a new entry.
void BM_drawCaption(benchmark::State &state)
{
    const qint64 bytes = state.range(0);
    const bool fresh = state.range(1) != 0;
    const QImage photo = decodeEntryImage(photoPng(3));
    const QDateTime now = QDateTime::currentDateTime();
    CaptionRenderer big{{now, photo, captionOfSize(bytes), Alignment::bottomLeading}, fresh};
    CaptionRenderer oneLine{{now, photo, captionOfSize(0), Alignment::bottomLeading}, fresh};
    big.render(); // warm: fonts, glyph caches
    oneLine.render();
    double bigSpent = 0;
    double oneLineSpent = 0;
    for (auto _ : state) {
        bigSpent += big.render();
        oneLineSpent += oneLine.render();
    }
    state.counters["caption_bytes"] = double(big.entry.text.toUtf8().size());
    state.counters["ratio_to_one_line"] = bigSpent / oneLineSpent;
    state.SetLabel(fresh ? "new entry each paint" : "repaint");
}
BENCHMARK(BM_drawCaption)
    ->ArgsProduct({{0, 128 * 1024, 1024 * 1024}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    std::printf("widget_bench inputs: 500 x 500 PNG photos with grain (16 variants, %lld bytes "
                "for the first), slots 1/10/100/1000 with captions and random corners; "
                "Qt %s, platform %s\n",
                static_cast<long long>(photoPng(0).size()), qVersion(),
                qPrintable(QGuiApplication::platformName()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
