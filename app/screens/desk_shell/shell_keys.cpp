#include "screens/desk_shell/shell_keys.h"

namespace tamvo {

namespace {

bool commandHeld(Qt::KeyboardModifiers modifiers) {
    return modifiers.testAnyFlags(Qt::ControlModifier | Qt::MetaModifier);
}

ShellKeyAction chordAction(int key, Qt::KeyboardModifiers modifiers) {
    const bool command = commandHeld(modifiers);
    if (command && key == Qt::Key_K) return ShellKeyAction::togglePalette;
    if (command && key == Qt::Key_J) return ShellKeyAction::startAssistant;
    if (command && modifiers.testFlag(Qt::ShiftModifier) && key == Qt::Key_A) return ShellKeyAction::startAssistant;
    return ShellKeyAction::none;
}

}  // namespace

ShellKeyAction shellKeyAction(const ShellKeyEvent& event, bool paletteOpen) {
    if (event.phase != ShellKeyEvent::Phase::down) return ShellKeyAction::none;
    const ShellKeyAction chord = chordAction(event.key, event.modifiers);
    if (chord != ShellKeyAction::none) return chord;
    if (event.key == Qt::Key_Escape && paletteOpen) return ShellKeyAction::closePalette;
    return ShellKeyAction::none;
}

bool isShellChord(int key, Qt::KeyboardModifiers modifiers) {
    return chordAction(key, modifiers) != ShellKeyAction::none;
}

}  // namespace tamvo
