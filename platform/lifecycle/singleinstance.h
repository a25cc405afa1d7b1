#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QSocketNotifier;

namespace platform {

// One running process per name and store root: a lock file in <root>/run, and a local
// socket through which a later start asks the running process to act (show its window,
// close). The lock is released when the process ends, however it ends; a lock left by a
// process that no longer runs is taken over.
//
// The socket is a plain Unix stream socket named serverName(), carrying one message per
// line, in the user's runtime folder ($XDG_RUNTIME_DIR) when that is a folder of this user's
// that nobody else may enter, else in <root>/run: never in a folder another user can write
// to. The environment is read when the object is made. Listening, the process removes its
// socket when it ends through SIGTERM, SIGINT or SIGHUP (unless it handles those itself).
// Plain sockets keep the network library out of the long-running widget.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `name`: a short file-name-safe word, e.g. "editor" or "widget-main".
    explicit SingleInstance(QString name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock; false when another process holds it (or the folder cannot be made).
    bool acquire();
    bool holds() const { return m_holds; }
    // The process holding the lock (0: not known).
    qint64 runningPid() const;

    // Opens the socket for later starts; needs a QCoreApplication. Call after acquire().
    bool listen();
    // Sends one line to the process holding the lock; true when it was delivered.
    bool send(const QByteArray &message, int timeoutMs = 2000) const;

    QString lockPath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }
    // Where the socket lies.
    QString socketPath() const;

    // Lines longer than this are not messages and are dropped.
    static constexpr int kMaxMessage = 255;

signals:
    void messageReceived(const QByteArray &message);

private:
    struct Peer;
    void acceptPeers();
    void readPeer(int fd);
    void dropPeer(int fd);
    void stopListening();

    QString m_lockPath;
    QString m_serverName;
    QString m_socketFolder;
    std::unique_ptr<QLockFile> m_lock;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    std::map<int, std::unique_ptr<Peer>> m_peers;
    bool m_holds = false;
};

} // namespace platform
