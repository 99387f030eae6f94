#include "auth_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

namespace tamvo::test {

QByteArray SeenRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

bool SeenRequest::hasHeader(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QByteArray SeenRequest::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

AuthTestServer::AuthTestServer() : _server(new QTcpServer(this)) {
    _server->listen(QHostAddress::LocalHost, 0);
    connect(_server, &QTcpServer::newConnection, this, &AuthTestServer::onConnection);
}

AuthTestServer::~AuthTestServer() = default;

QString AuthTestServer::apiBase() const {
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(_server->serverPort());
}

QList<SeenRequest> AuthTestServer::requestsTo(const QByteArray& path) const {
    QList<SeenRequest> matching;
    for (const SeenRequest& request : requests)
        if (request.path() == path) matching.append(request);
    return matching;
}

void AuthTestServer::onConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void AuthTestServer::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    SeenRequest request;
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    requests.append(request);
    const std::optional<Reply> reply = handler ? handler(request) : Reply{404, R"({"error":"no handler"})"};
    if (!reply) {
        _held.append(socket);
        return;
    }
    answer(socket, *reply);
}

void AuthTestServer::answerHeld(const Reply& reply) {
    while (!_held.isEmpty()) {
        const QPointer<QTcpSocket> socket = _held.takeFirst();
        if (socket) {
            answer(socket, reply);
            return;
        }
    }
}

void AuthTestServer::answer(QTcpSocket* socket, const Reply& reply) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    socket->disconnectFromHost();
}

bool waitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

void settle(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

void SignInScript::install(AuthTestServer& server) {
    server.handler = [this](const SeenRequest& request) -> std::optional<Reply> {
        const QByteArray path = request.path();
        if (path.endsWith("/desktop-auth/begin")) return Reply{200, beginBody};
        if (path.endsWith("/desktop-auth/poll")) {
            const QByteArray status = pollStatuses.value(std::min<int>(_polls++, pollStatuses.size() - 1));
            return Reply{200, R"({"status":")" + status + R"("})"};
        }
        if (path.endsWith("/desktop-auth/exchange"))
            return exchangeReplies.value(std::min<int>(_exchanges++, exchangeReplies.size() - 1));
        if (path.endsWith("/desktop-auth/session")) return Reply{revokeStatus, {}};
        return Reply{404, R"({"error":"unknown path"})"};
    };
}

}  // namespace tamvo::test
