#pragma once

#include <Qt>

namespace tamvo {

// A key event as the desk shell's listener sees it.
struct ShellKeyEvent {
    enum class Phase { down, repeat, up };
    Phase phase = Phase::down;
    int key = 0;  // Qt::Key: the logical key the layout gives
    Qt::KeyboardModifiers modifiers;
};

enum class ShellKeyAction { none, togglePalette, startAssistant, closePalette };

// The desk's global shortcuts. Command is Control or Meta (either counts); only key-down acts.
// The tests run in order and the first that matches wins:
//   Command+K (Shift not looked at)  -> toggle the palette
//   Command+J (Shift not looked at)  -> start the assistant
//   Command+Shift+A                  -> start the assistant
//   Escape (modifiers not looked at) -> close the palette when it is open
ShellKeyAction shellKeyAction(const ShellKeyEvent& event, bool paletteOpen);

// Whether the chord is one of the shell's own (before the palette state is known): text fields
// of the shell leave these to it.
bool isShellChord(int key, Qt::KeyboardModifiers modifiers);

}  // namespace tamvo
