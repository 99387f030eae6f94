#include "native/native_channels.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "keltrig.h"

#include <QHash>
#include <QPointer>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

QPointer<uiengine::BinaryMessenger>& boundMessenger() {
    static QPointer<uiengine::BinaryMessenger> messenger;
    return messenger;
}

// The newest subscription of each channel; an older one must not cancel it.
QHash<QString, quint64>& latestSubscriptions() {
    static QHash<QString, quint64> latest;
    return latest;
}

}  // namespace

void NativeChannels::bind(uiengine::BinaryMessenger* messenger) {
    boundMessenger() = messenger;
    Keltrig::bindMessenger(messenger);
}

uiengine::BinaryMessenger* NativeChannels::messenger() { return boundMessenger().data(); }

QCoro::Task<void> dropAnswer(QCoro::Task<EncodableValue> call) { co_await std::move(call); }

QCoro::Task<EncodableMap> mapAnswer(QCoro::Task<EncodableValue> call, QString what) {
    const EncodableValue answer = co_await std::move(call);
    co_return stringKeyedCopy(answer, what);
}

EncodableMap stringKeyedCopy(const EncodableValue& answer, const QString& what) {
    if (answer.isNull()) return {};
    if (!answer.isMap()) throw ChannelTypeError(QStringLiteral("%1 is not a map").arg(what).toStdString());
    if (!answer.toMap().hasOnlyStringKeys())
        throw ChannelTypeError(QStringLiteral("%1 has a key that is not text").arg(what).toStdString());
    return answer.toMap();
}

ChannelSubscription::ChannelSubscription(QString channel, quint64 generation)
    : _channel(std::move(channel)), _generation(generation) {}

ChannelSubscription::~ChannelSubscription() { cancel(); }

void ChannelSubscription::cancel() {
    if (_cancelled) return;
    _cancelled = true;
    if (latestSubscriptions().value(_channel) != _generation) return;
    latestSubscriptions().remove(_channel);
    uiengine::EventChannel(NativeChannels::messenger(), _channel).cancel();
}

std::unique_ptr<ChannelSubscription> listenForMaps(const QString& channel, MapEventHandler onEvent,
                                                   StreamErrorHandler onError) {
    static quint64 generations = 0;
    const quint64 generation = ++generations;
    latestSubscriptions().insert(channel, generation);

    auto fail = [onError](std::exception_ptr error) {
        if (onError) onError(std::move(error));
    };
    uiengine::EventChannel(NativeChannels::messenger(), channel)
        .listen({.onEvent =
                     [channel, onEvent, fail](const EncodableValue& event) {
                         EncodableMap map;
                         try {
                             if (event.isNull()) throw ChannelTypeError("an event is null");
                             map = stringKeyedCopy(event, QStringLiteral("an event on %1").arg(channel));
                         } catch (const ChannelTypeError&) {
                             fail(std::current_exception());
                             return;
                         }
                         if (onEvent) onEvent(map);
                     },
                 .onError = [fail](const uiengine::PlatformException& error) { fail(std::make_exception_ptr(error)); },
                 .onDone = {}});
    return std::make_unique<ChannelSubscription>(channel, generation);
}

}  // namespace tamvo
