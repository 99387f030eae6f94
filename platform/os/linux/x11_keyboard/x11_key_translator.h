#pragma once

#include "os/event_tap.h"

#include <optional>
#include <set>

namespace tamvo::os::x11 {

// Turns raw X key presses and releases into the system's key events: modifier keys become
// flags-changed events carrying the flags after the change, other keys key-down/up with the held
// flags, and a press of a key already down is an auto-repeat. Keys without a virtual key code
// are dropped. Keeps only which keys are down.
class KeyTranslator {
public:
    std::optional<InputEvent> translate(quint32 x11Keycode, bool pressed);
    quint64 currentFlags() const;
    void reset();

private:
    std::set<quint16> _modifierKeys;
    std::set<quint16> _keys;
};

}  // namespace tamvo::os::x11
