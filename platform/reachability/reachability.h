#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <functional>

namespace platform {

// Name of the notification the monitor posts on NotificationCenter::defaultCenter() when
// the connection kind changes; its object is the monitor. Posted on the main thread.
inline constexpr const char *ReachabilityChangedNotification = "ReachabilityChanged";

// The network-reachability monitor: Qt's network information where a backend loads, else
// the kernel's view (an interface that is up and carries the default route). Changes come
// from the kernel's own notices (a netlink socket on link, address and route changes) and
// the backend's signals, never from a timer: an idle program is not woken. One shared
// instance, created on first use; main thread only.
class Reachability : public QObject {
    Q_OBJECT
public:
    // Stored nowhere; values only grow at the end.
    enum class Connection { Unavailable = 0, WiFi = 1, Cellular = 2, Wired = 3 };

    static Reachability &shared();

    // The kind as of now (read afresh on each call).
    Connection connection() const;
    // Wi-Fi, cellular or wired.
    bool isConnected() const { return connection() != Connection::Unavailable; }

    // Starts posting ReachabilityChangedNotification on changes. Returns false when no
    // source of changes could be started (no netlink socket and no backend); connection()
    // still works then.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return m_notifying; }

    // The kernel's view from the IPv4 and IPv6 routing tables (the formats of /proc/net/route
    // and /proc/net/ipv6_route; an empty path skips a table) and a folder laid out like
    // /sys/class/net. Unreadable files read as no connection.
    static Connection kernelConnection(const QString &routeTablePath, const QString &sysClassNet,
                                       const QString &ipv6RouteTablePath = {});

    // Tests: the machine's network is the edge. While set, `source` replaces every reading;
    // call checkForChange() to have a change noticed at once. Empty restores the machine.
    using Source = std::function<Connection()>;
    void setSourceForTesting(Source source);
    // Re-reads the connection and posts the notification when it differs from the last one.
    void checkForChange();
    // Tests: while notifying, watch `fd` (read end of a pipe or socket) in place of the
    // kernel's netlink socket; anything readable counts as a change notice. -1 restores.
    void setChangeNoticesForTesting(int fd);
    // Whether the kernel's change notices are being watched (not a test's descriptor).
    bool watchesKernelNotices() const { return m_notices && m_ownsNoticeFd; }

private:
    Reachability();
    Connection machineConnection() const;
    bool useNetworkInformation() const;

    void watchNotices(int fd, bool owned);
    void unwatchNotices();
    void drainNotices();

    Source m_testSource;
    QSocketNotifier *m_notices = nullptr;
    int m_noticeFd = -1;
    bool m_ownsNoticeFd = false;
    int m_testNoticeFd = -1;
    Connection m_last = Connection::Unavailable;
    bool m_notifying = false;
    mutable int m_backendState = -1; // -1 unknown, 0 none, 1 loaded
};

} // namespace platform
