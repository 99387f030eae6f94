#include "server/guarded_tcp_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QWebSocketServer>

#include <memory>

namespace tamvo::backend {

namespace {

// Only the first bytes of a connection are looked at; a loopback client sends its whole opening
// request at once.
bool isWebSocketOpening(QTcpSocket* socket) {
    const QByteArray head = socket->peek(8192);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 || !head.startsWith("GET ")) return false;
    for (const QByteArray& line : head.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (line.left(colon).trimmed().toLower() == "upgrade" && line.mid(colon + 1).trimmed().toLower() == "websocket") {
            return true;
        }
    }
    return false;
}

}  // namespace

GuardedTcpServer::GuardedTcpServer(qint64 maxRequestBytes, QObject* parent)
    : QTcpServer(parent),
      _maxRequestBytes(maxRequestBytes),
      _webSockets(new QWebSocketServer(QStringLiteral("tamvo-backend"), QWebSocketServer::NonSecureMode, this)) {}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Connected before the HTTP server sees the socket, so this runs before it drains the buffer.
    struct Budget {
        qint64 received = 0;
        bool exceeded = false;
        bool first = true;
    };
    auto budget = std::make_shared<Budget>();
    const qint64 limit = _maxRequestBytes;
    QWebSocketServer* webSockets = _webSockets;
    connect(socket, &QTcpSocket::readyRead, socket, [socket, budget, limit, webSockets] {
        if (budget->first) {
            budget->first = false;
            if (isWebSocketOpening(socket)) {
                // From here on the WebSocket server owns the socket and reads the opening itself.
                socket->disconnect();
                webSockets->handleConnection(socket);
                QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
                return;
            }
        }
        if (budget->exceeded) {
            // The client gets to finish sending, so that it reads the answer instead of a reset.
            budget->received += socket->readAll().size();
            if (budget->received > 16 * limit) socket->abort();
            return;
        }
        budget->received += socket->bytesAvailable();
        if (budget->received <= limit) return;
        budget->exceeded = true;
        static const QByteArray body = R"({"error":{"message":"Request too large","status":413}})";
        socket->readAll();
        socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    connect(socket, &QTcpSocket::bytesWritten, socket, [budget] {
        if (!budget->exceeded) budget->received = 0;
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    addPendingConnection(socket);
}

}  // namespace tamvo::backend
