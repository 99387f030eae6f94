#pragma once

#include "server/guarded_tcp_server.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QTcpSocket;

namespace tamvo {
class Timer;
}

namespace tamvo::backend {

// The server end of one WebSocket, after its opening was answered with 101. It is the only reader
// of its TCP socket and keeps one buffer: every frame is read from it exactly, whatever the split
// of the bytes on the wire. Client frames must be masked; a frame that breaks the protocol (a
// close code no endpoint may send among them) closes the socket with 1002, a message past the
// size limit with 1009, a text message or close reason that is not UTF-8 with 1007. Pings are
// answered; no extensions are offered.
// What the connection holds (its buffer, the message being assembled, unsent frames) counts in the
// server's budget; past it the socket closes with 1013. While more than a little is unsent, or
// while its owner holds reading (`setReading`), nothing more is read, so a client that does not
// read or sends faster than it is served waits in its own buffers. A socket silent for half the
// idle time gets a ping; silent for all of it (nothing received, or its unsent frames not taken),
// it is closed.
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::shared_ptr<MemoryBudget> budget;
        std::chrono::milliseconds idleTimeout{60000};
    };

    // Takes the socket (it becomes a child of this object) and the bytes already read after the
    // opening request.
    WebSocketConnection(QTcpSocket* socket, RequestHead opening, QByteArray buffered, Limits limits, QObject* parent = nullptr);
    ~WebSocketConnection() override;

    const std::shared_ptr<MemoryBudget>& budget() const { return _share.budget(); }
    // Holds reading at the next message (false) or takes it up again (true).
    void setReading(bool reading);

    const RequestHead& opening() const { return _opening; }
    // The request path of the opening, percent-encoded as sent.
    QString path() const;
    void setMaxAllowedIncomingMessageSize(qint64 bytes) { _maxMessageBytes = bytes; }
    // Whether messages can still be sent (connected, and no close sent).
    bool isOpen() const;

    void sendTextMessage(const QString& text);
    void sendBinaryMessage(const QByteArray& data);
    // Sends a close frame; the TCP connection ends once the client answers it, or shortly after.
    void close(quint16 code, const QString& reason = {});

signals:
    void textMessageReceived(const QString& text);
    void binaryMessageReceived(const QByteArray& data);
    // The TCP connection ended; emitted once.
    void disconnected();

private:
    void _read();
    void _written();
    bool _mayRead() const;
    void _parse();
    void _recount();
    // Ends the TCP connection once the unsent bytes are out, or shortly after when they are not taken.
    void _endConnection();
    void _restartIdle();
    void _armIdle(std::chrono::milliseconds delay);
    void _idleClose();
    // Handles the frame whose payload was just read in full; false once the connection ends.
    bool _finishFrame();
    // Closes with `code` (and no reason) after a fault of the client's.
    void _fail(quint16 code);
    void _sendFrame(quint8 opcode, const QByteArray& payload);
    void _sendClose(quint16 code, const QString& reason);

    QTcpSocket* _socket;
    RequestHead _opening;
    QByteArray _buffer;
    qint64 _maxMessageBytes = 32LL * 1024 * 1024;

    // The frame being read.
    bool _inPayload = false;
    bool _fin = false;
    quint8 _opcode = 0;
    quint64 _payloadLeft = 0;
    QByteArray _mask;
    quint64 _maskOffset = 0;
    QByteArray _control;
    // The message being assembled from data frames; 0 when none is open.
    quint8 _messageOpcode = 0;
    QByteArray _message;

    bool _closeSent = false;
    bool _inputDone = false;
    bool _disconnectedEmitted = false;
    bool _reading = true;
    bool _pingSent = false;
    std::chrono::milliseconds _idleTimeout;
    std::chrono::nanoseconds _lastReceived{};
    BudgetShare _share;
    std::unique_ptr<Timer> _closeTimer;
    std::unique_ptr<Timer> _idleTimer;
};

}  // namespace tamvo::backend
