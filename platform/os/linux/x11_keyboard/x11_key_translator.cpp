#include "os/linux/x11_keyboard/x11_key_translator.h"

#include "os/linux/x11_keyboard/x11_key_map.h"

namespace tamvo::os::x11 {

namespace {
constexpr quint16 capsLockKey = 57;
}

std::optional<InputEvent> KeyTranslator::translate(quint32 x11Keycode, bool pressed) {
    const std::optional<quint16> mac = macKeyCodeForX11(x11Keycode);
    if (!mac) return std::nullopt;
    InputEvent event;
    event.keyCode = *mac;
    if (eventFlagOfModifierKey(*mac) != 0 || *mac == capsLockKey) {
        if (pressed) {
            // A held modifier repeats on some servers; it changes no flag.
            if (!_modifierKeys.insert(*mac).second) return std::nullopt;
        } else {
            _modifierKeys.erase(*mac);
        }
        event.type = InputEventType::flagsChanged;
        event.flags = currentFlags();
        return event;
    }
    event.flags = currentFlags();
    if (pressed) {
        event.type = InputEventType::keyDown;
        event.isRepeat = !_keys.insert(*mac).second;
    } else {
        event.type = InputEventType::keyUp;
        _keys.erase(*mac);
    }
    return event;
}

quint64 KeyTranslator::currentFlags() const {
    quint64 flags = 0;
    for (const quint16 key : _modifierKeys) flags |= eventFlagOfModifierKey(key);
    return flags;
}

void KeyTranslator::reset() {
    _modifierKeys.clear();
    _keys.clear();
}

}  // namespace tamvo::os::x11
