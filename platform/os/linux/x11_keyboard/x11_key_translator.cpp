#include "os/linux/x11_keyboard/x11_key_translator.h"

#include "os/linux/x11_keyboard/x11_key_map.h"

namespace tamvo::os::x11 {

namespace {
constexpr quint16 capsLockKey = 57;

bool isModifierKey(quint16 mac) { return eventFlagOfModifierKey(mac) != 0 || mac == capsLockKey; }
}  // namespace

void KeyTranslator::setCharacterLookup(CharacterLookup lookup) { _lookup = std::move(lookup); }

std::optional<InputEvent> KeyTranslator::translate(quint32 x11Keycode, bool pressed) {
    const std::optional<quint16> mac = macKeyCodeForX11(x11Keycode);
    if (!mac) return std::nullopt;
    InputEvent event;
    event.keyCode = *mac;
    if (isModifierKey(*mac)) {
        if (pressed) {
            // A held modifier repeats on some servers; it changes no flag.
            if (!_modifierKeys.insert(*mac).second) return std::nullopt;
            if (*mac == capsLockKey) _capsLocked = !_capsLocked;
        } else {
            // A release of a key we never saw go down (held before we started) still counts.
            _modifierKeys.erase(*mac);
            if (*mac == capsLockKey) return std::nullopt;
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
    fillCharacters(event, x11Keycode);
    return event;
}

void KeyTranslator::fillCharacters(InputEvent& event, quint32 x11Keycode) const {
    if (const std::optional<QString> fixed = fixedCharactersOfKey(event.keyCode)) {
        event.characters = *fixed;
        event.charactersIgnoringModifiers = *fixed;
        return;
    }
    if (!_lookup) return;
    const bool shift = (event.flags & EventFlags::shift) != 0;
    event.characters = _lookup(x11Keycode, shift, _capsLocked);
    event.charactersIgnoringModifiers = _lookup(x11Keycode, shift, false);
    // Control turns a letter or one of @[\]^_ into its control character, as the system's
    // own key events report it.
    if ((event.flags & EventFlags::control) && event.characters.size() == 1) {
        const char16_t c = event.characters.at(0).unicode();
        if ((c >= u'@' && c <= u'_') || (c >= u'a' && c <= u'z')) event.characters = QString(QChar(c & 0x1F));
    }
}

quint64 KeyTranslator::currentFlags() const {
    quint64 flags = _capsLocked ? EventFlags::capsLock : 0;
    for (const quint16 key : _modifierKeys) flags |= eventFlagOfModifierKey(key);
    return flags;
}

void KeyTranslator::seed(const std::vector<quint32>& x11KeycodesDown, bool capsLocked) {
    reset();
    _capsLocked = capsLocked;
    for (const quint32 code : x11KeycodesDown) {
        const std::optional<quint16> mac = macKeyCodeForX11(code);
        if (!mac) continue;
        if (isModifierKey(*mac))
            _modifierKeys.insert(*mac);
        else
            _keys.insert(*mac);
    }
}

void KeyTranslator::reset() {
    _modifierKeys.clear();
    _keys.clear();
    _capsLocked = false;
}

}  // namespace tamvo::os::x11
