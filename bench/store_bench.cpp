// The slot count the widget makes for every entry, over 10, 100 and 1000 stored slots of
// 4 KB and 400 KB images, split into its two costs: opening the shared suite (openSuite, the
// same for every store) and the count itself on an open handle (countSlotsIn, which should
// follow the number of slots, not the size of the photos). countSlots is both, as the
// program calls it. Each case runs 12 times; the median and the coefficient of variation
// (cv = stddev / mean) show whether 4 KB against 400 KB is a difference or noise.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>

#include "platform/defaults.h"
#include "shared/photostore.h"

namespace {

constexpr int kRepetitions = 12;

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// A private store root with `slotCount` images of `imageSize` random bytes, made once per
// case and kept for its repetitions (seeding 1000 photos takes longer than measuring).
class SeededStore {
public:
    SeededStore(qint64 slotCount, qsizetype imageSize)
    {
        auto &made = stores()[{slotCount, imageSize}];
        if (!made) {
            made = std::make_unique<QTemporaryDir>();
            qputenv("LUMAROO_HOME", QFile::encodeName(made->path()));
            const QByteArray image = randomBytes(imageSize);
            for (qint64 n = 0; n < slotCount; ++n)
                writeSlotImage(n, image);
        }
        qputenv("LUMAROO_HOME", QFile::encodeName(made->path()));
    }

private:
    static std::map<std::pair<qint64, qsizetype>, std::unique_ptr<QTemporaryDir>> &stores()
    {
        static std::map<std::pair<qint64, qsizetype>, std::unique_ptr<QTemporaryDir>> all;
        return all;
    }
};

void label(benchmark::State &state)
{
    state.counters["slots"] = double(state.range(0));
    state.counters["imageKB"] = double(state.range(1)) / 1024.0;
}

void BM_openSuite(benchmark::State &state)
{
    const SeededStore store(state.range(0), state.range(1));
    for (auto _ : state) {
        auto suite = platform::Defaults::openSuite(appGroupIdentifier());
        if (!suite)
            state.SkipWithError("no store");
        benchmark::DoNotOptimize(suite.get());
    }
    label(state);
}

void BM_countSlotsIn(benchmark::State &state)
{
    const qint64 slotCount = state.range(0);
    const SeededStore store(slotCount, state.range(1));
    const auto suite = platform::Defaults::openSuite(appGroupIdentifier());
    if (!suite) {
        state.SkipWithError("no store");
        return;
    }
    for (auto _ : state) {
        const qint64 count = countSlotsIn(*suite);
        if (count != slotCount)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
    label(state);
    // Seconds per counted slot.
    state.counters["perSlot"] = benchmark::Counter(
        double(slotCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_countSlots(benchmark::State &state)
{
    const qint64 slotCount = state.range(0);
    const SeededStore store(slotCount, state.range(1));
    for (auto _ : state) {
        const qint64 count = countSlots();
        if (count != slotCount)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
    label(state);
}

void storeArgs(benchmark::internal::Benchmark *b)
{
    b->ArgsProduct({{10, 100, 1000}, {4 * 1024, 400 * 1024}})
        ->ArgNames({"slots", "imageBytes"})
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.2)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_openSuite)->Apply(storeArgs);
BENCHMARK(BM_countSlotsIn)->Apply(storeArgs);
BENCHMARK(BM_countSlots)->Apply(storeArgs);

void BM_readSlotImage(benchmark::State &state)
{
    const SeededStore store(1, state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(readSlotImage(0));
    state.counters["imageKB"] = double(state.range(0)) / 1024.0;
}
BENCHMARK(BM_readSlotImage)
    ->Arg(4 * 1024)
    ->Arg(400 * 1024)
    ->ArgName("imageBytes")
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("store_bench inputs: slots 10/100/1000 of random 4 KB and 400 KB images in a "
                "fresh store per case; %d repetitions of at least 0.2 s each; SQLite %s\n",
                kRepetitions, sqlite3_libversion());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
