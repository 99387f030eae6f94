#include "server/guarded_tcp_server.h"

#include "clock/clock.h"
#include "server/web_socket_connection.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <chrono>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tamvo::backend {

namespace {

// A request head longer than this is no request of ours.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// Empty lines a client may send before a request (some send one after a body).
constexpr qsizetype kMaxBlankBytes = 1024;
// What the socket reads ahead of the parser; it stops reading from the system past this.
constexpr qint64 kReadAheadBytes = 256 * 1024;
// A refused client may finish sending for this long, so that it reads the answer instead of a
// reset; then the connection goes.
constexpr std::chrono::milliseconds kRefusedGrace{2000};
// Held bodies past this are given back to the system once nothing is held any more: the
// allocator keeps freed memory of its own otherwise.
constexpr qint64 kTrimAfterBytes = 1024 * 1024;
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

QByteArray RequestHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

struct GuardedTcpServer::Connection {
    enum class Phase { Head, Body, Serving, Refused, Closed };

    QTcpSocket* socket = nullptr;
    Phase phase = Phase::Head;
    // What was read off the socket and not yet taken by a parser.
    QByteArray buffer;
    qsizetype scanFrom = 0;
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

    std::unique_ptr<Timer> idleTimer;
    std::unique_ptr<Timer> closeTimer;
};

GuardedTcpServer::GuardedTcpServer(Limits limits, QObject* parent) : QTcpServer(parent), _limits(limits) {}

GuardedTcpServer::~GuardedTcpServer() {
    // The sockets still here go with this object; their last signals must not reach it half gone.
    for (const auto& connection : std::as_const(_connections)) connection->socket->disconnect(this);
    _connections.clear();
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setReadBufferSize(kReadAheadBytes);
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    _connections.insert(socket, connection);
    std::weak_ptr<Connection> weak = connection;
    connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
        if (auto c = weak.lock()) _read(c);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        const auto it = _connections.find(socket);
        if (it == _connections.end()) return;
        const std::shared_ptr<Connection> gone = it.value();
        _connections.erase(it);
        _release(*gone);
        gone->idleTimer.reset();
        gone->closeTimer.reset();
    });
    _restartIdle(connection);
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
        // Read again once the answer is written; meanwhile the socket's own buffer stops filling.
        return;
    case Connection::Phase::Head:
    case Connection::Phase::Body:
        break;
    }
    connection->buffer.append(socket->readAll());
    _restartIdle(connection);
    _parse(connection);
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
            if (_pendingTotal + take > _limits.maxPendingBytes) {
                c.refusedLeft = std::max<qint64>(0, c.bodyLeft - c.buffer.size());
                _refuse(c, 503, "The server is busy with other uploads; try again shortly");
                return;
            }
            c.body.append(c.buffer.constData(), take);
            c.buffer.remove(0, take);
            c.bodyLeft -= take;
            c.held += take;
            _pendingTotal += take;
            _heldSinceTrim += take;
            _pendingPeak = std::max(_pendingPeak, _pendingTotal);
        }
        if (c.bodyLeft > 0) return;
        _dispatch(connection);
        return;
    }
}

bool GuardedTcpServer::_takeHead(const std::shared_ptr<Connection>& connection) {
    Connection& c = *connection;
    if (c.scanFrom == 0) {
        // Empty lines before a request are allowed, a few of them.
        qsizetype blank = 0;
        while (blank < c.buffer.size() && (c.buffer[blank] == '\r' || c.buffer[blank] == '\n')) ++blank;
        c.buffer.remove(0, blank);
        c.blankBytes += blank;
        if (c.blankBytes > kMaxBlankBytes) {
            _refuse(c, 400, "Malformed request");
            return false;
        }
        if (c.buffer.isEmpty()) return false;
    }
    const qsizetype end = c.buffer.indexOf("\r\n\r\n", c.scanFrom);
    if (end < 0 || end > kMaxHeadBytes) {
        if (end > kMaxHeadBytes || c.buffer.size() > kMaxHeadBytes) {
            _refuse(c, 431, "Request head too large");
            return false;
        }
        c.scanFrom = std::max<qsizetype>(0, c.buffer.size() - 3);
        return false;
    }
    const std::optional<RequestHead> head = parseHead(c.buffer.left(end));
    c.buffer.remove(0, end + 4);
    c.scanFrom = 0;
    c.blankBytes = 0;
    if (!head) {
        _refuse(c, 400, "Malformed request");
        return false;
    }
    const QByteArray connectionHeader = lower(head->header("Connection"));
    c.closeAfter = connectionHeader.contains("close") || (head->http10 && !connectionHeader.contains("keep-alive"));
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
    if (length > 0 && lower(head->header("Expect")) == "100-continue") c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    c.head = *head;
    c.bodyLeft = length;
    c.body = QByteArray();
    if (length > 0) c.body.reserve(length);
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
    c.idleTimer.reset();
    _release(c);
    _connections.remove(socket);
    auto webSocket = std::make_unique<WebSocketConnection>(socket, head, std::move(c.buffer));
    c.buffer = QByteArray();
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
    c.idleTimer.reset();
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
        c.socket->disconnectFromHost();
        return;
    }
    c.phase = Connection::Phase::Head;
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
    connection.idleTimer.reset();
    const QByteArray body = errorBody(status, message);
    QTcpSocket* socket = connection.socket;
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QPointer<QTcpSocket> guarded(socket);
    if (connection.refusedLeft == 0) socket->disconnectFromHost();
    connection.closeTimer = clock().singleShot(kRefusedGrace, [guarded] {
        if (guarded) guarded->abort();
    });
}

void GuardedTcpServer::_restartIdle(const std::shared_ptr<Connection>& connection) {
    if (_limits.idleTimeout.count() <= 0) return;
    std::weak_ptr<Connection> weak = connection;
    connection->idleTimer = clock().singleShot(_limits.idleTimeout, [weak] {
        const std::shared_ptr<Connection> c = weak.lock();
        if (!c) return;
        if (c->phase == Connection::Phase::Head || c->phase == Connection::Phase::Body) c->socket->abort();
    });
}

void GuardedTcpServer::_release(Connection& connection) {
    _pendingTotal -= connection.held;
    connection.held = 0;
    connection.bodyLeft = 0;
    connection.body = QByteArray();
#if defined(__GLIBC__)
    if (_pendingTotal == 0 && _heldSinceTrim > kTrimAfterBytes) {
        _heldSinceTrim = 0;
        malloc_trim(0);
    }
#endif
}

}  // namespace tamvo::backend
