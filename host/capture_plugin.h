#pragma once

#include "engine/method_channel.h"

#include <QObject>

#include <functional>
#include <memory>

namespace uiengine {
class BinaryMessenger;
class PluginRegistrar;
}  // namespace uiengine

namespace tamvo::os {
class Permissions;
}

namespace tamvo {

class AppBundleDrag;
class AppHotkeysSettings;
class AuthPlugin;
class CaptureHost;
class EventSinkSlot;
class CapturePermissions;
class MeetingDefaultsSettings;
class ReminderNotifier;
class RewriteMacroStore;
class VoiceRecorder;

// The native host's own plug-in: the capture channel on which the UI layer configures and drives
// capture, the capture events stream, the product channel (handed to ProductBridge) and the
// assistant progress channel. It holds no capture logic beyond the desk's form recording.
// Main thread only.
class CapturePlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString captureChannel = QStringLiteral("com.tamvo.desktop/capture");
    static inline const QString eventsChannel = QStringLiteral("com.tamvo.desktop/capture_events");
    static inline const QString productChannel = QStringLiteral("com.tamvo.desktop/product");
    static inline const QString progressChannel = QStringLiteral("com.tamvo.desktop/assistant_progress");

    struct Services {
        CaptureHost& host;
        AuthPlugin& auth;
        CapturePermissions& permissions;
        AppBundleDrag& drag;
        os::Permissions& system;
        ReminderNotifier& reminders;
        AppHotkeysSettings& hotkeys;
        MeetingDefaultsSettings& meetingDefaults;
        RewriteMacroStore& macros;
        // Makes the form recording's own recorder.
        std::function<std::unique_ptr<VoiceRecorder>()> makeRecorder;
    };

    explicit CapturePlugin(Services services, QObject* parent = nullptr);
    ~CapturePlugin() override;

    // Opens the four channels on the registrar's messenger.
    void registerWith(uiengine::PluginRegistrar& registrar);
    void attach(uiengine::BinaryMessenger* messenger);

    bool isFormRecording() const { return _formRecorder != nullptr; }
    bool hasListener() const;

    // The capture channel's handler, public for tests that call it without a messenger.
    QCoro::Task<uiengine::EncodableValue> handle(uiengine::MethodCall call);

private:
    uiengine::EncodableValue startFormRecording();
    uiengine::EncodableValue stopFormRecording();
    void sendEvent(const uiengine::EncodableMap& event);

    Services _services;
    std::unique_ptr<VoiceRecorder> _formRecorder;
    std::shared_ptr<EventSinkSlot> _events;
    std::unique_ptr<uiengine::MethodChannel> _capture;
    std::unique_ptr<uiengine::MethodChannel> _product;
    std::unique_ptr<uiengine::MethodChannel> _progress;
};

}  // namespace tamvo
