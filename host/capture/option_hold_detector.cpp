#include "option_hold_detector.h"

#include "capture_system_log.h"

#include "clock/clock.h"
#include "os/permissions.h"

#include <array>
#include <chrono>
#include <utility>

namespace tamvo {

namespace {


// How long an event may wait to be handled and still be timed by the window system's clock.
constexpr double kLongestHandlingDelay = 2.0;

// Control, option and command: what the hold arm compares with the watched key alone.
constexpr quint64 kDetectorHoldArmMask = os::EventFlags::control | os::EventFlags::option | os::EventFlags::command;
// Shift, control, option and command: what the picker compares with option plus control.
constexpr quint64 kDetectorChordMask = os::EventFlags::shift | os::EventFlags::control | os::EventFlags::option | os::EventFlags::command;

const os::EventMask kDetectorEvents =
    os::eventMaskOf(os::InputEventType::keyDown) | os::eventMaskOf(os::InputEventType::flagsChanged);

void detectorLog(const QString& text) { qCInfo(lcCapture).noquote() << "OptionHoldDetector: " + text; }

QString detectorYesNo(bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); }
QString detectorYN(bool value) { return value ? QStringLiteral("y") : QStringLiteral("n"); }

std::chrono::milliseconds detectorMillis(double seconds) {
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0 + 0.5));
}

// The tap reports modifier keys as flag changes; their key-downs (command, shift, option, control,
// the right-hand ones and fn) say nothing about the watched press. Caps lock (57) is not one of them.
bool tapIgnoresKey(quint16 keyCode) { return keyCode >= 54 && keyCode <= 63 && keyCode != 57; }

// The monitors ignore only the option and control keys, left and right.
bool monitorIgnoresKey(quint16 keyCode) { return keyCode == 58 || keyCode == 61 || keyCode == 59 || keyCode == 62; }

}  // namespace

OptionHoldDetector::OptionHoldDetector(os::EventTap& eventTap, os::Permissions& permissions)
    : _events(eventTap), _permissions(permissions) {}

OptionHoldDetector::~OptionHoldDetector() = default;

double OptionHoldDetector::now() const {
    return std::chrono::duration<double>(clock().monotonic()).count();
}

double OptionHoldDetector::timeOf(const os::InputEvent& event) {
    const double handled = now();
    if (event.serverTime == 0) return handled;
    const double happened = event.serverTime / 1000.0;
    // Both clocks run at one pace, so the gap between them is learned from the event handled
    // soonest after it happened. One that seems to have waited longer than any busy moment lasts
    // means the window system's clock started over (it wraps, or the server is a new one): the
    // learning starts over with it.
    const double offset = handled - happened;
    if (!_serverClockOffset || offset < *_serverClockOffset || offset - *_serverClockOffset > kLongestHandlingDelay)
        _serverClockOffset = offset;
    return happened + *_serverClockOffset;
}

quint64 OptionHoldDetector::primaryFlag() const {
    switch (_primary) {
    case VoiceGestureModifier::option: return os::EventFlags::option;
    case VoiceGestureModifier::control: return os::EventFlags::control;
    case VoiceGestureModifier::command: return os::EventFlags::command;
    }
    return os::EventFlags::option;
}

void OptionHoldDetector::start(Callback onHoldStart, Callback onHoldEnd, Callback onDoubleTap, Callback onPickerChord) {
    _onHoldStart = std::move(onHoldStart);
    _onHoldEnd = std::move(onHoldEnd);
    _onDoubleTap = std::move(onDoubleTap);
    _onPickerChord = std::move(onPickerChord);
    if (_isRunning) {
        detectorLog(QStringLiteral("already running — callbacks refreshed"));
        return;
    }
    if (!_permissions.isAccessibilityTrusted() || !_permissions.canListenToEvents()) return;
    installEventTap();
    installEventMonitors();
    _isRunning = true;
    startPendingPoll();
    detectorLog(QStringLiteral("started (AX=%1 InputMonitoring=%2 tap=%3) primary=%4 doubleTap/hold")
                    .arg(detectorYesNo(_permissions.isAccessibilityTrusted()), detectorYesNo(_permissions.canListenToEvents()),
                         detectorYesNo(static_cast<bool>(_eventTap)), voiceGestureSymbol(_primary)));
}

void OptionHoldDetector::installEventTap() {
    struct Location {
        os::TapLocation location;
        const char* label;
    };
    static constexpr std::array<Location, 2> locations{{{os::TapLocation::hid, "hid"}, {os::TapLocation::session, "session"}}};
    for (const Location& location : locations) {
        os::TapCreation created = _events.createTap(location.location, kDetectorEvents, true,
                                                    [this](const os::InputEvent& event) {
                                                        handleTapEvent(event);
                                                        return os::TapVerdict::pass;
                                                    });
        if (!created.tap) {
            detectorLog(QStringLiteral("event tap failed at %1").arg(QLatin1String(location.label)));
            continue;
        }
        _eventTap = std::move(created.tap);
        _eventTap->setEnabled(true);
        detectorLog(QStringLiteral("event tap installed (%1)").arg(QLatin1String(location.label)));
        return;
    }
}

void OptionHoldDetector::installEventMonitors() {
    _globalMonitor = _events.addGlobalMonitor(kDetectorEvents, [this](const os::InputEvent& event) { handleMonitorEvent(event); });
    _localMonitor = _events.addLocalMonitor(kDetectorEvents, [this](const os::InputEvent& event) {
        handleMonitorEvent(event);
        return true;
    });
}

void OptionHoldDetector::startPendingPoll() {
    // Nothing is delivered until a gesture queues something: the delivery is armed then, so that
    // a detector with nothing to do never wakes the process up.
    _pollTask.reset();
    armPendingDelivery();
}

bool OptionHoldDetector::hasPending() const { return _pendingStart || _pendingStop || _pendingDoubleTap || _pendingPicker; }

void OptionHoldDetector::armPendingDelivery() {
    if (_pollTask || !_isRunning || !hasPending()) return;
    _pollTask = clock().singleShot(Millis(pollIntervalMs), [this] {
        const std::weak_ptr<int> alive = _alive;
        // Disarmed while delivering, so that a gesture queued by a callback arms the next delivery;
        // the firing timer goes when this returns, which the clock allows.
        const std::unique_ptr<Timer> firing = std::move(_pollTask);
        deliverPending();
        if (alive.expired()) return;
        // One class of gestures goes out per delivery; the rest follows a cycle later.
        armPendingDelivery();
    });
}

void OptionHoldDetector::deliverPending() {
    const std::weak_ptr<int> alive = _alive;
    // Each flag is cleared before its callback, which may stop, restart or destroy the detector.
    const auto call = [&alive](const Callback& callback) {
        const Callback copy = callback;
        if (copy) copy();
        return !alive.expired();
    };
    if (_pendingPicker) {
        if (_pendingStart) _holdStarted = false;
        _pendingDoubleTap = false;
        _pendingPicker = false;
        _pendingStart = false;
        detectorLog(QStringLiteral("→ onPickerChord"));
        call(_onPickerChord);
        return;
    }
    if (_pendingDoubleTap) {
        if (_pendingStart) _holdStarted = false;
        _pendingDoubleTap = false;
        _pendingStart = false;
        _pendingStop = false;
        detectorLog(QStringLiteral("→ onDoubleTap (free-talk)"));
        call(_onDoubleTap);
        return;
    }
    if (_pendingStart) {
        _pendingStart = false;
        detectorLog(QStringLiteral("→ onHoldStart (hold session)"));
        if (!call(_onHoldStart)) return;
    }
    if (_pendingStop) {
        _pendingStop = false;
        detectorLog(QStringLiteral("→ onHoldEnd (hold session)"));
        call(_onHoldEnd);
    }
}

void OptionHoldDetector::handleTapEvent(const os::InputEvent& event) {
    switch (event.type) {
    case os::InputEventType::tapDisabledByTimeout:
    case os::InputEventType::tapDisabledByUserInput:
        if (_eventTap) _eventTap->setEnabled(true);
        return;
    case os::InputEventType::keyDown:
        if (tapIgnoresKey(event.keyCode)) return;
        if (_optionDown && !_chordHeld) {
            _holdActive = false;
            _contaminated = true;
        }
        return;
    case os::InputEventType::flagsChanged: applyModifierState(event.flags, "tap", timeOf(event)); return;
    default: return;
    }
}

void OptionHoldDetector::handleMonitorEvent(const os::InputEvent& event) {
    switch (event.type) {
    case os::InputEventType::keyDown:
        if (_optionDown && !_chordHeld && !monitorIgnoresKey(event.keyCode)) {
            _holdActive = false;
            _contaminated = true;
        }
        return;
    case os::InputEventType::flagsChanged:
        // The monitors' modifier changes stand in for a tap that could not be had. Beside a tap
        // they report the same presses again, and not always in step with it: a press the
        // monitors report before the tap does would count twice, so that one tap of the key
        // passed for a double tap.
        if (_eventTap) return;
        applyModifierState(event.flags, "nsevent", timeOf(event));
        return;
    default: return;
    }
}

void OptionHoldDetector::applyModifierState(quint64 flags, const char* source, double at) {
    const bool isOption = (flags & os::EventFlags::option) != 0;
    const bool isControl = (flags & os::EventFlags::control) != 0;
    const bool isCommand = (flags & os::EventFlags::command) != 0;
    const bool isShift = (flags & os::EventFlags::shift) != 0;
    const bool isFn = (flags & os::EventFlags::secondaryFn) != 0;
    const quint64 watched = primaryFlag();
    const bool primary = (flags & watched) != 0;
    const bool extra = ((flags & (os::EventFlags::option | os::EventFlags::control | os::EventFlags::command)) & ~watched) != 0 || isShift || isFn;
    const bool chord = isOption && isControl && !isCommand && !isShift && !isFn;

    if (chord != _chordHeld) {
        _chordHeld = chord;
        if (chord) {
            _awaitingSecondTap = false;
            _awaitingSecondTapUntil = 0;
            _holdActive = false;
            _contaminated = true;
            schedulePickerChord(++_chordGeneration);
            detectorLog(QStringLiteral("chord down (%1) — arming picker").arg(QLatin1String(source)));
        } else {
            ++_chordGeneration;
            _chordArmed = false;
            _chordTask.reset();
            detectorLog(QStringLiteral("chord up (%1)").arg(QLatin1String(source)));
        }
    }

    if (!extra) {
        applyOptionEdge(primary, source, at);
        return;
    }
    // Another modifier is down: no gesture, but the watched key's state still follows.
    if (primary == _optionDown) return;
    _optionDown = primary;
    if (!primary) {
        _isSecondPress = false;
        endDeliveredHold();
    }
}

void OptionHoldDetector::applyOptionEdge(bool optionDownNow, const char* source, double at) {
    if (optionDownNow == _optionDown) return;
    const double t = at;
    if (optionDownNow) {
        _optionDown = true;
        _holdActive = false;
        _contaminated = false;
        _pressStartedAt = t;
        _isSecondPress = _awaitingSecondTap && t < _awaitingSecondTapUntil;
        _ignoredPress = !_isSecondPress && t < _ignoreTapsUntil;
        _ignoreTapsUntil = 0;
        detectorLog(QStringLiteral("Alt down (%1) secondPress=%2").arg(QLatin1String(source), detectorYesNo(_isSecondPress)));
        if (_isSecondPress) scheduleDictateArm(++_armGeneration, dictateArmDelay);
        return;
    }

    const bool wasActive = _holdActive && !_contaminated;
    const bool endedTake = std::exchange(_endingPress, false);
    const bool wasContaminated = _contaminated;
    const bool wasSecond = _isSecondPress;
    const double duration = t - _pressStartedAt;
    _optionDown = false;
    _releasedAt = t;
    _isSecondPress = false;
    detectorLog(QStringLiteral("Alt up (%1) active=%2 contam=%3 second=%4 dur=%5ms")
                    .arg(QLatin1String(source), detectorYN(wasActive), detectorYN(wasContaminated), detectorYN(wasSecond))
                    .arg(duration * 1000.0, 0, 'f', 0));
    ++_armGeneration;
    _armTask.reset();
    _holdActive = false;

    if (wasActive) {
        _pendingStop = true;
        _holdStarted = false;
        _awaitingSecondTap = false;
        _awaitingSecondTapUntil = 0;
        armPendingDelivery();
        return;
    }
    // A hold session that a typed key or the picker chord spoiled still ends with its release.
    endDeliveredHold();
    if (endedTake) {
        _awaitingSecondTap = false;
        _awaitingSecondTapUntil = 0;
        _ignoreTapsUntil = t + _endingRest;
        _takeEndedAt = t;
        detectorLog(QStringLiteral("tap ended the take"));
        return;
    }
    if (wasContaminated) {
        _awaitingSecondTap = false;
        _awaitingSecondTapUntil = 0;
        return;
    }
    if (wasSecond) {
        _awaitingSecondTap = false;
        _awaitingSecondTapUntil = 0;
        if (duration <= maxTapDuration) {
            _pendingStart = false;
            _pendingDoubleTap = true;
            detectorLog(QStringLiteral("FREE-TALK double-tap (%1)").arg(QLatin1String(source)));
            if (const Callback recognised = onDoubleTapRecognised) recognised();
            armPendingDelivery();
        }
        return;
    }
    if (duration > maxTapDuration) {
        _awaitingSecondTap = false;
        _awaitingSecondTapUntil = 0;
        detectorLog(QStringLiteral("single long press ignored"));
        return;
    }
    if (std::exchange(_ignoredPress, false)) {
        _awaitingSecondTap = false;
        _awaitingSecondTapUntil = 0;
        detectorLog(QStringLiteral("tap ignored (the rest of the gesture that ended the take)"));
        return;
    }
    _awaitingSecondTap = true;
    _awaitingSecondTapUntil = t + doubleTapWindow;
    detectorLog(QStringLiteral("first tap — wait for 2nd (%1ms)").arg(doubleTapWindow * 1000.0, 0, 'f', 0));
}

void OptionHoldDetector::tapEndedTake(double rest) {
    _endingRest = rest;
    _endingPress = false;
    _ignoreTapsUntil = 0;
    _takeEndedAt.reset();
    if (rest <= 0) return;
    // Still held: its release decides. Already released: it may have opened a double tap.
    if (_optionDown) {
        _endingPress = true;
        return;
    }
    _awaitingSecondTap = false;
    _awaitingSecondTapUntil = 0;
    // From the release, not from now: told late, after a busy moment, the rest still ends in time
    // for the user's next gesture.
    _ignoreTapsUntil = _releasedAt + rest;
    _takeEndedAt = _releasedAt;
}

void OptionHoldDetector::endDeliveredHold() {
    if (!_holdStarted) return;
    _holdStarted = false;
    _holdActive = false;
    _pendingStop = true;
    _awaitingSecondTap = false;
    _awaitingSecondTapUntil = 0;
    armPendingDelivery();
}

void OptionHoldDetector::scheduleDictateArm(quint64 generation, double after) {
    // Destroying the timer cancels the check it replaces.
    _armTask = clock().singleShot(detectorMillis(after), [this, generation] { armHold(generation); });
}

void OptionHoldDetector::armHold(quint64 generation) {
    if (generation != _armGeneration) return;
    if (!_optionDown || _contaminated || _holdActive || !_isSecondPress || _chordHeld) return;
    const quint64 flags = _events.currentModifierFlags();
    if ((flags & kDetectorHoldArmMask) != primaryFlag() || (flags & os::EventFlags::shift) != 0) return;
    _awaitingSecondTap = false;
    _awaitingSecondTapUntil = 0;
    _holdActive = true;
    _holdStarted = true;
    _pendingDoubleTap = false;
    _pendingStart = true;
    detectorLog(QStringLiteral("armed HOLD session (double-tap + hold)"));
    armPendingDelivery();
}

void OptionHoldDetector::schedulePickerChord(quint64 generation) {
    _chordTask = clock().singleShot(detectorMillis(pickerChordDelay), [this, generation] { armPicker(generation); });
}

void OptionHoldDetector::armPicker(quint64 generation) {
    if (generation != _chordGeneration || !_chordHeld || _chordArmed) return;
    if ((_events.currentModifierFlags() & kDetectorChordMask) != (os::EventFlags::control | os::EventFlags::option)) return;
    _chordArmed = true;
    _pendingPicker = true;
    detectorLog(QStringLiteral("armed PRESET PICKER (Alt+Ctrl hold)"));
    armPendingDelivery();
}

void OptionHoldDetector::resetGestureState() {
    _optionDown = false;
    _holdActive = false;
    _contaminated = false;
    _pendingStart = false;
    _pendingStop = false;
    _pendingDoubleTap = false;
    _pendingPicker = false;
    _chordHeld = false;
    _chordArmed = false;
    _awaitingSecondTap = false;
    _awaitingSecondTapUntil = 0;
    _pressStartedAt = 0;
    _isSecondPress = false;
    _holdStarted = false;
}

void OptionHoldDetector::stop() {
    _pollTask.reset();
    _armTask.reset();
    _chordTask.reset();
    ++_armGeneration;
    ++_chordGeneration;
    if (_eventTap) _eventTap->setEnabled(false);
    _eventTap.reset();
    _globalMonitor.reset();
    _localMonitor.reset();
    resetGestureState();
    _endingPress = false;
    _ignoreTapsUntil = 0;
    _onHoldStart = nullptr;
    _onHoldEnd = nullptr;
    _onDoubleTap = nullptr;
    _onPickerChord = nullptr;
    onDoubleTapRecognised = nullptr;
    _isRunning = false;
}

void OptionHoldDetector::setPrimaryModifier(VoiceGestureModifier modifier) {
    if (modifier == _primary) return;
    _primary = modifier;
    resetGestureState();
    ++_armGeneration;
    ++_chordGeneration;
    detectorLog(QStringLiteral("primary modifier → %1").arg(voiceGestureSymbol(modifier)));
}

void OptionHoldDetector::clearPendingGestures() {
    // A press that began after the tap that ended a take is the user's next gesture, under way
    // already when a busy moment let the take's end be handled: it is kept (a tap, a press held, a
    // double tap not yet delivered), and the rest of the ending gesture stays ignored.
    const std::optional<double> takeEndedAt = std::exchange(_takeEndedAt, std::nullopt);
    const bool keepNext = takeEndedAt && _pressStartedAt > *takeEndedAt &&
                          (_optionDown || _awaitingSecondTap || _pendingDoubleTap) && !_chordHeld && !_contaminated &&
                          !_holdActive && !_holdStarted && !_pendingPicker;
    ++_armGeneration;
    _armTask.reset();
    ++_chordGeneration;
    _chordTask.reset();
    if (keepNext) {
        _pendingStart = false;
        _pendingStop = false;
        _chordArmed = false;
        detectorLog(QStringLiteral("pending gestures cleared, but for the next one under way"));
        armPendingDelivery();
        return;
    }
    resetGestureState();
    ++_armGeneration;
    ++_chordGeneration;
    detectorLog(QStringLiteral("pending gestures cleared"));
}

void OptionHoldDetector::forceRestart(Callback onHoldStart, Callback onHoldEnd, Callback onDoubleTap,
                                      Callback onPickerChord) {
    const VoiceGestureModifier primary = _primary;
    Callback recognised = onDoubleTapRecognised;
    stop();
    _primary = primary;
    onDoubleTapRecognised = std::move(recognised);
    start(std::move(onHoldStart), std::move(onHoldEnd), std::move(onDoubleTap), std::move(onPickerChord));
    detectorLog(QStringLiteral("forceRestart complete (primary=%1)").arg(voiceGestureSymbol(_primary)));
}

}  // namespace tamvo
