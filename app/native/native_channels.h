#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace uiengine {
class BinaryMessenger;
}

namespace tamvo {

// Which messenger end the UI layer's channel facades talk through.
class NativeChannels {
public:
    NativeChannels() = delete;

    // The UI layer's end of the engine messenger; binds the hotkey plug-in's API to it too.
    static void bind(uiengine::BinaryMessenger* messenger);
    static uiengine::BinaryMessenger* messenger();
};

// A native answer or event of another shape than the UI layer reads.
class ChannelTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An answer as a map with text keys: null gives an empty map, any other value fails.
uiengine::EncodableMap stringKeyedCopy(const uiengine::EncodableValue& answer, const QString& what);

// Awaits a call and forgets its answer (failures still reach the caller).
QCoro::Task<void> dropAnswer(QCoro::Task<uiengine::EncodableValue> call);
// Awaits a call whose answer is a map with text keys (see stringKeyedCopy).
QCoro::Task<uiengine::EncodableMap> mapAnswer(QCoro::Task<uiengine::EncodableValue> call, QString what);

// One listener of a native event stream. Destroying it cancels the stream, unless a later
// subscription to the same channel has taken its place.
class ChannelSubscription {
public:
    ChannelSubscription(QString channel, quint64 generation);
    ~ChannelSubscription();
    ChannelSubscription(const ChannelSubscription&) = delete;
    ChannelSubscription& operator=(const ChannelSubscription&) = delete;

    void cancel();

private:
    QString _channel;
    quint64 _generation;
    bool _cancelled = false;
};

using MapEventHandler = std::function<void(const uiengine::EncodableMap& event)>;
using StreamErrorHandler = std::function<void(std::exception_ptr error)>;

// Starts the native stream anew and hands each event over as a map with text keys; an event of
// another shape and a stream error go to `onError`.
std::unique_ptr<ChannelSubscription> listenForMaps(const QString& channel, MapEventHandler onEvent,
                                                   StreamErrorHandler onError = {});

}  // namespace tamvo
