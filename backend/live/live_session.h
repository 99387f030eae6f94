#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

namespace tamvo::backend {

struct Context;
class BudgetShare;
class WebSocketConnection;

// One live assistant socket. Messages are handled strictly in order: while speech is being
// transcribed the following messages wait, so a commit always sees every transcript before it;
// past a little of them the socket is not read until the session catches up. What waits and the
// take's audio count in the server's budget. Deletes itself when the socket closes.
class LiveSession : public QObject {
    Q_OBJECT
public:
    // An empty `userId` means the opening carried no valid token: the session says so and closes.
    LiveSession(std::unique_ptr<WebSocketConnection> socket, Context& context, QString userId, QObject* parent = nullptr);
    ~LiveSession() override;

private:
    struct Message {
        bool binary = false;
        QByteArray data;
    };

    void enqueue(Message message);
    void pump();
    // Handles one message; false when it finishes later (then `resume()` continues the queue).
    bool handle(const Message& message);
    void resume();
    bool handleUtteranceAudio(const QByteArray& wav);
    bool finishTake();
    bool commit(const nlohmann::json& frame);
    void send(const nlohmann::ordered_json& frame);
    void sendError(const QString& message);
    // Sets the session's part of the budget and whether the socket is read.
    void recount();

    std::unique_ptr<WebSocketConnection> _socket;
    Context& _context;
    QString _userId;
    QString _sessionId;
    QList<Message> _queue;
    qint64 _queuedBytes = 0;
    bool _busy = false;
    // Words heard since the last commit, in order.
    QStringList _transcript;
    // An utterance whose audio is the next binary message.
    std::optional<nlohmann::json> _pendingUtterance;
    qint64 _pendingBytes = 0;
    bool _takeActive = false;
    QByteArray _takePcm;
    QString _timezone;
    std::unique_ptr<BudgetShare> _share;
};

}  // namespace tamvo::backend
