#pragma once

#include "voice_engines.h"

#include "engine/encodable_value.h"

#include <QString>

#include <cstdint>

namespace tamvo::os {
class UserDefaults;
}

namespace tamvo {

// The meeting recorder as the native host drives it: one meeting at a time, from start until it
// is finished (handed over for the summary) or cancelled (its files deleted).
class MeetingEngine {
public:
    virtual ~MeetingEngine();

    bool isActive() const { return _active; }
    // Whole seconds recorded so far.
    int64_t durationSeconds() const { return _durationSeconds; }
    EngineHooks hooks;

    // Repeats the capture gate itself.
    virtual void startMeeting() = 0;
    virtual void finishMeeting() = 0;
    virtual void cancelMeeting() = 0;

protected:
    void setActive(bool active) { _active = active; }
    void setDurationSeconds(int64_t seconds) { _durationSeconds = seconds; }

private:
    bool _active = false;
    int64_t _durationSeconds = 0;
};

// What a meeting summary should be like, as the signed-in user set it; kept in user defaults.
class MeetingDefaultsSettings {
public:
    static inline const QString meetingTypeKey = QStringLiteral("tamvo.meeting.meetingType");
    static inline const QString summaryLanguageKey = QStringLiteral("tamvo.meeting.summaryLanguage");
    static inline const QString summaryInstructionsKey = QStringLiteral("tamvo.meeting.summaryInstructions");
    static inline const QString spokenLanguageHintKey = QStringLiteral("tamvo.meeting.spokenLanguageHint");

    explicit MeetingDefaultsSettings(os::UserDefaults& defaults);

    const QString& meetingType() const { return _meetingType; }
    const QString& summaryLanguage() const { return _summaryLanguage; }
    const QString& summaryInstructions() const { return _summaryInstructions; }
    const QString& spokenLanguageHint() const { return _spokenLanguageHint; }

    // Type and language change only to non-empty texts; instructions and hint to any text.
    // Other kinds of value keep what is stored. Never fails.
    void apply(const uiengine::EncodableMap& from);

private:
    os::UserDefaults& _defaults;
    QString _meetingType;
    QString _summaryLanguage;
    QString _summaryInstructions;
    QString _spokenLanguageHint;
};

}  // namespace tamvo
