#pragma once

#include "server/http.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

namespace tamvo::backend {

class WebSocketConnection;

// The head of one HTTP request, as read before any of its body.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    bool http10 = false;

    QByteArray header(const QByteArray& name) const;
};

// The HTTP/1.1 server under the backend. It is the only reader of its connections and keeps one
// buffer per connection: request heads, bodies and WebSocket frames are each read from it exactly,
// whatever the split of the bytes on the wire.
// - A request's head is shown to the admission check before any of its body is read; a refused
//   one is answered at once and its connection closed, so its body is never held.
// - One request may send at most `maxRequestBytes` (413), and the bodies of all requests not yet
//   answered together at most `maxPendingBytes` (503), so no number of slow clients can make the
//   server hold unbounded memory. What a connection holds goes when it closes.
// - Requests on one connection are answered in order, one at a time; while one is being served
//   the connection is not read further, so a client that sends ahead waits in its own buffers.
// - A connection that sends nothing for `idleTimeout` while no answer is due is closed.
// - "Connection: close", or HTTP/1.0 without keep-alive, closes the connection after the answer.
// - A GET with "Upgrade: websocket" is answered with 101 and handed on as a WebSocketConnection.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxRequestBytes = 64LL * 1024 * 1024;
        qint64 maxPendingBytes = 256LL * 1024 * 1024;
        std::chrono::milliseconds idleTimeout{60000};
    };
    // None admits the request; a status refuses it with that status and message.
    using Admission = std::function<std::optional<std::pair<int, QByteArray>>(const RequestHead&)>;
    // Serves one request; `answer` may be called later, once.
    using Answer = std::function<void(const Response&)>;
    using RequestHandler = std::function<void(const RequestHead&, QByteArray body, const Answer& answer)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<WebSocketConnection>)>;

    explicit GuardedTcpServer(Limits limits, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    void setAdmission(Admission admission) { _admission = std::move(admission); }
    void setRequestHandler(RequestHandler handler) { _handler = std::move(handler); }
    void setWebSocketHandler(WebSocketHandler handler) { _webSocketHandler = std::move(handler); }

    // Body bytes of requests not yet answered, over all connections.
    qint64 pendingBytes() const { return _pendingTotal; }
    // The most pendingBytes ever reached.
    qint64 pendingPeak() const { return _pendingPeak; }
    qint64 maxPendingBytes() const { return _limits.maxPendingBytes; }
    // Open HTTP connections (live sockets not counted).
    int connectionCount() const { return int(_connections.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void _read(const std::shared_ptr<Connection>& connection);
    // Parses what the connection's buffer holds, up to the next request to serve.
    void _parse(const std::shared_ptr<Connection>& connection);
    // Reads one request head at the front of the buffer; false when more bytes are needed or the
    // connection was refused or handed on.
    bool _takeHead(const std::shared_ptr<Connection>& connection);
    void _upgrade(const std::shared_ptr<Connection>& connection, const RequestHead& head);
    void _dispatch(const std::shared_ptr<Connection>& connection);
    void _answer(const std::shared_ptr<Connection>& connection, quint64 serial, const Response& response);
    void _refuse(Connection& connection, int status, const QByteArray& message);
    void _restartIdle(const std::shared_ptr<Connection>& connection);
    void _release(Connection& connection);

    Limits _limits;
    qint64 _pendingTotal = 0;
    qint64 _pendingPeak = 0;
    // Body bytes held since memory was last given back to the system.
    qint64 _heldSinceTrim = 0;
    Admission _admission;
    RequestHandler _handler;
    WebSocketHandler _webSocketHandler;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> _connections;
};

// The reason phrase of an HTTP status.
QByteArray statusText(int status);

}  // namespace tamvo::backend
