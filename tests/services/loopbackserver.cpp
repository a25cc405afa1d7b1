/*
 * Answers HTTP requests with canned replies picked by path. The constructor listens on a free port
 * and ties each accepted socket to serve, which collects bytes up to the blank line, counts the
 * hit, then replies and closes.
 */
#include "tests/services/loopbackserver.h"

#include <QTcpSocket>

LoopbackServer::LoopbackServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            ++m_connections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

LoopbackServer::~LoopbackServer() = default;

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackServer::serve(QTcpSocket *socket)
{
    // A request can arrive in pieces, so the socket carries the bytes read so far until the
    // headers are complete.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n"))
        return;
    // "GET /a HTTP/1.1" gives "/a". A client using this server as a proxy sends the whole URL
    // there, so that becomes the key.
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
    socket->setProperty("request", QByteArray());
    m_hits[path] += 1;

    const Answer answer = m_routes.value(path, Answer{404, "not found", {}, false});
    if (answer.neverAnswer)
        return;
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + " Canned\r\n";
    response += "Content-Type: application/json\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    if (!answer.location.isEmpty())
        response += "Location: " + answer.location + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += answer.body;
    socket->write(response);
    // Qt closes the socket only after the pending bytes are written.
    socket->disconnectFromHost();
}
