#pragma once

#include "capture/capture_preset.h"
#include "capture/rewrite_engine.h"

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo::os {
class Permissions;
class StatusItem;
class UserDefaults;
class Workspace;
struct MenuItem;
}  // namespace tamvo::os

namespace tamvo {

class AppHotkeysSettings;
class AssistantControl;
class AssistantPanelHost;
class AuthPlugin;
class CapturePermissions;
class DictateControl;
class MeetingControl;
class ReminderNotifier;
class StatusItemController;
class TextSelectionManager;
class VoiceRecorder;

// The coordinator of the native capture features: it owns the dictation, assistant and rewrite
// engines and their shared recorder, decides whether capture may run (the capture gate), arms
// the gestures whenever settings, sign-in, permissions or the update state change, recovers the
// engines after wake and activation, keeps the tray in step, and is the one path by which
// capture events reach the UI layer. Main thread only.
class CaptureHost : public QObject {
    Q_OBJECT
public:
    // The facilities the coordinator uses; all outlive it.
    struct Services {
        AuthPlugin& auth;
        CapturePermissions& permissions;
        os::Permissions& system;
        ReminderNotifier& reminders;
        AppHotkeysSettings& hotkeys;
        os::Workspace& workspace;
        os::StatusItem& statusItem;
        os::UserDefaults& defaults;
        MeetingControl& meeting;
        RewriteMacroStore& macros;
        TextSelectionManager& selection;
        AssistantPanelHost& assistantPanel;
    };
    // The engines the coordinator owns; dictation and the assistant share `recorder`.
    struct Engines {
        std::unique_ptr<VoiceRecorder> recorder;
        std::unique_ptr<DictateControl> dictate;
        std::unique_ptr<AssistantControl> assistant;
        std::unique_ptr<RefineControl> refine;
    };

    // The first instance made becomes `shared()` until it is destroyed.
    CaptureHost(Services services, Engines engines, QObject* parent = nullptr);
    ~CaptureHost() override;
    static CaptureHost* shared();

    VoiceRecorder& recorder() { return *_engines.recorder; }
    DictateControl& dictate() { return *_engines.dictate; }
    AssistantControl& assistant() { return *_engines.assistant; }
    RefineControl& refine() { return *_engines.refine; }
    MeetingControl& meeting() { return _services.meeting; }
    StatusItemController& tray() { return *_tray; }

    bool started() const { return _started; }
    // Whether the desktop has a status area for the tray icon.
    bool trayAvailable() const;
    bool startHeld() const { return _startHeld; }
    const QString& lastNote() const { return _lastNote; }
    // A typed assistant request may start or go on: signed in, and capture the updater allows.
    bool typingAllowed() const;
    bool updaterAllowsCapture() const { return _updaterAllowsCapture; }
    const QString& updaterPhase() const { return _updaterPhase; }
    // What of the signed-in account's work waits to be sent, in words ("1 meeting waiting to be
    // sent"); empty when nothing waits.
    QString keptWaiting() const;
    const std::optional<bool>& lastSignedIn() const { return _lastSignedIn; }
    const std::vector<CapturePreset>& syncedPresets() const { return _syncedPresets; }
    const QString& syncedActiveId() const { return _syncedActiveId; }

    // Where capture events go; unset, they are dropped.
    std::function<void(const uiengine::EncodableMap&)> onEvent;
    // Whether the capture channel's own form recording runs (it counts as busy).
    void setFormRecordingProbe(std::function<bool()> probe) { _formRecording = std::move(probe); }
    // Whether a shortcut is being recorded from the keyboard: its keys start no capture.
    void setShortcutRecordingProbe(std::function<bool()> probe) { _shortcutRecording = std::move(probe); }
    // Ends the application (the quit row); the application quits by default.
    void setTerminator(std::function<void()> terminate) { _terminate = std::move(terminate); }
    // Where the quit row goes instead, when set: the app's quit, which settles the desk first and
    // then calls windDown() and the terminator itself.
    void setQuitRequest(std::function<void()> request);
    // Ends what the captures are doing before the app ends.
    void windDown();
    // Ends the application through the terminator.
    void terminate();

    // A session token is present.
    bool signedIn() const;
    // The five conditions, in order, at the moment of the call.
    bool captureAllowed() const;
    // Every condition of a capture holds but the microphone: no input device exists.
    bool onlyMicrophoneMissing() const;

    void start();
    // While held, start() only remembers that it was asked for; releaseStart() then runs it once.
    // The launch holds it until the desk's first frame is on screen.
    void holdStart();
    void releaseStart();
    // The start's own follow-up work (the first arming of the detectors, the first permission
    // snapshot), which nothing on the first screen waits for, is handed to `defer` when set: the
    // launch lets it run once the desk's first frame with content is out. Unset, it starts on
    // the next turn of the event loop.
    void setStartUpDeferral(std::function<void(std::function<void()>)> defer);
    void note(const QString& message);
    uiengine::EncodableMap captureBusySnapshot() const;
    void emitCaptureBusy();
    void forward(const uiengine::EncodableMap& snapshot);
    QCoro::Task<void> pasteText(QString text);
    QCoro::Task<void> reloadPrefsAndArm();
    void applyStoredGestures();
    void applyHotkeys(const uiengine::EncodableMap& settings);
    void applyGestures(const std::optional<QString>& dictate, const std::optional<QString>& assistant);
    void applyPresets(const QString& activeId, const std::vector<CapturePreset>& presets);
    void applyMacros(std::vector<RewriteMacro> macros);
    QCoro::Task<void> handleAuthChange(bool signedIn);
    // The kept takes and meetings of the account signed in now go.
    void resumeKeptWork();
    void setCaptureArmed(bool armed);
    void applyUpdaterState(const QString& phase, const std::optional<QString>& version, bool mandatory);
    void refreshTray();
    void refreshDockMenu();
    void installRecovery();

    // Actions: a pressed hotkey binding, and the rows of the tray menu.
    void chordAction(const QString& kind, const std::optional<QString>& arg);
    void openDeskMenu();
    void accessibilityMenu();
    void micMenu();
    void notificationsMenu();
    void showDockMenu();
    void openUpdatesMenu();
    void dictateMenu();
    void finishDictateMenu();
    void assistantMenu();
    void meetingMenu();
    void finishMeetingMenu();
    void cancelCaptureMenu();
    void refineMenu();
    void presetMenu(const QVariant& representedObject);
    void signInMenu();
    void quitMenu();
    // Runs the action a menu row names; false when no action has that name.
    bool performMenuAction(const os::MenuItem& item);

private:
    // Starts a task that nobody awaits; a failure is logged, never lost.
    static void detach(QCoro::Task<void> task);
    // Starts `work` as a task of its own on a later turn of the event loop, while this lives.
    void startTask(std::function<QCoro::Task<void>(CaptureHost&)> work);
    // The same for the start's follow-up work, through the start-up deferral when there is one.
    void startFollowUpTask(std::function<QCoro::Task<void>(CaptureHost&)> work);
    void send(const uiengine::EncodableMap& event);
    void applyAssistantGestureSettings();
    void applyDictateSettings(const QString& activeId, const std::vector<CapturePreset>& presets);
    // The presets and active id a re-arm gives the dictation engine: what the UI layer pushed,
    // else the built-ins and the engine's own home preset.
    std::vector<CapturePreset> armingPresets() const;
    QString armingActiveId() const;
    void standDown();
    void recover();
    QCoro::Task<void> startWithStoredToken();
    QCoro::Task<void> startUpChecks();
    QCoro::Task<void> recoverAfterWake();

    Services _services;
    Engines _engines;
    std::unique_ptr<StatusItemController> _tray;
    bool _started = false;
    bool _startHeld = false;
    bool _startPending = false;
    std::function<void(std::function<void()>)> _deferStartUp;
    QString _lastNote = QStringLiteral("Ready");
    bool _updaterAllowsCapture = true;
    QString _updaterPhase = QStringLiteral("idle");
    std::optional<bool> _lastSignedIn;
    std::vector<CapturePreset> _syncedPresets;
    QString _syncedActiveId;
    std::function<bool()> _formRecording;
    std::function<bool()> _shortcutRecording;
    std::function<void()> _terminate;
    std::function<void()> _quitRequest;
};

}  // namespace tamvo
