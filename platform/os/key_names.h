#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tamvo::os {

// How this desktop names keys. Chords are stored as the system's virtual key codes and hot-key
// modifier masks; every text that shows one to the user goes through these, so that the settings,
// the recorder, hints, panels and the tray menu all read "Ctrl+Alt+D" and "Alt ×2" alike.

// The key's name ("D", "Enter", "Left", "F5"); empty for a modifier key, "Key<code>" for a code
// without a name.
QString keyName(uint32_t keyCode);
// The names of the modifiers in `carbonModifiers`, in the order "Ctrl", "Alt", "Shift", "Super".
QStringList modifierNames(uint32_t carbonModifiers);
// The modifier a lone modifier key stands for ("Alt" for either Alt key), empty for other keys.
QString modifierKeyName(uint32_t keyCode);
// "Ctrl+Alt+D", "Ctrl+Shift+I", "Alt ×2", "Super+A+S"; "None" for the empty chord.
QString chordText(uint32_t keyCode, uint32_t carbonModifiers, uint8_t tapCount = 1,
                  std::optional<uint32_t> keyCode2 = std::nullopt);
// A double tap of one modifier: "Alt ×2".
QString doubleTapText(const QString& modifierName);

// Makes the toolkit's own shortcut texts (menus, QKeySequence::NativeText) name the logo key
// "Super", as this desktop does, instead of "Meta". Once per process; needs the application.
void installKeyNameTranslator();

}  // namespace tamvo::os
