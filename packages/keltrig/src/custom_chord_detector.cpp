#include "custom_chord_detector.h"

#include "clock/clock.h"
#include "os/event_tap.h"

namespace keltrig {

using tamvo::os::InputEvent;
using tamvo::os::InputEventType;

double uptimeSeconds() {
    return std::chrono::duration<double>(tamvo::clock().monotonic()).count();
}

CustomChordDetector::CustomChordDetector(tamvo::os::EventTap& tap)
    : _tap(tap), _alive(std::make_shared<CustomChordDetector*>(this)) {}

CustomChordDetector::~CustomChordDetector() { uninstallMonitors(); }

void CustomChordDetector::replaceAll(const std::vector<ChordBinding>& bindings) {
    _bindings.clear();
    _pending.clear();
    _heldKeys.clear();
    _latchedCombos.clear();
    for (const ChordBinding& binding : bindings) _bindings[binding.id] = Binding{binding.chord, binding.handler};
    uninstallMonitors();
    if (!_bindings.empty()) installMonitors();
}

void CustomChordDetector::installMonitors() {
    const std::weak_ptr<CustomChordDetector*> weak = _alive;
    _localMonitor = _tap.addLocalMonitor(tamvo::os::keyEventsMask, [weak](const InputEvent& event) {
        if (const auto alive = weak.lock()) (*alive)->handle(event);
        return true;
    });
    _globalMonitor = _tap.addGlobalMonitor(tamvo::os::keyEventsMask, [weak](const InputEvent& event) {
        if (const auto alive = weak.lock()) (*alive)->handle(event);
    });
}

void CustomChordDetector::uninstallMonitors() {
    _localMonitor.reset();
    _globalMonitor.reset();
}

void CustomChordDetector::handle(const InputEvent& event) {
    if (_bindings.empty()) return;
    switch (event.type) {
    case InputEventType::keyDown: {
        if (event.isRepeat) return;
        const auto chord = KeyChord::from(event, 1);
        if (!chord) return;
        _heldKeys.insert(chord->keyCode);
        if (fireMatchingCombos(chord->carbonModifiers)) return;
        evaluate(*chord);
        return;
    }
    case InputEventType::flagsChanged:
        if (const auto chord = KeyChord::fromFlagsChange(event)) evaluate(*chord);
        return;
    case InputEventType::keyUp: {
        _heldKeys.erase(event.keyCode);
        std::vector<uint32_t> ids;
        for (const auto& [id, keys] : _latchedCombos) ids.push_back(id);
        for (const uint32_t id : ids) {
            auto& keys = _latchedCombos[id];
            keys.erase(event.keyCode);
            if (keys.empty()) _latchedCombos.erase(id);
        }
        return;
    }
    default:
        return;
    }
}

void CustomChordDetector::evaluate(const KeyChord& chord) {
    const double now = uptimeSeconds();
    if (const auto pending = _pending.find(chord); pending != _pending.end() && pending->second >= now) {
        _pending.erase(pending);
        fireMatching(chord);
        return;
    }
    _pending.erase(chord);
    for (const auto& [id, binding] : _bindings) {
        if (matchesAsDoubleTap(binding.chord, chord)) {
            _pending[chord] = now + doubleTapWindow;
            return;
        }
    }
}

bool CustomChordDetector::matchesAsDoubleTap(const KeyChord& bound, const KeyChord& tap) const {
    return bound.isDoubleTap() && bound.keyCode == tap.keyCode && bound.carbonModifiers == tap.carbonModifiers &&
           bound.keyCode2 == tap.keyCode2;
}

void CustomChordDetector::fireMatching(const KeyChord& tap) {
    // Collected first: a handler may replace the bindings while it runs.
    std::vector<std::function<void()>> handlers;
    for (const auto& [id, binding] : _bindings) {
        if (matchesAsDoubleTap(binding.chord, tap)) handlers.push_back(binding.handler);
    }
    for (const auto& handler : handlers) {
        if (handler) handler();
    }
}

bool CustomChordDetector::fireMatchingCombos(uint32_t mods) {
    std::vector<std::function<void()>> handlers;
    for (const auto& [id, binding] : _bindings) {
        const KeyChord& chord = binding.chord;
        if (!chord.isCombo() || _latchedCombos.contains(id)) continue;
        const std::set<uint32_t> required{chord.keyCode, *chord.keyCode2};
        const bool allHeld = _heldKeys.contains(chord.keyCode) && _heldKeys.contains(*chord.keyCode2);
        if (allHeld && chord.carbonModifiers == mods) {
            _latchedCombos[id] = required;
            handlers.push_back(binding.handler);
        }
    }
    for (const auto& handler : handlers) {
        if (handler) handler();
    }
    return !handlers.empty();
}

}  // namespace keltrig
