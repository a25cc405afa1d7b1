// getTimeline with 1 to 1000 stored slots of 500 x 500 photos, as a ratio to the six
// decodes it cannot avoid (both in process CPU time); and drawing one entry per family at 2x.
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>

#include "LumarooGroupExtension/entryview.h"
#include "LumarooGroupExtension/imagedecoding.h"
#include "LumarooGroupExtension/provider.h"
#include "bench/widget_photos.h"
#include "shared/photostore.h"

namespace {

// Process CPU time: the machine is shared, wall time would measure the neighbours.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds for six decodes of one stored photo, the floor of one timeline.
double sixDecodesSeconds(const QByteArray &png)
{
    const int rounds = 10;
    const double start = cpuSeconds();
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 6; ++i)
            benchmark::DoNotOptimize(decodeEntryImage(png));
    return (cpuSeconds() - start) / rounds;
}

void BM_sixDecodes(benchmark::State &state)
{
    const QByteArray png = photoPng(1);
    for (auto _ : state)
        for (int i = 0; i < 6; ++i)
            benchmark::DoNotOptimize(decodeEntryImage(png));
}
BENCHMARK(BM_sixDecodes)->Unit(benchmark::kMillisecond);

void BM_getTimeline(benchmark::State &state)
{
    const qint64 slotCount = state.range(0);
    QTemporaryDir home;
    qputenv("LUMAROO_HOME", QFile::encodeName(home.path()));
    for (qint64 n = 0; n < slotCount; ++n) {
        writeSlotImage(n, photoPng(quint32(n % 16)));
        writeSlotText(n, QStringLiteral("Slot %1").arg(n));
        writeSlotPosition(n, ePosition::random_pos);
    }
    const double floor = sixDecodesSeconds(photoPng(0));
    const Provider provider;
    double spent = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        provider.getTimeline({}, [](platform::Timeline<SimpleEntry> t) {
            benchmark::DoNotOptimize(t.entries.data());
        });
        spent += cpuSeconds() - start;
    }
    state.counters["slots"] = double(slotCount);
    state.counters["ratio_to_6_decodes"] = spent / double(state.iterations()) / floor;
}
BENCHMARK(BM_getTimeline)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
