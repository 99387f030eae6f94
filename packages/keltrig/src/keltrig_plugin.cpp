#include "keltrig_plugin.h"

#include "custom_chord_detector.h"
#include "hotkey_capture.h"
#include "hotkey_controller.h"
#include "key_chord.h"

#include "engine/engine.h"
#include "os/event_tap.h"
#include "os/hot_key_registry.h"
#include "os/linux/x11_keyboard/x11_event_tap.h"
#include "os/linux/x11_keyboard/x11_hot_key_registry.h"

#include <QMetaObject>

namespace keltrig {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

void KeltrigPlugin::registerWithRegistrar(uiengine::PluginRegistrar* registrar) {
    if (!registrar) return;
    registerOn(registrar->messenger(), std::make_shared<tamvo::os::x11::X11HotKeyRegistry>(),
               std::make_shared<tamvo::os::x11::X11EventTap>());
}

std::shared_ptr<KeltrigPlugin> KeltrigPlugin::registerOn(uiengine::BinaryMessenger* messenger,
                                                         std::shared_ptr<tamvo::os::HotKeyRegistry> registry,
                                                         std::shared_ptr<tamvo::os::EventTap> tap) {
    auto plugin = std::make_shared<KeltrigPlugin>(std::move(registry), std::move(tap));
    const uiengine::MethodChannel methods(messenger, methodName);
    methods.setMethodCallHandler([plugin](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        plugin->handle(call, std::move(result));
    });
    const uiengine::EventChannel events(messenger, eventsName);
    events.setStreamHandler(plugin);
    return plugin;
}

KeltrigPlugin::KeltrigPlugin(std::shared_ptr<tamvo::os::HotKeyRegistry> registry,
                             std::shared_ptr<tamvo::os::EventTap> tap)
    : _registry(std::move(registry)),
      _tap(std::move(tap)),
      _detector(std::make_unique<CustomChordDetector>(*_tap)),
      _capture(std::make_unique<HotkeyCapture>(*_tap)),
      _queue(std::make_unique<QObject>()) {}

KeltrigPlugin::~KeltrigPlugin() = default;

std::optional<uiengine::MethodResponse> KeltrigPlugin::onListen(const EncodableValue&,
                                                                std::shared_ptr<uiengine::EventSink> sink) {
    _sink = std::move(sink);
    return std::nullopt;
}

std::optional<uiengine::MethodResponse> KeltrigPlugin::onCancel(const EncodableValue&) {
    _sink.reset();
    return std::nullopt;
}

void KeltrigPlugin::handle(const uiengine::MethodCall& call, uiengine::MethodResult result) {
    const std::weak_ptr<KeltrigPlugin> weak = weak_from_this();
    QMetaObject::invokeMethod(
        _queue.get(),
        [weak, call, result] {
            const auto self = weak.lock();
            if (!self) return;
            if (!self->_controller) self->_controller = std::make_unique<HotkeyController>(*self->_registry, *self->_detector);
            if (call.method == QLatin1String("applyBindings")) {
                self->applyBindings(call.arguments, result);
            } else if (call.method == QLatin1String("captureHotkey")) {
                self->_capture->once([result](std::optional<KeyChord> chord) {
                    result.success(chord.value_or(KeyChord::empty()).toMap());
                });
            } else if (call.method == QLatin1String("cancelCapture")) {
                self->_capture->cancel();
                result.success();
            } else {
                result.notImplemented();
            }
        },
        Qt::QueuedConnection);
}

void KeltrigPlugin::applyBindings(const EncodableValue& arguments, const uiengine::MethodResult& result) {
    std::vector<ChordBinding> bindings;
    const EncodableValue* list = arguments.isMap() ? arguments.toMap().find(QStringLiteral("bindings")) : nullptr;
    bool usable = list && list->isList();
    if (usable) {
        for (const EncodableValue& entry : list->toList()) usable = usable && entry.isMap();
    }
    if (usable) {
        const std::weak_ptr<KeltrigPlugin> weak = weak_from_this();
        for (const EncodableValue& entry : list->toList()) {
            const EncodableMap& map = entry.toMap();
            const EncodableValue* idValue = map.find(QStringLiteral("id"));
            if (map.isEmpty() || !idValue || !idValue->isNumber()) continue;
            const auto id = static_cast<uint32_t>(idValue->isInt() ? idValue->toInt()
                                                                   : static_cast<int64_t>(idValue->toDouble()));
            if (id == 0) continue;
            const std::optional<KeyChord> chord = KeyChord::fromMap(entry);
            if (!chord) continue;
            bindings.push_back(ChordBinding{id, *chord, [weak, id, pressed = *chord] {
                                                if (const auto self = weak.lock()) self->chordPressed(id, pressed);
                                            }});
        }
    }
    const std::vector<uint32_t> failed = _controller->replaceAll(bindings);
    // Still a success, as the UI layer expects, but the refused ids are named so it can mark
    // those shortcuts unavailable instead of showing them as working.
    EncodableList failedIds;
    for (const uint32_t id : failed) failedIds.push_back(EncodableValue(static_cast<int64_t>(id)));
    EncodableMap reply;
    reply.set(QStringLiteral("failed"), EncodableValue(std::move(failedIds)));
    result.success(std::move(reply));
}

void KeltrigPlugin::chordPressed(uint32_t id, const KeyChord& chord) {
    // While a shortcut is being recorded its keys are the recording's: a bound chord pressed then
    // is what the user records (and learns is taken), not its action. Its keys went to the
    // binding's grab, where the recording does not see them: the recording gets the chord itself.
    if (_capture && _capture->isRunning()) {
        _capture->offer(chord);
        return;
    }
    sendPressed(id);
}

void KeltrigPlugin::sendPressed(uint32_t id) {
    if (!_sink) return;
    EncodableMap event;
    event.set(QStringLiteral("type"), QStringLiteral("pressed"));
    event.set(QStringLiteral("id"), static_cast<int64_t>(id));
    _sink->success(event);
}

}  // namespace keltrig
