#pragma once

#include "os/event_tap.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tamvo::os::x11 {

// Turns raw X key presses and releases into the system's key events: modifier keys (and caps
// lock) become flags-changed events carrying the flags after the change, other keys key-down/up
// with the held flags and their characters, and a press of a key already down is an auto-repeat.
// Keys without a virtual key code are dropped. Keeps only which keys are down and whether caps
// lock is on. Fn and the numeric-pad bit are never set.
class KeyTranslator {
public:
    // The text a key types with shift and caps lock as given (the keyboard group and Num Lock as
    // they are); empty when it types none.
    using CharacterLookup = std::function<QString(quint32 x11Keycode, bool shift, bool capsLock)>;

    void setCharacterLookup(CharacterLookup lookup);
    std::optional<InputEvent> translate(quint32 x11Keycode, bool pressed);
    quint64 currentFlags() const;
    // Starts over from the X keycodes that are down right now and the caps lock state.
    void seed(const std::vector<quint32>& x11KeycodesDown, bool capsLocked);
    void reset();

private:
    void fillCharacters(InputEvent& event, quint32 x11Keycode) const;

    std::set<quint16> _modifierKeys;
    std::set<quint16> _keys;
    bool _capsLocked = false;
    CharacterLookup _lookup;
};

}  // namespace tamvo::os::x11
