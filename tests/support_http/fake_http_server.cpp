#include "fake_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace tamvo::test {

namespace {

constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qsizetype kMaxBody = 8 * 1024 * 1024;

QByteArray findHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}

bool containsHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void respond(QTcpSocket* socket, const ScriptedResponse& r) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
    if (r.chunks.isEmpty()) {
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
    } else {
        out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        for (const QByteArray& chunk : r.chunks) {
            if (chunk.isEmpty()) continue;  // an empty chunk would end the body early
            out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        }
        out += "0\r\n\r\n";
    }
    socket->write(out);
    socket->disconnectFromHost();
}

// The joined body of a chunked request, or none while more bytes are needed. `malformed` is set
// for a body that can never be complete.
std::optional<QByteArray> dechunk(const QByteArray& raw, bool* malformed) {
    QByteArray body;
    qsizetype pos = 0;
    while (true) {
        const qsizetype lineEnd = raw.indexOf("\r\n", pos);
        if (lineEnd < 0) return std::nullopt;
        bool ok = false;
        const qsizetype size = raw.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || body.size() + size > kMaxBody) {
            *malformed = true;
            return std::nullopt;
        }
        pos = lineEnd + 2;
        if (size == 0) {
            if (raw.indexOf("\r\n", pos) < 0) return std::nullopt;  // trailers end with an empty line
            return body;
        }
        if (raw.size() < pos + size + 2) return std::nullopt;
        body += raw.mid(pos, size);
        pos += size + 2;
    }
}

QList<QByteArray> segmentsOf(const QByteArray& path) { return path.split('/'); }

QByteArray dispositionParameter(const QByteArray& disposition, const QByteArray& key) {
    for (const QByteArray& piece : disposition.split(';')) {
        const QByteArray p = piece.trimmed();
        if (!p.startsWith(key + '=')) continue;
        QByteArray value = p.mid(key.size() + 1);
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2) value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

}  // namespace

QByteArray RecordedRequest::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QByteArray RecordedRequest::header(const QByteArray& name) const { return findHeader(headers, name); }

bool RecordedRequest::hasHeader(const QByteArray& name) const { return containsHeader(headers, name); }

QList<QByteArray> RecordedRequest::headerNames() const {
    QList<QByteArray> names;
    for (const auto& h : headers) names.append(h.first.toLower());
    return names;
}

ScriptedResponse ScriptedResponse::json(QByteArray body, int status, QByteArray reason) {
    ScriptedResponse r;
    r.status = status;
    r.reason = std::move(reason);
    r.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
    r.body = std::move(body);
    return r;
}

ScriptedResponse ScriptedResponse::empty(int status, QByteArray reason) {
    ScriptedResponse r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
}

QByteArray FormPart::header(const QByteArray& name) const { return findHeader(headers, name); }

QByteArray FormPart::name() const { return dispositionParameter(header("Content-Disposition"), "name"); }

QByteArray FormPart::fileName() const { return dispositionParameter(header("Content-Disposition"), "filename"); }

FakeHttpServer::FakeHttpServer() : _server(new QTcpServer(this)) {
    _server->setMaxPendingConnections(16);
    if (!_server->listen(QHostAddress::LocalHost, 0)) qFatal("fake server cannot listen");
    _port = _server->serverPort();
    connect(_server, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::port() const { return _port; }

void FakeHttpServer::goDown() { _server->close(); }

bool FakeHttpServer::comeBack() { return _server->isListening() || _server->listen(QHostAddress::LocalHost, _port); }

QString FakeHttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeHttpServer::route(const QByteArray& method, const QByteArray& pattern, QList<ScriptedResponse> responses) {
    if (responses.isEmpty()) responses.append(ScriptedResponse::empty());
    auto queue = std::make_shared<QList<ScriptedResponse>>(std::move(responses));
    route(method, pattern, [queue](const RecordedRequest&) {
        return queue->size() > 1 ? queue->takeFirst() : queue->first();
    });
}

void FakeHttpServer::route(const QByteArray& method, const QByteArray& pattern, Responder responder) {
    Route r;
    r.method = method;
    const qsizetype q = pattern.indexOf('?');
    r.matchQuery = q >= 0;
    r.query = r.matchQuery ? pattern.mid(q + 1) : QByteArray();
    r.segments = segmentsOf(r.matchQuery ? pattern.left(q) : pattern);
    r.wildcards = static_cast<int>(r.segments.count("*"));
    r.responder = std::move(responder);
    _routes.push_back(std::move(r));
}

void FakeHttpServer::clearRoutes() { _routes.clear(); }

QList<RecordedRequest> FakeHttpServer::requestsTo(const QByteArray& method, const QByteArray& path) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : requests) {
        if (r.method == method && r.path() == path) out.append(r);
    }
    return out;
}

ScriptedResponse FakeHttpServer::answer(const RecordedRequest& request) {
    const QList<QByteArray> segments = segmentsOf(request.path());
    const Route* best = nullptr;
    for (const Route& r : _routes) {
        if (r.method != request.method || r.segments.size() != segments.size()) continue;
        if (r.matchQuery && r.query != request.query()) continue;
        bool match = true;
        for (qsizetype i = 0; i < segments.size() && match; ++i)
            match = r.segments[i] == "*" ? !segments[i].isEmpty() : r.segments[i] == segments[i];
        if (!match) continue;
        if (!best || r.wildcards < best->wildcards ||
            (r.wildcards == best->wildcards && r.matchQuery && !best->matchQuery))
            best = &r;
    }
    if (best) return best->responder(request);
    if (handler) return handler(request);
    return ScriptedResponse::json(R"({"error":"No route"})", 404, "Not Found");
}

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
        if (buffer.size() > kMaxHead) respond(socket, {413, "Payload Too Large", {}, {}, {}});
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
    const QByteArray raw = buffer.mid(headEnd + 4);
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        bool malformed = false;
        std::optional<QByteArray> body = dechunk(raw, &malformed);
        if (malformed) {
            respond(socket, {413, "Payload Too Large", {}, {}, {}});
            return;
        }
        if (!body) return;
        request.body = std::move(*body);
    } else {
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (length > kMaxBody) {
            respond(socket, {413, "Payload Too Large", {}, {}, {}});
            return;
        }
        if (raw.size() < length) return;
        request.body = raw.left(length);
    }
    buffer.clear();
    requests.append(request);
    respond(socket, answer(request));
}

QList<FormPart> parseMultipart(const QByteArray& contentType, const QByteArray& body) {
    QList<FormPart> parts;
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0) return parts;
    QByteArray boundary = contentType.mid(at + 9).split(';').value(0).trimmed();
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
        if (headEnd < 0) break;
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
