// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A loopback HTTP server for the tests, on 127.0.0.1 and a port the system picks, served by the
// test's own event loop; the transfers under test run on their worker threads. Stopped when it
// goes out of scope.
class HttpTestServer : public QObject {
public:
    enum class Mode {
        Serve,   // the whole body at once
        Silent,  // accepts the connection and never answers
        Trickle, // announces the body and sends a small piece now and then, never finishing
    };

    HttpTestServer();
    ~HttpTestServer() override;

    void setRoute(const QString& path, const QByteArray& body, Mode mode = Mode::Serve);
    // "http://127.0.0.1:<port>" + path.
    QString url(const QString& path) const;
    // How many requests reached each path.
    int hits(const QString& path) const { return m_hits.value(path); }

private:
    struct Route {
        QByteArray body;
        Mode mode = Mode::Serve;
    };
    void accept();
    void answer(QTcpSocket* socket, const QByteArray& request);

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
};
