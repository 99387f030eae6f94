#pragma once

#include "engine/encodable_value.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tamvo {

// Pure edits and queries of the hotkey document, the eleven-key map the native host keeps
// ("hotkeysSnapshot" / "applyHotkeys"). Every edit returns a new document, so that one chord or
// gesture belongs to one action only; absent keys read as their defaults. The numbered bindings
// and the pruning of dead macro chords are in native/hotkey_bindings.h.

// "Start"-side names used by applyExclusiveGesture: "dictate", anything else is the assistant.
inline const QString kDictateStart = QStringLiteral("dictate");
inline const QString kAssistantStart = QStringLiteral("assistant");
// The top-level chord slots of the document.
inline const QString kVoiceStartSlot = QStringLiteral("voiceStart");
inline const QString kAgentStartSlot = QStringLiteral("agentStart");
inline const QString kRewriteSlot = QStringLiteral("rewrite");

bool isEmptyChord(const uiengine::EncodableValue* value);
// Equal key codes (both zero counts as equal whatever the rest), modifiers and tap counts; an
// absent modifier or tap count equals only an absent one.
bool chordsEqual(const uiengine::EncodableValue* a, const uiengine::EncodableValue* b);
// Shift+Super+I, a new map on every call.
uiengine::EncodableMap defaultRewriteChord();
QString defaultRewriteShortcutLabel();
QString defaultAssistantGesture();
// The first of "option", "control", "command" other than `gesture`.
QString firstFreeGesture(const QString& gesture);
// "Alt ×2", "Ctrl ×2", "Super ×2".
QString gestureDoubleTapLabel(const QString& gesture);
// The key a gesture name stands for: "Alt", "Ctrl" or "Super".
QString gestureKeyName(const QString& gesture);
// `value` with its keys as text when it is a map, else an empty map.
uiengine::EncodableMap chordMapOf(const uiengine::EncodableValue* value);

// Removes `chord` from every slot except its own (`slot`, or the entry `keepId` of the "presets" /
// "macros" map named by `slot`); the caller stores the chord afterwards.
uiengine::EncodableMap takeExclusiveChord(const uiengine::EncodableMap& document, const uiengine::EncodableMap& chord,
                                          const QString& slot, const std::optional<QString>& keepId = std::nullopt);
// Makes `gesture` the double tap of `start`, switching that start's custom chord off and moving the
// other start off the same gesture while its double tap is on.
uiengine::EncodableMap applyExclusiveGesture(const uiengine::EncodableMap& document, const QString& gesture,
                                             const QString& start);
// A chord recorded on "voiceStart" / "agentStart": a modifier double tap becomes the start's
// gesture; anything else becomes its chord and switches its double tap off.
uiengine::EncodableMap applyCustomStartShortcut(const uiengine::EncodableMap& document,
                                                const uiengine::EncodableMap& chord, const QString& slot);
uiengine::EncodableMap resetStartShortcut(const uiengine::EncodableMap& document, const QString& slot);

// Why `chord` cannot be recorded for `slot` (a top-level key, or "presets" / "macros" with `keepId`
// naming the entry): without Ctrl, Alt or Super it types text, so as a system-wide shortcut it would
// fire whenever the user types it anywhere; or another action already holds it. None: it may be
// taken. `nameOf` names a preset or a macro ("presets" or "macros", its id) for the message.
class SessionController;
// The names of `session`'s presets and macros, for chordRefusal.
std::function<QString(const QString& kind, const QString& id)> sessionChordNames(SessionController* session);

std::optional<QString> chordRefusal(const uiengine::EncodableMap& document, const uiengine::EncodableMap& chord,
                                    const QString& slot, const std::optional<QString>& keepId,
                                    const std::function<QString(const QString& kind, const QString& id)>& nameOf = {});

// What a start or Improve row shows.
QString startShortcutLabel(const uiengine::EncodableMap& document, const QString& slot);
// Whether the gesture choices are offered for that start.
bool startUsesDefaultGesture(const uiengine::EncodableMap& document, const QString& slot);

}  // namespace tamvo
