#include "live_socket_server.h"

#include <QHostAddress>
#include <QWebSocket>
#include <QWebSocketServer>

namespace tamvo::test {

QString ReceivedMessage::type() const {
    if (!json.is_object() || !json.contains("type") || !json["type"].is_string()) return {};
    return QString::fromStdString(json["type"].get<std::string>());
}

LiveSocketServer::LiveSocketServer()
    : _server(new QWebSocketServer(QStringLiteral("test"), QWebSocketServer::NonSecureMode, this)) {
    _server->listen(QHostAddress::LocalHost, 0);
    QObject::connect(_server, &QWebSocketServer::newConnection, this, [this] { onConnection(); });
}

LiveSocketServer::~LiveSocketServer() {
    for (QWebSocket* peer : std::as_const(_peers)) peer->disconnect(this);
}

QString LiveSocketServer::apiBase() const {
    return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(_server->serverPort());
}

void LiveSocketServer::onConnection() {
    while (QWebSocket* peer = _server->nextPendingConnection()) {
        peer->setParent(this);
        _peers.append(peer);
        _requests.append(peer->request());
        QObject::connect(peer, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
            ReceivedMessage message;
            message.bytes = text.toUtf8();
            message.json = nlohmann::ordered_json::parse(message.bytes.toStdString(), nullptr, false);
            if (message.json.is_discarded()) message.json = nullptr;
            _received.append(message);
            if (onFrame && message.json.is_object()) onFrame(message.json);
        });
        QObject::connect(peer, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
            _received.append(ReceivedMessage{true, bytes, nullptr});
        });
        if (!greeting.isEmpty()) peer->sendTextMessage(QString::fromUtf8(greeting));
    }
}

void LiveSocketServer::sendText(const QByteArray& text) {
    if (!_peers.isEmpty()) _peers.last()->sendTextMessage(QString::fromUtf8(text));
}

void LiveSocketServer::sendJson(const nlohmann::ordered_json& frame) { sendText(QByteArray::fromStdString(frame.dump())); }

void LiveSocketServer::sendBinary(const QByteArray& bytes) {
    if (!_peers.isEmpty()) _peers.last()->sendBinaryMessage(bytes);
}

void LiveSocketServer::closeConnection() {
    if (!_peers.isEmpty()) _peers.last()->close();
}

void LiveSocketServer::abortConnection() {
    if (!_peers.isEmpty()) _peers.last()->abort();
}

int LiveSocketServer::openConnections() const {
    int open = 0;
    for (const QWebSocket* peer : _peers) {
        if (peer->state() == QAbstractSocket::ConnectedState) ++open;
    }
    return open;
}

QList<nlohmann::ordered_json> LiveSocketServer::framesOfType(const QString& type) const {
    QList<nlohmann::ordered_json> frames;
    for (const ReceivedMessage& message : _received) {
        if (!message.binary && message.type() == type) frames.append(message.json);
    }
    return frames;
}

}  // namespace tamvo::test
