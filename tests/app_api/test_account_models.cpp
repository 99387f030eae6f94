#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/models/memory_models.h"
#include "api/tamvo_client_exception.h"
#include "model_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_account_models {

using json = nlohmann::ordered_json;
using test::WrongTypeCase;

TEST(Me, FullFixture) {
    const Me me = Me::fromJson(json::parse(R"({"id":"u1","email":"a@b.c","displayName":"Ann","imageUrl":"https://i",
        "activeVoicePresetId":"p2","spokenLanguageHint":"de","stripSilence":false,"timezone":"Europe/Paris",
        "defaultMeetingType":"sales","defaultSummaryLanguage":"fr","meetingSummaryInstructions":"short",
        "emailReminderEnabled":false})"));
    EXPECT_EQ(me.id, "u1");
    EXPECT_EQ(me.email, "a@b.c");
    EXPECT_EQ(me.displayName, "Ann");
    EXPECT_EQ(me.imageUrl, "https://i");
    EXPECT_EQ(me.activeVoicePresetId, QStringLiteral("p2"));
    EXPECT_EQ(me.spokenLanguageHint, "de");
    EXPECT_FALSE(me.stripSilence);
    EXPECT_EQ(me.timezone, "Europe/Paris");
    EXPECT_EQ(me.defaultMeetingType, "sales");
    EXPECT_EQ(me.defaultSummaryLanguage, "fr");
    EXPECT_EQ(me.meetingSummaryInstructions, "short");
    EXPECT_FALSE(me.emailReminderEnabled);
}

TEST(Me, DefaultsFromAnEmptyObject) {
    const Me me = Me::fromJson(json::object());
    EXPECT_EQ(me.timezone, "UTC");
    EXPECT_EQ(me.defaultMeetingType, "general");
    EXPECT_EQ(me.defaultSummaryLanguage, "same_as_meeting");
    EXPECT_TRUE(me.stripSilence);
    EXPECT_TRUE(me.emailReminderEnabled);
    EXPECT_FALSE(me.activeVoicePresetId.has_value());
    EXPECT_EQ(me.id, "");
}

TEST(VoicePreset, FullFixtureAndBody) {
    const VoicePreset p = VoicePreset::fromJson(json::parse(R"({"id":"p1","name":"Email","shortLabel":"EM",
        "intent":"compose","outputMode":"translate","outputLanguage":"de","customOutputLanguage":"Swiss German",
        "cleanupLevel":"light","writingStyle":"formal","styleInstruction":"Be brief","selectionContext":false,
        "isBuiltIn":true,"slot":2})"));
    EXPECT_EQ(p.id, "p1");
    EXPECT_EQ(p.shortLabel, "EM");
    EXPECT_TRUE(p.isCompose());
    EXPECT_TRUE(p.translates());
    EXPECT_EQ(p.customOutputLanguage, "Swiss German");
    EXPECT_EQ(p.writingStyle, "formal");
    EXPECT_FALSE(p.selectionContext);
    EXPECT_TRUE(p.isBuiltIn);
    EXPECT_EQ(p.slot, 2);
    EXPECT_EQ(p.toBody().dump(),
              R"({"name":"Email","shortLabel":"EM","intent":"compose","outputMode":"translate","outputLanguage":"de",)"
              R"("customOutputLanguage":"Swiss German","cleanupLevel":"light","writingStyle":"formal",)"
              R"("styleInstruction":"Be brief","selectionContext":false})");
}

TEST(VoicePreset, Defaults) {
    const VoicePreset p = VoicePreset::fromJson(json{{"slot", nullptr}});
    EXPECT_EQ(p.intent, "paste");
    EXPECT_EQ(p.outputMode, "transcribe");
    EXPECT_EQ(p.outputLanguage, "en");
    EXPECT_EQ(p.cleanupLevel, "medium");
    EXPECT_TRUE(p.selectionContext);
    EXPECT_FALSE(p.isBuiltIn);
    EXPECT_FALSE(p.slot.has_value());
}

TEST(VoicePreset, StatusSummary) {
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        const char* json;
        QString expected;
    };
    const std::vector<Case> cases{
        {"{}", "Paste what I said" + dot + "Medium"},
        {R"({"cleanupLevel":"none"})", "Paste what I said" + dot + "None"},
        {R"({"cleanupLevel":"high"})", "Paste what I said" + dot + "High"},
        {R"({"cleanupLevel":"HIGH"})", "Paste what I said" + dot + "Medium"},
        {R"({"intent":"compose","outputMode":"translate","cleanupLevel":"light","outputLanguage":"pt-BR"})",
         "Write from my request" + dot + "Light" + dot + "Translate pt-BR"},
        {R"({"outputMode":"translate","outputLanguage":"","customOutputLanguage":"Klingon"})",
         "Paste what I said" + dot + "Medium" + dot + "Translate Klingon"},
        {R"({"intent":"compose","outputMode":"translate","outputLanguage":"","customOutputLanguage":""})",
         "Write from my request" + dot + "Medium" + dot + "Translate English"},
    };
    for (const Case& c : cases) EXPECT_EQ(VoicePreset::fromJson(json::parse(c.json)).statusSummary(), c.expected) << c.json;
}

TEST(VoicePreset, CopyWithKeepsUnchangedFields) {
    const VoicePreset p = VoicePreset::fromJson(json::parse(R"({"id":"p","name":"A","writingStyle":"w","slot":3,
        "isBuiltIn":true,"selectionContext":false,"cleanupLevel":"high"})"));
    VoicePreset::Changes changes;
    changes.name = QStringLiteral("B");
    changes.outputLanguage = QStringLiteral("fr");
    const VoicePreset c = p.copyWith(changes);
    EXPECT_EQ(c.name, "B");
    EXPECT_EQ(c.outputLanguage, "fr");
    EXPECT_EQ(c.id, "p");
    EXPECT_EQ(c.writingStyle, "w");
    EXPECT_EQ(c.slot, 3);
    EXPECT_TRUE(c.isBuiltIn);
    EXPECT_FALSE(c.selectionContext);
    EXPECT_EQ(c.cleanupLevel, "high");
    EXPECT_EQ(p.name, "A");
}

TEST(CaptureConfig, FullAndDefaults) {
    const CaptureConfig c = CaptureConfig::fromJson(json::parse(R"({"revision":"r7","me":{"timezone":"Asia/Tokyo"},
        "presets":[{"id":"a"},{"id":"b"}],"macros":[{"id":"m","name":"Fix","instruction":"Fix grammar"}],
        "dictionary":[{"id":"d","term":"Tamvo","hint":"brand","origin":"user"}]})"));
    EXPECT_EQ(c.revision, "r7");
    EXPECT_EQ(c.me.timezone, "Asia/Tokyo");
    ASSERT_EQ(c.presets.size(), 2u);
    EXPECT_EQ(c.presets[1].id, "b");
    ASSERT_EQ(c.macros.size(), 1u);
    EXPECT_EQ(c.macros[0].instruction, "Fix grammar");
    const uiengine::EncodableMap native = c.macros[0].toNative();
    QStringList keys;
    for (const auto& [k, v] : native) keys << k.toString();
    EXPECT_EQ(keys, (QStringList{"id", "name", "instruction"}));
    EXPECT_EQ(native.getString(QStringLiteral("name")), "Fix");

    const CaptureConfig d = CaptureConfig::fromJson(json::object());
    EXPECT_EQ(d.revision, "");
    EXPECT_EQ(d.me.timezone, "UTC");
    EXPECT_TRUE(d.presets.empty());
    EXPECT_TRUE(d.macros.empty());
}

TEST(DictionaryAndMemory, FullAndDefaults) {
    const DictionaryTerm t = DictionaryTerm::fromJson(json{{"id", "d"}, {"term", "Tamvo"}, {"hint", "brand"}, {"origin", "u"}});
    EXPECT_EQ(t.term, "Tamvo");
    EXPECT_EQ(t.hint, "brand");
    EXPECT_EQ(DictionaryTerm::fromJson(json::object()).term, "");

    const MemoryAtom a = MemoryAtom::fromJson(json::parse(
        R"({"id":"a","kind":"preference","key":"tea","valueText":"green","origin":"chat","status":"active"})"));
    EXPECT_EQ(a.kind, "preference");
    EXPECT_EQ(a.key, "tea");
    EXPECT_EQ(a.valueText, "green");
    EXPECT_EQ(a.origin, "chat");
    const MemoryScenario s = MemoryScenario::fromJson(json{{"id", "s"}, {"title", "T"}, {"body", "B"}, {"origin", "o"}});
    EXPECT_EQ(s.title, "T");
    EXPECT_EQ(s.body, "B");

    const MemoryProfile p = MemoryProfile::fromJson(json::parse(
        R"({"id":"p","origin":"o","version":2,"content":{"sketch":"Busy PM","conditions":["Mornings",1," "]}})"));
    EXPECT_EQ(p.sketch(), QStringLiteral("Busy PM"));
    EXPECT_EQ(p.conditions(), (QStringList{"Mornings", "1"}));
    const MemoryProfile empty = MemoryProfile::fromJson(json::object());
    EXPECT_TRUE(empty.content.is_object());
    EXPECT_FALSE(empty.sketch().has_value());
    EXPECT_TRUE(empty.conditions().isEmpty());
    EXPECT_THROW(MemoryProfile::fromJson(json::parse(R"({"content":{"sketch":3}})")).sketch(), ApiTypeError);
}

TEST(MemorySummary, ProfileOnlyWhenAnObject) {
    const MemorySummary s = MemorySummary::fromJson(json::parse(R"({"profile":{"content":{}},"atomCount":4,"scenarioCount":2})"));
    EXPECT_TRUE(s.profile.has_value());
    EXPECT_EQ(s.atomCount, 4);
    EXPECT_EQ(s.scenarioCount, 2);
    for (const char* text : {R"({"profile":"text"})", R"({"profile":[1]})", "{}"}) {
        const MemorySummary m = MemorySummary::fromJson(json::parse(text));
        EXPECT_FALSE(m.profile.has_value()) << text;
        EXPECT_EQ(m.atomCount, 0);
    }
}

TEST(Activity, SessionSummaryActionAndDictation) {
    const AssistantSessionSummary s = AssistantSessionSummary::fromJson(json::parse(R"({"id":"s","title":"Plan",
        "lastReply":"ok","turnCount":2,"actionCount":3,"undoableCount":1,"createdAt":"x","updatedAt":"2026-01-01T00:00:00Z"})"));
    EXPECT_EQ(s.title, "Plan");
    EXPECT_EQ(s.actionCount, 3);
    EXPECT_EQ(s.undoableCount, 1);
    EXPECT_TRUE(s.updatedAt.has_value());
    const AssistantSessionSummary d = AssistantSessionSummary::fromJson(json::object());
    EXPECT_EQ(d.title, "Assistant session");
    EXPECT_EQ(d.actionCount, 0);
    EXPECT_FALSE(d.updatedAt.has_value());

    const AssistantAction a = AssistantAction::fromJson(json::parse(
        R"({"id":"a","turnIndex":0,"operation":"create","itemKind":"task","label":"Buy milk","createdAt":"c"})"));
    EXPECT_EQ(a.operation, "create");
    EXPECT_EQ(a.itemKind, "task");
    EXPECT_EQ(a.label, "Buy milk");
    EXPECT_FALSE(a.undone);
    EXPECT_TRUE(AssistantAction::fromJson(json{{"undoneAt", ""}}).undone);
    EXPECT_TRUE(AssistantAction::fromJson(json{{"undoneAt", 0}}).undone);
    EXPECT_FALSE(AssistantAction::fromJson(json{{"undoneAt", nullptr}}).undone);

    const DictateSession row = DictateSession::fromJson(json::parse(R"({"createdAt":"2026-01-01T08:30:00+01:00","id":"d",
        "text":"Hello.","transcript":"hello","presetId":"p","presetLabel":"Default","intent":"paste","appLabel":"Mail"})"));
    ASSERT_TRUE(row.createdAt.has_value());
    EXPECT_EQ(row.createdAt->toUTC(), QDateTime(QDate(2026, 1, 1), QTime(7, 30), Qt::UTC));
    EXPECT_EQ(row.text, "Hello.");
    EXPECT_EQ(row.transcript, "hello");
    EXPECT_EQ(row.presetLabel, "Default");
    EXPECT_EQ(row.appLabel, "Mail");
    EXPECT_FALSE(DictateSession::fromJson(json{{"createdAt", ""}}).createdAt.has_value());
    EXPECT_FALSE(DictateSession::fromJson(json{{"createdAt", "yesterday"}}).createdAt.has_value());
}

class AccountWrongType : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(AccountWrongType, FailsTheWholeParse) {
    EXPECT_THROW(GetParam().parse(json::parse(GetParam().json)), ApiTypeError);
}

template <typename T>
std::function<void(const json&)> parser() {
    return [](const json& j) { T::fromJson(j); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountWrongType,
    ::testing::Values(
        WrongTypeCase{"meStripSilenceText", parser<Me>(), R"({"stripSilence":"no"})"},
        WrongTypeCase{"meTimezoneNumber", parser<Me>(), R"({"timezone":0})"},
        WrongTypeCase{"configMeArray", parser<CaptureConfig>(), R"({"me":[]})"},
        WrongTypeCase{"configPresetNotObject", parser<CaptureConfig>(), R"({"presets":["p"]})"},
        WrongTypeCase{"configDictionaryNotObject", parser<CaptureConfig>(), R"({"dictionary":[{"term":"a"},"b"]})"},
        WrongTypeCase{"configDictionaryTermBad", parser<CaptureConfig>(), R"({"dictionary":[{"origin":1}]})"},
        WrongTypeCase{"configRevisionNumber", parser<CaptureConfig>(), R"({"revision":7})"},
        WrongTypeCase{"presetSlotFloat", parser<VoicePreset>(), R"({"slot":1.5})"},
        WrongTypeCase{"presetSlotText", parser<VoicePreset>(), R"({"slot":"1"})"},
        WrongTypeCase{"presetSelectionNumber", parser<VoicePreset>(), R"({"selectionContext":1})"},
        WrongTypeCase{"macroNameNumber", parser<RewriteMacro>(), R"({"name":1})"},
        WrongTypeCase{"atomStatusDropped", parser<MemoryAtom>(), R"({"status":false})"},
        WrongTypeCase{"scenarioOriginDropped", parser<MemoryScenario>(), R"({"origin":[]})"},
        WrongTypeCase{"profileVersionFloat", parser<MemoryProfile>(), R"({"version":2.0})"},
        WrongTypeCase{"profileContentArray", parser<MemoryProfile>(), R"({"content":[]})"},
        WrongTypeCase{"summaryAtomCountFloat", parser<MemorySummary>(), R"({"atomCount":1.0})"},
        WrongTypeCase{"sessionTurnCountDropped", parser<AssistantSessionSummary>(), R"({"turnCount":"2"})"},
        WrongTypeCase{"sessionUpdatedNumber", parser<AssistantSessionSummary>(), R"({"updatedAt":1})"},
        WrongTypeCase{"actionTurnIndexFloat", parser<AssistantAction>(), R"({"turnIndex":0.5})"},
        WrongTypeCase{"dictateIntentDropped", parser<DictateSession>(), R"({"intent":2})"},
        WrongTypeCase{"dictateCreatedNumber", parser<DictateSession>(), R"({"createdAt":0})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
using namespace test_account_models;
}  // namespace tamvo
