#pragma once
// A tiny HTTP server on the loopback address, answering each path with a fixed response and
// recording the requests, for code that talks to a web server. Runs on the thread that
// creates it; the caller's event loop serves it.
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

namespace qd::test {

struct HttpStubResponse {
    int status = 200;
    QByteArray body = {};
    QByteArray location = {}; // sent as Location for a redirect
    bool stall_body = false;  // send the headers and half the body, then nothing more
    QByteArray content_type = "application/json; charset=utf-8";
};

class HttpStub : public QObject {
  public:
    HttpStub() {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }

    QHash<QByteArray, HttpStubResponse> routes; // by path without query; others get 404

    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    // Every request's head, in arrival order.
    const QList<QByteArray>& requests() const { return requests_; }

    // An address on which nothing listens.
    static QString closed_origin() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1").arg(port);
    }

  private:
    void serve(QTcpSocket* socket) {
        auto* buffer = new QByteArray;
        connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            requests_ << head;
            QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
            path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
            const HttpStubResponse response = routes.value(path, HttpStubResponse{404, "not found"});
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Stub\r\n" +
                             "Content-Type: " + response.content_type + "\r\n" +
                             "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            if (!response.location.isEmpty())
                out += "Location: " + response.location + "\r\n";
            out += "Connection: close\r\n\r\n";
            if (response.stall_body) {
                socket->write(out + response.body.left(response.body.size() / 2));
                return;
            }
            socket->write(out + response.body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
    QList<QByteArray> requests_;
};

} // namespace qd::test
