#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace uiengine {

// Answers a message. An empty QByteArray means "no handler"; it is what the sender gets when the
// other side has nothing registered on the channel.
using BinaryReply = std::function<void(const QByteArray& reply)>;

// Runs `task` on a later turn of the main thread's event loop. Every delivery and every reply goes
// through this one queue, so traffic stays in order across channels and both directions, and
// nothing runs inside the call that caused it. Dropped once the application is closing down.
void postToMainLoop(std::function<void()> task);
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// One end of the bridge between the native side and the UI layer. A message sent on one end is
// delivered to the handler that the other end registered for the channel. Delivery and replies
// are always queued on the Qt event loop (never re-entrant), in the order they were sent.
class BinaryMessenger : public QObject {
    Q_OBJECT
public:
    // Creates two connected ends: `first` sends to `second` and the other way round.
    static std::pair<std::unique_ptr<BinaryMessenger>, std::unique_ptr<BinaryMessenger>> createPair(
        const QString& firstName = QStringLiteral("native"), const QString& secondName = QStringLiteral("ui"));

    ~BinaryMessenger() override;

    QString name() const { return _name; }

    // Sends `message` to the other end. `reply`, when given, is called exactly once, later, on the
    // event loop: with the handler's answer, or with an empty array when no handler exists, the
    // handler dropped its reply (or threw), or the other end is gone. It runs even when this end
    // is destroyed meanwhile, so an awaiting coroutine is never left suspended for good.
    void send(const QString& channel, const QByteArray& message, BinaryReply reply = nullptr);

    // Registers the handler for messages arriving on `channel`; a later call replaces it, and a
    // null handler removes it.
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler);
    bool hasMessageHandler(const QString& channel) const;

private:
    explicit BinaryMessenger(QString name);
    void deliver(const QString& channel, const QByteArray& message, BinaryReply reply);

    QString _name;
    QPointer<BinaryMessenger> _peer;
    QHash<QString, BinaryMessageHandler> _handlers;
};

}  // namespace uiengine
