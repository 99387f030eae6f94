#pragma once

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include "engine/encodable_value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tamvo {

// The signed-in user's profile with dictation and meeting defaults.
struct Me {
    QString id;
    QString email;
    QString displayName;
    QString imageUrl;
    std::optional<QString> activeVoicePresetId;
    QString spokenLanguageHint;
    bool stripSilence = true;
    QString timezone = QStringLiteral("UTC");
    QString defaultMeetingType = QStringLiteral("general");
    QString defaultSummaryLanguage = QStringLiteral("same_as_meeting");
    QString meetingSummaryInstructions;
    bool emailReminderEnabled = true;

    static Me fromJson(const nlohmann::ordered_json& json);
};

// A dictation preset.
struct VoicePreset {
    QString id;
    QString name;
    QString shortLabel;
    QString intent = QStringLiteral("paste");  // "paste" or "compose"
    QString outputMode = QStringLiteral("transcribe");  // "transcribe" or "translate"
    QString outputLanguage = QStringLiteral("en");
    QString customOutputLanguage;
    QString cleanupLevel = QStringLiteral("medium");
    QString writingStyle;
    QString styleInstruction;
    bool selectionContext = true;
    bool isBuiltIn = false;
    std::optional<int64_t> slot;

    // The fields an editor may change; unset ones keep the preset's value.
    struct Changes {
        std::optional<QString> name;
        std::optional<QString> shortLabel;
        std::optional<QString> intent;
        std::optional<QString> outputMode;
        std::optional<QString> outputLanguage;
        std::optional<QString> customOutputLanguage;
        std::optional<QString> cleanupLevel;
        std::optional<QString> styleInstruction;
    };

    static VoicePreset fromJson(const nlohmann::ordered_json& json);
    bool isCompose() const;
    bool translates() const;
    QString statusSummary() const;
    // The create/update body: no id, built-in flag or slot.
    nlohmann::ordered_json toBody() const;
    VoicePreset copyWith(const Changes& changes) const;
};

// A saved rewrite instruction, mirrored to the native side.
struct RewriteMacro {
    QString id;
    QString name;
    QString instruction;

    static RewriteMacro fromJson(const nlohmann::ordered_json& json);
    uiengine::EncodableMap toNative() const;
};

// A word the dictation should spell in a given way.
struct DictionaryTerm {
    QString id;
    QString term;
    QString hint;

    static DictionaryTerm fromJson(const nlohmann::ordered_json& json);
};

struct CaptureConfig {
    QString revision;
    Me me;
    std::vector<VoicePreset> presets;  // in the backend's order
    std::vector<RewriteMacro> macros;

    static CaptureConfig fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tamvo
