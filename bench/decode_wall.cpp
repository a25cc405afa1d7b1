// What reading photos in the decode program costs against reading them in this process:
// the import's whole per-photo work (read, crop to the stored square, PNG, hash) done both
// ways, interleaved, for one photo and for a folder on two threads (decode_wall.sh).
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "imaging/imagedecoder.h"
#include "imaging/imageencoding.h"
#include "shared/photoimport.h"

namespace {

// The import's per-photo work as it was before the decode program: all in this process.
bool prepareInProcess(const QString &path)
{
    const platform::ImageDecoder::Info info = platform::ImageDecoder::probe(path);
    if (!info.ok())
        return false;
    const QSize size = info.uprightSize;
    const int side = std::min(size.width(), size.height());
    // The largest centred square: a 4000x3000 photo gives side 3000 at x 500, y 0. An odd
    // difference rounds down, so the square sits half a pixel towards the top left.
    const QRect square((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    QImage crop = platform::ImageDecoder::decodeRegion(path, square, QSize(kImportedSide, kImportedSide));
    if (crop.isNull())
        return false;
    // Has to come before the hash starts, since from then on two threads read the same pixels. An
    // opaque crop keeps the format it was decoded to.
    if (crop.hasAlphaChannel())
        crop.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Hashes on a second thread while this one encodes. The lambda holds crop by reference, which
    // stays valid even if the PNG is empty and get() is skipped: the future's destructor waits for
    // the thread, and crop is destroyed after it.
    std::future<QByteArray> hash = std::async(std::launch::async, [&crop] { return pixelHash(crop); });
    const QByteArray png = encodePng(crop);
    return !png.isEmpty() && !hash.get().isEmpty();
}

// The same work through preparePhoto. Only whether it gave a result counts here; the reason in
// problem is dropped.
bool prepareWalled(const QString &path)
{
    const PhotoFile file(QFile::encodeName(path));
    PhotoProblem problem;
    return preparePhoto(file, &problem).has_value();
}

// Times one call on the steady clock, which changes to the system time don't move. A failure ends
// the whole program, so no failed run gets into the medians.
double seconds(const std::function<bool()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work()) {
        std::fprintf(stderr, "decode_wall: a photo could not be prepared\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// All files on `threads` threads, each taking the next.
bool folder(const QStringList &files, int threads, bool (*prepare)(const QString &))
{
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // next++ hands each index to one thread only, so a slow photo holds up just the thread
            // that took it.
            for (int i = next++; i < files.size(); i = next++)
                ok = prepare(files[i]) && ok;
        });
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread &t : pool)
        t.join();
    return ok;
}

// Sorts its own copy, leaving the caller's samples in order of measurement. Needs at least one
// value; an even count gives the upper of the middle two, so 1, 2, 3, 4 gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList files = app.arguments().mid(2);
    const int rounds = app.arguments().value(1).toInt();
    // toInt() gives 0 for a missing or non-numeric count, so that ends here too.
    if (rounds <= 0 || files.isEmpty()) {
        std::fprintf(stderr, "usage: decode_wall ROUNDS PHOTO...\n");
        return 2;
    }
    std::vector<double> oneHere, oneWalled, allHere, allWalled;
    for (int r = 0; r < rounds; ++r) {
        // Each pair in turn first and second, so neither gains from a warm cache.
        for (int order = 0; order < 2; ++order) {
            // Round 0 runs in process first, then walled first; round 1 the reverse. Each round
            // adds two samples to each list.
            const bool walledFirst = (r + order) % 2;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == walledFirst)
                    oneWalled.push_back(seconds([&] { return prepareWalled(files[0]); }));
                else
                    oneHere.push_back(seconds([&] { return prepareInProcess(files[0]); }));
            }
        }
        if (files.size() > 1) {
            // The folder runs once each way per round, so the order alternates between rounds
            // instead.
            const bool walledFirst = r % 2;
            for (int k = 0; k < 2; ++k) {
                if ((k == 0) == walledFirst)
                    allWalled.push_back(seconds([&] { return folder(files, 2, prepareWalled); }));
                else
                    allHere.push_back(seconds([&] { return folder(files, 2, prepareInProcess); }));
            }
        }
        // Shows the latest sample of each kind, not the round's average.
        std::printf("round %d: one photo %.3f s in process, %.3f s walled", r + 1,
                    oneHere.back(), oneWalled.back());
        if (!allHere.empty())
            std::printf("; %lld photos on 2 threads %.2f s in process, %.2f s walled",
                        qint64(files.size()), allHere.back(), allWalled.back());
        std::printf("\n");
        std::fflush(stdout);
    }
    // Above zero means walled is slower: 0.30 s against 0.25 s prints +20.0 %.
    std::printf("median, one photo: %.3f s in process, %.3f s walled (%+.1f %%)\n", median(oneHere),
                median(oneWalled), 100 * (median(oneWalled) / median(oneHere) - 1));
    if (!allHere.empty())
        std::printf("median, %lld photos on 2 threads: %.2f s in process, %.2f s walled (%+.1f %%)\n",
                    qint64(files.size()), median(allHere), median(allWalled),
                    100 * (median(allWalled) / median(allHere) - 1));
    return 0;
}
