#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <functional>
#include <random>

namespace tamvo::backend::test {

// Runs the event loop, waiting for events, until `done()` holds or `ms` milliseconds passed.
bool waitUntil(const std::function<bool()>& done, int ms = 10000);

// One frame as the server sent it.
struct ServerFrame {
    int opcode = 0;
    bool fin = true;
    QByteArray payload;
};

// A WebSocket client on a plain TCP socket, so a test decides exactly which bytes go out and
// where they are split.
class RawWebSocket {
public:
    explicit RawWebSocket(quint16 port);

    bool connected();
    // The opening request for the live socket (with a bearer token when given).
    static QByteArray opening(const QString& token, const QByteArray& path = "/api/v1/assistant/live");
    // One masked client frame.
    static QByteArray frame(int opcode, const QByteArray& payload, bool fin = true, quint32 mask = 0x1234abcd);

    // Writes `bytes` in pieces cut at random positions (at most `maxPiece` long), letting each
    // piece leave before the next.
    void writeInPieces(const QByteArray& bytes, std::mt19937& random, qsizetype maxPiece);
    void write(const QByteArray& bytes);

    // Waits for the opening's answer; true for 101 (`received` keeps any other answer).
    bool upgraded();
    // Waits for the next text frame whose JSON "type" is `type` (frames before it are kept in
    // `frames`); empty JSON text when none came in time.
    QByteArray waitForText(const QByteArray& type, int ms = 20000);
    // Waits until the server closed; the close code it sent, or 0 when it sent none.
    int waitForClose(int ms = 10000);

    QTcpSocket socket;
    QByteArray received;
    QList<ServerFrame> frames;
    bool closed = false;

private:
    void _parseFrames();
    bool _headDone = false;
    bool _upgraded = false;
};

}  // namespace tamvo::backend::test
