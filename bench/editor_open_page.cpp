// editor_open_page PHOTOS PAGE: in a fresh store under $LUMAROO_HOME holding PHOTOS photos
// (stored first when there are fewer), opens the editor on its first page, then asks for
// page PAGE (from 1) as `lumaroo --page PAGE` and a double-click on the widget do. Prints
// the time from the request to the page shown, the peak memory, and the memory after going
// Back 100 pages and forward again (which must not grow with the pages visited).
#include <QApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

#include "Lumaroo/editor/editorscenes.h"
#include "Lumaroo/editor/pageindex.h"
#include "Lumaroo/editor/viewcontroller.h"
#include "Lumaroo/screens/previewvc.h"
#include "bench/widget_photos.h"
#include "platform/defaults.h"
#include "platform/navigationcontroller.h"
#include "platform/storyboard.h"
#include "shared/photostore.h"

namespace {
double peakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

double currentMb()
{
    FILE *file = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (file) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

bool waitFor(qint64 index, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (currentPageIndex() != index && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return currentPageIndex() == index;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || qgetenv("LUMAROO_HOME").isEmpty()) {
        std::fprintf(stderr, "usage: LUMAROO_HOME=DIR editor_open_page PHOTOS PAGE\n");
        return 2;
    }
    const qint64 photos = QByteArray(argv[1]).toLongLong();
    const qint64 page = QByteArray(argv[2]).toLongLong();
    if (photos < 1 || page < 1 || page > photos)
        return 2;
    if (countSlots() < photos) {
        // Sixteen different photos, repeated: what is read per page is one slot.
        auto suite = platform::Defaults::openSuite(appGroupIdentifier());
        if (!suite)
            return 1;
        QByteArray samples[16];
        for (quint32 i = 0; i < 16; ++i)
            samples[i] = photoPng(i);
        for (qint64 n = countSlots(); n < photos; ++n) {
            suite->setData(slotKey(QLatin1String(kImageKeyPrefix), n), samples[n % 16]);
            suite->setString(slotKey(QLatin1String(kTextKeyPrefix), n), QStringLiteral("Slot %1").arg(n));
        }
    }

    QApplication app(argc, argv);
    registerEditorScenes();
    registerPreviewScene();
    platform::ViewController *first =
        platform::Storyboard(QStringLiteral("Main"))
            .instantiateViewControllerWithIdentifier(QStringLiteral("ViewController"));
    auto *navigation = new platform::NavigationController(first);
    platform::Window window;
    window.resize(440, 820);
    window.setRootViewController(navigation);
    window.show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double startMb = currentMb();

    QElapsedTimer timer;
    timer.start();
    ViewController::showPageForSlot(page - 1);
    if (!waitFor(page - 1, 600000)) {
        std::printf("page %lld of %lld: not reached (at %lld)\n", page, photos, currentPageIndex());
        return 1;
    }
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const double openedMb = currentMb();

    // Back 100 pages and forward again, one page at a time.
    const qint64 walk = std::min<qint64>(100, page - 1);
    timer.restart();
    for (qint64 i = 0; i < walk; ++i) {
        if (auto *top = qobject_cast<ViewController *>(navigation->topViewController()))
            top->LastImageClicked();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (qint64 i = 0; i < walk; ++i) {
        if (auto *top = qobject_cast<ViewController *>(navigation->topViewController()))
            top->ActualAddNewImageClicked();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const double walkMs = double(timer.nsecsElapsed()) / 1e6;
    const double walkedMb = currentMb();
    std::printf("page %lld of %lld: opened in %.0f ms; resident %.1f MB before, %.1f MB after; "
                "peak %.1f MB; pages kept %zu\n",
                page, photos, openMs, startMb, openedMb, peakMb(),
                navigation->viewControllers().size());
    std::printf("back %lld pages and forward again: %.1f ms a page; resident %.1f MB after "
                "(pages kept %zu)\n",
                walk, walk ? walkMs / double(2 * walk) : 0.0, walkedMb,
                navigation->viewControllers().size());
    return currentPageIndex() == page - 1 ? 0 : 1;
}
