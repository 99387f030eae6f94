#pragma once

#include "hotkey_binding.h"

#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace tamvo {

// What the hotkey sync needs of the shortcut settings document (the eleven-key map of
// "hotkeysSnapshot"): its numbered bindings and the pruning of chords of deleted macros.

// The label of a chord value: its keys as this desktop names them ("Ctrl+Alt+D", "Alt ×2"),
// else its "display" text, else "None".
QString hotkeyChordLabel(const uiengine::EncodableValue* value);
bool isHotkeyChordSet(const uiengine::EncodableValue* value);
// The modifier whose double tap the chord is ("command", "option", "control"), if it is one.
std::optional<QString> gestureOfModifierDoubleTap(const uiengine::EncodableValue* chord);

struct HotkeyBindings {
    std::map<int64_t, QString> actions;
    QList<HotkeyBinding> bindings;
};

// Ids 1 (rewrite, "refine"), 2000+ (macros), 2 (dictation start, "dictate"), 1000+ (presets),
// 3 (assistant start, "assistant"), in that order; unset chords are skipped, and so are modifier
// double taps on ids 2 and 3, which the native gesture detector handles.
HotkeyBindings bindingsFromMap(const uiengine::EncodableMap& snapshot);

// The snapshot without the chords of macros that no longer exist; the very snapshot when none.
uiengine::EncodableMap pruneStaleChords(const uiengine::EncodableMap& snapshot, const QSet<QString>& aliveMacroIds);

}  // namespace tamvo
