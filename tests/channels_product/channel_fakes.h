#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "support/outcome.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::test {

// The far end of one method channel: records every call and answers as scripted (null by
// default). A script may keep the result and answer later.
class FakeMethodEnd {
public:
    using Script = std::function<void(const uiengine::MethodCall& call, uiengine::MethodResult result)>;

    FakeMethodEnd(uiengine::BinaryMessenger* messenger, QString channel);
    ~FakeMethodEnd();

    void answer(Script script) { _script = std::move(script); }
    // Answers `method` with `value` and everything else with null.
    void answerMethod(const QString& method, uiengine::EncodableValue value);
    void remove();

    // Calls the other end and waits (on the event loop) for its answer; whatever the call started
    // on a later turn runs too.
    uiengine::MethodResponse call(const QString& method, const uiengine::EncodableValue& arguments = {});

    const std::vector<uiengine::MethodCall>& calls() const { return _calls; }
    QStringList methods() const;
    // Arguments of the calls named `method`, in order.
    std::vector<uiengine::EncodableValue> argumentsOf(const QString& method) const;
    void clear() { _calls.clear(); }
    std::vector<uiengine::MethodResult>& held() { return _held; }

private:
    uiengine::MethodChannel _channel;
    Script _script;
    std::vector<uiengine::MethodCall> _calls;
    std::vector<uiengine::MethodResult> _held;
};

// The producing end of one event channel.
class FakeEventSource {
public:
    FakeEventSource(uiengine::BinaryMessenger* messenger, QString channel);
    bool listening() const;
    int listenCount() const;
    void send(const uiengine::EncodableValue& event);
    void fail(const QString& code, const QString& message);

    struct State;

private:
    std::shared_ptr<State> _state;
};

// Lets queued deliveries and answers run.
void settle();

// Lines of the native log written since this object was made.
class LogTail {
public:
    LogTail();
    QStringList lines() const;
    // Lines containing `needle`.
    QStringList matching(const QString& needle) const;

private:
    qint64 _start = 0;
};

}  // namespace tamvo::test
