#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;
class QWebSocketServer;

namespace tamvo::backend {

// The head of one HTTP request, as the guard reads it before the HTTP server sees the body.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool http10 = false;

    QByteArray header(const QByteArray& name) const;
};

// Accepts connections like QTcpServer and watches every request on them before the HTTP server
// reads it:
// - a request that announces a body is first shown to the admission check, with its head only;
//   a refused one is answered at once and its connection closed, so its body is never held;
// - one request may send at most `maxRequestBytes` (413), and the bodies of all requests not yet
//   answered together at most `maxPendingBytes` (503), so no number of slow clients can make the
//   server hold unbounded memory;
// - it remembers which requests want their connection closed after the answer ("Connection:
//   close", or HTTP/1.0 without keep-alive), for takeCloseAfterAnswer.
// A connection whose first request is a WebSocket opening is handed to webSockets() before the
// HTTP server reads it; its client frames must be masked, or the connection is dropped.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    // None admits the request; a status refuses it with that status and message.
    using Admission = std::function<std::optional<std::pair<int, QByteArray>>(const RequestHead&)>;

    GuardedTcpServer(qint64 maxRequestBytes, qint64 maxPendingBytes, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    QWebSocketServer* webSockets() const { return _webSockets; }
    void setAdmission(Admission admission) { _admission = std::move(admission); }

    // Body bytes of requests not yet answered, over all connections.
    qint64 pendingBytes() const { return _pendingTotal; }
    // The most pendingBytes ever reached.
    qint64 pendingPeak() const { return _pendingPeak; }
    qint64 maxPendingBytes() const { return _maxPendingBytes; }

    // Called once per answer, in order: whether the request answered now asked for its
    // connection to be closed afterwards.
    bool takeCloseAfterAnswer(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void _onReadable(QTcpSocket* socket, Connection& connection);
    // Parses as much of `data` as belongs to the current phase; false once the connection is refused.
    bool _take(QTcpSocket* socket, Connection& connection, const QByteArray& data);
    void _refuse(QTcpSocket* socket, Connection& connection, int status, const QByteArray& message);
    void _hold(Connection& connection, qint64 bytes);
    void _release(Connection& connection);

    qint64 _maxRequestBytes;
    qint64 _maxPendingBytes;
    qint64 _pendingTotal = 0;
    qint64 _pendingPeak = 0;
    Admission _admission;
    QWebSocketServer* _webSockets;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> _connections;
};

}  // namespace tamvo::backend
