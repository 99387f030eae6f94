#include "raw_web_socket.h"

#include "client_frame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamvo::backend::test {

bool waitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

RawWebSocket::RawWebSocket(quint16 port) {
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] {
        received += socket.readAll();
        _parseFrames();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
}

bool RawWebSocket::connected() {
    return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
}

QByteArray RawWebSocket::opening(const QString& token, const QByteArray& path) {
    QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    if (!token.isEmpty()) request += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    return request + "\r\n";
}

QByteArray RawWebSocket::frame(int opcode, const QByteArray& payload, bool fin, quint32 mask) {
    return maskedClientFrame(opcode, payload, fin, mask);
}

void RawWebSocket::write(const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
}

void RawWebSocket::writeInPieces(const QByteArray& bytes, std::mt19937& random, qsizetype maxPiece) {
    std::uniform_int_distribution<qsizetype> length(1, maxPiece);
    qsizetype at = 0;
    while (at < bytes.size() && !closed) {
        const qsizetype piece = std::min(length(random), bytes.size() - at);
        socket.write(bytes.constData() + at, piece);
        at += piece;
        socket.flush();
        // The piece leaves before the next one is queued, so the server sees the cuts.
        waitUntil([this] { return socket.bytesToWrite() == 0; }, 5000);
        QCoreApplication::processEvents();
    }
}

bool RawWebSocket::upgraded() {
    waitUntil([this] { return _headDone || closed; });
    return _upgraded;
}

void RawWebSocket::_parseFrames() {
    if (!_headDone) {
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) return;
        _headDone = true;
        _upgraded = received.startsWith("HTTP/1.1 101");
        if (!_upgraded) return;
        received.remove(0, end + 4);
    }
    while (received.size() >= 2) {
        const auto first = static_cast<unsigned char>(received[0]);
        const auto second = static_cast<unsigned char>(received[1]);
        quint64 length = second & 0x7f;
        qsizetype head = 2;
        if (length == 126) head = 4;
        if (length == 127) head = 10;
        if (received.size() < head) return;
        if (head > 2) {
            length = 0;
            for (qsizetype k = 2; k < head; ++k) length = (length << 8) | static_cast<unsigned char>(received[k]);
        }
        if (quint64(received.size() - head) < length) return;
        frames.append({first & 0x0f, (first & 0x80) != 0, received.mid(head, qsizetype(length))});
        received.remove(0, head + qsizetype(length));
    }
}

QByteArray RawWebSocket::waitForText(const QByteArray& type, int ms) {
    QByteArray found;
    waitUntil(
        [&] {
            for (qsizetype i = 0; i < frames.size(); ++i) {
                if (frames[i].opcode != 1) continue;
                const nlohmann::json value = nlohmann::json::parse(frames[i].payload.toStdString(), nullptr, false);
                if (value.is_object() && value.value("type", std::string()) == type.toStdString()) {
                    found = frames[i].payload;
                    frames.remove(0, i + 1);
                    return true;
                }
            }
            return closed;
        },
        ms);
    return found;
}

int RawWebSocket::waitForClose(int ms) {
    waitUntil([this] { return closed; }, ms);
    for (const ServerFrame& f : std::as_const(frames)) {
        if (f.opcode == 8) return f.payload.size() >= 2 ? (static_cast<unsigned char>(f.payload[0]) << 8) | static_cast<unsigned char>(f.payload[1]) : 1005;
    }
    return 0;
}

}  // namespace tamvo::backend::test
