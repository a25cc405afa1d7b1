// Costs of the engagement services on the main thread: what an add-photo tap, a page
// appearance (connectivity check), a logged event and a remote fetch cost.
#include <QApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

#include "Lumaroo/services/networkmanager.h"
#include "Lumaroo/services/ratingprompt.h"
#include "platform/analytics/analytics.h"
#include "platform/processsetting.h"
#include "platform/reachability/reachability.h"
#include "platform/remoteconfig/remoteconfig.h"
#include "platform/viewcontroller.h"

namespace {

struct Home {
    QTemporaryDir dir;
    Home() { qputenv("LUMAROO_HOME", QFile::encodeName(dir.path())); }
};

// An add-photo tap on a second launch that never reaches the prompt (the common case) and
// the tap that consults the store.
void BM_checkRatingPrompt(benchmark::State &state)
{
    Home home;
    platform::ProcessIntegerSetting::forgetAllForTesting();
    recordAppLaunch();
    recordAppLaunch();
    for (auto _ : state) {
        resetRatingPromptForTesting();
        benchmark::DoNotOptimize(checkRatingPrompt());
    }
}
BENCHMARK(BM_checkRatingPrompt);

// The tap the store is read on: reviewed already, so no alert.
void BM_checkRatingPromptFifthTap(benchmark::State &state)
{
    Home home;
    platform::ProcessIntegerSetting::forgetAllForTesting();
    recordAppLaunch();
    recordAppLaunch();
    // Mark reviewed so no alert is built; the store is still read.
    showRateUsAlert();
    for (auto _ : state) {
        state.PauseTiming();
        resetRatingPromptForTesting();
        for (int i = 0; i < 4; ++i)
            checkRatingPrompt();
        state.ResumeTiming();
        benchmark::DoNotOptimize(checkRatingPrompt());
    }
}
BENCHMARK(BM_checkRatingPromptFifthTap);

// The connectivity reading the editor makes on each appearance, from this machine.
void BM_reachabilityConnection(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::Reachability::shared().connection());
}
BENCHMARK(BM_reachabilityConnection);

// The kernel's view alone (used when no network-information backend loads).
void BM_kernelConnection(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::Reachability::kernelConnection(
            QStringLiteral("/proc/net/route"), QStringLiteral("/sys/class/net"),
            QStringLiteral("/proc/net/ipv6_route")));
}
BENCHMARK(BM_kernelConnection);

// topmostViewController over a chain of N presented controllers.
void BM_topmostViewController(benchmark::State &state)
{
    platform::Window window;
    window.setRootViewController(new platform::ViewController);
    window.makeKeyAndVisible();
    platform::ViewController *top = window.rootViewController();
    for (int i = 0; i < state.range(0); ++i) {
        auto *next = new platform::ViewController;
        top->presentViewController(next, false);
        top = next;
    }
    for (auto _ : state) {
        if (topmostViewController() != top)
            state.SkipWithError("wrong top");
    }
    state.counters["depth"] = double(state.range(0));
}
BENCHMARK(BM_topmostViewController)->Arg(1)->Arg(8);

void BM_logEvent(benchmark::State &state)
{
    Home home;
    for (auto _ : state)
        platform::Analytics::logEvent(QStringLiteral("AppStore_Reviewed"),
                                      {{QStringLiteral("fromReviewAlert"), QStringLiteral("false")}});
}
BENCHMARK(BM_logEvent);

// One fetch and activation against a loopback server: the latency until the values are
// current. The main loop keeps running meanwhile.
void BM_remoteFetchAndActivate(benchmark::State &state)
{
    Home home;
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                const QByteArray body = R"({"GIFT_ICON_SHOULD_SHOW": false, "GIFT_ICON_APP_ID": "x"})";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/config").arg(server.serverPort()));
    for (auto _ : state) {
        platform::RemoteConfig &rc = platform::RemoteConfig::shared();
        rc.resetForTesting();
        rc.configure(url);
        rc.setDefaults({{QStringLiteral("GIFT_ICON_SHOULD_SHOW"), true},
                        {QStringLiteral("GIFT_ICON_APP_ID"), QString()}});
        bool done = false;
        rc.fetch([&done](platform::RemoteConfig::FetchStatus status, const QString &) {
            if (status == platform::RemoteConfig::FetchStatus::Success)
                platform::RemoteConfig::shared().activate();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}
BENCHMARK(BM_remoteFetchAndActivate)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    std::printf("engagement_bench inputs: fresh store per case; presentation chains of 1 and 8; "
                "a loopback HTTP server answering a 57-byte JSON body; network reading from "
                "this machine; Qt %s, platform %s\n",
                qVersion(), qPrintable(QGuiApplication::platformName()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
