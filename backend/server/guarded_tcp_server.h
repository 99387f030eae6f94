#pragma once

#include "server/http.h"
#include "server/memory_budget.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>

class QTcpSocket;

namespace tamvo {
class Timer;
}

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
// - One request may send at most `maxRequestBytes` (413). Everything held for clients (heads and
//   bodies being read, answers not yet taken, the live sockets' frames and queues) counts in one
//   budget of `maxPendingBytes`: a request that would pass it gets 503, so no number of slow or
//   silent clients can make the server hold unbounded memory. What a connection holds goes when it
//   closes, and memory freed in quantity goes back to the system.
// - Requests on one connection are answered in order, one at a time; while one is being served,
//   or while more than a little of the answers is still unsent, the connection is not read
//   further, so a client that sends ahead or does not read waits in its own buffers.
// - A head must be complete within `headTimeout` of its first byte (408); bytes that cannot begin
//   a request (a TLS hello, control characters) and lines ended by a bare LF get 400 at once.
// - A connection on which nothing moves for `idleTimeout` while no answer is being prepared is
//   closed: one that sends nothing, and one whose answer goes unread.
// - Past `maxConnections` open connections (live sockets included) a few more are taken, for the
//   requests `setReserved` names only (the health check, signing in); the rest get 503. A
//   connection holds one of those places only once its head shows such a request: when all are
//   taken, the open connection idle longest is closed to make room, so that connections that say
//   nothing never keep the health check out. Only when every connection is being answered does
//   the server stop accepting, for a moment.
// - "Connection: close", or HTTP/1.0 without keep-alive, closes the connection after the answer.
// - A GET with "Upgrade: websocket" is answered with 101 and handed on as a WebSocketConnection.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxRequestBytes = 64LL * 1024 * 1024;
        qint64 maxPendingBytes = 256LL * 1024 * 1024;
        std::chrono::milliseconds idleTimeout{60000};
        std::chrono::milliseconds headTimeout{10000};
        // 0: as many as the process's descriptor limit leaves room for.
        int maxConnections = 0;
        int reservedConnections = 16;
    };
    // None admits the request; a status refuses it with that status and message.
    using Admission = std::function<std::optional<std::pair<int, QByteArray>>(const RequestHead&)>;
    // Whether a request is served even when the budget is spent or the connections are used up.
    using Reserved = std::function<bool(const RequestHead&)>;
    // Serves one request; `answer` may be called later, once.
    using Answer = std::function<void(const Response&)>;
    using RequestHandler = std::function<void(const RequestHead&, QByteArray body, const Answer& answer)>;
    using WebSocketHandler = std::function<void(std::unique_ptr<WebSocketConnection>)>;

    explicit GuardedTcpServer(Limits limits, QObject* parent = nullptr);
    ~GuardedTcpServer() override;

    void setAdmission(Admission admission) { _admission = std::move(admission); }
    void setReserved(Reserved reserved) { _reserved = std::move(reserved); }
    void setRequestHandler(RequestHandler handler) { _handler = std::move(handler); }
    void setWebSocketHandler(WebSocketHandler handler) { _webSocketHandler = std::move(handler); }

    // Body bytes of requests not yet answered, over all connections.
    qint64 pendingBytes() const { return _pendingTotal; }
    // The most pendingBytes ever reached.
    qint64 pendingPeak() const { return _pendingPeak; }
    qint64 maxPendingBytes() const { return _limits.maxPendingBytes; }
    // Everything held for clients, now and at most so far.
    qint64 heldBytes() const { return _budget->used(); }
    qint64 heldPeak() const { return _budget->peak(); }
    // Open HTTP connections (live sockets not counted).
    int connectionCount() const { return int(_connections.size()); }
    // Open live sockets.
    int liveSocketCount() const { return _liveCount; }
    // The connections taken before only reserved requests are served.
    int maxConnections() const { return _maxConnections; }
    // How many idle connections were closed to make room for others.
    int closedForRoom() const { return _closedForRoom; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void _read(const std::shared_ptr<Connection>& connection);
    void _written(const std::shared_ptr<Connection>& connection);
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
    void _startHeadClock(const std::shared_ptr<Connection>& connection);
    void _endHeadClock(Connection& connection);
    // The times connections may take (idle, their head, their refusal's grace) are watched by one
    // timer, set for the earliest of them.
    void _sweepBy(std::chrono::nanoseconds due);
    void _sweepNow();
    // Sets the connection's part of the budget to what it holds now.
    void _recount(Connection& connection);
    void _release(Connection& connection);
    int _openCount() const { return int(_connections.size()) + _liveCount + int(_accepted.size()); }
    // Takes on a connection the system accepted.
    void _setUp(qintptr descriptor);
    // Takes on, in the next turn of the event loop, those accepted past this turn's share.
    void _nextTurnSetUps();
    // Drops a connection from the books as its socket goes.
    void _forget(QTcpSocket* socket);
    // Takes it out of the lists of times.
    void _unlist(Connection& connection);
    // Ends it now.
    void _close(Connection& connection);
    // Closes the open connection idle longest that is not being answered; false when there is none.
    bool _closeLongestIdle();
    // Stops accepting for a moment, after the system ran out of descriptors or no room could be made.
    void _pauseAccepting();
    // Accepts again once a connection went.
    void _resumeAccepting();

    Limits _limits;
    std::shared_ptr<MemoryBudget> _budget;
    int _maxConnections = 0;
    int _liveCount = 0;
    bool _acceptPaused = false;
    std::unique_ptr<Timer> _acceptRetry;
    qint64 _pendingTotal = 0;
    qint64 _pendingPeak = 0;
    Admission _admission;
    Reserved _reserved;
    RequestHandler _handler;
    WebSocketHandler _webSocketHandler;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> _connections;
    // The open connections by the time they last moved, the one idle longest first; the heads being
    // read by when they began; the refused by when they were.
    std::list<Connection*> _byIdle;
    std::list<Connection*> _byHead;
    std::list<Connection*> _byRefusal;
    std::unique_ptr<Timer> _sweep;
    std::chrono::nanoseconds _sweepDue{};
    // Descriptors accepted and not yet taken on, in order, and how many were this turn.
    std::deque<qintptr> _accepted;
    int _setUpThisTurn = 0;
    bool _setUpsQueued = false;
    int _closedForRoom = 0;
};

// Lets the socket read ahead of its parser (a little), or leaves what the client sends in the
// system's buffers, so that a client that sends more than is taken from it is held back.
void setSocketReading(QTcpSocket& socket, bool reading);

// The reason phrase of an HTTP status.
QByteArray statusText(int status);

}  // namespace tamvo::backend
