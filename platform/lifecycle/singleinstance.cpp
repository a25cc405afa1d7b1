#include "platform/lifecycle/singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/storeroot.h"

namespace platform {

namespace {

// The user's runtime folder when it is theirs alone: XDG_RUNTIME_DIR, an absolute path to a
// folder (not a link) owned by this user that nobody else may enter. Else nothing.
std::optional<QString> privateRuntimeFolder()
{
    const QByteArray folder = qgetenv("XDG_RUNTIME_DIR");
    if (!folder.startsWith('/'))
        return std::nullopt;
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return std::nullopt;
    return QFile::decodeName(folder);
}

// A socket address for `path`. Longer than sun_path allows, the folder is reached through a
// descriptor (/proc/self/fd/N/name), held for as long as this lives.
class SocketAddress {
public:
    explicit SocketAddress(const QByteArray &path)
    {
        m_path = path;
        if (size_t(path.size()) >= sizeof(sockaddr_un::sun_path)) {
            const qsizetype slash = path.lastIndexOf('/');
            m_folderFd = ::open(path.left(std::max<qsizetype>(slash, 1)).constData(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (m_folderFd >= 0)
                m_path = "/proc/self/fd/" + QByteArray::number(m_folderFd) + path.mid(slash);
        }
    }
    ~SocketAddress()
    {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
    }
    SocketAddress(const SocketAddress &) = delete;
    SocketAddress &operator=(const SocketAddress &) = delete;
    const QByteArray &path() const { return m_path; }

private:
    QByteArray m_path;
    int m_folderFd = -1;
};

// Sockets to remove when a termination signal ends the process, so that a widget ended
// with SIGTERM (a logout, `kill`) leaves nothing behind. Written before it is marked used,
// read by the signal handler only.
struct SocketToRemove {
    std::atomic<bool> used{false};
    char path[PATH_MAX] = {};
};
SocketToRemove g_socketsToRemove[4];

extern "C" void removeSocketsAndEnd(int signal)
{
    for (SocketToRemove &socket : g_socketsToRemove) {
        if (socket.used.load())
            ::unlink(socket.path);
    }
    // Then the signal's own end, as if it had never been caught.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeOnTermination(const QByteArray &path, bool remove)
{
    static const bool installed = [] {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction current {};
            // A program that handles the signal itself keeps its handler.
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                struct sigaction action {};
                action.sa_handler = removeSocketsAndEnd;
                sigemptyset(&action.sa_mask);
                ::sigaction(signal, &action, nullptr);
            }
        }
        return true;
    }();
    (void)installed;
    for (SocketToRemove &socket : g_socketsToRemove) {
        if (remove && !socket.used.load() && size_t(path.size()) < sizeof socket.path) {
            std::memcpy(socket.path, path.constData(), size_t(path.size()));
            socket.path[path.size()] = '\0';
            socket.used.store(true);
            return;
        }
        if (!remove && socket.used.load() && path == socket.path) {
            socket.used.store(false);
            return;
        }
    }
}

std::optional<sockaddr_un> addressOf(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

int openStreamSocket()
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Binds and listens at `path`, or -1.
int listenAt(const QByteArray &path)
{
    const auto address = addressOf(path);
    if (!address)
        return -1;
    const int fd = openStreamSocket();
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof(*address)) != 0 ||
        ::chmod(path.constData(), S_IRWXU) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Even in a private folder: only a process of this user is listened to, or told anything.
bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
           length == sizeof peer && peer.uid == ::geteuid();
}

// Waits until `fd` is ready for `events`; false on time-out or error.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready > 0)
            return (p.revents & events) != 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

struct SingleInstance::Peer {
    int fd = -1;
    QByteArray pending;
    bool overlong = false; // inside a line that is too long to be a message
    std::unique_ptr<QSocketNotifier> notifier;
};

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent)
{
    const QString root = QDir::cleanPath(storeRoot());
    m_lockPath = root + QStringLiteral("/run/") + name + QStringLiteral(".lock");
    // The name is a digest of root and name: one socket per instance and store, short.
    const QByteArray digest =
        QCryptographicHash::hash((root + QLatin1Char('\n') + name).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(20);
    m_serverName = QStringLiteral("lumaroo-") + name.left(24) + QLatin1Char('-') +
                   QString::fromLatin1(digest);
    // In a shared folder such as /tmp, another user could take a name anyone can work out
    // before us. Without a runtime folder of our own, the store's private run folder.
    m_socketFolder = privateRuntimeFolder().value_or(QFileInfo(m_lockPath).absolutePath());
}

SingleInstance::~SingleInstance()
{
    stopListening();
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::socketPath() const
{
    return m_socketFolder + QLatin1Char('/') + m_serverName;
}

bool SingleInstance::acquire()
{
    if (m_holds)
        return true;
    if (!ensurePrivateFolder(QFileInfo(m_lockPath).absolutePath()))
        return false;
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Never stale by age: a widget runs for weeks. A lock whose process is gone is stale.
    m_lock->setStaleLockTime(0);
    m_holds = m_lock->tryLock(0);
    return m_holds;
}

qint64 SingleInstance::runningPid() const
{
    if (!m_lock)
        return 0;
    qint64 pid = 0;
    QString host;
    QString app;
    return m_lock->getLockInfo(&pid, &host, &app) ? pid : 0;
}

bool SingleInstance::listen()
{
    if (!m_holds)
        return false;
    stopListening();
    const QByteArray path = QFile::encodeName(socketPath());
    // Holding the lock, anything at this path is a leftover of a process that died.
    ::unlink(path.constData());
    // The folder is this user's alone, so the socket is never reachable by others, whatever
    // the umask while it is made.
    const SocketAddress address(path);
    const int fd = listenAt(address.path());
    if (fd < 0)
        return false;
    m_listenFd = fd;
    removeOnTermination(path, true);
    m_listenNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_listenNotifier.get(), &QSocketNotifier::activated, this,
            [this] { acceptPeers(); });
    return true;
}

void SingleInstance::stopListening()
{
    for (auto &[fd, peer] : m_peers)
        ::close(fd);
    m_peers.clear();
    if (m_listenFd < 0)
        return;
    m_listenNotifier.reset();
    ::close(m_listenFd);
    m_listenFd = -1;
    const QByteArray path = QFile::encodeName(socketPath());
    removeOnTermination(path, false);
    ::unlink(path.constData());
}

void SingleInstance::acceptPeers()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: none left; anything else: the next one may fare better
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto peer = std::make_unique<Peer>();
        peer->fd = fd;
        peer->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(peer->notifier.get(), &QSocketNotifier::activated, this,
                [this, fd] { readPeer(fd); });
        m_peers[fd] = std::move(peer);
        // What it sent before we accepted is waiting already.
        readPeer(fd);
    }
}

void SingleInstance::readPeer(int fd)
{
    const auto it = m_peers.find(fd);
    if (it == m_peers.end())
        return;
    Peer &peer = *it->second;
    QList<QByteArray> messages;
    bool ended = false;
    char chunk[512];
    for (;;) {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            ended = true; // closed by the sender, or broken; an unfinished line is dropped
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (chunk[i] == '\n') {
                const QByteArray line = peer.pending.trimmed();
                if (!peer.overlong && !line.isEmpty())
                    messages << line;
                peer.pending.clear();
                peer.overlong = false;
            } else if (!peer.overlong) {
                peer.pending.append(chunk[i]);
                if (peer.pending.size() > kMaxMessage) {
                    peer.pending.clear();
                    peer.overlong = true;
                }
            }
        }
    }
    if (ended)
        dropPeer(fd);
    const QPointer<SingleInstance> alive(this);
    for (const QByteArray &message : messages) {
        emit messageReceived(message);
        if (!alive)
            return;
    }
}

void SingleInstance::dropPeer(int fd)
{
    const auto it = m_peers.find(fd);
    if (it == m_peers.end())
        return;
    // Called from the notifier's own signal: it goes once that has returned.
    QSocketNotifier *notifier = it->second->notifier.release();
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(fd);
    m_peers.erase(it);
}

bool SingleInstance::send(const QByteArray &message, int timeoutMs) const
{
    const SocketAddress shortPath(QFile::encodeName(socketPath()));
    const auto address = addressOf(shortPath.path());
    if (!address)
        return false;
    const int fd = openStreamSocket();
    if (fd < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    bool connected = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&*address), sizeof(*address)) == 0) {
            connected = true;
            break;
        }
        if (errno == EINTR)
            continue;
        // A full backlog: the listener is busy, try again shortly.
        if (errno != EAGAIN || deadline.hasExpired())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (connected && !peerIsThisUser(fd))
        connected = false;
    QByteArray line = message + '\n';
    qsizetype sent = 0;
    while (connected && sent < line.size()) {
        const ssize_t n =
            ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline))
                break;
        } else {
            break;
        }
    }
    ::close(fd);
    return connected && sent == line.size();
}

} // namespace platform
