#pragma once

#include "custom_chord_detector.h"
#include "key_chord.h"

#include <QObject>

#include <map>
#include <vector>

namespace tamvo::os {
class HotKeyRegistry;
}

namespace keltrig {

// Turns the UI layer's binding list into system-wide hot keys (plain chords) and detector
// bindings (double-taps and combos). Presses run the binding's handler later on the main thread.
class HotkeyController : public QObject {
    Q_OBJECT
public:
    HotkeyController(tamvo::os::HotKeyRegistry& registry, CustomChordDetector& detector);
    ~HotkeyController() override;

    // Replaces every binding. Answers the ids that will never fire because the system refused
    // them, in input order.
    std::vector<uint32_t> replaceAll(const std::vector<ChordBinding>& bindings);

    // Status numbers written in "register-failed" lines.
    static constexpr int statusTaken = -9878;
    static constexpr int statusInvalid = -9879;

private:
    void uninstallAllKeys();
    bool registerChord(const ChordBinding& binding);
    void fire(uint32_t id);

    tamvo::os::HotKeyRegistry& _registry;
    CustomChordDetector& _detector;
    std::map<uint32_t, ChordBinding> _bindings;
};

}  // namespace keltrig
