#include "meeting_engine.h"

#include "os/user_defaults.h"

namespace tamvo {

MeetingEngine::~MeetingEngine() = default;

MeetingDefaultsSettings::MeetingDefaultsSettings(os::UserDefaults& defaults)
    : _defaults(defaults),
      _meetingType(defaults.stringValue(meetingTypeKey).value_or(QString())),
      _summaryLanguage(defaults.stringValue(summaryLanguageKey).value_or(QString())),
      _summaryInstructions(defaults.stringValue(summaryInstructionsKey).value_or(QString())),
      _spokenLanguageHint(defaults.stringValue(spokenLanguageHintKey).value_or(QString())) {}

void MeetingDefaultsSettings::apply(const uiengine::EncodableMap& from) {
    const auto text = [&from](const QString& key) -> const uiengine::EncodableValue* {
        const uiengine::EncodableValue* value = from.find(key);
        return value && value->isString() ? value : nullptr;
    };
    if (const auto* v = text(QStringLiteral("meetingType")); v && !v->toString().isEmpty()) _meetingType = v->toString();
    if (const auto* v = text(QStringLiteral("summaryLanguage")); v && !v->toString().isEmpty()) _summaryLanguage = v->toString();
    if (const auto* v = text(QStringLiteral("summaryInstructions"))) _summaryInstructions = v->toString();
    if (const auto* v = text(QStringLiteral("spokenLanguageHint"))) _spokenLanguageHint = v->toString();
    _defaults.set(meetingTypeKey, _meetingType);
    _defaults.set(summaryLanguageKey, _summaryLanguage);
    _defaults.set(summaryInstructionsKey, _summaryInstructions);
    _defaults.set(spokenLanguageHintKey, _spokenLanguageHint);
}

}  // namespace tamvo
