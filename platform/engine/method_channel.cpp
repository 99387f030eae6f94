#include "method_channel.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <coroutine>

namespace uiengine {

namespace {

Q_LOGGING_CATEGORY(lcChannel, "uiengine.channel")

const QString kListen = QStringLiteral("listen");
const QString kCancel = QStringLiteral("cancel");

QString missingText(const QString& method, const QString& channel) {
    return QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel);
}

MethodResponse malformed(const CodecError& error) {
    return MethodResponse::error(QStringLiteral("malformed"), QString::fromUtf8(error.what()));
}

// Suspends until the messenger delivers the reply; the messenger guarantees exactly one, later.
class ReplyAwaiter {
public:
    ReplyAwaiter(BinaryMessenger* messenger, QString channel, QByteArray message)
        : _messenger(messenger), _channel(std::move(channel)), _message(std::move(message)) {}
    ReplyAwaiter(ReplyAwaiter&&) noexcept = default;  // the task's await_transform moves awaiters
    ReplyAwaiter& operator=(ReplyAwaiter&&) = delete;
    // A coroutine destroyed while it waits must not be resumed by a late reply.
    ~ReplyAwaiter() {
        if (_shared) _shared->waiting = nullptr;
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting) {
        _shared->waiting = waiting;
        _messenger->send(_channel, _message, [shared = _shared](const QByteArray& reply) {
            shared->reply = reply;
            if (const auto handle = std::exchange(shared->waiting, nullptr)) handle.resume();
        });
    }

    QByteArray await_resume() const { return _shared->reply; }

private:
    struct Shared {
        QByteArray reply;
        std::coroutine_handle<> waiting;
    };
    BinaryMessenger* _messenger;
    QString _channel;
    QByteArray _message;
    std::shared_ptr<Shared> _shared = std::make_shared<Shared>();
};

// Runs a coroutine handler to its end; the task frees itself when nobody holds it.
QCoro::Task<> runAsyncHandler(AsyncMethodCallHandler handler, MethodCall call, MethodResult result) {
    try {
        EncodableValue value = co_await handler(std::move(call));
        result.success(std::move(value));
    } catch (const MethodNotImplementedException&) {
        result.notImplemented();
    } catch (const PlatformException& e) {
        result.error(e.code, e.message, e.details);
    } catch (const std::exception& e) {
        result.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
    } catch (...) {
        result.error(QStringLiteral("error"), QStringLiteral("unknown exception"));
    }
}

// Decodes an incoming call or answers "malformed"; the handler only sees calls that decoded.
BinaryMessageHandler callHandler(std::function<void(MethodCall, MethodResult)> dispatch) {
    return [dispatch = std::move(dispatch)](const QByteArray& message, BinaryReply reply) {
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
            reply(StandardMethodCodec::encodeResponse(malformed(e)));
            return;
        }
        MethodResult result(std::move(reply));
        try {
            dispatch(std::move(call), result);
        } catch (const std::exception& e) {
            if (!result.hasResponded()) result.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
        } catch (...) {
            if (!result.hasResponded()) result.error(QStringLiteral("error"), QStringLiteral("unknown exception"));
        }
    };
}

}  // namespace

// ---- exceptions ----

PlatformException::PlatformException(QString code_, std::optional<QString> message_, EncodableValue details_)
    : code(std::move(code_)), message(std::move(message_)), details(std::move(details_)) {
    _what = (message ? code + QStringLiteral(": ") + *message : code).toUtf8();
}

MissingPluginException::MissingPluginException(QString message_) : message(std::move(message_)) {
    _what = message.toUtf8();
}

// ---- MethodResult ----

struct MethodResult::State {
    explicit State(BinaryReply r) : reply(std::move(r)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (!responded) send(MethodResponse::notImplemented());
    }

    void send(const MethodResponse& response) {
        responded = true;
        QByteArray bytes;
        try {
            bytes = StandardMethodCodec::encodeResponse(response);
        } catch (const CodecError& e) {
            bytes = StandardMethodCodec::encodeResponse(MethodResponse::error(
                QStringLiteral("error"), QStringLiteral("the answer cannot be encoded: %1").arg(e.what())));
        }
        reply(bytes);
    }

    BinaryReply reply;
    bool responded = false;
};

MethodResult::MethodResult(BinaryReply reply) : _state(std::make_shared<State>(std::move(reply))) {}

void MethodResult::success(EncodableValue value) const { respond(MethodResponse::success(std::move(value))); }

void MethodResult::error(const QString& code, std::optional<QString> message, EncodableValue details) const {
    respond(MethodResponse::error(code, std::move(message), std::move(details)));
}

void MethodResult::notImplemented() const { respond(MethodResponse::notImplemented()); }

void MethodResult::respond(const MethodResponse& response) const {
    if (_state->responded) {
        qCWarning(lcChannel) << "a method call was answered twice; the later answer is ignored";
        return;
    }
    _state->send(response);
}

bool MethodResult::hasResponded() const { return _state->responded; }

// ---- MethodChannel ----

MethodChannel::MethodChannel(BinaryMessenger* messenger, QString name) : _messenger(messenger), _name(std::move(name)) {}

QCoro::Task<EncodableValue> MethodChannel::invokeMethod(QString method, EncodableValue arguments) const {
    // Copied before the first suspension: this channel object may be gone when the answer comes.
    const QString channel = _name;
    BinaryMessenger* const messenger = _messenger.data();
    if (!messenger) throw MissingPluginException(missingText(method, channel) + QStringLiteral(" (no messenger)"));
    QByteArray message = StandardMethodCodec::encodeMethodCall(MethodCall{method, std::move(arguments)});

    const QByteArray reply = co_await ReplyAwaiter(messenger, channel, std::move(message));

    if (reply.isEmpty()) throw MissingPluginException(missingText(method, channel));
    MethodResponse response;
    try {
        response = StandardMethodCodec::decodeResponse(reply);
    } catch (const CodecError& e) {
        const MethodResponse bad = malformed(e);
        throw PlatformException(bad.errorCode, bad.errorMessage);
    }
    switch (response.kind) {
    case MethodResponse::Kind::Success:
        co_return std::move(response.result);
    case MethodResponse::Kind::Error:
        throw PlatformException(response.errorCode,
                                response.hasErrorMessage ? std::optional<QString>(response.errorMessage) : std::nullopt,
                                std::move(response.errorDetails));
    case MethodResponse::Kind::NotImplemented:
        break;
    }
    throw MethodNotImplementedException(QStringLiteral("Method %1 is not implemented on channel %2").arg(method, channel));
}

void MethodChannel::invokeMethod(const QString& method, const EncodableValue& arguments,
                                 MethodResponseCallback onResponse) const {
    const QByteArray message = StandardMethodCodec::encodeMethodCall(MethodCall{method, arguments});
    if (!_messenger) {
        if (onResponse) postToMainLoop([onResponse] { onResponse(MethodResponse::notImplemented(), true); });
        return;
    }
    if (!onResponse) {
        _messenger->send(_name, message);
        return;
    }
    _messenger->send(_name, message, [onResponse = std::move(onResponse)](const QByteArray& reply) {
        if (reply.isEmpty()) {
            onResponse(MethodResponse::notImplemented(), true);
            return;
        }
        MethodResponse response;
        try {
            response = StandardMethodCodec::decodeResponse(reply);
        } catch (const CodecError& e) {
            response = malformed(e);
        }
        onResponse(response, false);
    });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!_messenger) return;
    if (!handler) {
        clearMethodCallHandler();
        return;
    }
    _messenger->setMessageHandler(_name, callHandler([handler = std::move(handler)](MethodCall call, MethodResult result) {
                                      handler(call, std::move(result));
                                  }));
}

void MethodChannel::setAsyncMethodCallHandler(AsyncMethodCallHandler handler) const {
    if (!_messenger) return;
    if (!handler) {
        clearMethodCallHandler();
        return;
    }
    _messenger->setMessageHandler(_name, callHandler([handler = std::move(handler)](MethodCall call, MethodResult result) {
                                      runAsyncHandler(handler, std::move(call), std::move(result));
                                  }));
}

void MethodChannel::clearMethodCallHandler() const {
    if (_messenger) _messenger->setMessageHandler(_name, nullptr);
}

// ---- EventChannel ----

EventSink::~EventSink() = default;
StreamHandler::~StreamHandler() = default;

namespace {

class ChannelSink : public EventSink {
public:
    ChannelSink(BinaryMessenger* messenger, QString channel) : _messenger(messenger), _channel(std::move(channel)) {}

    void success(const EncodableValue& event) override {
        emitEvent(StandardMethodCodec::encodeResponse(MethodResponse::success(event)));
    }

    void error(const QString& code, std::optional<QString> message, const EncodableValue& details) override {
        emitEvent(StandardMethodCodec::encodeResponse(MethodResponse::error(code, std::move(message), details)));
    }

    void endOfStream() override {
        emitEvent(StandardMethodCodec::encodeEndOfStream());
        _active = false;
    }

    void deactivate() { _active = false; }

private:
    void emitEvent(const QByteArray& bytes) {
        // Nobody listens (never did, or cancelled): the event is dropped, not queued.
        if (_active && _messenger) _messenger->send(_channel, bytes);
    }

    QPointer<BinaryMessenger> _messenger;
    QString _channel;
    bool _active = true;
};

// Lives in the producer's message handler; replacing or removing the handler silences its sink.
struct ProducerState {
    ProducerState(std::shared_ptr<StreamHandler> h, BinaryMessenger* m, QString c)
        : handler(std::move(h)), messenger(m), channel(std::move(c)) {}
    ProducerState(const ProducerState&) = delete;
    ProducerState& operator=(const ProducerState&) = delete;
    ~ProducerState() {
        if (sink) sink->deactivate();
    }

    void cancelActive() {
        if (sink) sink->deactivate();
        sink.reset();
    }

    std::shared_ptr<StreamHandler> handler;
    QPointer<BinaryMessenger> messenger;
    QString channel;
    std::shared_ptr<ChannelSink> sink;
};

void answer(const MethodResult& result, const std::optional<MethodResponse>& response) {
    if (response) result.respond(*response);
    else result.success();
}

void handleStreamCall(ProducerState& state, const MethodCall& call, const MethodResult& result) {
    if (call.method == kListen) {
        // A second listen replaces the first subscription.
        if (state.sink) {
            state.cancelActive();
            state.handler->onCancel(EncodableValue());
        }
        auto sink = std::make_shared<ChannelSink>(state.messenger.data(), state.channel);
        state.sink = sink;
        std::optional<MethodResponse> response;
        try {
            response = state.handler->onListen(call.arguments, sink);
        } catch (...) {
            if (state.sink == sink) state.cancelActive();
            throw;
        }
        if (response && response->kind == MethodResponse::Kind::Error && state.sink == sink) state.cancelActive();
        answer(result, response);
    } else if (call.method == kCancel) {
        if (!state.sink) {
            result.error(QStringLiteral("error"), QStringLiteral("No active stream to cancel"));
            return;
        }
        state.cancelActive();
        answer(result, state.handler->onCancel(call.arguments));
    } else {
        result.notImplemented();
    }
}

// Lives in the consumer's message handler; cancelling or listening again drops it, which also
// silences a late answer to its "listen" call.
struct ConsumerState {
    EventChannel::Subscription subscription;
    bool done = false;

    void fail(const PlatformException& error) const {
        if (subscription.onError) subscription.onError(error);
    }
};

}  // namespace

EventChannel::EventChannel(BinaryMessenger* messenger, QString name) : _messenger(messenger), _name(std::move(name)) {}

void EventChannel::setStreamHandler(std::shared_ptr<StreamHandler> handler) const {
    if (!_messenger) return;
    if (!handler) {
        _messenger->setMessageHandler(_name, nullptr);
        return;
    }
    auto state = std::make_shared<ProducerState>(std::move(handler), _messenger.data(), _name);
    _messenger->setMessageHandler(_name, callHandler([state](MethodCall call, MethodResult result) {
                                      handleStreamCall(*state, call, result);
                                  }));
}

void EventChannel::listen(Subscription subscription, const EncodableValue& arguments) const {
    auto state = std::make_shared<ConsumerState>();
    state->subscription = std::move(subscription);
    if (!_messenger) {
        postToMainLoop([state, name = _name] {
            state->fail(PlatformException(QStringLiteral("missing-plugin"),
                                          QStringLiteral("No stream handler on channel %1 (no messenger)").arg(name)));
        });
        return;
    }
    _messenger->setMessageHandler(_name, [state](const QByteArray& message, BinaryReply reply) {
        reply(QByteArray());
        if (state->done) return;
        if (StandardMethodCodec::isEndOfStream(message)) {
            state->done = true;
            if (state->subscription.onDone) state->subscription.onDone();
            return;
        }
        MethodResponse event;
        try {
            event = StandardMethodCodec::decodeResponse(message);
        } catch (const CodecError& e) {
            state->fail(PlatformException(QStringLiteral("malformed"), QString::fromUtf8(e.what())));
            return;
        }
        if (event.kind == MethodResponse::Kind::Success) {
            if (state->subscription.onEvent) state->subscription.onEvent(event.result);
        } else if (event.kind == MethodResponse::Kind::Error) {
            state->fail(PlatformException(event.errorCode,
                                          event.hasErrorMessage ? std::optional<QString>(event.errorMessage) : std::nullopt,
                                          event.errorDetails));
        }
    });

    const std::weak_ptr<ConsumerState> weak = state;
    const QString name = _name;
    MethodChannel(_messenger.data(), _name)
        .invokeMethod(kListen, arguments, [weak, name](const MethodResponse& response, bool handlerMissing) {
            const auto live = weak.lock();
            if (!live || live->done) return;
            if (handlerMissing) {
                live->fail(PlatformException(QStringLiteral("missing-plugin"),
                                             QStringLiteral("No stream handler on channel %1").arg(name)));
            } else if (response.kind == MethodResponse::Kind::Error) {
                live->fail(PlatformException(response.errorCode,
                                             response.hasErrorMessage ? std::optional<QString>(response.errorMessage)
                                                                      : std::nullopt,
                                             response.errorDetails));
            } else if (response.kind == MethodResponse::Kind::NotImplemented) {
                live->fail(PlatformException(QStringLiteral("not-implemented"),
                                             QStringLiteral("The stream handler on channel %1 does not know \"listen\"").arg(name)));
            }
        });
}

void EventChannel::cancel(const EncodableValue& arguments) const {
    if (!_messenger) return;
    // Events already on their way find no handler and are dropped.
    _messenger->setMessageHandler(_name, nullptr);
    MethodChannel(_messenger.data(), _name).invokeMethod(kCancel, arguments, nullptr);
}

}  // namespace uiengine
