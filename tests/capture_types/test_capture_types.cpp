#include "voice_gesture_modifier.h"
#include "capture/capture_preset.h"
#include "capture/capture_types.h"

#include "os/fake/fake_user_defaults.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_types {

TEST(VoiceGestureModifierTest, ServerNamesAreLowerCasedButNeverTrimmed) {
    struct Case {
        std::optional<QString> name;
        VoiceGestureModifier expected;
    };
    const std::vector<Case> cases{
        {QStringLiteral("ctrl"), VoiceGestureModifier::control},
        {QStringLiteral("CTRL"), VoiceGestureModifier::control},
        {QStringLiteral("Ctrl"), VoiceGestureModifier::control},
        {QStringLiteral("cTrL"), VoiceGestureModifier::control},
        {QStringLiteral("control"), VoiceGestureModifier::control},
        {QStringLiteral("Control"), VoiceGestureModifier::control},
        {QStringLiteral("cmd"), VoiceGestureModifier::command},
        {QStringLiteral("CMD"), VoiceGestureModifier::command},
        {QStringLiteral("command"), VoiceGestureModifier::command},
        {QStringLiteral("option"), VoiceGestureModifier::option},
        {QStringLiteral(" ctrl"), VoiceGestureModifier::option},
        {QStringLiteral("ctrl "), VoiceGestureModifier::option},
        {QStringLiteral("cmd\n"), VoiceGestureModifier::option},
        {QStringLiteral("alt"), VoiceGestureModifier::option},
        {QStringLiteral(""), VoiceGestureModifier::option},
        {std::nullopt, VoiceGestureModifier::option},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(voiceGestureModifier(c.name), c.expected) << c.name.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(VoiceGestureModifierTest, RawValuesMatchExactlyAndRoundTrip) {
    for (const VoiceGestureModifier modifier : allVoiceGestureModifiers) {
        EXPECT_EQ(voiceGestureModifierFromRawValue(voiceGestureName(modifier)), modifier);
    }
    for (const char* text : {"Option", "CONTROL", "ctrl", "cmd", " option", "option ", ""}) {
        EXPECT_EQ(voiceGestureModifierFromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
    }
    EXPECT_EQ(voiceGestureName(VoiceGestureModifier::option), QStringLiteral("option"));
    EXPECT_EQ(voiceGestureName(VoiceGestureModifier::control), QStringLiteral("control"));
    EXPECT_EQ(voiceGestureName(VoiceGestureModifier::command), QStringLiteral("command"));
}

TEST(VoiceGestureModifierTest, SymbolsFollowTheCases) {
    EXPECT_EQ(voiceGestureSymbol(VoiceGestureModifier::option), QStringLiteral("Alt"));
    EXPECT_EQ(voiceGestureSymbol(VoiceGestureModifier::control), QStringLiteral("Ctrl"));
    EXPECT_EQ(voiceGestureSymbol(VoiceGestureModifier::command), QStringLiteral("Super"));
}

CapturePreset preset(const char* id, const char* name, std::optional<int64_t> slot) {
    return CapturePreset{QString::fromUtf8(id), QString::fromUtf8(name), QStringLiteral("L"), QStringLiteral("paste"), slot};
}

QStringList idsOf(const std::vector<CapturePreset>& presets) {
    QStringList ids;
    for (const CapturePreset& p : presets) ids << p.id;
    return ids;
}

TEST(CapturePresetTest, EqualityTellsSlotZeroFromNoSlot) {
    EXPECT_NE(preset("a", "A", 0), preset("a", "A", std::nullopt));
    EXPECT_EQ(preset("a", "A", std::nullopt), preset("a", "A", std::nullopt));
    EXPECT_EQ(preset("a", "A", 3), preset("a", "A", 3));
    EXPECT_NE(preset("a", "A", 3), preset("a", "A", 4));
    CapturePreset other = preset("a", "A", 3);
    other.intent = QStringLiteral("compose");
    EXPECT_NE(other, preset("a", "A", 3));
    other = preset("a", "A", 3);
    other.shortLabel = QStringLiteral("M");
    EXPECT_NE(other, preset("a", "A", 3));
}

TEST(CapturePresetTest, OrderPutsSlotsFirstThenNamesCaseInsensitively) {
    struct Case {
        std::vector<CapturePreset> presets;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {{preset("three", "Zed", 3), preset("beta", "beta", std::nullopt), preset("one", "Yak", 1),
          preset("alpha", "Alpha", std::nullopt)},
         {"one", "three", "alpha", "beta"}},
        // Names that compare equal apart from case keep their order, both ways round.
        {{preset("upper", "Memo", std::nullopt), preset("lower", "memo", std::nullopt)}, {"upper", "lower"}},
        {{preset("lower", "memo", std::nullopt), preset("upper", "Memo", std::nullopt)}, {"lower", "upper"}},
        // Equal slots keep their order; names do not matter among slotted presets.
        {{preset("b", "B", 2), preset("a", "A", 2), preset("z", "A", 1)}, {"z", "b", "a"}},
        {{preset("none", "Aardvark", std::nullopt), preset("zero", "Zulu", 0), preset("neg", "Neg", -1)},
         {"neg", "zero", "none"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idsOf(CapturePreset::ordered(c.presets)), c.expected) << idsOf(c.presets).join(',').toStdString();
    }
}

TEST(CapturePresetTest, FindTakesTheFirstExactId) {
    const std::vector<CapturePreset> presets{preset("a", "First", 1), preset("B", "Upper", 2), preset("a", "Second", 3)};
    ASSERT_TRUE(CapturePreset::find(presets, QStringLiteral("a")));
    EXPECT_EQ(CapturePreset::find(presets, QStringLiteral("a"))->name, QStringLiteral("First"));
    EXPECT_EQ(CapturePreset::find(presets, QStringLiteral("B"))->name, QStringLiteral("Upper"));
    EXPECT_EQ(CapturePreset::find(presets, QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(CapturePreset::find(presets, QStringLiteral("")), std::nullopt);
    EXPECT_EQ(CapturePreset::find({}, QStringLiteral("a")), std::nullopt);
}

TEST(VoiceBubblePhaseTest, EqualityComparesCasesAndPayloads) {
    const std::vector<VoiceBubblePhase> distinct{
        VoiceBubblePhase::translating(QStringLiteral("en")), VoiceBubblePhase::translating(QStringLiteral("ar")),
        VoiceBubblePhase::error(QStringLiteral("x")),         VoiceBubblePhase::error(QStringLiteral("y")),
        VoiceBubblePhase::error(QStringLiteral("en")),        VoiceBubblePhase::listening(),
        VoiceBubblePhase::armed(),                            VoiceBubblePhase::transcribing(),
        VoiceBubblePhase::loading(),                          VoiceBubblePhase::reply(),
        VoiceBubblePhase::success(),
    };
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(VoiceBubblePhase::error(QStringLiteral("x")), VoiceBubblePhase::error(QStringLiteral("x")));
    EXPECT_EQ(VoiceBubblePhase::translating(QStringLiteral("en")).payload(), QStringLiteral("en"));
}

TEST(VoiceBubblePhaseTest, OnlyErrorIsAnError) {
    EXPECT_TRUE(VoiceBubblePhase::error(QString()).isError());
    for (const VoiceBubblePhase& phase :
         {VoiceBubblePhase::translating(QStringLiteral("en")), VoiceBubblePhase::listening(), VoiceBubblePhase::armed(),
          VoiceBubblePhase::transcribing(), VoiceBubblePhase::loading(), VoiceBubblePhase::reply(),
          VoiceBubblePhase::success()}) {
        EXPECT_FALSE(phase.isError()) << static_cast<int>(phase.kind());
    }
}

TEST(AssistantInputModeTest, ParsesExactlyTheTwoRawValues) {
    EXPECT_EQ(assistantInputModeFromRawValue(QStringLiteral("voice")), AssistantInputMode::voice);
    EXPECT_EQ(assistantInputModeFromRawValue(QStringLiteral("typing")), AssistantInputMode::typing);
    for (const char* text : {"Voice", "TYPING", "Typing", " voice", "typing ", "text", ""}) {
        EXPECT_EQ(assistantInputModeFromRawValue(QString::fromUtf8(text)), std::nullopt) << text;
    }
    for (const AssistantInputMode mode : {AssistantInputMode::voice, AssistantInputMode::typing}) {
        EXPECT_EQ(assistantInputModeFromRawValue(assistantInputModeRawValue(mode)), mode);
    }
}

TEST(AssistantPreferenceStoreTest, SoundIsOnUnlessABooleanSaysOtherwise) {
    struct Case {
        const char* label;
        std::optional<os::StoredValue> stored;
        bool expected;
    };
    const std::vector<Case> cases{
        {"nothing", std::nullopt, true},
        {"true", os::StoredValue(true), true},
        {"false", os::StoredValue(false), false},
        {"text false", os::StoredValue(QStringLiteral("false")), true},
        {"text no", os::StoredValue(QStringLiteral("no")), true},
        {"integer 0", os::StoredValue(0), true},
        {"double 0", os::StoredValue(0.0), true},
        {"map", os::StoredValue(os::StoredValue::Map{{QStringLiteral("on"), os::StoredValue(false)}}), true},
    };
    for (const Case& c : cases) {
        os::FakeUserDefaults defaults;
        if (c.stored) defaults.set(AssistantPreferenceStore::soundOnKey, *c.stored);
        EXPECT_EQ(AssistantPreferenceStore::soundOn(defaults), c.expected) << c.label;
    }
}

TEST(AssistantPreferenceStoreTest, SoundIsReadAfreshOnEveryAccess) {
    os::FakeUserDefaults defaults;
    EXPECT_TRUE(AssistantPreferenceStore::soundOn(defaults));
    defaults.set(QStringLiteral("tamvo.assistant.sound_on"), false);
    EXPECT_FALSE(AssistantPreferenceStore::soundOn(defaults));
    defaults.remove(QStringLiteral("tamvo.assistant.sound_on"));
    EXPECT_TRUE(AssistantPreferenceStore::soundOn(defaults));
}

}  // namespace test_capture_types
}  // namespace tamvo
