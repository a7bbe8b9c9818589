// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/http_test_server.h"

#include <QTcpSocket>
#include <QTimer>

// The server is connected before it listens on localhost port 0, so the system picks a free port,
// which url() then reads back.
HttpTestServer::HttpTestServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::accept);
    m_server.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer()
{
    m_server.close();
}

void HttpTestServer::setRoute(const QString& path, const QByteArray& body, Mode mode)
{
    m_routes.insert(path, Route{body, mode});
}

QString HttpTestServer::url(const QString& path) const
{
    // The path is appended as given, so it should start with "/".
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

// Takes every waiting connection. Each socket is reparented to the server, and its request buffer
// lives on the heap until the socket disconnects.
void HttpTestServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        auto* request = new QByteArray;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            // Only the headers are awaited, up to the blank line. The buffer is cleared before
            // answering, so a further request on the same socket is parsed from scratch.
            if (request->contains("\r\n\r\n")) {
                const QByteArray whole = *request;
                request->clear();
                answer(socket, whole);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
            delete request;
            socket->deleteLater();
        });
    }
}

// The route key is the second word of the request line, query string included. Every request is
// counted in m_hits, unknown paths too, and an unknown path gets a 404 and the connection is
// closed.
void HttpTestServer::answer(QTcpSocket* socket, const QByteArray& request)
{
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString path = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
    m_hits[path] += 1;
    const auto it = m_routes.constFind(path);
    if (it == m_routes.constEnd()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    const Route route = *it;
    // A Silent route writes nothing and leaves the connection open, so the client only ever waits.
    if (route.mode == Mode::Silent)
        return;
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n");
    if (route.mode == Mode::Serve) {
        socket->write("Content-Length: " + QByteArray::number(route.body.size()) + "\r\n\r\n");
        socket->write(route.body);
        socket->disconnectFromHost();
        return;
    }
    // Any other mode promises 100,000,000 bytes but sends 1,024 every 20 ms, which is about 51
    // KB/s, so the whole body would take over half an hour. The timer is a child of the socket and
    // stops with it.
    socket->write("Content-Length: 100000000\r\n\r\n");
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->write(QByteArray(1024, 'x')); });
    timer->start(20);
}
