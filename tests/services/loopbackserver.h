#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

// A tiny HTTP/1.1 server on 127.0.0.1 for fetch tests. Each path has a canned answer;
// unknown paths answer 404. Requests are counted per path, and every connection is counted, so
// it also serves as an HTTP proxy that shows whether anything was sent. Runs on the main thread.
class LoopbackServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location;       // sent as Location when not empty
        bool neverAnswer = false;  // keeps the connection open and silent
    };

    LoopbackServer();
    ~LoopbackServer() override;

    void route(const QString &path, Answer answer) { m_routes.insert(path, std::move(answer)); }
    QUrl url(const QString &path) const;
    quint16 port() const { return m_server.serverPort(); }
    int hits(const QString &path) const { return m_hits.value(path); }
    int connections() const { return m_connections; }

private:
    void serve(class QTcpSocket *socket);

    QTcpServer m_server;
    QMap<QString, Answer> m_routes;
    QMap<QString, int> m_hits;
    int m_connections = 0;
};
