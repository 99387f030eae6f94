#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tamvo {

// The modifier key whose double tap or hold starts dictation or the assistant. The case order is
// the order of allVoiceGestureModifiers (and the order in which a free modifier is picked).
enum class VoiceGestureModifier { option, control, command };

inline constexpr std::array<VoiceGestureModifier, 3> allVoiceGestureModifiers{
    VoiceGestureModifier::option, VoiceGestureModifier::control, VoiceGestureModifier::command};

// Reads a gesture name as the server and the settings store write it; never fails. The text is
// lower-cased and nothing else: "control"/"ctrl" and "command"/"cmd" name those keys, anything
// else (nothing, "", " ctrl", "alt") is option.
VoiceGestureModifier voiceGestureModifier(const std::optional<QString>& name);
// The exact raw value ("option", "control", "command"); any other text, "Option" included, is none.
std::optional<VoiceGestureModifier> voiceGestureModifierFromRawValue(const QString& rawValue);
// The raw value: "option", "control" or "command". It is also the encoded form.
QString voiceGestureName(VoiceGestureModifier modifier);
// The key's name in hints and notes, as this desktop names it: "Alt", "Ctrl" or "Super".
QString voiceGestureSymbol(VoiceGestureModifier modifier);

}  // namespace tamvo
