#pragma once

#include "key_chord.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace tamvo::os {
class EventTap;
class EventMonitor;
struct InputEvent;
}  // namespace tamvo::os

namespace keltrig {

struct ChordBinding {
    uint32_t id = 0;
    KeyChord chord;
    std::function<void()> handler;
};

// Recognises what system hot keys cannot express: double-taps and two-key combos. It only
// observes the keyboard. For privacy it keeps nothing but the held keys, the pending first taps
// and the fired combos, and it logs no key at all.
class CustomChordDetector {
public:
    explicit CustomChordDetector(tamvo::os::EventTap& tap);
    ~CustomChordDetector();
    CustomChordDetector(const CustomChordDetector&) = delete;
    CustomChordDetector& operator=(const CustomChordDetector&) = delete;

    void replaceAll(const std::vector<ChordBinding>& bindings);

    // True while at least one key monitor could be installed.
    bool isMonitoring() const { return _localMonitor || _globalMonitor; }
    static constexpr double doubleTapWindow = 0.45;

private:
    struct Binding {
        KeyChord chord;
        std::function<void()> handler;
    };

    void installMonitors();
    void uninstallMonitors();
    void handle(const tamvo::os::InputEvent& event);
    void evaluate(const KeyChord& chord);
    bool matchesAsDoubleTap(const KeyChord& bound, const KeyChord& tap) const;
    void fireMatching(const KeyChord& tap);
    bool fireMatchingCombos(uint32_t mods);

    tamvo::os::EventTap& _tap;
    std::map<uint32_t, Binding> _bindings;
    std::unique_ptr<tamvo::os::EventMonitor> _localMonitor;
    std::unique_ptr<tamvo::os::EventMonitor> _globalMonitor;
    std::unordered_map<KeyChord, double, KeyChordHash> _pending;
    std::set<uint32_t> _heldKeys;
    std::map<uint32_t, std::set<uint32_t>> _latchedCombos;
    // Monitors hold this weakly, so a handler that outlives the detector does nothing.
    std::shared_ptr<CustomChordDetector*> _alive;
};

// Seconds of monotonic time on the system clock layer.
double uptimeSeconds();

}  // namespace keltrig
