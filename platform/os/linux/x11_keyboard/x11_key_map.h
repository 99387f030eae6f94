#pragma once

#include <QString>

#include <optional>

namespace tamvo::os::x11 {

// Translation by physical key position between X keycodes (evdev numbering plus 8, as every
// current X server uses) and the system's virtual key codes. Keys with no counterpart give
// nothing.
std::optional<quint16> macKeyCodeForX11(quint32 x11Keycode);
std::optional<quint32> x11KeycodeForMac(quint16 macKeyCode);

// The characters the system reports for keys that type no text of the layout (Return, Tab, Esc,
// Backspace, arrows, function and editing keys), whatever the modifiers; nothing for other keys.
std::optional<QString> fixedCharactersOfKey(quint16 macKeyCode);

// Which side-independent modifier a virtual key code belongs to, as an event flag (0: none).
quint64 eventFlagOfModifierKey(quint16 macKeyCode);

}  // namespace tamvo::os::x11
