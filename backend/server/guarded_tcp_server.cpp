#include "server/guarded_tcp_server.h"

#include "clock/clock.h"

#include <QPointer>
#include <QTcpSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace tamvo::backend {

namespace {

// A request head longer than this is no request of ours.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
// A refused client may finish sending for this long, so that it reads the answer instead of a
// reset; then the connection goes, and with it whatever the HTTP server had buffered of it.
constexpr std::chrono::milliseconds kRefusedGrace{2000};

QByteArray lower(QByteArray text) { return text.trimmed().toLower(); }

// Only the first bytes of a connection are looked at; a loopback client sends its whole opening
// request at once.
bool isWebSocketOpening(QTcpSocket* socket) {
    const QByteArray head = socket->peek(8192);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0 || !head.startsWith("GET ")) return false;
    for (const QByteArray& line : head.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        if (lower(line.left(colon)) == "upgrade" && lower(line.mid(colon + 1)) == "websocket") return true;
    }
    return false;
}

std::optional<RequestHead> parseHead(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() != 3 || !start[2].startsWith("HTTP/1.")) return std::nullopt;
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

QByteArray statusText(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

}  // namespace

QByteArray RequestHead::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

struct GuardedTcpServer::Connection {
    enum class Phase { Head, Body, Refused, WebSocket };
    // One request whose head was read and whose answer was not yet written.
    struct Pending {
        bool closeAfter = false;
        qint64 held = 0;
    };

    Phase phase = Phase::Head;
    bool first = true;
    QByteArray head;
    qint64 bodyLeft = 0;
    QList<Pending> pending;
    qint64 refusedBytes = 0;
    std::unique_ptr<Timer> closeTimer;

    // The live socket: its opening request, then the frame being read.
    bool openingDone = false;
    QByteArray frameHead;
    quint64 payloadLeft = 0;

    // Checks the client frames in `data`; false at the first unmasked one.
    bool framesMasked(const QByteArray& data);
};

bool GuardedTcpServer::Connection::framesMasked(const QByteArray& data) {
    qsizetype i = 0;
    if (!openingDone) {
        head.append(data);
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) return head.size() <= kMaxHeadBytes;
        openingDone = true;
        i = data.size() - (head.size() - (end + 4));
        head.clear();
    }
    while (i < data.size()) {
        if (payloadLeft > 0) {
            const quint64 skip = std::min<quint64>(payloadLeft, quint64(data.size() - i));
            payloadLeft -= skip;
            i += qsizetype(skip);
            continue;
        }
        frameHead.append(data[i++]);
        if (frameHead.size() < 2) continue;
        const auto second = static_cast<unsigned char>(frameHead[1]);
        // Every frame from a client is masked; an unmasked one is a protocol error.
        if ((second & 0x80) == 0) return false;
        const unsigned length7 = second & 0x7f;
        const qsizetype extra = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
        if (frameHead.size() < 2 + extra + 4) continue;
        quint64 length = length7;
        if (extra > 0) {
            length = 0;
            for (qsizetype k = 0; k < extra; ++k) length = (length << 8) | static_cast<unsigned char>(frameHead[2 + k]);
        }
        payloadLeft = length;
        frameHead.clear();
    }
    return true;
}

GuardedTcpServer::GuardedTcpServer(qint64 maxRequestBytes, qint64 maxPendingBytes, QObject* parent)
    : QTcpServer(parent),
      _maxRequestBytes(maxRequestBytes),
      _maxPendingBytes(maxPendingBytes),
      _webSockets(new QWebSocketServer(QStringLiteral("tamvo-backend"), QWebSocketServer::NonSecureMode, this)) {}

GuardedTcpServer::~GuardedTcpServer() {
    // The sockets still here go with this object; their last signals must not reach it half gone.
    for (QTcpSocket* socket : findChildren<QTcpSocket*>()) socket->disconnect(this);
    _connections.clear();
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto connection = std::make_shared<Connection>();
    _connections.insert(socket, connection);
    // Connected before the HTTP server sees the socket, so this runs before it reads the buffer.
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] { _onReadable(socket, *connection); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket, connection] {
        _release(*connection);
        _connections.remove(socket);
    });
    addPendingConnection(socket);
}

void GuardedTcpServer::_onReadable(QTcpSocket* socket, Connection& connection) {
    if (connection.first) {
        connection.first = false;
        if (isWebSocketOpening(socket)) {
            // From here on the WebSocket server reads the socket; this guard only checks frames.
            connection.phase = Connection::Phase::WebSocket;
            socket->disconnect();
            QPointer<QTcpSocket> guarded(socket);
            auto shared = _connections.value(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, guarded, shared] {
                if (!guarded) return;
                // The socket's reader takes every byte each time (whole frames, and the start of a
                // partial one into its own state), so what is available now is new.
                const QByteArray fresh = guarded->peek(guarded->bytesAvailable());
                if (!shared->framesMasked(fresh)) {
                    // Close with "protocol error"; the reader never sees the frame.
                    guarded->readAll();
                    shared->phase = Connection::Phase::Refused;
                    guarded->write(QByteArray::fromHex("8802") + QByteArray::fromHex("03ea"));
                    guarded->disconnectFromHost();
                }
            });
            // The WebSocket server owns it from here; nothing of it is counted here any more.
            _connections.remove(socket);
            _webSockets->handleConnection(socket);
            QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
            return;
        }
    }
    if (connection.phase == Connection::Phase::Refused) {
        // Nothing of a refused connection is kept: the bytes are read here and dropped.
        if (socket->isTransactionStarted()) socket->commitTransaction();
        connection.refusedBytes += socket->readAll().size();
        if (connection.refusedBytes > 2 * _maxRequestBytes) socket->abort();
        return;
    }
    // The HTTP server reads everything each time, so what is available now is new.
    const QByteArray fresh = socket->peek(socket->bytesAvailable());
    if (!_take(socket, connection, fresh)) {
        if (socket->isTransactionStarted()) socket->commitTransaction();
        socket->readAll();
    }
}

bool GuardedTcpServer::_take(QTcpSocket* socket, Connection& connection, const QByteArray& data) {
    qsizetype i = 0;
    while (i < data.size()) {
        if (connection.phase == Connection::Phase::Body) {
            const qint64 take = std::min<qint64>(connection.bodyLeft, data.size() - i);
            if (_pendingTotal + take > _maxPendingBytes) {
                _refuse(socket, connection, 503, "The server is busy with other uploads; try again shortly");
                return false;
            }
            connection.bodyLeft -= take;
            i += take;
            _hold(connection, take);
            if (connection.bodyLeft == 0) connection.phase = Connection::Phase::Head;
            continue;
        }
        // Blank lines between requests are allowed.
        if (connection.head.isEmpty()) {
            while (i < data.size() && (data[i] == '\r' || data[i] == '\n')) ++i;
            if (i == data.size()) break;
        }
        const qsizetype before = connection.head.size();
        connection.head.append(data.mid(i));
        const qsizetype end = connection.head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        if (end < 0) {
            if (connection.head.size() > kMaxHeadBytes) {
                _refuse(socket, connection, 431, "Request head too large");
                return false;
            }
            break;
        }
        i += end + 4 - before;
        const std::optional<RequestHead> head = parseHead(connection.head.left(end));
        connection.head.clear();
        if (!head) {
            _refuse(socket, connection, 400, "Malformed request");
            return false;
        }
        const QByteArray connectionHeader = lower(head->header("Connection"));
        Connection::Pending pending;
        pending.closeAfter = connectionHeader.contains("close") || (head->http10 && !connectionHeader.contains("keep-alive"));
        if (!head->header("Transfer-Encoding").isEmpty()) {
            _refuse(socket, connection, 411, "Send the body with a Content-Length");
            return false;
        }
        qint64 length = 0;
        const QByteArray lengthText = head->header("Content-Length");
        if (!lengthText.isEmpty()) {
            bool ok = false;
            length = lengthText.toLongLong(&ok);
            if (!ok || length < 0) {
                _refuse(socket, connection, 400, "Invalid Content-Length");
                return false;
            }
        }
        if (length > _maxRequestBytes) {
            _refuse(socket, connection, 413, "Request too large");
            return false;
        }
        // The body is read only for a request that may be served.
        if (length > 0 && _admission) {
            if (const auto refusal = _admission(*head)) {
                _refuse(socket, connection, refusal->first, refusal->second);
                return false;
            }
        }
        connection.pending.append(pending);
        connection.bodyLeft = length;
        if (length > 0) connection.phase = Connection::Phase::Body;
    }
    return true;
}

void GuardedTcpServer::_refuse(QTcpSocket* socket, Connection& connection, int status, const QByteArray& message) {
    _release(connection);
    connection.phase = Connection::Phase::Refused;
    const QByteArray body = R"({"error":{"message":")" + message + R"(","status":)" + QByteArray::number(status) + "}}";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QPointer<QTcpSocket> guarded(socket);
    connection.closeTimer = clock().singleShot(kRefusedGrace, [guarded] {
        if (guarded) guarded->abort();
    });
}

void GuardedTcpServer::_hold(Connection& connection, qint64 bytes) {
    if (bytes <= 0 || connection.pending.isEmpty()) return;
    connection.pending.last().held += bytes;
    _pendingTotal += bytes;
    _pendingPeak = std::max(_pendingPeak, _pendingTotal);
}

void GuardedTcpServer::_release(Connection& connection) {
    for (Connection::Pending& pending : connection.pending) {
        _pendingTotal -= pending.held;
        pending.held = 0;
    }
    connection.pending.clear();
    connection.bodyLeft = 0;
}

bool GuardedTcpServer::takeCloseAfterAnswer(QTcpSocket* socket) {
    const auto it = _connections.constFind(socket);
    if (it == _connections.constEnd() || (*it)->pending.isEmpty()) return false;
    const Connection::Pending answered = (*it)->pending.takeFirst();
    _pendingTotal -= answered.held;
    return answered.closeAfter;
}

}  // namespace tamvo::backend
