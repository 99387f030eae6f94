#include "capture_types.h"

#include "os/user_defaults.h"

namespace tamvo {

VoiceBubblePhase VoiceBubblePhase::translating(const QString& targetLanguage) {
    return VoiceBubblePhase(Case::translating, targetLanguage);
}

VoiceBubblePhase VoiceBubblePhase::error(const QString& message) { return VoiceBubblePhase(Case::error, message); }

std::optional<AssistantInputMode> assistantInputModeFromRawValue(const QString& rawValue) {
    if (rawValue == QLatin1String("voice")) return AssistantInputMode::voice;
    if (rawValue == QLatin1String("typing")) return AssistantInputMode::typing;
    return std::nullopt;
}

QString assistantInputModeRawValue(AssistantInputMode mode) {
    return mode == AssistantInputMode::typing ? QStringLiteral("typing") : QStringLiteral("voice");
}

bool AssistantPreferenceStore::soundOn(const os::UserDefaults& defaults) {
    return defaults.boolValue(soundOnKey).value_or(true);
}

}  // namespace tamvo
