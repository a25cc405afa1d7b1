#include "platform/lifecycle/singleinstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

#include "platform/storeroot.h"

namespace platform {

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent)
{
    const QString root = QDir::cleanPath(storeRoot());
    m_lockPath = root + QStringLiteral("/run/") + name + QStringLiteral(".lock");
    // Socket paths are short on Linux (108 bytes) and the root may be long: the name is a
    // digest of root and name, in the per-user runtime or temporary folder.
    const QByteArray digest =
        QCryptographicHash::hash((root + QLatin1Char('\n') + name).toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(20);
    m_serverName = QStringLiteral("lumaroo-") + name.left(24) + QLatin1Char('-') +
                   QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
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
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, any socket of this name is a leftover of a process that died.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName))
        return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine(256).trimmed();
                    if (!line.isEmpty())
                        emit messageReceived(line);
                }
            });
        }
    });
    return true;
}

bool SingleInstance::send(const QByteArray &message, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message + '\n');
    socket.flush();
    const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

} // namespace platform
