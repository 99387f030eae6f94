#include "hotkey_capture.h"

#include "custom_chord_detector.h"

#include "clock/clock.h"
#include "os/event_tap.h"

#include <set>

namespace keltrig {

using tamvo::os::InputEvent;
using tamvo::os::InputEventType;

namespace {
tamvo::Millis millisOf(double seconds) { return tamvo::Millis(static_cast<int64_t>(seconds * 1000.0 + 0.5)); }
// Captures running now, in every plug-in of the process (main thread only).
int runningCaptures = 0;
}  // namespace

bool HotkeyCapture::anyRunning() { return runningCaptures > 0; }

struct HotkeyCapture::State {
    bool finished = false;
    std::unique_ptr<tamvo::os::EventMonitor> localMonitor;
    std::unique_ptr<tamvo::os::EventMonitor> globalMonitor;
    std::optional<KeyChord> firstTap;
    double deadline = 0;
    std::unique_ptr<tamvo::Timer> delayedStep;
    std::unique_ptr<tamvo::Timer> timeout;
    std::set<uint32_t> heldKeys;
    Done done;
};

HotkeyCapture::HotkeyCapture(tamvo::os::EventTap& tap) : _tap(tap) {}

HotkeyCapture::~HotkeyCapture() {
    // The caller still gets its one answer.
    if (_active) finish(_active, std::nullopt);
}

void HotkeyCapture::once(Done done) {
    if (_active) finish(_active, std::nullopt);

    auto state = std::make_shared<State>();
    state->done = std::move(done);
    _active = state;
    ++runningCaptures;
    const std::weak_ptr<State> weak = state;

    state->localMonitor = _tap.addLocalMonitor(tamvo::os::keyEventsMask, [this, weak](const InputEvent& event) {
        if (const auto current = weak.lock()) eventStep(current, event);
        // Esc and every non-modifier key-down are meant for the capture, not for the settings
        // page's own fields.
        const bool swallow = event.type == InputEventType::keyDown &&
                             (event.keyCode == escapeKeyCode || !KeyChord::isModifierKeyCode(event.keyCode));
        return !swallow;
    });
    state->globalMonitor = _tap.addGlobalMonitor(tamvo::os::keyEventsMask, [this, weak](const InputEvent& event) {
        if (const auto current = weak.lock()) eventStep(current, event);
    });
    state->timeout = tamvo::clock().singleShot(millisOf(timeout), [this, weak] {
        if (const auto current = weak.lock()) finish(current, std::nullopt);
    });
}

void HotkeyCapture::cancel() {
    if (_active) finish(_active, std::nullopt);
}

void HotkeyCapture::offer(const KeyChord& chord) {
    if (_active) finish(_active, chord);
}

void HotkeyCapture::eventStep(const std::shared_ptr<State>& state, const InputEvent& event) {
    if (state->finished) return;
    switch (event.type) {
    case InputEventType::keyDown: {
        if (event.keyCode == escapeKeyCode) {
            finish(state, std::nullopt);
            return;
        }
        if (event.isRepeat) return;
        const auto chord = KeyChord::from(event, 1);
        if (!chord) return;
        state->heldKeys.insert(chord->keyCode);
        tapStep(state, *chord, true);
        return;
    }
    case InputEventType::flagsChanged:
        if (const auto chord = KeyChord::fromFlagsChange(event)) tapStep(state, *chord, false);
        return;
    case InputEventType::keyUp:
        state->heldKeys.erase(event.keyCode);
        return;
    default:
        return;
    }
}

void HotkeyCapture::tapStep(const std::shared_ptr<State>& state, const KeyChord& chord, bool isKeyDown) {
    const double now = uptimeSeconds();
    if (state->firstTap && state->deadline >= now) {
        const KeyChord first = *state->firstTap;
        if (first.keyCode == chord.keyCode && first.carbonModifiers == chord.carbonModifiers &&
            first.keyCode2 == chord.keyCode2) {
            finish(state, KeyChord(chord.keyCode, chord.carbonModifiers, 2, chord.keyCode2));
            return;
        }
        if (!first.keyCode2 && isKeyDown && chord.keyCode != first.keyCode &&
            !KeyChord::isModifierKeyCode(first.keyCode) && state->heldKeys.contains(first.keyCode)) {
            finish(state, KeyChord(std::min(first.keyCode, chord.keyCode), chord.carbonModifiers, 1,
                                   std::max(first.keyCode, chord.keyCode)));
            return;
        }
    }
    state->firstTap = chord;
    state->deadline = now + tapWindow;
    const bool modifierOnly = chord.isModifierOnly();
    const std::weak_ptr<State> weak = state;
    state->delayedStep = tamvo::clock().singleShot(millisOf(tapWindow), [this, weak, modifierOnly] {
        const auto current = weak.lock();
        if (!current || current->finished) return;
        if (modifierOnly) {
            // A lone modifier tapped once is never a shortcut; keep waiting.
            if (current->firstTap && current->firstTap->isModifierOnly()) current->firstTap.reset();
            return;
        }
        if (current->firstTap) {
            const KeyChord single = *current->firstTap;
            current->firstTap.reset();
            finish(current, single);
        }
    });
}

void HotkeyCapture::finish(const std::shared_ptr<State>& state, std::optional<KeyChord> chord) {
    if (state->finished) return;
    const std::shared_ptr<State> keep = state;
    keep->finished = true;
    --runningCaptures;
    if (_active == keep) _active.reset();
    keep->delayedStep.reset();
    keep->localMonitor.reset();
    keep->globalMonitor.reset();
    keep->timeout.reset();
    const Done done = std::move(keep->done);
    if (done) done(chord);
}

}  // namespace keltrig
