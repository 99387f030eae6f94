#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace uiengine {
class Engine;
class PluginRegistrar;
}  // namespace uiengine

namespace tamvo::os {
class AccessibilityWorker;
class AppInstaller;
class AudioInput;
class AudioFileWriter;
class AudioPlayer;
class EventTap;
class Keychain;
class Notifications;
class Pasteboard;
class Permissions;
class Screens;
class StatusItem;
class SystemAudioCapture;
class UrlOpener;
class UserDefaults;
class Workspace;
}  // namespace tamvo::os

namespace tamvo {

class AppBundleDrag;
class AppDelegate;
class AppHotkeysSettings;
class AssistantPanelHost;
class AuthPlugin;
class MirevoPlugin;
class CaptureBubbleHosts;
class CaptureHost;
class CapturePanelsHost;
class CapturePermissions;
class CapturePlugin;
class DeskRuntime;
class MainHostWindow;
class MeetingDefaultsSettings;
class DualAudioRecorder;
class MeetingControl;
class ReminderNotifier;
class OwnSounds;
class ReplySpeechPlayer;
class RewriteMacroStore;
class TextSelectionManager;

// Everything long-lived of the native side, made in one place and in dependency order: the
// sign-in plug-in, reminders, permissions, settings, the capture engines and coordinator, the
// capture plug-in, the engine runtime with its ten plug-in registrations, the desk window and the
// application delegate. Main thread only.
class AppQuit;

class NativeHost : public QObject {
    Q_OBJECT
public:
    // The OS facilities, all outliving the host, and how the hotkey plug-in registers.
    struct Platform {
        os::Keychain& keychain;
        os::UserDefaults& defaults;
        os::UrlOpener& urlOpener;
        os::Permissions& permissions;
        os::Notifications& notifications;
        os::AppInstaller& installer;
        os::Workspace& workspace;
        os::StatusItem& statusItem;
        os::Pasteboard& pasteboard;
        os::EventTap& eventTap;
        // Other applications' text (read and changed away from the main thread) and the displays,
        // for reading and replacing selections.
        os::AccessibilityWorker& accessibility;
        os::Screens& screens;
        // A fresh connection to the default microphone; each recorder owns its own.
        std::function<std::unique_ptr<os::AudioInput>()> makeAudioInput;
        std::function<void(uiengine::PluginRegistrar&)> registerKeltrig;
        QString modulePath;
        // The player of spoken replies, made when the first one plays; none leaves them silent.
        std::function<std::unique_ptr<os::AudioPlayer>()> makeAudioPlayer = {};
        // What the computer plays, for meeting recordings; none records the microphone alone.
        std::function<std::unique_ptr<os::SystemAudioCapture>()> makeSystemAudioCapture = {};
        // The encoder of meeting files; none leaves meetings unavailable (starting one fails).
        std::shared_ptr<os::AudioFileWriter> audioFileWriter = {};
        // A shortcut is being recorded from the keyboard: gestures start nothing meanwhile.
        std::function<bool()> recordingShortcut = {};
    };

    // The keys of the ten registrations, in their order.
    static const QStringList& pluginKeys();

    explicit NativeHost(Platform platform, QObject* parent = nullptr);
    ~NativeHost() override;

    // The launch sequence: the desk window is loaded (attaching the engine), then the two
    // launching steps. Returns an empty string, or why the UI layer could not start.
    QString launch();
    // SIGTERM or SIGINT: the desk saves what it holds without questions, briefly, and the app ends.
    void quitFromSignal();

    uiengine::Engine* engine() const;
    MainHostWindow* deskWindow() const;
    AppDelegate& delegate() { return *_delegate; }
    CaptureHost& capture() { return *_capture; }
    AuthPlugin& auth() { return *_auth; }
    DeskRuntime& runtime() { return *_runtime; }

private:
    Platform _platform;
    std::unique_ptr<AuthPlugin> _auth;
    std::unique_ptr<MirevoPlugin> _mirevo;
    std::unique_ptr<ReminderNotifier> _reminders;
    std::unique_ptr<AppBundleDrag> _drag;
    std::unique_ptr<CapturePermissions> _permissions;
    std::unique_ptr<AppHotkeysSettings> _hotkeys;
    std::unique_ptr<MeetingDefaultsSettings> _meetingDefaults;
    std::unique_ptr<RewriteMacroStore> _macros;
    std::unique_ptr<TextSelectionManager> _selection;
    std::unique_ptr<ReplySpeechPlayer> _speech;
    std::unique_ptr<AssistantPanelHost> _assistantPanel;
    std::unique_ptr<CapturePanelsHost> _capturePanels;
    // The meeting engine uses the panels host, so it goes first.
    std::unique_ptr<DualAudioRecorder> _meetingRecorder;
    std::unique_ptr<MeetingControl> _meeting;
    // Keeps our sounds silent while a meeting records; unhooked before the speech player goes.
    std::unique_ptr<OwnSounds> _ownSounds;
    std::unique_ptr<CaptureBubbleHosts> _bubbleHosts;
    std::unique_ptr<CaptureHost> _capture;
    std::unique_ptr<CapturePlugin> _capturePlugin;
    std::unique_ptr<DeskRuntime> _runtime;
    std::unique_ptr<MainHostWindow> _window;
    std::unique_ptr<AppDelegate> _delegate;
    std::unique_ptr<AppQuit> _quit;
};

}  // namespace tamvo
