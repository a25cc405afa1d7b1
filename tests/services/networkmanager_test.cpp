/*
 * Checks how the app finds its topmost controller, warns about a missing connection and notices
 * connection changes. The fixture's `connection` field is what the shared monitor reads, so a test
 * changes the network by assigning it and then asks for a check or sends a notice. The last tests
 * need no fixture: they write small copies of the kernel's tables to a temporary folder and pass
 * the paths to kernelConnection. Because the manager and the monitor are shared by the whole
 * process, change counts are compared with a starting value.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Lumaroo/services/networkmanager.h"
#include "platform/notificationcenter.h"
#include "platform/reachability/reachability.h"
#include "tests/services/engagementfixture.h"
#include "tests/support/sandbox.h"

namespace {

using Connection = platform::Reachability::Connection;

class NetworkManagerTest : public EngagementTest {};

TEST_F(NetworkManagerTest, TopmostWalksTheKeyWindowsChainOfPresentedControllers)
{
    EXPECT_EQ(topmostViewController(), nullptr) << "no key window";
    // With nowhere to present, the controller is dropped rather than shown or leaked.
    QPointer<platform::ViewController> orphan = new platform::ViewController;
    presentOnTop(orphan);
    // A deletion may be deferred, so it is flushed before the QPointer, which turns null once its
    // object is destroyed, is checked.
    flushDeletes();
    EXPECT_TRUE(orphan.isNull());

    showKeyWindow();
    platform::ViewController *root = window->rootViewController();
    EXPECT_EQ(topmostViewController(), root);

    auto *first = new platform::ViewController;
    root->presentViewController(first, false);
    auto *second = new platform::ViewController;
    first->presentViewController(second, false);
    // The walk must follow both steps, from root to first to second; stopping after one would
    // return first.
    EXPECT_EQ(topmostViewController(), second);

    // An alert from the services lands at the end of the chain, on top of everything.
    auto *alert = new platform::AlertController(QStringLiteral("T"), QStringLiteral("M"),
                                                platform::AlertController::Style::Alert);
    alert->addAction({QStringLiteral("Ok"), platform::AlertAction::Style::Default, {}});
    presentOnTop(alert);
    // The alert is presented by the end of the chain and not by the root, which is already
    // presenting another controller.
    EXPECT_EQ(alert->presentingViewController(), second);
    EXPECT_EQ(topmostViewController(), alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_TRUE(alert->isWindow());

    // Running the action also dismisses the alert, so after the flush the chain ends at second
    // again and nothing refers to the deleted alert.
    alert->triggerAction(0);
    flushDeletes();
    EXPECT_EQ(topmostViewController(), second);
    EXPECT_EQ(second->presentedViewController(), nullptr);
}

// One kind of connection and whether checking it should bring up the alert.
struct ConnectionRow {
    Connection connection;
    bool alertExpected;
};

// NetworkManagerTest already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ConnectionCheckTest : public NetworkManagerTest,
                            public ::testing::WithParamInterface<ConnectionRow> {};

TEST_P(ConnectionCheckTest, AlertOnlyWhenThereIsNoConnection)
{
    showKeyWindow();
    // The monitor's source reads this field when it is called, so it has to be set before the
    // check.
    connection = GetParam().connection;
    NetworkManager::shared().checkInternetConnection();
    platform::AlertController *alert = topAlert();
    if (!GetParam().alertExpected) {
        EXPECT_EQ(alert, nullptr);
        return;
    }
    // The alert is dereferenced below, so a missing one must end the test here.
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), QStringLiteral("Connect to Internet"));
    EXPECT_EQ(alert->message(), QStringLiteral("Please connect to internet to use this app."));
    EXPECT_EQ(alert->preferredStyle(), platform::AlertController::Style::Alert);
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0].title, QStringLiteral("Ok"));
    EXPECT_EQ(alert->actions()[0].style, platform::AlertAction::Style::Default);

    // "Ok" only closes it; the next check while still offline shows a new one.
    alert->button(0)->click();
    // The dismissed alert has to be gone before the second check; otherwise topAlert could return
    // the old one and the last expectation would prove nothing.
    flushDeletes();
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
    NetworkManager::shared().checkInternetConnection();
    EXPECT_NE(topAlert(), nullptr);
}

// Wired counts as connected on a desktop, next to Wi-Fi and cellular.
INSTANTIATE_TEST_SUITE_P(Kinds, ConnectionCheckTest,
                         ::testing::Values(ConnectionRow{Connection::WiFi, false},
                                           ConnectionRow{Connection::Cellular, false},
                                           ConnectionRow{Connection::Wired, false},
                                           ConnectionRow{Connection::Unavailable, true}));

// Goes through the ways a change might be counted wrongly: twice after a double start, again when
// nothing changed, or because of another object's notification.
TEST_F(NetworkManagerTest, ChangesAreObservedFromTheMonitorOnlyAndShowNothing)
{
    showKeyWindow();
    NetworkManager &manager = NetworkManager::shared();
    manager.startMonitoring();
    manager.startMonitoring(); // a second start does not double the deliveries
    EXPECT_TRUE(platform::Reachability::shared().isNotifying());
    // The manager lives as long as the process and may have counted changes in earlier tests, so
    // only the difference matters.
    const int before = manager.changesSeen();

    connection = Connection::Unavailable;
    platform::Reachability::shared().checkForChange();
    EXPECT_EQ(manager.changesSeen(), before + 1);
    platform::Reachability::shared().checkForChange(); // no change, no notification
    EXPECT_EQ(manager.changesSeen(), before + 1);
    EXPECT_EQ(topAlert(), nullptr) << "a dropped connection shows nothing until the next check";

    // The same name from another sender is not the monitor's.
    QObject stranger;
    // The name matches but the sender does not, so an observer registered without a sender filter
    // would count this one too.
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(platform::ReachabilityChangedNotification), &stranger);
    EXPECT_EQ(manager.changesSeen(), before + 1);

    connection = Connection::WiFi;
    platform::Reachability::shared().checkForChange();
    // Coming back online counts as a change just like going offline, which makes two in total.
    EXPECT_EQ(manager.changesSeen(), before + 2);
}

TEST_F(NetworkManagerTest, ChangesArriveFromTheKernelsNoticesNotFromATimer)
{
    // The monitor reads from the first socket and the test writes to the second. Datagrams keep
    // each send a separate notice, and the non-blocking mode lets a reader empty the queue without
    // getting stuck at its end.
    int notices[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, notices), 0);
    platform::Reachability &monitor = platform::Reachability::shared();
    // Set before monitoring starts, so that the monitor listens to this socket from the beginning.
    monitor.setChangeNoticesForTesting(notices[0]);
    NetworkManager &manager = NetworkManager::shared();
    manager.startMonitoring();
    // An active timer would mean polling, which could also make the checks below pass without any
    // notice being read.
    for (const QTimer *timer : monitor.findChildren<QTimer *>())
        EXPECT_FALSE(timer->isActive()) << "nothing wakes an idle program";
    const int before = manager.changesSeen();

    // The connection drops; the monitor looks when the kernel says something changed.
    connection = Connection::Unavailable;
    // The field changed just before but nobody has been told; this one byte is what makes the
    // monitor look.
    ASSERT_EQ(::send(notices[1], "x", 1, 0), 1);
    EXPECT_TRUE(testing_support::waitUntil([&] { return manager.changesSeen() == before + 1; }));
    // A burst of notices about one change is one change.
    for (int i = 0; i < 3; ++i)
        ::send(notices[1], "x", 1, 0);
    // No events are processed between these sends, so the monitor sees all four notices only when
    // the connection is already Wi-Fi. The first look finds the change and the others find nothing
    // new.
    connection = Connection::WiFi;
    ::send(notices[1], "x", 1, 0);
    EXPECT_TRUE(testing_support::waitUntil([&] { return manager.changesSeen() == before + 2; }));
    // The wait ends as soon as the count is right, so one more pass gives surplus notices a chance
    // to raise it.
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.changesSeen(), before + 2);

    // The monitor has to let go of the test's socket before that is closed below, or it would go
    // on watching a descriptor number that is closed or reused.
    monitor.setChangeNoticesForTesting(-1);
    EXPECT_TRUE(monitor.watchesKernelNotices()) << "the kernel's netlink notices are watched";
    monitor.stopNotifier();
    ::close(notices[0]);
    ::close(notices[1]);
}

// A fake /sys/class/net and /proc/net/route, built per row.
struct Interface {
    // The name becomes a folder under net, the name in uevent and the link to the route lines; the
    // operstate is written to that folder's file of the same name.
    const char *name;
    const char *operstate;
    const char *kind; // "wireless", "wwan" or "" (wired)
};

// The IPv6 table comes last with an empty default, so rows about IPv4 can leave it out and get an
// empty file.
struct KernelRow {
    const char *label;
    std::vector<Interface> interfaces;
    // Addresses are hexadecimal, and a destination of all zeros is the default route. In the
    // flags, 1 means the route is up and 2 that it uses a gateway: 0003 is both, while 0002 is a
    // gateway route that isn't up.
    const char *routes; // lines after the header: Iface Destination Gateway Flags
    Connection expected;
    const char *ipv6Routes = "";
};

class KernelViewTest : public ::testing::TestWithParam<KernelRow> {};

// Builds the files for one row and compares the result. The label is printed on failure because
// the row's other values say little by themselves.
TEST_P(KernelViewTest, DefaultRouteOnAnUpInterfaceDecidesTheKind)
{
    QTemporaryDir dir;
    const KernelRow &row = GetParam();
    QDir(dir.path()).mkpath(QStringLiteral("net"));
    for (const Interface &iface : row.interfaces) {
        const QString folder = dir.filePath(QStringLiteral("net/") + QString::fromLatin1(iface.name));
        QDir().mkpath(folder);
        QFile state(folder + QStringLiteral("/operstate"));
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        // The kernel ends this value with a newline too, so the reader has to cope with it.
        state.write(QByteArray(iface.operstate) + '\n');
        state.close();
        QFile uevent(folder + QStringLiteral("/uevent"));
        ASSERT_TRUE(uevent.open(QIODevice::WriteOnly));
        uevent.write(QByteArray("INTERFACE=") + iface.name + '\n');
        // Mobile broadband is marked by a line inside uevent, Wi-Fi by a folder named wireless; a
        // wired interface has neither mark.
        if (QByteArray(iface.kind) == "wwan")
            uevent.write("DEVTYPE=wwan\n");
        uevent.close();
        if (QByteArray(iface.kind) == "wireless")
            QDir().mkpath(folder + QStringLiteral("/wireless"));
    }
    QFile route(dir.filePath(QStringLiteral("route")));
    ASSERT_TRUE(route.open(QIODevice::WriteOnly));
    // The IPv4 table starts with a heading line, which must not be read as a route. The IPv6 file
    // below has none, so its first line already counts.
    route.write("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n");
    route.write(row.routes);
    route.close();

    QFile route6(dir.filePath(QStringLiteral("ipv6_route")));
    ASSERT_TRUE(route6.open(QIODevice::WriteOnly));
    route6.write(row.ipv6Routes);
    route6.close();

    EXPECT_EQ(platform::Reachability::kernelConnection(dir.filePath(QStringLiteral("route")),
                                                       dir.filePath(QStringLiteral("net")),
                                                       dir.filePath(QStringLiteral("ipv6_route"))),
              row.expected)
        << row.label;
}

// Some rows settle close cases. A mobile link whose state is "unknown" still counts as connected.
// With cable and Wi-Fi both up, Wi-Fi is reported although the cable's metric is lower, 100
// against 600. For IPv6, the fd00 line is only a local network; the line with an all-zero
// destination and prefix length 00 makes the cable connected. In the unreachable row, the flags
// 00200200 lack the lowest bit, so neither route is up, and eth9 has no folder. The last row's
// "../eth0" must not be followed as a path.
INSTANTIATE_TEST_SUITE_P(
    Tables, KernelViewTest,
    ::testing::Values(
        KernelRow{"wifi", {{"wlan0", "up", "wireless"}},
                  "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n", Connection::WiFi},
        KernelRow{"mobile broadband", {{"wwan0", "unknown", "wwan"}},
                  "wwan0\t00000000\t00000000\t0001\t0\t0\t700\t00000000\t0\t0\t0\n",
                  Connection::Cellular},
        KernelRow{"cable", {{"eth0", "up", ""}},
                  "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", Connection::Wired},
        KernelRow{"cable and wifi: wifi named", {{"eth0", "up", ""}, {"wlan0", "up", "wireless"}},
                  "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                  "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
                  Connection::WiFi},
        KernelRow{"default route on a down link", {{"eth0", "down", ""}},
                  "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                  Connection::Unavailable},
        KernelRow{"route not up", {{"eth0", "up", ""}},
                  "eth0\t00000000\t0100A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n",
                  Connection::Unavailable},
        KernelRow{"only a local network", {{"eth0", "up", ""}},
                  "eth0\t0000A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
                  Connection::Unavailable},
        KernelRow{"no routes, loopback only", {{"lo", "unknown", ""}}, "", Connection::Unavailable},
        KernelRow{"ipv6 only cable", {{"eth0", "up", ""}, {"lo", "unknown", ""}}, "",
                  Connection::Wired,
                  "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
                  "00000000000000000000000000000000 00000100 00000001 00000000 00000001 eth0\n"
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                  "fd000000000000000000000000000001 00000400 00000002 00000000 00000003 eth0\n"},
        KernelRow{"ipv6 unreachable default on loopback only", {{"lo", "unknown", ""}}, "",
                  Connection::Unavailable,
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                  "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n"
                  "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                  "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 eth9\n"},
        KernelRow{"garbage lines and a path in the name", {{"eth0", "up", ""}},
                  "nonsense\n../eth0\t00000000\t0100A8C0\t0003\n\t\t\n", Connection::Unavailable}),
    [](const ::testing::TestParamInfo<KernelRow> &row) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "cable and
        // wifi: wifi named" becomes cable_and_wifi__wifi_named. Labels must still differ after
        // this change, because duplicate names are rejected.
        QString name = QString::fromLatin1(row.param.label);
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
        return name.toStdString();
    });

// Files that can't be opened must give the same answer as empty ones, not a crash or a guess that
// the network is there.
TEST(KernelViewMissingFiles, UnreadableTablesMeanNoConnection)
{
    EXPECT_EQ(platform::Reachability::kernelConnection(QStringLiteral("/nonexistent/route"),
                                                       QStringLiteral("/nonexistent/net")),
              Connection::Unavailable);
}

} // namespace
