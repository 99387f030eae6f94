#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo::test {

// A messenger pair bound as the UI layer's channels for the life of the object, with a recorder
// of the calls that reach the native end of any number of channels.
class NativeEnd {
public:
    using Answer = std::function<void(const uiengine::MethodCall&, uiengine::MethodResult)>;

    NativeEnd();
    ~NativeEnd();
    NativeEnd(const NativeEnd&) = delete;
    NativeEnd& operator=(const NativeEnd&) = delete;

    // Records the channel's calls; `answer` replies (default: success with no value).
    void handle(const QString& channel, Answer answer = {});
    // "channel method" of every call, in arrival order.
    const QStringList& calls() const { return _calls; }
    // The argument map of every call, in arrival order.
    const std::vector<uiengine::EncodableValue>& arguments() const { return _arguments; }
    // Runs the event loop until `count` calls arrived (bounded).
    bool waitForCalls(qsizetype count);

private:
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> _pair;
    std::vector<std::unique_ptr<uiengine::MethodChannel>> _channels;
    QStringList _calls;
    std::vector<uiengine::EncodableValue> _arguments;
};

}  // namespace tamvo::test
