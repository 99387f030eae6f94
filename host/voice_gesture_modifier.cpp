#include "voice_gesture_modifier.h"

namespace tamvo {

VoiceGestureModifier voiceGestureModifier(const std::optional<QString>& name) {
    const QString word = name.value_or(QStringLiteral("option")).toLower();
    if (word == QLatin1String("control") || word == QLatin1String("ctrl")) return VoiceGestureModifier::control;
    if (word == QLatin1String("command") || word == QLatin1String("cmd")) return VoiceGestureModifier::command;
    return VoiceGestureModifier::option;
}

std::optional<VoiceGestureModifier> voiceGestureModifierFromRawValue(const QString& rawValue) {
    for (const VoiceGestureModifier modifier : allVoiceGestureModifiers) {
        if (voiceGestureName(modifier) == rawValue) return modifier;
    }
    return std::nullopt;
}

QString voiceGestureName(VoiceGestureModifier modifier) {
    switch (modifier) {
    case VoiceGestureModifier::control: return QStringLiteral("control");
    case VoiceGestureModifier::command: return QStringLiteral("command");
    case VoiceGestureModifier::option: break;
    }
    return QStringLiteral("option");
}

QString voiceGestureSymbol(VoiceGestureModifier modifier) {
    switch (modifier) {
    case VoiceGestureModifier::control: return QStringLiteral("Ctrl");
    case VoiceGestureModifier::command: return QStringLiteral("Super");
    case VoiceGestureModifier::option: break;
    }
    return QStringLiteral("Alt");
}

}  // namespace tamvo
