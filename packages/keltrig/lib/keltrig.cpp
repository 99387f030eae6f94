#include "keltrig.h"

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <cmath>
#include <stdexcept>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const QString kMethods = QStringLiteral("keltrig/methods");
const QString kEvents = QStringLiteral("keltrig/events");
const QString kApplyBindings = QStringLiteral("applyBindings");
const QString kCaptureHotkey = QStringLiteral("captureHotkey");
const QString kCancelCapture = QStringLiteral("cancelCapture");

EncodableMap bindingsArgument(const QList<HotkeyBinding>& bindings) {
    uiengine::EncodableList list;
    list.reserve(static_cast<size_t>(bindings.size()));
    for (const HotkeyBinding& binding : bindings) list.emplace_back(binding.toNative());
    return EncodableMap{{QStringLiteral("bindings"), std::move(list)}};
}

QPointer<uiengine::BinaryMessenger>& boundMessenger() {
    static QPointer<uiengine::BinaryMessenger> messenger;
    return messenger;
}

uiengine::MethodChannel methods() { return uiengine::MethodChannel(boundMessenger().data(), kMethods); }

// A press id travels as a number; anything that is no finite integer-sized number names no binding.
std::optional<qint64> truncatedId(const EncodableValue& id) {
    if (id.isInt()) return id.toInt();
    if (!id.isDouble()) return std::nullopt;
    const double value = std::trunc(id.toDouble());
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || value < -kLimit || value >= kLimit) return std::nullopt;
    return static_cast<qint64>(value);
}

// The plug-in answers success either way; the chords the system refused are listed apart.
QList<int64_t> refusedIds(const EncodableValue& answer) {
    QList<int64_t> refused;
    if (!answer.isMap()) return refused;
    for (const EncodableValue& id : answer.toMap().getList(QStringLiteral("failed"))) {
        if (const auto value = truncatedId(id)) refused.append(*value);
    }
    return refused;
}

}  // namespace

Keltrig::Keltrig() { listen(); }

Keltrig& Keltrig::instance() {
    static Keltrig keltrig;
    return keltrig;
}

void Keltrig::bindMessenger(uiengine::BinaryMessenger* messenger) {
    boundMessenger() = messenger;
    Keltrig& keltrig = instance();
    if (keltrig._listening != messenger) keltrig.listen();
}

void Keltrig::listen() {
    _listening = boundMessenger();
    if (!_listening) return;
    QPointer<Keltrig> self(this);
    uiengine::EventChannel(_listening.data(), kEvents)
        .listen({.onEvent =
                     [self](const EncodableValue& event) {
                         if (self) self->handleEvent(event);
                     },
                 // The stream's errors carry nothing a binding could act on.
                 .onError = [](const uiengine::PlatformException&) {},
                 .onDone = {}});
}

void Keltrig::handleEvent(const EncodableValue& event) {
    if (!event.isMap()) return;
    const EncodableMap& map = event.toMap();
    if (map.getString(QStringLiteral("type")) != QLatin1String("pressed")) return;
    const EncodableValue* id = map.find(QStringLiteral("id"));
    if (!id) return;
    if (const auto pressed = truncatedId(*id)) emit onPressed(*pressed);
}

QCoro::Task<QList<int64_t>> Keltrig::applyBindings(QList<HotkeyBinding> bindings) {
    EncodableMap arguments = bindingsArgument(bindings);
    const EncodableValue answer = co_await methods().invokeMethod(kApplyBindings, std::move(arguments));
    co_return refusedIds(answer);
}

QCoro::Task<std::optional<EncodableMap>> Keltrig::captureHotkey() {
    const EncodableValue answer = co_await methods().invokeMethod(kCaptureHotkey);
    if (answer.isNull()) co_return std::nullopt;
    if (!answer.isMap() || !answer.toMap().hasOnlyStringKeys())
        throw std::runtime_error("captureHotkey answered something other than a chord map");
    co_return answer.toMap();
}

QCoro::Task<void> Keltrig::cancelCapture() {
    try {
        co_await methods().invokeMethod(kCancelCapture);
    } catch (const uiengine::MissingPluginException&) {
    } catch (const uiengine::PlatformException&) {
    }
}

}  // namespace tamvo
