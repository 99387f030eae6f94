#include "native_host.h"

#include "app_delegate.h"
#include "app_quit.h"
#include "app_hotkeys_settings.h"
#include "auth_plugin.h"
#include "mirevo_plugin.h"
#include "capture_host.h"
#include "capture_permissions.h"
#include "capture_plugin.h"
#include "desk_chrome.h"
#include "desk_presence_bar.h"
#include "desk_runtime.h"
#include "main_host_window.h"
#include "panorel_impl.h"
#include "panorel_plugin.h"
#include "qt_host_window.h"
#include "permission_drag_panel.h"
#include "reminder_notifier.h"
#include "capture/assistant_engine.h"
#include "capture/capture_bubble.h"
#include "capture/dictate_engine.h"
#include "capture/panel_hosts.h"
#include "capture/refine_engine.h"
#include "capture/own_sounds.h"
#include "capture/reply_speech_player.h"
#include "capture/dual_audio_recorder.h"
#include "capture/discard_question.h"
#include "capture/meeting_discard_question.h"
#include "capture/meeting_engine.h"
#include "capture/text_selection_manager.h"
#include "capture/voice_recorder.h"

#include "engine/engine.h"
#include "os/audio_input.h"
#include "os/audio_file_writer.h"
#include "os/audio_player.h"
#include "os/permissions.h"
#include "os/linux/window_buffer.h"
#include "os/status_item.h"
#include "os/system_audio_capture.h"

#include <QPointer>

namespace tamvo {

namespace {

// Registrations whose native side this build does not have: telemetry is off, so there is no analytics client; screen
// information and window management belong to the window host; the UI layer keeps its own
// preferences file and opens links itself. Their keys are still taken in order.
void nothingToBind(uiengine::PluginRegistrar&) {}

}  // namespace

const QStringList& NativeHost::pluginKeys() {
    static const QStringList keys{
        QStringLiteral("MirevoPlugin"),        QStringLiteral("KeltrigPlugin"),     QStringLiteral("PanorelPlugin"),
        QStringLiteral("AnalyticsPlugin"),     QStringLiteral("ScreenRetrieverPlugin"), QStringLiteral("PreferencesPlugin"),
        QStringLiteral("UrlLauncherPlugin"),   QStringLiteral("WindowManagerPlugin"), QStringLiteral("AuthPlugin"),
        QStringLiteral("CapturePlugin")};
    return keys;
}

NativeHost::NativeHost(Platform platform, QObject* parent) : QObject(parent), _platform(std::move(platform)) {
    Platform& p = _platform;
    _auth = std::make_unique<AuthPlugin>(p.keychain, p.defaults, p.urlOpener);
    _mirevo = std::make_unique<MirevoPlugin>(p.installer);
    _reminders = std::make_unique<ReminderNotifier>(p.notifications);
    _drag = std::make_unique<AppBundleDrag>();
    _permissions = std::make_unique<CapturePermissions>(p.permissions, p.notifications, *_reminders, p.defaults,
                                                        p.installer, *_drag);
    _permissions->setMicrophoneProbe(p.makeAudioInput);
    _hotkeys = std::make_unique<AppHotkeysSettings>(p.defaults, AppHotkeysSettings::FirstWrite::byOwner);
    _meetingDefaults = std::make_unique<MeetingDefaultsSettings>(p.defaults);
    _macros = std::make_unique<RewriteMacroStore>(p.defaults);
    _selection = std::make_unique<TextSelectionManager>(p.accessibility, p.pasteboard, p.workspace, p.eventTap, p.screens);
    _assistantPanel = std::make_unique<AssistantPanelHost>(p.defaults, p.eventTap, p.screens);
    _assistantPanel->setWorkspace(&p.workspace);
    _assistantPanel->lastForeignApp = [selection = _selection.get()]() -> std::optional<qint64> {
        const std::optional<os::RunningApplication>& app = selection->lastForeignApp();
        return app ? std::optional<qint64>(app->pid) : std::nullopt;
    };
    _capturePanels = std::make_unique<CapturePanelsHost>(p.eventTap, p.screens, p.defaults);
    _meetingRecorder = std::make_unique<DualAudioRecorder>(DualAudioRecorder::Services{
        p.makeAudioInput(), p.makeSystemAudioCapture ? p.makeSystemAudioCapture() : nullptr, p.audioFileWriter});
    auto meeting = std::make_unique<MeetingEngine>(
        MeetingEngine::Services{*_meetingRecorder, *_capturePanels, *_meetingDefaults, p.permissions});
    meeting->confirmDiscard = askToDiscardMeeting;
    meeting->confirmDiscardKept = askToDiscardKeptMeeting;
    _meeting = std::move(meeting);

    auto recorder = std::make_unique<VoiceRecorder>(p.makeAudioInput(), p.permissions);
    _bubbleHosts = std::make_unique<PanelBubbleHosts>(*_capturePanels, _assistantPanel.get());
    auto dictate = std::make_unique<DictateEngine>(DictateEngine::Services{
        *recorder, p.eventTap, p.permissions, p.workspace, p.screens, *_selection, *_bubbleHosts, *_hotkeys});
    _speech = std::make_unique<ReplySpeechPlayer>(p.makeAudioPlayer);
    // The system audio capture hears our own sounds too: none is heard while a meeting records.
    _ownSounds = std::make_unique<OwnSounds>(*_meetingRecorder, *_speech, p.notifications);
    _assistantPanel->stopReplySpeech = [speech = _speech.get()] { speech->stop(); };
    auto assistant = std::make_unique<capture::AssistantEngine>(capture::AssistantEngine::Services{
        *recorder, p.eventTap, p.permissions, p.workspace, p.defaults, *_selection, *_bubbleHosts, *_hotkeys,
        _speech.get(), [panel = _assistantPanel.get()] { return panel->keyboardTapEnabled(); }});
    auto refine = std::make_unique<RefineEngine>(*_selection, *_capturePanels);
    assistant->confirmDiscardRequest = askToDiscardSpokenRequest;
    _assistantPanel->setEngine(assistant.get());
    _capture = std::make_unique<CaptureHost>(
        CaptureHost::Services{*_auth, *_permissions, p.permissions, *_reminders, *_hotkeys, p.workspace,
                              p.statusItem, p.defaults, *_meeting, *_macros, *_selection, *_assistantPanel},
        CaptureHost::Engines{std::move(recorder), std::move(dictate), std::move(assistant), std::move(refine)});
    _capturePlugin = std::make_unique<CapturePlugin>(CapturePlugin::Services{
        *_capture, *_auth, *_permissions, *_drag, p.permissions, *_reminders, *_hotkeys, *_meetingDefaults, *_macros,
        [this] { return std::make_unique<VoiceRecorder>(_platform.makeAudioInput(), _platform.permissions); }});
    DeskChrome::setAssistantVisibleProbe([panel = _assistantPanel.get()] { return panel->isShown(); });
    _capturePanels->onDictateDismiss = [capture = _capture.get()] { capture->dictate().cancel(true); };
    _capturePanels->keepClearOf = [panel = _assistantPanel.get()] { return panel->dockFrame(); };
    _assistantPanel->captureGates = [capture = _capture.get()] { return capture->captureAllowed(); };

    const QStringList& keys = pluginKeys();
    const std::vector<std::function<void(uiengine::PluginRegistrar&)>> registrations{
        [this](uiengine::PluginRegistrar& r) { _mirevo->registerWith(r); },
        p.registerKeltrig ? p.registerKeltrig : nothingToBind,
        [](uiengine::PluginRegistrar& r) { panorel::PanorelPlugin::registerWithRegistrar(&r); },
        nothingToBind,
        nothingToBind,
        nothingToBind,
        nothingToBind,
        nothingToBind,
        [this](uiengine::PluginRegistrar& r) { _auth->registerWith(r); },
        [this](uiengine::PluginRegistrar& r) { _capturePlugin->registerWith(r); },
    };
    std::vector<DeskRuntime::Registration> plugins;
    for (int i = 0; i < keys.size(); ++i) plugins.push_back({keys[i], registrations[static_cast<std::size_t>(i)]});
    _runtime = std::make_unique<DeskRuntime>(
        DeskRuntime::Setup{std::move(plugins), *_assistantPanel, *_capturePanels, p.modulePath});
    _delegate = std::make_unique<AppDelegate>(*_runtime, *_capture, *_permissions, *_auth, *_assistantPanel);
}

NativeHost::~NativeHost() {
    _quit.reset();
    if (_capture) _capture->setQuitRequest(nullptr);
    DeskChrome::setAssistantVisibleProbe(nullptr);
    _capturePanels->onDictateDismiss = nullptr;
    _assistantPanel->setEngine(nullptr);
    _assistantPanel->captureGates = nullptr;
    _assistantPanel->stopReplySpeech = nullptr;
    _ownSounds.reset();
    _delegate.reset();
    _window.reset();
    _runtime.reset();
    _capturePlugin.reset();
    _capture.reset();
}

QString NativeHost::launch() {
    _window = std::make_unique<MainHostWindow>(_platform.defaults);
    const uiengine::ViewId desk = _runtime->attach(*_window);
    // The desk answers its own close button (it only hides), so the window host runs no close
    // handshake for it and reports none of its window events.
    if (const std::shared_ptr<panorel::HostWindow> window = panorel::PanorelImpl::shared().window(desk)) {
        window->setDelegate(nullptr);
        // The desk's own rule on see-through (see MainHostWindow) holds for the UI's colours too.
        if (auto* qtWindow = dynamic_cast<panorel::QtHostWindow*>(window.get()))
            qtWindow->setSeeThroughAllowed(_window->testAttribute(Qt::WA_TranslucentBackground));
    }
    // Quitting asks the desk first, through the window host's terminate handshake.
    panorel::PanorelImpl& windows = panorel::PanorelImpl::shared();
    _quit = std::make_unique<AppQuit>(AppQuit::Hooks{
        [this, &windows](bool mayAsk) {
            if (!_runtime->engine()) return true;
            return windows.handleApplicationShouldTerminate(mayAsk) == panorel::PanorelImpl::TerminateReply::Now;
        },
        [capture = _capture.get()] { capture->windDown(); }, [capture = _capture.get()] { capture->terminate(); }});
    connect(&windows, &panorel::PanorelImpl::terminateAnswered, _quit.get(), &AppQuit::answered);
    connect(&windows, &panorel::PanorelImpl::terminateRequestUnheard, _quit.get(), &AppQuit::unheard);
    _capture->setQuitRequest([quit = _quit.get()] { quit->quitFromUser(); });
    _capture->setShortcutRecordingProbe(_platform.recordingShortcut);
    _delegate->applicationWillFinishLaunching();
    _delegate->applicationDidFinishLaunching();
    // A desk shown now paints its first frame into a buffer made ready beside the rest of the start.
    if (_window->isVisible()) os::prepareWindowBuffer(_window.get());
    // Without a status area the desk is the app's only presence, and carries the tray's menu. The
    // bar joins the desk once it is shown: the X server maps the window meanwhile, and the desk's
    // first frame, drawn when the launch is back in the event loop, carries the bar.
    QPointer<DeskPresenceBar> presence;
    if (!_platform.statusItem.isAvailable()) {
        presence = new DeskPresenceBar(*_capture, _platform.defaults);
        _window->attachFooter(presence);
    }
    // Settings the start settled are written once the desk is on screen, out of its way.
    _delegate->afterDeskFrame([this, presence] {
        _hotkeys->storeSettled();
        if (presence) presence->recordNoteShown();
    });
    return _runtime->entryError();
}

void NativeHost::quitFromSignal() {
    if (_quit) {
        _quit->quitFromSignal();
        return;
    }
    _capture->quitMenu();
}

uiengine::Engine* NativeHost::engine() const { return _runtime->engine(); }

MainHostWindow* NativeHost::deskWindow() const { return _window.get(); }

}  // namespace tamvo
