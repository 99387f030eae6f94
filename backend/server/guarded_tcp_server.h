#pragma once

#include <QTcpServer>

class QWebSocketServer;

namespace tamvo::backend {

// Accepts connections like QTcpServer, but answers 413 and closes a connection once one request
// sends more than `maxRequestBytes` before any answer was written, so no client can make the
// server buffer an unbounded body. A connection whose first request is a WebSocket opening is
// handed to webSockets() before the HTTP server reads it.
class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(qint64 maxRequestBytes, QObject* parent = nullptr);

    QWebSocketServer* webSockets() const { return _webSockets; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 _maxRequestBytes;
    QWebSocketServer* _webSockets;
};

}  // namespace tamvo::backend
