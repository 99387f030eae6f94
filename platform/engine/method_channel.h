#pragma once

#include "binary_messenger.h"
#include "message_codec.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

namespace uiengine {

// The other side answered with an error.
class PlatformException : public std::exception {
public:
    PlatformException(QString code, std::optional<QString> message = std::nullopt, EncodableValue details = {});
    const char* what() const noexcept override { return _what.constData(); }
    QString code;
    std::optional<QString> message;
    EncodableValue details;

private:
    QByteArray _what;
};

// Nobody handles the channel on the other side (or the other side is gone).
class MissingPluginException : public std::exception {
public:
    explicit MissingPluginException(QString message);
    const char* what() const noexcept override { return _what.constData(); }
    QString message;

private:
    QByteArray _what;
};

// The handler on the other side does not know the method.
class MethodNotImplementedException : public MissingPluginException {
public:
    using MissingPluginException::MissingPluginException;
};

// The reply to one incoming call; the first answer counts and later ones are ignored. Dropping
// every copy without answering answers not-implemented.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    void success(EncodableValue value = {}) const;
    void error(const QString& code, std::optional<QString> message = std::nullopt, EncodableValue details = {}) const;
    void notImplemented() const;
    void respond(const MethodResponse& response) const;
    bool hasResponded() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;
// A coroutine handler: its value is the success answer; throwing PlatformException answers an
// error, MethodNotImplementedException answers not-implemented, any other exception an error
// with code "error".
using AsyncMethodCallHandler = std::function<QCoro::Task<EncodableValue>(MethodCall call)>;
using MethodResponseCallback = std::function<void(const MethodResponse& response, bool handlerMissing)>;

// Named method calls over one messenger end.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, QString name);

    QString name() const { return _name; }
    BinaryMessenger* messenger() const { return _messenger; }

    // Calls and waits for the answer. Throws PlatformException (code "malformed" when the answer
    // does not decode), MethodNotImplementedException or MissingPluginException; CodecError when
    // the arguments cannot be encoded. Safe to await after this channel object is gone.
    QCoro::Task<EncodableValue> invokeMethod(QString method, EncodableValue arguments = {}) const;
    // Calls without waiting; `onResponse` (optional) runs later with the answer, or with
    // not-implemented and handlerMissing = true when nobody handles the channel.
    void invokeMethod(const QString& method, const EncodableValue& arguments, MethodResponseCallback onResponse) const;

    // Handlers only see calls that decode; any other message is answered with the error
    // "malformed". An exception escaping a callback handler answers the error "error".
    void setMethodCallHandler(MethodCallHandler handler) const;
    void setAsyncMethodCallHandler(AsyncMethodCallHandler handler) const;
    void clearMethodCallHandler() const;

private:
    QPointer<BinaryMessenger> _messenger;
    QString _name;
};

// Sends events of one stream to the listener on the other side.
class EventSink {
public:
    virtual ~EventSink();
    virtual void success(const EncodableValue& event) = 0;
    virtual void error(const QString& code, std::optional<QString> message = std::nullopt,
                       const EncodableValue& details = {}) = 0;
    virtual void endOfStream() = 0;
};

// The producing side of an event channel. onListen gets a sink that stays valid until onCancel;
// events sent while nobody listens are dropped.
class StreamHandler {
public:
    virtual ~StreamHandler();
    // Return std::nullopt to accept, or an error response to refuse the listen request.
    virtual std::optional<MethodResponse> onListen(const EncodableValue& arguments, std::shared_ptr<EventSink> sink) = 0;
    virtual std::optional<MethodResponse> onCancel(const EncodableValue& arguments) = 0;
};

// A stream of events between the two sides: the producer sets a StreamHandler; the consumer
// listens and cancels. Listening sends "listen" and cancelling "cancel" as method calls on the
// channel; events travel as success or error responses on the same channel name, and the end of
// the stream as its own envelope (StandardMethodCodec::encodeEndOfStream). A refused or
// unanswerable listen reaches the subscription's onError (the producer's error, or the codes
// "missing-plugin" / "not-implemented"). After cancel, events still on their way are dropped.
class EventChannel {
public:
    EventChannel(BinaryMessenger* messenger, QString name);

    // Producer side.
    void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

    // Consumer side. Only one subscription per channel and end; listening again replaces it.
    struct Subscription {
        std::function<void(const EncodableValue&)> onEvent;
        std::function<void(const PlatformException&)> onError;
        std::function<void()> onDone;
    };
    void listen(Subscription subscription, const EncodableValue& arguments = {}) const;
    void cancel(const EncodableValue& arguments = {}) const;

    QString name() const { return _name; }

private:
    QPointer<BinaryMessenger> _messenger;
    QString _name;
};

}  // namespace uiengine
