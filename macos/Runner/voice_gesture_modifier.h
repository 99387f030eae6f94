#pragma once

#include <QString>

#include <optional>

namespace tamvo {

// The modifier key whose double-tap drives a voice engine. The case order is the order in which
// a free modifier is picked.
enum class VoiceGestureModifier { option, control, command };

// Reads a gesture name as the server and the settings store write it; never fails, anything
// unknown (or nothing) is option.
VoiceGestureModifier voiceGestureModifier(const std::optional<QString>& name);
// "option", "control" or "command".
QString voiceGestureName(VoiceGestureModifier modifier);

}  // namespace tamvo
