#include "update_http_stub.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace tamvo::update::test {

namespace {

QByteArray head(const StubAnswer& a, bool withLength, bool chunked) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Status\r\n";
    for (const auto& [n, v] : a.headers) out += n + ": " + v + "\r\n";
    if (withLength) out += "Content-Length: " + QByteArray::number(a.declaredLength.value_or(a.body.size())) + "\r\n";
    if (chunked) out += "Transfer-Encoding: chunked\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

QByteArray chunk(const QByteArray& bytes) { return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n"; }

}  // namespace

QByteArray StubRequest::header(const QByteArray& name) const {
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
    }
    return {};
}

bool StubRequest::hasHeader(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

UpdateHttpStub::UpdateHttpStub() : _server(new QTcpServer(this)) {
    _server->listen(QHostAddress::LocalHost, 0);
    connect(_server, &QTcpServer::newConnection, this, &UpdateHttpStub::onConnection);
}

UpdateHttpStub::~UpdateHttpStub() = default;

QString UpdateHttpStub::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(_server->serverPort()).arg(path);
}

void UpdateHttpStub::script(QList<StubAnswer> answers) { _answers.assign(answers.begin(), answers.end()); }

void UpdateHttpStub::onConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void UpdateHttpStub::onReadable(QTcpSocket* socket) {
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffer", buffer);
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    StubRequest request;
    request.path = lines.value(0).split(' ').value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    requests.append(request);
    StubAnswer next = _answers.empty() ? StubAnswer::failing(404) : _answers.front();
    if (_answers.size() > 1) _answers.pop_front();
    answer(socket, next);
}

void UpdateHttpStub::answer(QTcpSocket* socket, const StubAnswer& a) {
    switch (a.mode) {
    case StubAnswer::Mode::Whole:
        socket->write(head(a, !a.omitLength, false) + a.body);
        socket->disconnectFromHost();
        return;
    case StubAnswer::Mode::Chunked: {
        QByteArray out = head(a, false, true);
        for (qsizetype at = 0; at < a.body.size(); at += 4096) out += chunk(a.body.mid(at, 4096));
        socket->write(out + "0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    case StubAnswer::Mode::Stall:
        socket->write(head(a, true, false) + a.body.left(a.stallAfter));
        stalled = true;
        return;
    case StubAnswer::Mode::Cut:
        socket->write(head(a, true, false) + a.body.left(a.stallAfter));
        socket->disconnectFromHost();
        return;
    case StubAnswer::Mode::Drop:
        socket->abort();
        socket->deleteLater();
        return;
    case StubAnswer::Mode::Endless:
        socket->write(head(a, false, true));
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pumpEndless(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { endlessClientGone = true; });
        connect(socket, &QTcpSocket::errorOccurred, this, [this] { endlessClientGone = true; });
        pumpEndless(socket);
        return;
    }
}

void UpdateHttpStub::pumpEndless(QTcpSocket* socket) {
    // Keeps a little in flight; stops by itself far past any limit a test uses.
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 256 * 1024) return;
    if (endlessBytesSent > 512LL * 1024 * 1024) return;
    const QByteArray block(64 * 1024, 'x');
    socket->write(chunk(block));
    endlessBytesSent += block.size();
}

}  // namespace tamvo::update::test
