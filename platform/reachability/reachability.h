#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace platform {

// Name of the notification the monitor posts on NotificationCenter::defaultCenter() when
// the connection kind changes; its object is the monitor. Posted on the main thread.
inline constexpr const char *ReachabilityChangedNotification = "ReachabilityChanged";

// The network-reachability monitor: Qt's network information where a backend loads, else
// the kernel's view (an interface that is up and carries the default route). One shared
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
    // source of changes could be started; connection() still works then.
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

private:
    Reachability();
    Connection machineConnection() const;
    bool useNetworkInformation() const;

    Source m_testSource;
    QTimer m_poll;
    Connection m_last = Connection::Unavailable;
    bool m_notifying = false;
    mutable int m_backendState = -1; // -1 unknown, 0 none, 1 loaded
};

} // namespace platform
