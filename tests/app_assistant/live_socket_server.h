#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>

#include <functional>

class QWebSocket;
class QWebSocketServer;

namespace tamvo::test {

// One message the server received: a text frame (parsed when it is JSON) or binary bytes.
struct ReceivedMessage {
    bool binary = false;
    QByteArray bytes;
    nlohmann::ordered_json json;  // null for binary messages and text that is not JSON

    QString type() const;
};

// A loopback web-socket server scripted per test. It records the opening requests and every
// message, greets each connection with "ready" unless told otherwise, and hands text frames to
// `onFrame`, which may answer through `send`.
class LiveSocketServer : public QObject {
public:
    LiveSocketServer();
    ~LiveSocketServer() override;

    // "http://127.0.0.1:<port>/api/v1": an API base whose live socket is this server.
    QString apiBase() const;

    // The greeting sent on every new connection; an empty text sends nothing.
    QByteArray greeting = R"({"type":"ready","sessionId":"live-1"})";
    std::function<void(const nlohmann::ordered_json& frame)> onFrame;

    void sendText(const QByteArray& text);
    void sendJson(const nlohmann::ordered_json& frame);
    void sendBinary(const QByteArray& bytes);
    // Closes the current connection from the server side, with the close handshake or cut off.
    void closeConnection();
    void abortConnection();

    int connections() const { return static_cast<int>(_requests.size()); }
    int openConnections() const;
    const QList<QNetworkRequest>& requests() const { return _requests; }
    const QList<ReceivedMessage>& received() const { return _received; }
    // The received text frames of one type, in order.
    QList<nlohmann::ordered_json> framesOfType(const QString& type) const;

private:
    void onConnection();

    QWebSocketServer* _server;
    QList<QWebSocket*> _peers;
    QList<QNetworkRequest> _requests;
    QList<ReceivedMessage> _received;
};

}  // namespace tamvo::test
