#include "server/guarded_tcp_server.h"

#include "clock/clock.h"
#include "server/web_socket_connection.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <list>
#include <optional>
#include <utility>
#include <memory>
#include <string_view>

#include <sys/resource.h>
#include <unistd.h>

namespace tamvo::backend {

namespace {

// A request head longer than this is no request of ours.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Empty lines a client may send before a request (some send one after a body).
constexpr qsizetype kMaxBlankBytes = 1024;
// What the socket reads ahead of the parser; it stops reading from the system past this.
constexpr qint64 kReadAheadBytes = 64 * 1024;
// Unsent answer bytes past which a connection is not read further until its client takes them.
constexpr qint64 kMaxUnsentBytes = 64 * 1024;
// A head larger than this is refused when the budget is spent; smaller ones are always read, so
// that a health check or a sign-in gets through while large uploads wait.
constexpr qsizetype kSmallHeadBytes = 4 * 1024;
// Descriptors the process needs besides its connections (database, speech tools, feed files).
constexpr int kOtherDescriptors = 64;
// About what a connection's own objects take (socket, notifiers, timers), given back when it closes.
constexpr qint64 kConnectionBytes = 16 * 1024;
// Connections the system queues for us to accept: a burst of clients past the default (50) would
// have its openings dropped and retried a second later, the health check's among them.
constexpr int kListenBacklog = 4096;
// How soon accepting is tried again after the system ran out of descriptors.
constexpr std::chrono::milliseconds kAcceptRetry{1000};
// A refused client may finish sending for this long, so that it reads the answer instead of a
// reset; then the connection goes.
constexpr std::chrono::milliseconds kRefusedGrace{2000};
// Connections whose time ran out that one turn of the event loop ends; more wait for the next
// turns, so that thousands whose time runs out together never hold the server.
constexpr int kEndingsPerTurn = 128;
// Connections taken on in one turn; the rest of a burst waits, its descriptors held, for the next.
constexpr int kSetUpsPerTurn = 256;
const QByteArray kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

QByteArray lower(QByteArray text) { return text.trimmed().toLower(); }

std::optional<RequestHead> parseHead(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3 || start[0].isEmpty() || start[1].isEmpty() || !start[2].startsWith("HTTP/1.")) return std::nullopt;
    RequestHead head;
    head.method = start[0];
    head.target = start[1];
    head.http10 = start[2] == "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) return std::nullopt;
        head.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return head;
}

// A token character of a method name.
bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Whether a request line is a method, a target and an HTTP/1 version, each separated by one space.
bool validRequestLine(QByteArrayView line) {
    const qsizetype first = line.indexOf(' ');
    if (first <= 0) return false;
    for (const char c : line.first(first)) {
        if (!isTokenChar(c)) return false;
    }
    const qsizetype second = line.indexOf(' ', first + 1);
    if (second <= first + 1) return false;
    const QByteArrayView version = line.sliced(second + 1);
    return version.size() == 8 && version.startsWith("HTTP/1.") && version[7] >= '0' && version[7] <= '9';
}

// Checks the bytes of a head from `from` on (the start of a head is at 0): false for a first byte
// that cannot begin a method (a TLS hello), a NUL, a line ended by a bare LF or a CR not before LF.
bool headBytesValid(const QByteArray& buffer, qsizetype from, qsizetype to) {
    const QByteArrayView bytes(buffer);
    if (from == 0 && to > 0 && !isTokenChar(bytes[0])) return false;
    if (bytes.sliced(from, to - from).contains('\0')) return false;
    for (qsizetype i = bytes.indexOf('\n', from); i >= 0 && i < to; i = bytes.indexOf('\n', i + 1)) {
        if (i == 0 || bytes[i - 1] != '\r') return false;
    }
    // A CR just before `from` had no byte after it yet.
    for (qsizetype i = bytes.indexOf('\r', std::max<qsizetype>(0, from - 1)); i >= 0 && i < to; i = bytes.indexOf('\r', i + 1)) {
        if (i + 1 < to && bytes[i + 1] != '\n') return false;
    }
    return true;
}

// Where `what` begins in `buffer` from `from` on, or -1: a search at the speed of memchr over the
// 64 KB one read may bring, where QByteArray's own takes about 100 µs, which thousands of clients
// sending long heads at once would make a long stop of the server.
qsizetype findIn(const QByteArray& buffer, qsizetype from, std::string_view what) {
    const std::string_view all(buffer.constData(), std::size_t(buffer.size()));
    const std::size_t at = all.find(what, std::size_t(from));
    return at == std::string_view::npos ? -1 : qsizetype(at);
}

// Drops the first `count` bytes; an emptied buffer gives its memory back.
void dropFront(QByteArray& buffer, qsizetype count) {
    if (count >= buffer.size()) {
        buffer.clear();
        return;
    }
    buffer.remove(0, count);
}

QByteArray errorBody(int status, const QByteArray& message) {
    return R"({"error":{"message":")" + message + R"(","status":)" + QByteArray::number(status) + "}}";
}

}  // namespace

QByteArray statusText(int status) {
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void setSocketReading(QTcpSocket& socket, bool reading) {
    // The socket stops asking the system for bytes once it holds this many.
    socket.setReadBufferSize(reading ? kReadAheadBytes : 1);
}

QByteArray RequestHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

struct GuardedTcpServer::Connection {
    enum class Phase { Head, Body, Serving, Refused, Closed };

    explicit Connection(std::shared_ptr<MemoryBudget> budget) : share(std::move(budget)) {}

    QTcpSocket* socket = nullptr;
    Phase phase = Phase::Head;
    // Taken past the connection limit: serves reserved requests only.
    bool reserved = false;
    // What was read off the socket and not yet taken by a parser.
    QByteArray buffer;
    qsizetype scanFrom = 0;
    // The head bytes at the front of the buffer already checked.
    qsizetype checkedTo = 0;
    bool requestLineChecked = false;
    qsizetype blankBytes = 0;

    // The request being read or served.
    RequestHead head;
    qint64 bodyLeft = 0;
    QByteArray body;
    qint64 held = 0;
    bool closeAfter = false;
    quint64 serial = 0;

    // A refused connection: the announced bytes still to come (-1 when unknown), and what came.
    qint64 refusedLeft = -1;
    qint64 refusedBytes = 0;

    // Everything the connection holds: its buffer, the body (all it was given room for), the
    // socket's own buffers both ways.
    BudgetShare share;
    // When it last moved, and its place among the open connections by that, the one idle longest
    // first (while it is one of them).
    std::chrono::nanoseconds lastMoved{};
    std::list<Connection*>::iterator byIdle;
    bool forgotten = false;
    // When the head being read began, and its place among the heads by that, while one is read.
    std::chrono::nanoseconds headBegan{};
    std::optional<std::list<Connection*>::iterator> byHead;
    // When it was refused, and its place among the refused by that.
    std::chrono::nanoseconds refusedAt{};
    std::optional<std::list<Connection*>::iterator> byRefusal;
};

GuardedTcpServer::GuardedTcpServer(Limits limits, QObject* parent)
    : QTcpServer(parent), _limits(limits), _budget(std::make_shared<MemoryBudget>(limits.maxPendingBytes)) {
    setListenBacklogSize(kListenBacklog);
    _maxConnections = _limits.maxConnections;
    if (_maxConnections <= 0) {
        rlimit descriptors{};
        const rlim_t limit = getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY
                                 ? descriptors.rlim_cur
                                 : rlim_t(65536);
        _maxConnections = std::max(1, int(std::min<rlim_t>(limit, 1 << 20)) - kOtherDescriptors - _limits.reservedConnections);
    }
    // The system's own refusal (no descriptor left) stops accepting; it resumes once one is free.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) { _pauseAccepting(); });
}

GuardedTcpServer::~GuardedTcpServer() {
    for (const qintptr descriptor : _accepted) ::close(int(descriptor));
    // The sockets still here go with this object; their last signals must not reach it half gone.
    for (const auto& connection : std::as_const(_connections)) connection->socket->disconnect(this);
    _connections.clear();
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    // The system hands over every connection it queued in one go: past a turn's share the rest
    // are taken on in the next turns, in order.
    if (_accepted.empty() && _setUpThisTurn < kSetUpsPerTurn) {
        if (_setUpThisTurn++ == 0) _nextTurnSetUps();
        return _setUp(descriptor);
    }
    _accepted.push_back(descriptor);
    _nextTurnSetUps();
}

void GuardedTcpServer::_nextTurnSetUps() {
    if (_setUpsQueued) return;
    _setUpsQueued = true;
    QPointer<GuardedTcpServer> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->_setUpsQueued = false;
            self->_setUpThisTurn = 0;
            while (self && !self->_accepted.empty() && self->_setUpThisTurn < kSetUpsPerTurn) {
                ++self->_setUpThisTurn;
                const qintptr next = self->_accepted.front();
                self->_accepted.pop_front();
                self->_setUp(next);
            }
            if (self && (!self->_accepted.empty() || self->_setUpThisTurn > 0)) self->_nextTurnSetUps();
        },
        Qt::QueuedConnection);
}

void GuardedTcpServer::_setUp(qintptr descriptor) {
    // Every place taken: the connection idle longest makes room, unless all are being answered;
    // then the newcomer is closed and the rest wait in the system's queue for a while.
    if (_openCount() >= _maxConnections + _limits.reservedConnections && !_closeLongestIdle()) {
        ::close(int(descriptor));
        _pauseAccepting();
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    setSocketReading(*socket, true);
    auto connection = std::make_shared<Connection>(_budget);
    connection->socket = socket;
    // Past the limit a connection is served only once its head shows a reserved request; until
    // then it holds no place of the reserve that another could not take from it.
    connection->reserved = _openCount() >= _maxConnections;
    _connections.insert(socket, connection);
    connection->byIdle = _byIdle.insert(_byIdle.end(), connection.get());
    std::weak_ptr<Connection> weak = connection;
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
        if (auto c = weak.lock()) _read(c);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, weak] {
        if (auto c = weak.lock()) _written(c);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { _forget(socket); });
    _restartIdle(connection);
}

void GuardedTcpServer::_forget(QTcpSocket* socket) {
    const auto it = _connections.find(socket);
    if (it == _connections.end()) return;
    const std::shared_ptr<Connection> gone = it.value();
    _connections.erase(it);
    _unlist(*gone);
    _release(*gone);
    gone->phase = Connection::Phase::Closed;
    gone->buffer = QByteArray();
    gone->share.set(0);
    _budget->freed(kConnectionBytes);
    _resumeAccepting();
}

void GuardedTcpServer::_unlist(Connection& connection) {
    if (connection.forgotten) return;
    connection.forgotten = true;
    _byIdle.erase(connection.byIdle);
    _endHeadClock(connection);
    if (connection.byRefusal) _byRefusal.erase(*std::exchange(connection.byRefusal, std::nullopt));
}

void GuardedTcpServer::_close(Connection& connection) {
    QTcpSocket* socket = connection.socket;
    _forget(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

bool GuardedTcpServer::_closeLongestIdle() {
    for (Connection* c : _byIdle) {
        // An answer being made is no idleness.
        if (c->phase == Connection::Phase::Serving) continue;
        _close(*c);
        ++_closedForRoom;
        return true;
    }
    return false;
}

void GuardedTcpServer::_pauseAccepting() {
    pauseAccepting();
    _acceptPaused = true;
    _acceptRetry = clock().singleShot(kAcceptRetry, [this] {
        _acceptPaused = false;
        resumeAccepting();
    });
}

void GuardedTcpServer::_resumeAccepting() {
    if (!_acceptPaused || _openCount() >= _maxConnections + _limits.reservedConnections) return;
    _acceptPaused = false;
    _acceptRetry.reset();
    resumeAccepting();
}

void GuardedTcpServer::_read(const std::shared_ptr<Connection>& connection) {
    QTcpSocket* socket = connection->socket;
    switch (connection->phase) {
    case Connection::Phase::Refused: {
        // Nothing of a refused connection is kept: the bytes are dropped as they come.
        const qint64 dropped = socket->skip(socket->bytesAvailable());
        connection->refusedBytes += std::max<qint64>(dropped, 0);
        if (connection->refusedLeft >= 0) {
            connection->refusedLeft -= std::max<qint64>(dropped, 0);
            // All the announced body came: the client now reads the answer, then the end.
            if (connection->refusedLeft <= 0) socket->disconnectFromHost();
        }
        if (connection->refusedBytes > 2 * _limits.maxRequestBytes) socket->abort();
        return;
    }
    case Connection::Phase::Closed:
        socket->skip(socket->bytesAvailable());
        return;
    case Connection::Phase::Serving:
        // Read again once the answer is written; meanwhile the client's bytes wait in the system.
        setSocketReading(*socket, false);
        _recount(*connection);
        return;
    case Connection::Phase::Head:
    case Connection::Phase::Body:
        break;
    }
    // A client that does not take its answers is not read until it does.
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
        setSocketReading(*socket, false);
        _recount(*connection);
        return;
    }
    setSocketReading(*socket, true);
    const QByteArray bytes = socket->readAll();
    connection->buffer.append(bytes);
    if (!bytes.isEmpty()) _restartIdle(connection);
    _recount(*connection);
    // Past the budget, a body is refused, and so is a head unless it is small.
    if (_budget->used() > _budget->maxBytes() &&
        (connection->phase == Connection::Phase::Body || connection->buffer.size() > kSmallHeadBytes)) {
        if (connection->phase == Connection::Phase::Body) connection->refusedLeft = std::max<qint64>(0, connection->bodyLeft - connection->buffer.size());
        _refuse(*connection, 503, "The server is busy with other uploads; try again shortly");
        return;
    }
    _parse(connection);
}

void GuardedTcpServer::_written(const std::shared_ptr<Connection>& connection) {
    _recount(*connection);
    const Connection::Phase phase = connection->phase;
    if (phase == Connection::Phase::Serving || phase == Connection::Phase::Refused) return;
    _restartIdle(connection);
    // The client took its answers: what it sent meanwhile is read now.
    if ((phase == Connection::Phase::Head || phase == Connection::Phase::Body) &&
        connection->socket->bytesToWrite() <= kMaxUnsentBytes &&
        (connection->socket->bytesAvailable() > 0 || !connection->buffer.isEmpty()))
        _read(connection);
}

void GuardedTcpServer::_parse(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    while (true) {
        if (c.phase == Connection::Phase::Head) {
            if (!_takeHead(connection)) return;
            continue;
        }
        if (c.phase != Connection::Phase::Body) return;
        const qint64 take = std::min<qint64>(c.bodyLeft, c.buffer.size());
        if (take > 0) {
            c.body.append(c.buffer.constData(), take);
            dropFront(c.buffer, take);
            c.bodyLeft -= take;
            c.held += take;
            _pendingTotal += take;
            _pendingPeak = std::max(_pendingPeak, _pendingTotal);
        }
        if (c.bodyLeft > 0) return;
        _dispatch(connection);
        return;
    }
}

bool GuardedTcpServer::_takeHead(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    if (c.scanFrom == 0 && c.checkedTo == 0) {
        // Empty lines before a request are allowed, a few of them.
        qsizetype blank = 0;
        while (blank < c.buffer.size() && (c.buffer[blank] == '\r' || c.buffer[blank] == '\n')) ++blank;
        dropFront(c.buffer, blank);
        c.blankBytes += blank;
        if (c.blankBytes > kMaxBlankBytes) {
            _refuse(c, 400, "Malformed request");
            return false;
        }
        if (blank > 0) _startHeadClock(connection);
        if (c.buffer.isEmpty()) return false;
    }
    const qsizetype found = findIn(c.buffer, c.scanFrom, "\r\n\r\n");
    // Bytes that can never form a head are answered now, not when the client gives up.
    const qsizetype checkEnd = std::min(found < 0 ? c.buffer.size() : found + 4, kMaxHeadBytes + 4);
    if (!headBytesValid(c.buffer, c.checkedTo, checkEnd)) {
        c.refusedLeft = 0;
        _refuse(c, 400, "Malformed request");
        return false;
    }
    if (!c.requestLineChecked) {
        const qsizetype lineEnd = findIn(c.buffer, std::max<qsizetype>(0, c.checkedTo - 1), "\r\n");
        if (lineEnd >= 0 && lineEnd < checkEnd) {
            c.requestLineChecked = true;
            if (!validRequestLine(QByteArrayView(c.buffer).first(lineEnd))) {
                c.refusedLeft = 0;
                _refuse(c, 400, "Malformed request");
                return false;
            }
        }
    }
    c.checkedTo = checkEnd;
    const qsizetype end = found;
    if (end < 0 || end > kMaxHeadBytes) {
        if (end > kMaxHeadBytes || c.buffer.size() > kMaxHeadBytes) {
            _refuse(c, 431, "Request head too large");
            return false;
        }
        c.scanFrom = std::max<qsizetype>(0, c.buffer.size() - 3);
        _startHeadClock(connection);
        return false;
    }
    const std::optional<RequestHead> head = parseHead(c.buffer.left(end));
    dropFront(c.buffer, end + 4);
    c.scanFrom = 0;
    c.checkedTo = 0;
    c.requestLineChecked = false;
    c.blankBytes = 0;
    _endHeadClock(c);
    _recount(c);
    if (!head) {
        _refuse(c, 400, "Malformed request");
        return false;
    }
    const QByteArray connectionHeader = lower(head->header("Connection"));
    c.closeAfter = connectionHeader.contains("close") || (head->http10 && !connectionHeader.contains("keep-alive"));
    const bool reserved = _reserved && _reserved(*head);
    if (c.reserved && !reserved) {
        _refuse(c, 503, "The server has too many connections open; try again shortly");
        return false;
    }
    if (!reserved && _budget->used() > _budget->maxBytes()) {
        _refuse(c, 503, "The server is busy; try again shortly");
        return false;
    }
    if (lower(head->header("Upgrade")) == "websocket") {
        _upgrade(connection, *head);
        return false;
    }
    if (!head->header("Transfer-Encoding").isEmpty()) {
        _refuse(c, 411, "Send the body with a Content-Length");
        return false;
    }
    qint64 length = 0;
    const QByteArray lengthText = head->header("Content-Length");
    if (!lengthText.isEmpty()) {
        bool ok = false;
        length = lengthText.toLongLong(&ok);
        if (!ok || length < 0) {
            _refuse(c, 400, "Invalid Content-Length");
            return false;
        }
    }
    if (length > _limits.maxRequestBytes) {
        c.refusedLeft = std::max<qint64>(0, length - c.buffer.size());
        _refuse(c, 413, "Request too large");
        return false;
    }
    // The body is read only for a request that may be served.
    if (length > 0 && _admission) {
        if (const auto refusal = _admission(*head)) {
            c.refusedLeft = std::max<qint64>(0, length - c.buffer.size());
            _refuse(c, refusal->first, refusal->second);
            return false;
        }
    }
    // The room a body is given counts in the budget from the start, not as it fills.
    if (length > 0 && !reserved && !c.share.fits(c.share.bytes() + length)) {
        c.refusedLeft = std::max<qint64>(0, length - c.buffer.size());
        _refuse(c, 503, "The server is busy with other uploads; try again shortly");
        return false;
    }
    if (length > 0 && lower(head->header("Expect")) == "100-continue") c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    c.head = *head;
    c.bodyLeft = length;
    c.body = QByteArray();
    if (length > 0) c.body.reserve(length);
    _recount(c);
    c.phase = Connection::Phase::Body;
    return true;
}

void GuardedTcpServer::_upgrade(const std::shared_ptr<Connection>& connection, const RequestHead& head) {
    Connection& c = *connection;
    const QByteArray key = head.header("Sec-WebSocket-Key");
    if (head.method != "GET" || !lower(head.header("Connection")).contains("upgrade") ||
        head.header("Sec-WebSocket-Version") != "13" || QByteArray::fromBase64(key).size() != 16) {
        _refuse(c, 400, "Invalid WebSocket opening");
        return;
    }
    const QByteArray accept = QCryptographicHash::hash(key + kWebSocketGuid, QCryptographicHash::Sha1).toBase64();
    QTcpSocket* socket = c.socket;
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                  accept + "\r\n\r\n");
    // From here on the WebSocket reads the socket, with what is buffered already.
    socket->disconnect();
    c.phase = Connection::Phase::Closed;
    _release(c);
    c.share.set(0);
    _connections.remove(socket);
    _unlist(c);
    WebSocketConnection::Limits limits{_budget, _limits.idleTimeout};
    auto webSocket = std::make_unique<WebSocketConnection>(socket, head, std::move(c.buffer), limits);
    c.buffer = QByteArray();
    ++_liveCount;
    connect(webSocket.get(), &QObject::destroyed, this, [this] {
        --_liveCount;
        _budget->freed(kConnectionBytes);
        _resumeAccepting();
    });
    if (_webSocketHandler) {
        _webSocketHandler(std::move(webSocket));
    } else {
        WebSocketConnection* refused = webSocket.release();
        connect(refused, &WebSocketConnection::disconnected, refused, &QObject::deleteLater);
        refused->close(1001);
    }
}

void GuardedTcpServer::_dispatch(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    c.phase = Connection::Phase::Serving;
    // While its answer is made the connection is not idle: its time starts again with the answer.
    _restartIdle(connection);
    setSocketReading(*c.socket, false);
    const quint64 serial = ++c.serial;
    std::weak_ptr<Connection> weak = connection;
    QPointer<GuardedTcpServer> self(this);
    const Answer answer = [self, weak, serial](const Response& response) {
        const std::shared_ptr<Connection> alive = weak.lock();
        if (self && alive) self->_answer(alive, serial, response);
    };
    QByteArray body = std::move(c.body);
    c.body = QByteArray();
    if (_handler) {
        _handler(c.head, std::move(body), answer);
    } else {
        answer(Response::error(404, QStringLiteral("No such route")));
    }
}

void GuardedTcpServer::_answer(const std::shared_ptr<Connection>& connection, quint64 serial, const Response& response) {
    Connection& c = *connection;
    if (c.phase != Connection::Phase::Serving || c.serial != serial) return;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + statusText(response.status) + "\r\n";
    if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [key, value] : response.headers) out += key + ": " + value + "\r\n";
    if (c.closeAfter) out += "Connection: close\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    c.socket->write(out);
    if (c.head.method != "HEAD") c.socket->write(response.body);
    _release(c);
    if (c.closeAfter) {
        c.phase = Connection::Phase::Closed;
        setSocketReading(*c.socket, true);
        _recount(c);
        _restartIdle(connection);
        c.socket->disconnectFromHost();
        return;
    }
    c.phase = Connection::Phase::Head;
    _recount(c);
    _restartIdle(connection);
    // What the client sent ahead is read now; no new bytes may come to announce it.
    std::weak_ptr<Connection> weak = connection;
    QMetaObject::invokeMethod(
        this,
        [this, weak] {
            if (auto alive = weak.lock()) _read(alive);
        },
        Qt::QueuedConnection);
}

void GuardedTcpServer::_refuse(Connection& connection, int status, const QByteArray& message) {
    _release(connection);
    connection.phase = Connection::Phase::Refused;
    connection.buffer = QByteArray();
    connection.body = QByteArray();
    _endHeadClock(connection);
    const QByteArray body = errorBody(status, message);
    QTcpSocket* socket = connection.socket;
    // What the client still sends is read and dropped.
    setSocketReading(*socket, true);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    _recount(connection);
    if (connection.refusedLeft == 0) socket->disconnectFromHost();
    if (!connection.byRefusal && !connection.forgotten) {
        connection.refusedAt = clock().monotonic();
        connection.byRefusal = _byRefusal.insert(_byRefusal.end(), &connection);
        _sweepBy(connection.refusedAt + kRefusedGrace);
    }
}

void GuardedTcpServer::_restartIdle(const std::shared_ptr<Connection>& connection) {
    if (connection->forgotten) return;
    // The time of the last movement and the connection's place by it only: no timer of its own,
    // whose setting and clearing thousands of busy connections would make the event loop's work.
    connection->lastMoved = clock().monotonic();
    _byIdle.splice(_byIdle.end(), _byIdle, connection->byIdle);
    if (_limits.idleTimeout.count() > 0) _sweepBy(connection->lastMoved + _limits.idleTimeout);
}

void GuardedTcpServer::_startHeadClock(const std::shared_ptr<Connection>& connection) {
    if (connection->byHead || connection->forgotten || _limits.headTimeout.count() <= 0) return;
    connection->headBegan = clock().monotonic();
    connection->byHead = _byHead.insert(_byHead.end(), connection.get());
    _sweepBy(connection->headBegan + _limits.headTimeout);
}

void GuardedTcpServer::_endHeadClock(Connection& connection) {
    if (connection.byHead) _byHead.erase(*std::exchange(connection.byHead, std::nullopt));
}

void GuardedTcpServer::_sweepBy(std::chrono::nanoseconds due) {
    if (_sweep && _sweepDue <= due) return;
    _sweepDue = due;
    const auto delay = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - clock().monotonic(), std::chrono::nanoseconds(0)));
    QPointer<GuardedTcpServer> self(this);
    _sweep = clock().singleShot(delay, [self] {
        if (self) self->_sweepNow();
    });
}

// Ends the connections whose time ran out, the earliest first, a turn's share of them. Each list
// is in the order its times fall due, so only its front is ever looked at.
void GuardedTcpServer::_sweepNow() {
    std::unique_ptr<Timer> fired = std::move(_sweep);
    const std::chrono::nanoseconds now = clock().monotonic();
    int share = kEndingsPerTurn;
    QPointer<GuardedTcpServer> self(this);
    while (self && share > 0 && !_byHead.empty() && _byHead.front()->headBegan + _limits.headTimeout <= now) {
        Connection& c = *_byHead.front();
        _endHeadClock(c);
        if (c.phase != Connection::Phase::Head) continue;
        --share;
        _refuse(c, 408, "The request head did not come in time");
    }
    while (self && share > 0 && !_byRefusal.empty() && _byRefusal.front()->refusedAt + kRefusedGrace <= now) {
        --share;
        _close(*_byRefusal.front());
    }
    while (self && share > 0 && _limits.idleTimeout.count() > 0 && !_byIdle.empty() &&
           _byIdle.front()->lastMoved + _limits.idleTimeout <= now) {
        Connection& c = *_byIdle.front();
        --share;
        // Its answer is still being made, or it goes with its refusal: not idle, its time starts again.
        if (c.phase == Connection::Phase::Serving || c.phase == Connection::Phase::Refused) {
            c.lastMoved = now;
            _byIdle.splice(_byIdle.end(), _byIdle, c.byIdle);
            continue;
        }
        _close(c);
    }
    if (!self) return;
    // What is left falls due next, or at once when the turn's share ran out.
    std::optional<std::chrono::nanoseconds> next;
    const auto sooner = [&next](std::chrono::nanoseconds due) { next = next ? std::min(*next, due) : due; };
    if (!_byHead.empty()) sooner(_byHead.front()->headBegan + _limits.headTimeout);
    if (!_byRefusal.empty()) sooner(_byRefusal.front()->refusedAt + kRefusedGrace);
    if (!_byIdle.empty() && _limits.idleTimeout.count() > 0) sooner(_byIdle.front()->lastMoved + _limits.idleTimeout);
    if (next) _sweepBy(share > 0 ? *next : now);
}

void GuardedTcpServer::_recount(Connection& connection) {
    QTcpSocket* socket = connection.socket;
    // The buffer's whole allocation: what a head grew it to stays until it is emptied.
    connection.share.set(connection.buffer.capacity() + connection.body.capacity() + socket->bytesAvailable() +
                         socket->bytesToWrite());
}

void GuardedTcpServer::_release(Connection& connection) {
    _pendingTotal -= connection.held;
    connection.held = 0;
    connection.bodyLeft = 0;
    connection.body = QByteArray();
}

}  // namespace tamvo::backend
