// countSlots over 10, 100 and 1000 stored slotCount, with small and photo-sized images.
// Its cost should follow the number of slotCount, not the size of the photos.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "shared/photostore.h"

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

void BM_countSlots(benchmark::State &state)
{
    const qint64 slotCount = state.range(0);
    const qsizetype imageSize = state.range(1);
    QTemporaryDir home;
    qputenv("LUMAROO_HOME", QFile::encodeName(home.path()));
    const QByteArray image = randomBytes(imageSize);
    for (qint64 n = 0; n < slotCount; ++n)
        writeSlotImage(n, image);
    for (auto _ : state) {
        const qint64 count = countSlots();
        if (count != slotCount)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(count);
    }
    state.counters["slots"] = double(slotCount);
    state.counters["imageKB"] = double(imageSize) / 1024.0;
    // Seconds per probed slot.
    state.counters["perSlot"] = benchmark::Counter(
        double(slotCount), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_countSlots)
    ->ArgsProduct({{10, 100, 1000}, {4 * 1024, 400 * 1024}})
    ->Unit(benchmark::kMicrosecond);

void BM_readSlotImage(benchmark::State &state)
{
    QTemporaryDir home;
    qputenv("LUMAROO_HOME", QFile::encodeName(home.path()));
    writeSlotImage(0, randomBytes(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readSlotImage(0));
}
BENCHMARK(BM_readSlotImage)->Arg(4 * 1024)->Arg(400 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
