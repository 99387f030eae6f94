#pragma once

#include <QString>

#include <optional>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// What the capture bubble is showing. Two cases carry a text: the target language of
// `translating` and the message of `error`.
class VoiceBubblePhase {
public:
    enum class Case { translating, error, listening, armed, transcribing, loading, reply, success, held };

    static VoiceBubblePhase translating(const QString& targetLanguage);
    static VoiceBubblePhase error(const QString& message);
    static VoiceBubblePhase listening() { return VoiceBubblePhase(Case::listening); }
    static VoiceBubblePhase armed() { return VoiceBubblePhase(Case::armed); }
    static VoiceBubblePhase transcribing() { return VoiceBubblePhase(Case::transcribing); }
    static VoiceBubblePhase loading() { return VoiceBubblePhase(Case::loading); }
    static VoiceBubblePhase reply() { return VoiceBubblePhase(Case::reply); }
    static VoiceBubblePhase success() { return VoiceBubblePhase(Case::success); }
    // A take's text that went nowhere waits here, with what the user can do about it.
    static VoiceBubblePhase held(const QString& message) { return VoiceBubblePhase(Case::held, message); }

    Case kind() const { return _case; }
    bool isError() const { return _case == Case::error; }
    // The target language of `translating`, the message of `error` and `held`; empty for the other
    // cases.
    const QString& payload() const { return _payload; }

    bool operator==(const VoiceBubblePhase&) const = default;

private:
    explicit VoiceBubblePhase(Case c, QString payload = {}) : _case(c), _payload(std::move(payload)) {}

    Case _case;
    QString _payload;
};

// How the user talks to the assistant.
enum class AssistantInputMode { voice, typing };

// "voice" or "typing"; any other text is none.
std::optional<AssistantInputMode> assistantInputModeFromRawValue(const QString& rawValue);
QString assistantInputModeRawValue(AssistantInputMode mode);

// The assistant's stored preferences, read afresh on every access.
struct AssistantPreferenceStore {
    static inline const QString soundOnKey = QStringLiteral("tamvo.assistant.sound_on");
    static inline const QString lastInputModeKey = QStringLiteral("tamvo.assistant.last_input_mode");

    // Whether replies are spoken: true unless a boolean is stored (a stored text "false" is not
    // one and reads as true).
    static bool soundOn(const os::UserDefaults& defaults);
};

}  // namespace tamvo
