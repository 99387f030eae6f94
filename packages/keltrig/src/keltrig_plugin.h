#pragma once

#include "engine/method_channel.h"

#include <memory>
#include <optional>

namespace uiengine {
class BinaryMessenger;
class PluginRegistrar;
}  // namespace uiengine

namespace tamvo::os {
class EventTap;
class HotKeyRegistry;
}  // namespace tamvo::os

namespace keltrig {

class CustomChordDetector;
struct KeyChord;
class HotkeyCapture;
class HotkeyController;

// The native end of the hotkey plug-in: "keltrig/methods" (bindings and chord capture) and
// "keltrig/events" (a bound chord was pressed).
class KeltrigPlugin : public uiengine::StreamHandler, public std::enable_shared_from_this<KeltrigPlugin> {
public:
    // Entry point the native host calls; uses the X11 hot keys and key monitors.
    static void registerWithRegistrar(uiengine::PluginRegistrar* registrar);
    // Binds the two channels on `messenger` over the given OS facilities. The channel handlers
    // keep the plug-in alive.
    static std::shared_ptr<KeltrigPlugin> registerOn(uiengine::BinaryMessenger* messenger,
                                                     std::shared_ptr<tamvo::os::HotKeyRegistry> registry,
                                                     std::shared_ptr<tamvo::os::EventTap> tap);

    KeltrigPlugin(std::shared_ptr<tamvo::os::HotKeyRegistry> registry, std::shared_ptr<tamvo::os::EventTap> tap);
    ~KeltrigPlugin() override;

    std::optional<uiengine::MethodResponse> onListen(const uiengine::EncodableValue& arguments,
                                                     std::shared_ptr<uiengine::EventSink> sink) override;
    std::optional<uiengine::MethodResponse> onCancel(const uiengine::EncodableValue& arguments) override;

    static inline const QString methodName = QStringLiteral("keltrig/methods");
    static inline const QString eventsName = QStringLiteral("keltrig/events");

private:
    void handle(const uiengine::MethodCall& call, uiengine::MethodResult result);
    void applyBindings(const uiengine::EncodableValue& arguments, const uiengine::MethodResult& result);
    void chordPressed(uint32_t id, const KeyChord& chord);
    void sendPressed(uint32_t id);

    std::shared_ptr<tamvo::os::HotKeyRegistry> _registry;
    std::shared_ptr<tamvo::os::EventTap> _tap;
    std::unique_ptr<CustomChordDetector> _detector;
    std::unique_ptr<HotkeyCapture> _capture;
    std::unique_ptr<HotkeyController> _controller;
    std::shared_ptr<uiengine::EventSink> _sink;
    // Context of the queued method work; dropped with the plug-in.
    std::unique_ptr<QObject> _queue;
};

}  // namespace keltrig
