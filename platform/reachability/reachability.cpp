/*
 * Works out what kind of network link the machine has and posts a notification when the kind
 * changes. A reading comes from the test source if one is set, else from Qt's network backend, and
 * from the kernel's route tables and interface files when no backend loads or it reports unknown.
 * startNotifier() records a baseline and then attaches the sources of change; a wake-up leads to
 * checkForChange(), which reads the connection again and compares it with m_last. The notices only
 * prompt a fresh reading: their contents are not parsed.
 */
#include "platform/reachability/reachability.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QSocketNotifier>
#include <QStringList>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/notificationcenter.h"

namespace platform {

namespace {
// The kernel tells any process about link, address and route changes on a netlink
// socket, without privileges. -1 when it cannot be opened (not Linux, a sandbox).
int openNetlinkNotices()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    // Routes are watched as well as links and addresses, because a default route can move to
    // another interface while every link stays up.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                        RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A file that cannot be opened reads as empty, and callers take that as no routes or no state. At
// most 64 KiB is read.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// The carrier flag counts only when operstate is missing or empty; a state such as "down" or
// "dormant" is final, whatever the carrier says.
bool interfaceIsUp(const QString &sysClassNet, const QString &name)
{
    const QByteArray state = readSmallFile(sysClassNet + u'/' + name + QStringLiteral("/operstate")).trimmed();
    // "unknown" is what many point-to-point and mobile links report while they work.
    if (state == "up" || state == "unknown")
        return true;
    // Without a state file, trust the carrier flag.
    return state.isEmpty() &&
           readSmallFile(sysClassNet + u'/' + name + QStringLiteral("/carrier")).trimmed() == "1";
}

// Looks for the wireless entries first, then for the device type in uevent. Whatever matches
// neither, a bridge or a tunnel for instance, is reported as Wired.
Reachability::Connection kindOf(const QString &sysClassNet, const QString &name)
{
    const QString dir = sysClassNet + u'/' + name;
    if (QFileInfo::exists(dir + QStringLiteral("/wireless")) ||
        QFileInfo::exists(dir + QStringLiteral("/phy80211")))
        return Reachability::Connection::WiFi;
    const QByteArray uevent = readSmallFile(dir + QStringLiteral("/uevent"));
    for (const QByteArray &line : uevent.split('\n')) {
        if (line.trimmed() == "DEVTYPE=wwan")
            return Reachability::Connection::Cellular;
    }
    return Reachability::Connection::Wired;
}
} // namespace

Reachability &Reachability::shared()
{
    static Reachability *instance = new Reachability; // kept until the process ends
    return *instance;
}

Reachability::Reachability() = default;

void Reachability::watchNotices(int fd, bool owned)
{
    // Drops the previous watch first, so calling this again replaces the descriptor instead of
    // leaking it. With fd -1 the object is left watching nothing and m_notices stays null, which
    // startNotifier() reads as failure.
    unwatchNotices();
    if (fd < 0)
        return;
    m_noticeFd = fd;
    m_ownsNoticeFd = owned;
    m_notices = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notices, &QSocketNotifier::activated, this, [this] {
        // Drain before checking: the notifier keeps firing while unread data remains, and a change
        // that arrives during the check wakes it again.
        drainNotices();
        checkForChange();
    });
}

void Reachability::unwatchNotices()
{
    // The notifier goes before the descriptor is closed, so it never watches a number the system
    // may already have given to another file. A descriptor that is not owned stays open for
    // whoever passed it in.
    delete m_notices;
    m_notices = nullptr;
    if (m_ownsNoticeFd && m_noticeFd >= 0)
        ::close(m_noticeFd);
    m_noticeFd = -1;
    m_ownsNoticeFd = false;
}

void Reachability::drainNotices()
{
    // One change comes as a burst of messages: read them all, then look once.
    char buffer[8192];
    while (::recv(m_noticeFd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    if (!m_ownsNoticeFd) { // a test's pipe
        // recv() fails on a pipe, so its bytes have to be taken with read(). The descriptor must
        // be non-blocking: read() has no per-call flag for that and would wait once the pipe is
        // empty.
        while (::read(m_noticeFd, buffer, sizeof buffer) > 0) {
        }
    }
}

// Gathers candidates from both tables first and then judges each by its files under sysClassNet.
// An interface with a default route in both tables is listed twice, which only repeats the same
// check.
Reachability::Connection Reachability::kernelConnection(const QString &routeTablePath,
                                                        const QString &sysClassNet,
                                                        const QString &ipv6RouteTablePath)
{
    // Interfaces that carry a usable default route, from either table.
    QStringList carriers;
    const auto consider = [&carriers](const QByteArray &iface, bool isDefault, uint flags) {
        constexpr uint routeUp = 0x1, routeReject = 0x200;
        const QString name = QString::fromLatin1(iface);
        // The name becomes part of a path below sysClassNet, so names that would lead out of that
        // folder are turned away. A reject route discards traffic and loopback leads nowhere, so
        // neither counts as a connection.
        if (!isDefault || !(flags & routeUp) || (flags & routeReject) || name.isEmpty() ||
            name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral("..") ||
            name == QStringLiteral("lo"))
            return;
        carriers.append(name);
    };

    // IPv4, after a header line: Iface Destination Gateway Flags ...
    const QList<QByteArray> lines = readSmallFile(routeTablePath).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4)
            continue;
        bool ok = false;
        // The flags are hexadecimal. For "eth0 00000000 0101A8C0 0003" the destination is all
        // zeros and 0x3 contains the up bit 0x1 but not 0x200, so eth0 becomes a carrier. A failed
        // parse counts as no default route.
        const uint flags = fields[3].toUInt(&ok, 16);
        consider(fields[0], ok && fields[1] == "00000000", flags);
    }
    // IPv6, no header: destination, prefix length, source, prefix length, next hop, metric,
    // reference count, use, flags, interface.
    if (!ipv6RouteTablePath.isEmpty()) {
        for (const QByteArray &line : readSmallFile(ipv6RouteTablePath).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() < 10)
                continue;
            bool ok = false;
            const uint flags = fields[8].toUInt(&ok, 16);
            // A zero address alone is not enough: the prefix length must be 00 too, since a longer
            // prefix on the same address covers only part of the address space.
            consider(fields[9], ok && fields[0] == QByteArray(32, '0') && fields[1] == "00", flags);
        }
    }

    Connection best = Connection::Unavailable;
    for (const QString &iface : carriers) {
        if (!interfaceIsUp(sysClassNet, iface))
            continue;
        // Wi-Fi wins over everything and wired wins over cellular, in any order of the tables:
        // cellular, wired, Wi-Fi ends as Wi-Fi, and Wi-Fi followed by wired stays Wi-Fi.
        const Connection kind = kindOf(sysClassNet, iface);
        // Prefer the kinds a person would name first when several links carry a default route.
        if (best == Connection::Unavailable || kind == Connection::WiFi ||
            (kind == Connection::Wired && best == Connection::Cellular))
            best = kind;
    }
    return best;
}

bool Reachability::useNetworkInformation() const
{
    if (m_backendState < 0) {
        // Set before the attempt, so a failed load is remembered and later readings go straight to
        // the kernel instead of trying again.
        m_backendState = 0;
        if (QNetworkInformation::loadDefaultBackend() || QNetworkInformation::loadBackendByFeatures(
                QNetworkInformation::Feature::Reachability)) {
            if (QNetworkInformation *info = QNetworkInformation::instance();
                info && info->supports(QNetworkInformation::Feature::Reachability))
                m_backendState = 1;
        }
    }
    return m_backendState == 1;
}

Reachability::Connection Reachability::machineConnection() const
{
    if (useNetworkInformation()) {
        QNetworkInformation *info = QNetworkInformation::instance();
        const auto reach = info->reachability();
        // Local means the machine reaches only itself or its near network, so it counts as
        // unavailable. Site and Online both go on to the medium.
        if (reach == QNetworkInformation::Reachability::Disconnected ||
            reach == QNetworkInformation::Reachability::Local)
            return Connection::Unavailable;
        if (reach != QNetworkInformation::Reachability::Unknown) {
            switch (info->transportMedium()) {
            case QNetworkInformation::TransportMedium::WiFi:
                return Connection::WiFi;
            case QNetworkInformation::TransportMedium::Cellular:
                return Connection::Cellular;
            // Ethernet, Bluetooth and an unknown medium all land here, so a connected machine is
            // never reported as Unavailable for lack of a medium.
            default:
                return Connection::Wired;
            }
        }
        // The backend does not know: the kernel does.
    }
    return kernelConnection(QStringLiteral("/proc/net/route"), QStringLiteral("/sys/class/net"),
                            QStringLiteral("/proc/net/ipv6_route"));
}

Reachability::Connection Reachability::connection() const
{
    if (m_testSource)
        return m_testSource();
    return machineConnection();
}

bool Reachability::startNotifier()
{
    if (m_notifying)
        return true;
    // The baseline is taken before anything is watched, so the state at the start is not announced
    // and the first notice has something to be compared with.
    m_last = connection();
    m_notifying = true;
    bool backend = false;
    if (!m_testSource && useNetworkInformation()) {
        QNetworkInformation *info = QNetworkInformation::instance();
        // Queued, so the check runs from the event loop and not inside the backend's signal. If
        // both properties change together, the first check can see both new values and the second
        // finds no difference.
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                &Reachability::checkForChange, Qt::QueuedConnection);
        connect(info, &QNetworkInformation::transportMediumChanged, this,
                &Reachability::checkForChange, Qt::QueuedConnection);
        backend = true;
    }
    // The kernel's notices as well: a backend may report "unknown" and leave the answer to
    // the kernel's tables, which change only when the kernel says so.
    if (m_testNoticeFd >= 0)
        watchNotices(m_testNoticeFd, false);
    else
        watchNotices(openNetlinkNotices(), true);
    return backend || m_notices;
}

void Reachability::stopNotifier()
{
    unwatchNotices();
    // Reads m_backendState directly, because useNetworkInformation() could load a backend just to
    // disconnect from it.
    if (QNetworkInformation *info = m_backendState == 1 ? QNetworkInformation::instance() : nullptr)
        disconnect(info, nullptr, this, nullptr);
    m_notifying = false;
}

void Reachability::setChangeNoticesForTesting(int fd)
{
    m_testNoticeFd = fd;
    // The second argument is ownership: a socket opened here must be closed by unwatchNotices(), a
    // test's descriptor must not.
    if (m_notifying)
        watchNotices(fd >= 0 ? fd : openNetlinkNotices(), fd < 0);
}

void Reachability::setSourceForTesting(Source source)
{
    m_testSource = std::move(source);
}

void Reachability::checkForChange()
{
    const Connection now = connection();
    if (now == m_last)
        return;
    // Updated even while not notifying, so a direct call then moves the baseline without posting.
    // It is also set before the post, so an observer that calls back in does not cause a second
    // post for the same change.
    m_last = now;
    if (m_notifying)
        NotificationCenter::defaultCenter().post(QString::fromLatin1(ReachabilityChangedNotification),
                                                 this);
}

} // namespace platform
