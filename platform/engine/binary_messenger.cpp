#include "binary_messenger.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <exception>

namespace uiengine {

namespace {

Q_LOGGING_CATEGORY(lcMessenger, "uiengine.messenger")

// The sender's side of one message. The callback runs exactly once: with the first answer, or
// with empty bytes when every copy of the handler's reply is dropped unanswered.
class PendingReply {
public:
    explicit PendingReply(BinaryReply callback) : _callback(std::move(callback)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() { answer(QByteArray()); }

    void answer(const QByteArray& bytes) {
        if (_answered) return;
        _answered = true;
        postToMainLoop([callback = std::move(_callback), bytes] { callback(bytes); });
    }

private:
    BinaryReply _callback;
    bool _answered = false;
};

}  // namespace

void postToMainLoop(std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QCoreApplication::closingDown()) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

std::pair<std::unique_ptr<BinaryMessenger>, std::unique_ptr<BinaryMessenger>> BinaryMessenger::createPair(
    const QString& firstName, const QString& secondName) {
    std::unique_ptr<BinaryMessenger> first(new BinaryMessenger(firstName));
    std::unique_ptr<BinaryMessenger> second(new BinaryMessenger(secondName));
    first->_peer = second.get();
    second->_peer = first.get();
    return {std::move(first), std::move(second)};
}

BinaryMessenger::BinaryMessenger(QString name) : _name(std::move(name)) {}

BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::send(const QString& channel, const QByteArray& message, BinaryReply reply) {
    std::shared_ptr<PendingReply> pending = reply ? std::make_shared<PendingReply>(std::move(reply)) : nullptr;
    postToMainLoop([peer = _peer, channel, message, pending] {
        if (!peer) return;  // dropping `pending` answers with empty bytes
        BinaryReply answer;
        if (pending) answer = [pending](const QByteArray& bytes) { pending->answer(bytes); };
        else answer = [](const QByteArray&) {};
        peer->deliver(channel, message, std::move(answer));
    });
}

void BinaryMessenger::setMessageHandler(const QString& channel, BinaryMessageHandler handler) {
    if (handler) _handlers.insert(channel, std::move(handler));
    else _handlers.remove(channel);
}

bool BinaryMessenger::hasMessageHandler(const QString& channel) const { return _handlers.contains(channel); }

void BinaryMessenger::deliver(const QString& channel, const QByteArray& message, BinaryReply reply) {
    const auto it = _handlers.constFind(channel);
    if (it == _handlers.cend()) {
        reply(QByteArray());
        return;
    }
    // A copy, so that a handler may replace or remove itself while it runs.
    const BinaryMessageHandler handler = it.value();
    try {
        handler(message, std::move(reply));
    } catch (const std::exception& e) {
        // An exception must not unwind through the event loop; the dropped reply answers empty.
        qCWarning(lcMessenger) << "handler for" << channel << "on" << _name << "threw:" << e.what();
    } catch (...) {
        qCWarning(lcMessenger) << "handler for" << channel << "on" << _name << "threw a non-standard exception";
    }
}

}  // namespace uiengine
