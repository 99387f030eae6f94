#include "api/models/account_models.h"

#include "api/models/json_fields.h"

namespace tamvo {

Me Me::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "Me");
    Me me;
    me.id = f.text("id");
    me.email = f.text("email");
    me.displayName = f.text("displayName");
    me.imageUrl = f.text("imageUrl");
    me.activeVoicePresetId = f.optionalText("activeVoicePresetId");
    me.spokenLanguageHint = f.text("spokenLanguageHint");
    me.stripSilence = f.truth("stripSilence", true);
    me.timezone = f.text("timezone", QStringLiteral("UTC"));
    me.defaultMeetingType = f.text("defaultMeetingType", QStringLiteral("general"));
    me.defaultSummaryLanguage = f.text("defaultSummaryLanguage", QStringLiteral("same_as_meeting"));
    me.meetingSummaryInstructions = f.text("meetingSummaryInstructions");
    me.emailReminderEnabled = f.truth("emailReminderEnabled", true);
    return me;
}

VoicePreset VoicePreset::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "VoicePreset");
    VoicePreset p;
    p.id = f.text("id");
    p.name = f.text("name");
    p.shortLabel = f.text("shortLabel");
    p.intent = f.text("intent", QStringLiteral("paste"));
    p.outputMode = f.text("outputMode", QStringLiteral("transcribe"));
    p.outputLanguage = f.text("outputLanguage", QStringLiteral("en"));
    p.customOutputLanguage = f.text("customOutputLanguage");
    p.cleanupLevel = f.text("cleanupLevel", QStringLiteral("medium"));
    p.writingStyle = f.text("writingStyle");
    p.styleInstruction = f.text("styleInstruction");
    p.selectionContext = f.truth("selectionContext", true);
    p.isBuiltIn = f.truth("isBuiltIn", false);
    p.slot = f.optionalInteger("slot");
    return p;
}

bool VoicePreset::isCompose() const { return intent == QLatin1String("compose"); }

bool VoicePreset::translates() const { return outputMode == QLatin1String("translate"); }

QString VoicePreset::statusSummary() const {
    QStringList pieces;
    pieces << (isCompose() ? QStringLiteral("Write from my request") : QStringLiteral("Paste what I said"));
    if (cleanupLevel == QLatin1String("none")) pieces << QStringLiteral("None");
    else if (cleanupLevel == QLatin1String("light")) pieces << QStringLiteral("Light");
    else if (cleanupLevel == QLatin1String("high")) pieces << QStringLiteral("High");
    else pieces << QStringLiteral("Medium");
    if (translates()) {
        QString language = outputLanguage;
        if (language.isEmpty()) language = customOutputLanguage;
        if (language.isEmpty()) language = QStringLiteral("English");
        pieces << QStringLiteral("Translate ") + language;
    }
    return pieces.join(QStringLiteral(" \u00B7 "));
}

nlohmann::ordered_json VoicePreset::toBody() const {
    nlohmann::ordered_json j;
    j["name"] = name.toStdString();
    j["shortLabel"] = shortLabel.toStdString();
    j["intent"] = intent.toStdString();
    j["outputMode"] = outputMode.toStdString();
    j["outputLanguage"] = outputLanguage.toStdString();
    j["customOutputLanguage"] = customOutputLanguage.toStdString();
    j["cleanupLevel"] = cleanupLevel.toStdString();
    j["writingStyle"] = writingStyle.toStdString();
    j["styleInstruction"] = styleInstruction.toStdString();
    j["selectionContext"] = selectionContext;
    return j;
}

VoicePreset VoicePreset::copyWith(const Changes& changes) const {
    VoicePreset p = *this;
    if (changes.name) p.name = *changes.name;
    if (changes.shortLabel) p.shortLabel = *changes.shortLabel;
    if (changes.intent) p.intent = *changes.intent;
    if (changes.outputMode) p.outputMode = *changes.outputMode;
    if (changes.outputLanguage) p.outputLanguage = *changes.outputLanguage;
    if (changes.customOutputLanguage) p.customOutputLanguage = *changes.customOutputLanguage;
    if (changes.cleanupLevel) p.cleanupLevel = *changes.cleanupLevel;
    if (changes.styleInstruction) p.styleInstruction = *changes.styleInstruction;
    return p;
}

RewriteMacro RewriteMacro::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "RewriteMacro");
    return RewriteMacro{f.text("id"), f.text("name"), f.text("instruction")};
}

uiengine::EncodableMap RewriteMacro::toNative() const {
    return uiengine::EncodableMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("instruction"), instruction},
    };
}

DictionaryTerm DictionaryTerm::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "DictionaryTerm");
    DictionaryTerm t{f.text("id"), f.text("term"), f.text("hint")};
    f.text("origin");
    return t;
}

CaptureConfig CaptureConfig::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "CaptureConfig");
    CaptureConfig c;
    c.revision = f.text("revision");
    const nlohmann::ordered_json* me = f.object("me");
    c.me = Me::fromJson(me ? *me : nlohmann::ordered_json::object());
    c.presets = parseObjectList<VoicePreset>(f, "presets", /*strict=*/true);
    c.macros = parseObjectList<RewriteMacro>(f, "macros", /*strict=*/true);
    // The dictionary is not kept here, but a malformed one still means a malformed answer.
    parseObjectList<DictionaryTerm>(f, "dictionary", /*strict=*/true);
    return c;
}

}  // namespace tamvo
