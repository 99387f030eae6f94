#pragma once

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>

namespace tamvo::backend::test {

// A client end of the live socket that collects the frames it receives.
class LiveClient {
public:
    LiveClient(quint16 port, const QString& token) {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            _frames.push_back(nlohmann::json::parse(text.toStdString()));
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/assistant/live").arg(port)));
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("X-Request-ID", "3f0c7a8e-1111-4222-8333-444455556666");
        _socket.open(request);
    }
    // Waits (bounded) for the next frame of `type`; frames before it are dropped.
    nlohmann::json waitFor(const std::string& type) {
        for (int round = 0; round < 200; ++round) {
            while (!_frames.empty()) {
                nlohmann::json frame = _frames.front();
                _frames.pop_front();
                if (frame.value("type", "") == type) return frame;
            }
            QEventLoop loop;
            QObject::connect(&_socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
            QObject::connect(&_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ADD_FAILURE() << "no \"" << type << "\" frame";
        return {};
    }
    void sendJson(const nlohmann::json& frame) { _socket.sendTextMessage(QString::fromStdString(frame.dump())); }
    void sendBinary(const QByteArray& data) { _socket.sendBinaryMessage(data); }

private:
    QWebSocket _socket;
    std::deque<nlohmann::json> _frames;
};

}  // namespace tamvo::backend::test
