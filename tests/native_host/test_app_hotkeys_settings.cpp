#include "app_hotkeys_settings.h"

#include "os/fake/fake_user_defaults.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace tamvo {
namespace test_app_hotkeys_settings {

using keltrig::KeyChord;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using G = VoiceGestureModifier;

const KeyChord kShiftCommandI(34, 768, 1);

EncodableMap chordMap(int64_t keyCode, int64_t modifiers, int64_t tapCount = 1) {
    return EncodableMap{{QStringLiteral("keyCode"), keyCode},
                        {QStringLiteral("carbonModifiers"), modifiers},
                        {QStringLiteral("tapCount"), tapCount}};
}

QByteArray chordJson(const char* json) { return QByteArray(json); }

// As decoded from storage, where the two keys keep their stored order.
KeyChord storedChord(uint32_t keyCode, uint32_t modifiers, uint8_t tapCount, uint32_t keyCode2) {
    KeyChord chord;
    chord.keyCode = keyCode;
    chord.carbonModifiers = modifiers;
    chord.tapCount = tapCount;
    chord.keyCode2 = keyCode2;
    return chord;
}

std::optional<nlohmann::ordered_json> storedJson(const os::UserDefaults& defaults, const QString& key) {
    const auto bytes = defaults.bytesValue(key);
    if (!bytes) return std::nullopt;
    return nlohmann::ordered_json::parse(bytes->toStdString());
}

TEST(AppHotkeysSettingsLoad, FreshInstallationWritesAllThirteenKeysWithDefaults) {
    os::FakeUserDefaults defaults;
    const AppHotkeysSettings settings(defaults);

    EXPECT_EQ(settings.rewrite(), kShiftCommandI);
    EXPECT_EQ(settings.voiceStart(), KeyChord::empty());
    EXPECT_EQ(settings.agentStart(), KeyChord::empty());
    EXPECT_TRUE(settings.presetChords().empty());
    EXPECT_TRUE(settings.macroChords().empty());
    EXPECT_EQ(settings.dictateGesture(), G::option);
    EXPECT_EQ(settings.assistantGesture(), G::command);
    EXPECT_TRUE(settings.dictateDoubleTapEnabled());
    EXPECT_TRUE(settings.assistantDoubleTapEnabled());
    EXPECT_TRUE(settings.dictateEnabled());
    EXPECT_TRUE(settings.rewriteEnabled());

    QStringList keys = defaults.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"tamvo.hotkey.agentStart", "tamvo.hotkey.assistantDoubleTap",
                                 "tamvo.hotkey.assistantGesture", "tamvo.hotkey.dictateDoubleTap",
                                 "tamvo.hotkey.dictateEnabled", "tamvo.hotkey.dictateGesture", "tamvo.hotkey.macros",
                                 "tamvo.hotkey.presets", "tamvo.hotkey.replacedAssistantDoubleTap.v1",
                                 "tamvo.hotkey.replacedDoubleTap.v1", "tamvo.hotkey.rewrite",
                                 "tamvo.hotkey.rewriteEnabled", "tamvo.hotkey.voiceStart"}));
    EXPECT_EQ(*storedJson(defaults, "tamvo.hotkey.rewrite"),
              nlohmann::ordered_json::parse(R"({"carbonModifiers":768,"keyCode":34,"tapCount":1})"));
    EXPECT_EQ(*storedJson(defaults, "tamvo.hotkey.presets"), nlohmann::ordered_json::object());
    EXPECT_EQ(defaults.stringValue("tamvo.hotkey.dictateGesture"), QStringLiteral("option"));
    EXPECT_EQ(defaults.stringValue("tamvo.hotkey.assistantGesture"), QStringLiteral("command"));
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.rewriteEnabled"), true);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.replacedDoubleTap.v1"), true);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.replacedAssistantDoubleTap.v1"), true);
}

TEST(AppHotkeysSettingsLoad, AWriteLeftToTheOwnerWaitsAndThenStoresWhatTheStartSettled) {
    os::FakeUserDefaults defaults;
    defaults.set("tamvo.hotkey.voiceStart", QByteArray(R"({"carbonModifiers":4096,"keyCode":2,"tapCount":1})"));
    AppHotkeysSettings settings(defaults, AppHotkeysSettings::FirstWrite::byOwner);
    // A start chord set before double-taps could be switched off replaces dictation's double-tap.
    EXPECT_FALSE(settings.dictateDoubleTapEnabled());
    EXPECT_EQ(defaults.keys(), QStringList{"tamvo.hotkey.voiceStart"}) << "nothing written yet";

    settings.storeSettled();
    EXPECT_EQ(defaults.keys().size(), 13);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.dictateDoubleTap"), false);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.replacedDoubleTap.v1"), true);
    // Settled once: a later start keeps the user's choice.
    defaults.set("tamvo.hotkey.dictateDoubleTap", true);
    EXPECT_TRUE(AppHotkeysSettings(defaults).dictateDoubleTapEnabled());
}

struct RewriteCase {
    const char* name;
    std::optional<os::StoredValue> stored;
    KeyChord expected;
};

class RewriteLoadTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteLoadTest, LoadsMigratesAndWritesBack) {
    os::FakeUserDefaults defaults;
    if (GetParam().stored) defaults.set("tamvo.hotkey.rewrite", *GetParam().stored);
    const AppHotkeysSettings settings(defaults);
    EXPECT_EQ(settings.rewrite(), GetParam().expected);
    EXPECT_EQ(KeyChord::fromJson(*storedJson(defaults, "tamvo.hotkey.rewrite")), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewriteLoadTest,
    ::testing::Values(
        RewriteCase{"oldDefaultMigrates", chordJson(R"({"keyCode":34,"carbonModifiers":6400,"tapCount":1})"),
                    kShiftCommandI},
        RewriteCase{"oldDefaultWithoutTapCountMigrates", chordJson(R"({"keyCode":34,"carbonModifiers":6400})"),
                    kShiftCommandI},
        RewriteCase{"oldChordDoubleTapKept", chordJson(R"({"keyCode":34,"carbonModifiers":6400,"tapCount":2})"),
                    KeyChord(34, 6400, 2)},
        RewriteCase{"oldChordWithSecondKeyKept",
                    chordJson(R"({"keyCode":34,"carbonModifiers":6400,"tapCount":1,"keyCode2":5})"),
                    storedChord(34, 6400, 1, 5)},
        RewriteCase{"userChordKept", chordJson(R"({"keyCode":15,"carbonModifiers":4352,"tapCount":1})"),
                    KeyChord(15, 4352, 1)},
        RewriteCase{"unreadableJsonFallsBack", chordJson("{not json"), kShiftCommandI},
        RewriteCase{"missingModifiersFallsBack", chordJson(R"({"keyCode":15})"), kShiftCommandI},
        RewriteCase{"negativeKeyCodeFallsBack", chordJson(R"({"keyCode":-1,"carbonModifiers":0})"), kShiftCommandI},
        RewriteCase{"textInsteadOfDataFallsBack", os::StoredValue(QStringLiteral("Shift-Command-R")),
                    kShiftCommandI}),
    [](const auto& info) { return std::string(info.param.name); });

struct DoubleTapMigrationCase {
    const char* name;
    bool voiceStartSet;
    bool agentStartSet;
    std::optional<bool> dictateFlag;
    std::optional<bool> assistantFlag;
    bool dictateDoubleTap;
    bool assistantDoubleTap;
};

class DoubleTapMigrationTest : public ::testing::TestWithParam<DoubleTapMigrationCase> {};

TEST_P(DoubleTapMigrationTest, StartChordTurnsDoubleTapOffOncePerInstallation) {
    const DoubleTapMigrationCase& c = GetParam();
    os::FakeUserDefaults defaults;
    if (c.voiceStartSet) defaults.set("tamvo.hotkey.voiceStart", chordJson(R"({"keyCode":2,"carbonModifiers":4096})"));
    if (c.agentStartSet) defaults.set("tamvo.hotkey.agentStart", chordJson(R"({"keyCode":0,"carbonModifiers":4096})"));
    if (c.dictateFlag) defaults.set("tamvo.hotkey.replacedDoubleTap.v1", *c.dictateFlag);
    if (c.assistantFlag) defaults.set("tamvo.hotkey.replacedAssistantDoubleTap.v1", *c.assistantFlag);
    defaults.set("tamvo.hotkey.dictateDoubleTap", true);
    defaults.set("tamvo.hotkey.assistantDoubleTap", true);

    const AppHotkeysSettings settings(defaults);
    EXPECT_EQ(settings.dictateDoubleTapEnabled(), c.dictateDoubleTap);
    EXPECT_EQ(settings.assistantDoubleTapEnabled(), c.assistantDoubleTap);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.dictateDoubleTap"), c.dictateDoubleTap);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.replacedDoubleTap.v1"), true);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.replacedAssistantDoubleTap.v1"), true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleTapMigrationTest,
    ::testing::Values(DoubleTapMigrationCase{"dictateChordFlagUnset", true, false, {}, {}, false, true},
                      DoubleTapMigrationCase{"assistantChordFlagUnset", false, true, {}, {}, true, false},
                      DoubleTapMigrationCase{"bothChordsFlagFalse", true, true, false, false, false, false},
                      DoubleTapMigrationCase{"flagsSetKeepDoubleTaps", true, true, true, true, true, true},
                      DoubleTapMigrationCase{"noChordsNothingChanges", false, false, {}, {}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppHotkeysSettingsLoad, MigrationRunsOnlyOnceAcrossLaunches) {
    os::FakeUserDefaults defaults;
    { const AppHotkeysSettings first(defaults); }
    // A start chord set after the first launch must not switch the double-tap off on the next.
    defaults.set("tamvo.hotkey.voiceStart", chordJson(R"({"keyCode":2,"carbonModifiers":4096})"));
    const AppHotkeysSettings second(defaults);
    EXPECT_EQ(second.voiceStart(), KeyChord(2, 4096));
    EXPECT_TRUE(second.dictateDoubleTapEnabled());
}

struct StoredSwitchCase {
    const char* name;
    std::optional<os::StoredValue> stored;
    bool expected;
};

class StoredSwitchTest : public ::testing::TestWithParam<StoredSwitchCase> {};

TEST_P(StoredSwitchTest, ReadsAnyStoredObjectAsBoolean) {
    os::FakeUserDefaults defaults;
    if (GetParam().stored) defaults.set("tamvo.hotkey.rewriteEnabled", *GetParam().stored);
    const AppHotkeysSettings settings(defaults);
    EXPECT_EQ(settings.rewriteEnabled(), GetParam().expected);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.rewriteEnabled"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredSwitchTest,
                         ::testing::Values(StoredSwitchCase{"absentIsOn", {}, true},
                                           StoredSwitchCase{"false", os::StoredValue(false), false},
                                           StoredSwitchCase{"intZero", os::StoredValue(0), false},
                                           StoredSwitchCase{"intSeven", os::StoredValue(7), true},
                                           StoredSwitchCase{"textYes", os::StoredValue("YES"), true},
                                           StoredSwitchCase{"textNo", os::StoredValue("no"), false},
                                           StoredSwitchCase{"textZeroOne", os::StoredValue("01"), true},
                                           StoredSwitchCase{"bytes", os::StoredValue(QByteArray("1")), false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StoredGestureCase {
    const char* name;
    std::optional<QString> dictate;
    std::optional<QString> assistant;
    G dictateExpected;
    G assistantExpected;
};

class StoredGestureTest : public ::testing::TestWithParam<StoredGestureCase> {};

TEST_P(StoredGestureTest, ParsesNamesAndKeepsTheEnginesApart) {
    const StoredGestureCase& c = GetParam();
    os::FakeUserDefaults defaults;
    if (c.dictate) defaults.set("tamvo.hotkey.dictateGesture", *c.dictate);
    if (c.assistant) defaults.set("tamvo.hotkey.assistantGesture", *c.assistant);
    const AppHotkeysSettings settings(defaults);
    EXPECT_EQ(settings.dictateGesture(), c.dictateExpected);
    EXPECT_EQ(settings.assistantGesture(), c.assistantExpected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredGestureTest,
    ::testing::Values(StoredGestureCase{"absent", {}, {}, G::option, G::command},
                      StoredGestureCase{"shortNamesAnyCase", "CTRL", "Cmd", G::control, G::command},
                      StoredGestureCase{"unknownIsOption", "banana", "control", G::option, G::control},
                      StoredGestureCase{"sameGestureDeconflicted", "command", "command", G::command, G::option},
                      StoredGestureCase{"bothOptionAssistantMoves", "option", "option", G::option, G::control}),
    [](const auto& info) { return std::string(info.param.name); });

// One apply(from:) step: the map given after an optional first map, and what must hold after.
struct ApplyCase {
    const char* name;
    std::function<EncodableMap()> before;
    std::function<EncodableMap()> map;
    std::function<void(const AppHotkeysSettings&)> check;
};

class ApplyTest : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyTest, UpdatesReconcilesAndPersists) {
    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings(defaults);
    if (GetParam().before) settings.apply(GetParam().before());
    settings.apply(GetParam().map());
    GetParam().check(settings);
    // Everything applied is stored: a store loaded afresh sees the same settings.
    const AppHotkeysSettings reloaded(defaults);
    EXPECT_EQ(reloaded.snapshot(), settings.snapshot());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ApplyTest,
    ::testing::Values(
        ApplyCase{"startChordTurnsDictateDoubleTapOff", {},
                  [] {
                      return EncodableMap{{"voiceStart", chordMap(2, 4096)}, {"dictateDoubleTapEnabled", true}};
                  },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.voiceStart(), KeyChord(2, 4096));
                      EXPECT_FALSE(s.dictateDoubleTapEnabled());
                      EXPECT_TRUE(s.assistantDoubleTapEnabled());
                  }},
        ApplyCase{"assistantCommandDoubleTapMovesDictateGesture", {},
                  [] {
                      return EncodableMap{{"dictateGesture", "command"}, {"agentStart", chordMap(55, 256, 2)}};
                  },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.dictateGesture(), G::option);
                      EXPECT_FALSE(s.assistantDoubleTapEnabled());
                      EXPECT_TRUE(s.dictateDoubleTapEnabled());
                  }},
        ApplyCase{"dictateControlDoubleTapMovesAssistantGesture", {},
                  [] {
                      return EncodableMap{{"assistantGesture", "control"}, {"voiceStart", chordMap(59, 4096, 2)}};
                  },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.assistantGesture(), G::option);
                      EXPECT_FALSE(s.dictateDoubleTapEnabled());
                  }},
        ApplyCase{"bothOptionAssistantTakesControl", {},
                  [] { return EncodableMap{{"dictateGesture", "option"}, {"assistantGesture", "option"}}; },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.dictateGesture(), G::option);
                      EXPECT_EQ(s.assistantGesture(), G::control);
                  }},
        ApplyCase{"sameGestureAllowedWhileOneDoubleTapIsOff", {},
                  [] {
                      return EncodableMap{{"dictateGesture", "command"},
                                          {"assistantGesture", "command"},
                                          {"assistantDoubleTapEnabled", false}};
                  },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.dictateGesture(), G::command);
                      EXPECT_EQ(s.assistantGesture(), G::command);
                  }},
        ApplyCase{"presetsFilteredAndReplacedWhole",
                  [] { return EncodableMap{{"presets", EncodableMap{{"old", chordMap(1, 256)}}}}; },
                  [] {
                      return EncodableMap{{"presets", EncodableMap{{"a", chordMap(3, 256)},
                                                                   {"noKeyCode", EncodableMap{{"carbonModifiers", 256}}},
                                                                   {"empty", chordMap(0, 0)},
                                                                   {"notAMap", 5}}}};
                  },
                  [](const AppHotkeysSettings& s) {
                      ASSERT_EQ(s.presetChords().size(), 1u);
                      EXPECT_EQ(s.presetChords().at("a"), KeyChord(3, 256));
                  }},
        ApplyCase{"emptyPresetsClearAll",
                  [] { return EncodableMap{{"presets", EncodableMap{{"a", chordMap(3, 256)}}}}; },
                  [] { return EncodableMap{{"presets", EncodableMap{}}}; },
                  [](const AppHotkeysSettings& s) { EXPECT_TRUE(s.presetChords().empty()); }},
        ApplyCase{"absentOrWrongTypedMapsKeepChords",
                  [] {
                      return EncodableMap{{"presets", EncodableMap{{"a", chordMap(3, 256)}}},
                                          {"macros", EncodableMap{{"m", chordMap(4, 512)}}}};
                  },
                  [] { return EncodableMap{{"macros", "nope"}}; },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.presetChords().size(), 1u);
                      EXPECT_EQ(s.macroChords().at("m"), KeyChord(4, 512));
                  }},
        ApplyCase{"gestureNames",
                  [] { return EncodableMap{{"dictateGesture", "control"}}; },
                  [] { return EncodableMap{{"dictateGesture", ""}, {"assistantGesture", "xyz"}}; },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.dictateGesture(), G::control);
                      EXPECT_EQ(s.assistantGesture(), G::option);
                  }},
        ApplyCase{"switchesTakeNumbersButNotTexts", {},
                  [] {
                      return EncodableMap{{"rewriteEnabled", 0},
                                          {"dictateEnabled", "false"},
                                          {"assistantDoubleTapEnabled", 0.0},
                                          {"dictateDoubleTapEnabled", 2.5}};
                  },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_FALSE(s.rewriteEnabled());
                      EXPECT_TRUE(s.dictateEnabled());
                      EXPECT_FALSE(s.assistantDoubleTapEnabled());
                      EXPECT_TRUE(s.dictateDoubleTapEnabled());
                  }},
        ApplyCase{"unreadableChordsKeepTheField",
                  [] { return EncodableMap{{"rewrite", chordMap(15, 256)}}; },
                  [] {
                      return EncodableMap{{"rewrite", EncodableMap{{"keyCode", 3}}}, {"voiceStart", "Super+R"}};
                  },
                  [](const AppHotkeysSettings& s) {
                      EXPECT_EQ(s.rewrite(), KeyChord(15, 256));
                      EXPECT_EQ(s.voiceStart(), KeyChord::empty());
                  }},
        ApplyCase{"displayIgnoredAndKeysOrdered", {},
                  [] {
                      EncodableMap chord = chordMap(11, 256);
                      chord.set(QStringLiteral("keyCode2"), 3);
                      chord.set(QStringLiteral("display"), "whatever");
                      return EncodableMap{{"rewrite", chord}};
                  },
                  [](const AppHotkeysSettings& s) { EXPECT_EQ(s.rewrite(), KeyChord(3, 256, 1, 11)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppHotkeysSettingsApply, CallsOnChangeAfterPersisting) {
    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings(defaults);
    int calls = 0;
    std::optional<bool> storedAtCall;
    settings.onChange = [&] {
        ++calls;
        storedAtCall = defaults.boolValue("tamvo.hotkey.dictateEnabled");
    };
    settings.apply(EncodableMap{{"dictateEnabled", false}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(storedAtCall, false);
    settings.apply(EncodableMap{});
    EXPECT_EQ(calls, 2);
}

// Tells single writes from writes of several values together; stores through a fake.
class WriteRecordingDefaults final : public os::UserDefaults {
public:
    std::optional<os::StoredValue> value(const QString& key) const override { return _store.value(key); }
    bool set(const QString& key, os::StoredValue value) override {
        ++singleWrites;
        return _store.set(key, std::move(value));
    }
    bool setValues(const std::map<QString, os::StoredValue>& values) override {
        ++groupWrites;
        return _store.setValues(values);
    }
    bool remove(const QString& key) override { return _store.remove(key); }
    QStringList keys() const override { return _store.keys(); }

    int singleWrites = 0;
    int groupWrites = 0;

private:
    os::FakeUserDefaults _store;
};

// The store rewrites its whole file on every write, so the settings go in one write each time.
TEST(AppHotkeysSettingsPersist, LoadingAndApplyingWriteAllKeysInOneWrite) {
    WriteRecordingDefaults defaults;
    AppHotkeysSettings settings(defaults);
    EXPECT_EQ(defaults.singleWrites, 0);
    EXPECT_EQ(defaults.groupWrites, 1);
    EXPECT_EQ(defaults.keys().size(), 13);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.replacedDoubleTap.v1"), true);

    settings.apply(EncodableMap{{"dictateEnabled", false}});
    EXPECT_EQ(defaults.singleWrites, 0);
    EXPECT_EQ(defaults.groupWrites, 2);
    EXPECT_EQ(defaults.boolValue("tamvo.hotkey.dictateEnabled"), false);
}

TEST(AppHotkeysSettingsSnapshot, ElevenEntriesInOrderWithChannelChords) {
    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings(defaults);
    settings.apply(EncodableMap{{"macros", EncodableMap{{"m1", chordMap(46, 4096)}}}});
    const EncodableMap snapshot = settings.snapshot();
    QStringList keys;
    for (const auto& [key, value] : snapshot) keys << key.toString();
    EXPECT_EQ(keys, (QStringList{"rewrite", "voiceStart", "agentStart", "presets", "macros", "dictateGesture",
                                 "assistantGesture", "dictateDoubleTapEnabled", "assistantDoubleTapEnabled",
                                 "dictateEnabled", "rewriteEnabled"}));
    EXPECT_EQ(snapshot.getMap("rewrite").getString("display"), QString::fromUtf8("Shift+Super+I"));
    EXPECT_EQ(snapshot.getMap("voiceStart").getString("display"), QStringLiteral("None"));
    EXPECT_EQ(snapshot.getMap("macros").getMap("m1").getInt("keyCode"), 46);
    EXPECT_EQ(snapshot.getString("assistantGesture"), QStringLiteral("command"));
    EXPECT_TRUE(snapshot.getBool("rewriteEnabled"));
}

TEST(AppHotkeysSettingsSnapshot, ApplyingItsOwnSnapshotChangesNothing) {
    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings(defaults);
    settings.apply(EncodableMap{{"rewrite", chordMap(15, 4352)},
                                {"agentStart", chordMap(49, 2048)},
                                {"presets", EncodableMap{{"p", chordMap(18, 4096)}}},
                                {"dictateGesture", "control"}});
    const EncodableMap before = settings.snapshot();
    settings.apply(before);
    EXPECT_EQ(settings.snapshot(), before);
}

struct GestureModifierCase {
    const char* name;
    KeyChord chord;
    std::optional<G> expected;
};

class GestureModifierTest : public ::testing::TestWithParam<GestureModifierCase> {};

TEST_P(GestureModifierTest, OnlyLoneModifierDoubleTaps) {
    EXPECT_EQ(AppHotkeysSettings::gestureModifier(GetParam().chord), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GestureModifierTest,
    ::testing::Values(GestureModifierCase{"commandDoubleTap", KeyChord(55, 256, 2), G::command},
                      GestureModifierCase{"optionDoubleTap", KeyChord(58, 2048, 2), G::option},
                      GestureModifierCase{"controlDoubleTap", KeyChord(59, 4096, 2), G::control},
                      GestureModifierCase{"singleTap", KeyChord(55, 256, 1), std::nullopt},
                      GestureModifierCase{"commandShift", KeyChord(55, 768, 2), std::nullopt},
                      GestureModifierCase{"shiftAlone", KeyChord(56, 512, 2), std::nullopt},
                      GestureModifierCase{"letterKey", KeyChord(0, 256, 2), std::nullopt},
                      GestureModifierCase{"withSecondKey", KeyChord(55, 256, 2, 58), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamvo
