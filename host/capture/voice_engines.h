#pragma once

#include "kept/kept_work.h"
#include "capture_preset.h"
#include "chord_stop_monitor.h"
#include "option_hold_detector.h"
#include "voice_gesture_modifier.h"

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace keltrig {
struct KeyChord;
}

namespace tamvo::os {
class EventMonitor;
class EventTap;
class Permissions;
}  // namespace tamvo::os

namespace tamvo {

// The state of an engine that is not capturing.
inline const QString kEngineIdle = QStringLiteral("idle");

class VoiceRecorder;

// The event flag of the gesture modifier.
quint64 voiceGestureEventFlag(VoiceGestureModifier modifier);

// What an engine asks of the capture coordinator: a user-visible note, the capture gate
// evaluated at the moment of use, and the few things around it that a take checks or starts.
struct EngineHooks {
    std::function<void(const QString& message)> note;
    std::function<bool()> captureAllowed;
    // A session token is present now.
    std::function<bool()> signedIn;
    // The capture channel's own form recording runs.
    std::function<bool()> formRecording;
    // Brings up the desk, where sign-in, permissions and updates are handled.
    std::function<void()> showDesk;
    // Starts the browser sign-in.
    std::function<void()> openSignIn;
    // Brings up the desk on the Dictate settings, where the account's voice presets are made.
    std::function<void()> openDictateSettings;
    // A typed request may start: it needs neither the microphone nor the capture permissions,
    // only a signed-in user and capture the updater allows. Unset: as `captureAllowed`.
    std::function<bool()> typingAllowed = {};
    // An input device exists (the microphone is "authorised" on this desktop). Unset: yes.
    std::function<bool()> microphoneAvailable = {};
    // Who kept work is made for and sent for now: the backend and the signed-in account. Unset or
    // absent: nobody is signed in, and nothing kept goes.
    std::function<KeptOwner()> keptOwner = {};

    void notify(const QString& message) const;
    bool allowed() const;
    bool typingOk() const;
    bool hasMicrophone() const;
    KeptOwner owner() const;
};

// What the dictation and assistant engines share: the microphone recorder, a state reported with
// a snapshot on every change, the gesture detector and the chord-stop watch.
class VoiceEngine {
public:
    VoiceEngine(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions);
    virtual ~VoiceEngine();

    const QString& state() const { return _state; }
    OptionHoldDetector& detector() { return *_detector; }
    ChordStopMonitor& chordStop() { return _chordStop; }
    VoiceRecorder& recorder() { return _recorder; }

    std::function<void(const uiengine::EncodableMap&)> onState;
    EngineHooks hooks;

    virtual uiengine::EncodableMap snapshot() const = 0;
    virtual void armDetector() = 0;
    virtual void recover() = 0;

protected:
    // Moves to `state` and reports the new snapshot.
    void setState(const QString& state);
    // Moves to `state` without a report; reportState() follows when the change is complete.
    void changeState(const QString& state) { _state = state; }
    // Hands the current snapshot to `onState`, when set.
    void reportState();
    void setDetector(std::unique_ptr<OptionHoldDetector> detector) { _detector = std::move(detector); }
    // Watches the keys of `startChord` so that pressing it again ends the take once the coordinator
    // armed the watch. An unset or modifier-only chord installs nothing.
    void installChordStop(const keltrig::KeyChord& startChord, std::function<void()> onSend);
    // Watches the gesture modifier here and in other applications during a free-talk take: one
    // press and release of it alone, while `recording` answers true, calls `onRelease`; a chord of
    // it (another key or modifier pressed meanwhile, as Alt+Tab) does not. `gestureFlag` is read
    // at each event. Replaces an earlier watch.
    void installGestureReleaseWatch(std::function<bool()> recording, std::function<quint64()> gestureFlag,
                                    std::function<void()> onRelease);
    void removeGestureReleaseWatch();
    bool gestureReleaseWatchInstalled() const { return !_gestureReleaseMonitors.empty(); }
    int _selectionCount = 0;

private:
    VoiceRecorder& _recorder;
    os::EventTap& _eventTap;
    std::vector<std::unique_ptr<os::EventMonitor>> _gestureReleaseMonitors;
    // The gesture modifier went down during the watch, and whether another key joined it; shared
    // with its monitors.
    struct GestureWatch {
        bool down = false;
        bool chord = false;
        // The take's stop went out: later presses, however soon their events arrive, are not it.
        bool fired = false;
    };
    std::shared_ptr<GestureWatch> _gestureWatch = std::make_shared<GestureWatch>();
    QString _state = kEngineIdle;
    std::unique_ptr<OptionHoldDetector> _detector;
    ChordStopMonitor _chordStop;
};

// The dictation engine as the capture coordinator drives it: the preset bookkeeping, and the
// actions the concrete engine (and the coordinator's test double) implements.
class DictateControl : public VoiceEngine {
public:
    DictateControl(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions);
    ~DictateControl() override;

    // What is known of the signed-in account's own presets: not arrived yet, arrived and there are
    // none, or arrived. The engine dictates with the account's presets only.
    enum class AccountPresets { loading, none, some };

    const CapturePreset& preset() const { return _preset; }
    const std::vector<CapturePreset>& presets() const { return _presets; }
    AccountPresets accountPresets() const { return _accountPresets; }
    void setAccountPresets(AccountPresets known) { _accountPresets = known; }
    const QString& homePresetId() const { return _homePresetId; }
    bool enabled() const { return _enabled; }
    bool doubleTapEnabled() const { return _doubleTapEnabled; }
    VoiceGestureModifier gesture() const { return _gesture; }

    // {"mode": "dictate", "state", "presetLabel", "presetId", "selectionCount"}.
    uiengine::EncodableMap snapshot() const override;
    // Stores the settings and the presets (the built-ins when none were ever given) and settles
    // the home preset; the current preset follows it only while idle. Never starts the detector.
    void apply(VoiceGestureModifier gesture, const QString& activePresetId, const std::vector<CapturePreset>& presets,
               bool doubleTapEnabled, bool enabled);
    // Makes a known preset the home preset. An idle engine switches to it and reports; a running
    // take keeps its preset and returns to the new home preset when it ends.
    void selectPreset(const QString& id);

    virtual void cancel(bool restoreHome) = 0;
    // Cancels as cancel(true) does; a take under way is said to have been cancelled, and why.
    virtual void cancelFor(const QString& reason) { cancel(true); (void)reason; }
    virtual void startFromMenu() = 0;
    virtual void startDictate(const QString& presetId) = 0;
    // Takes kept by an earlier run whose send failed go again by themselves.
    virtual void restoreKeptTakes() {}
    virtual void finishFromMenu() = 0;
    // A start the user asked for while no microphone is connected: says so where the take would show.
    virtual void tellNoMicrophone() {}

    static const QString offNote;

protected:
    void makeCurrent(const CapturePreset& preset) { _preset = preset; }
    // Back to the home preset: nothing without presets; when the home id names none of them, the
    // first preset becomes current and its id the home id.
    void returnToHomePreset();
    void setGesture(VoiceGestureModifier gesture) { _gesture = gesture; }
    // The number of selections the running session holds, for the snapshot.
    virtual int selectionCount() const { return _selectionCount; }

private:
    CapturePreset _preset;
    std::vector<CapturePreset> _presets;
    QString _homePresetId;
    bool _enabled = true;
    bool _doubleTapEnabled = true;
    VoiceGestureModifier _gesture = VoiceGestureModifier::option;
    AccountPresets _accountPresets = AccountPresets::loading;
};

// The voice and typing assistant engine as the native host drives it.
class AssistantControl : public VoiceEngine {
public:
    AssistantControl(VoiceRecorder& recorder, os::EventTap& eventTap, os::Permissions& permissions);
    ~AssistantControl() override;

    VoiceGestureModifier gesture = VoiceGestureModifier::command;
    bool doubleTapEnabled = true;

    // {"mode": "assistant", "state", "presetLabel": "Tamvo", "selectionCount", "replyCount"}.
    uiengine::EncodableMap snapshot() const override;

    virtual QCoro::Task<void> handleDoubleTap() = 0;
    virtual void startFromMenu() = 0;
    virtual void cancel() = 0;
    virtual void hardCancel() = 0;
    virtual void applyProgress(const uiengine::EncodableMap& frame) = 0;
    // Takes up the request kept for the account signed in now, to be sent by itself.
    virtual void restoreKeptRequest() {}

protected:
    int _replyCount = 0;
};

}  // namespace tamvo
