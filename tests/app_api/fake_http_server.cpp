#include "fake_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tamvo::test {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 8 * 1024 * 1024;

QByteArray findHeader(const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& name) {
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}

void respond(QTcpSocket* socket, const ScriptedResponse& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    socket->write(out);
    socket->disconnectFromHost();
}

}  // namespace

QByteArray RecordedRequest::header(const QByteArray& name) const { return findHeader(headers, name); }

bool RecordedRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& h : headers) names.append(h.first.toLower());
    return names;
}

QByteArray FormPart::header(const QByteArray& name) const { return findHeader(headers, name); }

FakeHttpServer::FakeHttpServer() : _server(new QTcpServer(this)) {
    _server->setMaxPendingConnections(16);
    if (!_server->listen(QHostAddress::LocalHost, 0)) qFatal("fake server cannot listen");
    connect(_server, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const { return _server->serverPort(); }

QString FakeHttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeHttpServer::onConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        ++connections;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            _buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadable(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHead) respond(socket, {413, "Payload Too Large", {}, {}});
        return;
    }
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    const qsizetype length = request.header("Content-Length").toLongLong();
    if (length > kMaxBody || request.hasHeader("Transfer-Encoding")) {
        respond(socket, {413, "Payload Too Large", {}, {}});
        return;
    }
    if (buffer.size() < headEnd + 4 + length) return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.clear();
    requests.append(request);
    respond(socket, handler ? handler(request) : ScriptedResponse{});
}

QList<FormPart> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
    QList<FormPart> parts;
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0) return parts;
    QByteArray boundary = contentType.mid(at + 9).trimmed();
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") break;
        pos += 2;  // CRLF after the delimiter
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0) break;
        const QByteArray chunk = body.mid(pos, next - pos);
        const qsizetype headEnd = chunk.indexOf("\r\n\r\n");
        FormPart part;
        for (const QByteArray& line : chunk.left(headEnd).split('\n')) {
            const QByteArray l = line.trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon > 0) part.headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
        }
        part.body = chunk.mid(headEnd + 4);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

}  // namespace tamvo::test
