#pragma once

#include "voice_gesture_modifier.h"

#include "os/event_tap.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace tamvo {

class Timer;

namespace os {
class Permissions;
}

// Watches one modifier key system-wide and turns its presses into three gestures:
// - free talk: a double tap of the watched modifier (`onDoubleTap`);
// - hold session: a tap, then a second press that is held (`onHoldStart` once armed, `onHoldEnd`
//   when the key is released);
// - preset picker: option and control held together (`onPickerChord`), whatever is watched.
// It only observes: events go on unchanged. Events come from a listen-only tap and from the global
// and local monitors; a change seen by both is applied once. Event handlers only set flags; a
// delivery on the clock layer, armed 12 ms ahead when a gesture is queued (and again while some
// remain), hands the queued gestures over, so callbacks never run inside an event handler and
// nothing runs while no gesture waits. Main thread only.
class OptionHoldDetector {
public:
    using Callback = std::function<void()>;

    static constexpr double dictateArmDelay = 0.22;
    static constexpr double maxTapDuration = 0.35;
    static constexpr double doubleTapWindow = 0.75;
    static constexpr double pickerChordDelay = 0.48;
    static constexpr int pollIntervalMs = 12;

    OptionHoldDetector(os::EventTap& eventTap, os::Permissions& permissions);
    ~OptionHoldDetector();
    OptionHoldDetector(const OptionHoldDetector&) = delete;
    OptionHoldDetector& operator=(const OptionHoldDetector&) = delete;

    // Stores the callbacks. A running detector keeps running with them; a stopped one starts only
    // when the process is trusted for accessibility and may listen to input, else it stays stopped
    // with the callbacks kept, and a later start tries again.
    void start(Callback onHoldStart, Callback onHoldEnd, Callback onDoubleTap, Callback onPickerChord);
    // Removes the tap, the monitors and the timers, forgets the gesture state and the callbacks.
    void stop();
    // Acts only on a change: resets the gesture state and voids the pending arm and chord checks.
    void setPrimaryModifier(VoiceGestureModifier modifier);
    // Forgets every queued or half-recognised gesture, even of keys still held down.
    void clearPendingGestures();
    // The tap of the watched key that is held now, or was released last, ended a take: it opens no
    // double tap, and a press that begins within `rest` seconds of its release counts for nothing
    // (the second tap of the double tap the user ended the take with). Only that one press is
    // looked at, whenever the events arrive: a start a moment later is a new gesture. Called from
    // an event handler, in the order of the events; 0 forgets it.
    void tapEndedTake(double rest);
    // stop() and start() again with these callbacks, keeping the watched modifier (and
    // onDoubleTapRecognised).
    void forceRestart(Callback onHoldStart, Callback onHoldEnd, Callback onDoubleTap, Callback onPickerChord);
    // Told the moment a double tap is recognised, inside the event handler that saw its second
    // release and before onDoubleTap is delivered, so that the keys of the take it starts can be
    // taken at once. It may add or remove monitors and taps, nothing more; stop() forgets it.
    Callback onDoubleTapRecognised;

    VoiceGestureModifier primaryModifier() const { return _primary; }
    bool isRunning() const { return _isRunning; }
    bool hasEventTap() const { return static_cast<bool>(_eventTap); }

private:
    void installEventTap();
    void installEventMonitors();
    void startPendingPoll();
    bool hasPending() const;
    // Arms the delivery of queued gestures unless it is armed already or nothing is queued.
    void armPendingDelivery();
    void deliverPending();
    void handleTapEvent(const os::InputEvent& event);
    void handleMonitorEvent(const os::InputEvent& event);
    // `at`: when the change happened, on the detector's clock (see timeOf).
    void applyModifierState(quint64 flags, const char* source, double at);
    void applyOptionEdge(bool optionDownNow, const char* source, double at);
    // When `event` happened, on the detector's clock: its window-system time where it has one, so
    // that a press and its release handled together after a busy moment keep the time between
    // them; else the moment it is handled.
    double timeOf(const os::InputEvent& event);
    void scheduleDictateArm(quint64 generation, double after);
    void schedulePickerChord(quint64 generation);
    void armHold(quint64 generation);
    void armPicker(quint64 generation);
    // The watched key went up: a hold whose start was queued or delivered ends with it.
    void endDeliveredHold();
    void resetGestureState();
    double now() const;
    quint64 primaryFlag() const;

    os::EventTap& _events;
    os::Permissions& _permissions;
    std::unique_ptr<os::ActiveEventTap> _eventTap;
    std::unique_ptr<os::EventMonitor> _globalMonitor;
    std::unique_ptr<os::EventMonitor> _localMonitor;
    VoiceGestureModifier _primary = VoiceGestureModifier::option;

    bool _optionDown = false;
    bool _holdActive = false;
    bool _contaminated = false;
    bool _pendingStart = false;
    bool _pendingStop = false;
    bool _pendingDoubleTap = false;
    bool _pendingPicker = false;
    bool _chordHeld = false;
    bool _chordArmed = false;
    bool _awaitingSecondTap = false;
    double _awaitingSecondTapUntil = 0;
    double _pressStartedAt = 0;
    bool _isSecondPress = false;
    double _ignoreTapsUntil = 0;
    bool _ignoredPress = false;
    // When the watched key was last released, and when the tap that ended a take was (until the
    // take's end clears the pending gestures).
    double _releasedAt = 0;
    std::optional<double> _takeEndedAt;
    // The window system's clock minus the detector's, as the promptest event handled showed it.
    std::optional<double> _serverClockOffset;
    // The press held now ended a take; its release opens the window above.
    bool _endingPress = false;
    double _endingRest = 0;
    // onHoldStart went out (or is queued) and its onHoldEnd not yet: the release of the watched
    // key ends the session even when another key or modifier masked the release.
    bool _holdStarted = false;

    quint64 _armGeneration = 0;
    quint64 _chordGeneration = 0;

    Callback _onHoldStart;
    Callback _onHoldEnd;
    Callback _onDoubleTap;
    Callback _onPickerChord;

    bool _isRunning = false;
    std::unique_ptr<Timer> _pollTask;
    std::unique_ptr<Timer> _armTask;
    std::unique_ptr<Timer> _chordTask;
    // Lets a delivery notice that a callback destroyed the detector.
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
};

}  // namespace tamvo
