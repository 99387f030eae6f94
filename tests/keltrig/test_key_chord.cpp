#include "key_chord.h"

#include "os/event_tap.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unordered_set>

using keltrig::KeyChord;
using tamvo::os::InputEvent;
using tamvo::os::InputEventType;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
namespace EF = tamvo::os::EventFlags;

namespace test_key_chord {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

InputEvent event(InputEventType type, quint16 keyCode, quint64 flags) {
    InputEvent e;
    e.type = type;
    e.keyCode = keyCode;
    e.flags = flags;
    return e;
}

struct TextCase {
    KeyChord chord;
    const char* display;
    const char* label;
};

}  // namespace
using namespace test_key_chord;

TEST(KeyChordTest, DisplayAndAccessibilityTexts) {
    const TextCase cases[] = {
        {KeyChord(34, 768, 1), "Shift+Super+I", "Shift + Super + I"},
        {KeyChord(55, 256, 2), "Super ×2", "Super double-tap"},
        {KeyChord(63, 0, 2), "Fn ×2", "Fn double-tap"},
        {KeyChord(0, 256, 1, 11), "Super+A+B", "Super + A + B"},
        {KeyChord(0, 0, 1), "None", "No shortcut"},
        {KeyChord(0, 0, 2), "None", "No shortcut"},
        {KeyChord(40, 4096 | 2048 | 512 | 256, 1), "Ctrl+Alt+Shift+Super+K", "Ctrl + Alt + Shift + Super + K"},
        {KeyChord(59, 4096, 2), "Ctrl ×2", "Ctrl double-tap"},
        {KeyChord(58, 0, 2), "Alt ×2", "Alt double-tap"},
        {KeyChord(61, 2048, 1), "Alt", "Alt"},
        {KeyChord(2, 4096 | 2048, 1), "Ctrl+Alt+D", "Ctrl + Alt + D"},
        {KeyChord(105, 0, 1), "Key105", "Key105"},
        {KeyChord(49, 2048, 1), "Alt+Space", "Alt + Space"},
        {KeyChord(53, 0, 1), "Esc", "Esc"},
        {KeyChord(36, 4096, 1), "Ctrl+Enter", "Ctrl + Enter"},
        {KeyChord(200, 4096, 1), "Ctrl+Key200", "Ctrl + Key200"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(c.chord.display(), u(c.display)) << c.display;
        EXPECT_EQ(c.chord.accessibilityLabel(), u(c.label)) << c.label;
    }
}

TEST(KeyChordTest, KeyNameTable) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "A"},     {11, "B"},    {10, "Key10"}, {22, "6"},     {23, "5"},   {36, "Enter"}, {42, "\\"},
        {48, "Tab"},  {50, "`"},    {51, "Backspace"}, {52, "Key52"}, {53, "Esc"}, {54, ""},  {57, ""},
        {62, ""},     {63, "Fn"},   {64, "Key64"}, {96, "F5"},    {99, "F3"},  {102, "Key102"}, {109, "F10"},
        {115, "Home"}, {116, "Page Up"}, {117, "Delete"}, {119, "End"}, {121, "Page Down"}, {122, "F1"},
        {123, "Left"}, {124, "Right"}, {125, "Down"}, {126, "Up"}, {127, "Key127"}, {4000, "Key4000"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(KeyChord::keyName(code), u(name)) << code;
}

TEST(KeyChordTest, ConstructorNormalises) {
    const KeyChord sorted(11, 0, 1, 3);
    EXPECT_EQ(sorted.keyCode, 3u);
    EXPECT_EQ(sorted.keyCode2, 11u);
    EXPECT_FALSE(KeyChord(11, 0, 1, 0).keyCode2.has_value());
    EXPECT_EQ(KeyChord(11, 0, 0).tapCount, 1);
    EXPECT_EQ(KeyChord(11, 0, 5).tapCount, 5);
    const KeyChord same(7, 0, 1, 7);
    EXPECT_EQ(same.keyCode, 7u);
    EXPECT_EQ(same.keyCode2, 7u);
}

TEST(KeyChordTest, DerivedProperties) {
    struct Case {
        KeyChord chord;
        bool empty, modifierOnly, doubleTap, combo, registerable;
    };
    const Case cases[] = {
        {KeyChord(0, 0, 1), true, false, false, false, false},
        {KeyChord(0, 0, 2), true, false, false, false, false},
        {KeyChord(34, 768, 1), false, false, false, false, true},
        {KeyChord(55, 256, 1), false, true, false, false, false},
        {KeyChord(55, 256, 2), false, true, true, false, false},
        {KeyChord(63, 0, 2), false, true, true, false, false},
        {KeyChord(0, 0, 1, 11), false, false, false, true, false},
        {KeyChord(0, 256, 2, 11), false, false, true, false, false},
        {KeyChord(0, 256, 1), false, false, false, false, true},
        {KeyChord(64, 0, 1), false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chord.display().toStdString());
        EXPECT_EQ(c.chord.isEmpty(), c.empty);
        EXPECT_EQ(c.chord.isModifierOnly(), c.modifierOnly);
        EXPECT_EQ(c.chord.isDoubleTap(), c.doubleTap);
        EXPECT_EQ(c.chord.isCombo(), c.combo);
        EXPECT_EQ(c.chord.isCarbonRegisterable(), c.registerable);
    }
    EXPECT_TRUE(KeyChord::empty().isEmpty());
    EXPECT_EQ(KeyChord::empty(), KeyChord(0, 0, 1));
}

TEST(KeyChordTest, EqualityAndHashAreMemberwise) {
    const KeyChord base(40, 256, 1);
    EXPECT_NE(base, KeyChord(40, 256, 2));
    EXPECT_NE(base, KeyChord(40, 512, 1));
    EXPECT_NE(base, KeyChord(40, 256, 1, 41));
    EXPECT_EQ(KeyChord(40, 256, 1, 41), KeyChord(41, 256, 1, 40));
    std::unordered_set<KeyChord, keltrig::KeyChordHash> set{base, KeyChord(40, 256, 1), KeyChord(40, 256, 2)};
    EXPECT_EQ(set.size(), 2u);
}

TEST(KeyChordTest, FromKeyDown) {
    EXPECT_FALSE(KeyChord::from(event(InputEventType::keyDown, 60, EF::shift), 1));
    EXPECT_FALSE(KeyChord::from(event(InputEventType::keyDown, 55, EF::command), 1));
    EXPECT_EQ(KeyChord::from(event(InputEventType::keyDown, 0, 0), 1), KeyChord::empty());
    // Caps lock, fn and keypad flags never reach the mask.
    const auto chord = KeyChord::from(
        event(InputEventType::keyDown, 34, EF::shift | EF::command | EF::capsLock | EF::secondaryFn | EF::numericPad), 0);
    ASSERT_TRUE(chord);
    EXPECT_EQ(*chord, KeyChord(34, 768, 1));
    EXPECT_EQ(KeyChord::from(event(InputEventType::keyDown, 40, EF::control | EF::option), 2), KeyChord(40, 6144, 2));
}

TEST(KeyChordTest, FromFlagsChange) {
    struct Case {
        quint16 keyCode;
        quint64 flags;
        std::optional<KeyChord> expected;
    };
    const Case cases[] = {
        {54, EF::command, KeyChord(55, 256)},
        {55, EF::command, KeyChord(55, 256)},
        {56, EF::shift, KeyChord(56, 512)},
        {60, EF::shift, KeyChord(56, 512)},
        {58, EF::option, KeyChord(58, 2048)},
        {61, EF::option, KeyChord(58, 2048)},
        {59, EF::control, KeyChord(59, 4096)},
        {62, EF::control, KeyChord(59, 4096)},
        {63, EF::secondaryFn, KeyChord(63, 0)},
        {63, 0, std::nullopt},                                 // fn released
        {56, EF::command | EF::shift, std::nullopt},           // shift while command is held
        {55, 0, std::nullopt},                                 // command released
        {59, EF::control | EF::option, std::nullopt},          // control with another modifier
        {62, EF::control | EF::shift, std::nullopt},
        {57, EF::capsLock, std::nullopt},                      // caps lock
        {62, EF::option, std::nullopt},                        // key code above 61 with option
        {56, EF::command, std::nullopt},                       // key does not belong to the flag
        {55, EF::command | EF::capsLock, KeyChord(55, 256)},   // caps lock is not a modifier here
        {54, EF::command, KeyChord(55, 256)},                  // one side released, other held
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keyCode << " flags " << c.flags);
        EXPECT_EQ(KeyChord::fromFlagsChange(event(InputEventType::flagsChanged, c.keyCode, c.flags)), c.expected);
    }
}

TEST(KeyChordTest, MapForm) {
    const EncodableMap map = KeyChord(34, 768, 1).toMap();
    ASSERT_EQ(map.size(), 4);
    EXPECT_EQ(map.entries()[0].first, EncodableValue("keyCode"));
    EXPECT_EQ(map.getInt("keyCode"), 34);
    EXPECT_EQ(map.getInt("carbonModifiers"), 768);
    EXPECT_EQ(map.getInt("tapCount"), 1);
    EXPECT_EQ(map.getString("display"), u("Shift+Super+I"));
    EXPECT_FALSE(map.contains(QStringLiteral("keyCode2")));

    const EncodableMap combo = KeyChord(0, 256, 1, 11).toMap();
    EXPECT_EQ(combo.size(), 5);
    EXPECT_EQ(combo.getInt("keyCode2"), 11);

    EXPECT_EQ(KeyChord::empty().toMap(), (EncodableMap{{"keyCode", int64_t(0)},
                                                       {"carbonModifiers", int64_t(0)},
                                                       {"tapCount", int64_t(1)},
                                                       {"display", "None"}}));
}

TEST(KeyChordTest, FromMap) {
    struct Case {
        const char* name;
        EncodableValue map;
        std::optional<KeyChord> expected;
    };
    const Case cases[] = {
        {"empty map", EncodableMap{}, std::nullopt},
        {"not a map", EncodableValue("keyCode"), std::nullopt},
        {"no modifiers", EncodableMap{{"keyCode", 11}}, std::nullopt},
        {"no key code", EncodableMap{{"carbonModifiers", 0}}, std::nullopt},
        {"text key code", EncodableMap{{"keyCode", "11"}, {"carbonModifiers", 0}}, std::nullopt},
        {"sorted keys", EncodableMap{{"keyCode", 11}, {"carbonModifiers", 0}, {"keyCode2", 3}}, KeyChord(3, 0, 1, 11)},
        {"display ignored", EncodableMap{{"keyCode", 34}, {"carbonModifiers", 768}, {"display", "Super+Q"}},
         KeyChord(34, 768, 1)},
        {"tap count missing", EncodableMap{{"keyCode", 55}, {"carbonModifiers", 256}}, KeyChord(55, 256, 1)},
        {"tap count text", EncodableMap{{"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", "2"}},
         KeyChord(55, 256, 1)},
        {"tap count 0", EncodableMap{{"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", 0}}, KeyChord(55, 256, 1)},
        {"tap count low byte", EncodableMap{{"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", 258}},
         KeyChord(55, 256, 2)},
        {"tap count 256 wraps to 0", EncodableMap{{"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", 256}},
         KeyChord(55, 256, 1)},
        {"second key 0", EncodableMap{{"keyCode", 5}, {"carbonModifiers", 0}, {"keyCode2", 0}}, KeyChord(5, 0, 1)},
        {"second key text", EncodableMap{{"keyCode", 5}, {"carbonModifiers", 0}, {"keyCode2", "x"}}, KeyChord(5, 0, 1)},
        {"double numbers", EncodableMap{{"keyCode", 34.0}, {"carbonModifiers", 256.0}}, KeyChord(34, 256, 1)},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyChord::fromMap(c.map), c.expected) << c.name;

    for (const KeyChord& chord : {KeyChord(34, 768, 1), KeyChord(0, 256, 1, 11), KeyChord(55, 256, 2)})
        EXPECT_EQ(KeyChord::fromMap(chord.toMap()), chord);
}

TEST(KeyChordTest, JsonForm) {
    EXPECT_EQ(KeyChord(34, 768, 1).toJson(),
              nlohmann::ordered_json::parse(R"({"keyCode":34,"carbonModifiers":768,"tapCount":1})"));
    EXPECT_EQ(KeyChord(0, 256, 2, 11).toJson(),
              nlohmann::ordered_json::parse(R"({"keyCode":0,"carbonModifiers":256,"tapCount":2,"keyCode2":11})"));
    EXPECT_FALSE(KeyChord(1, 0).toJson().contains("display"));

    // Decoding keeps the stored order, so it differs from what fromMap builds from the same numbers.
    const KeyChord decoded = KeyChord::fromJson(nlohmann::ordered_json::parse(R"({"keyCode":11,"carbonModifiers":0,"keyCode2":3})"));
    EXPECT_EQ(decoded.keyCode, 11u);
    EXPECT_EQ(decoded.keyCode2, 3u);
    EXPECT_EQ(decoded.tapCount, 1);
    EXPECT_NE(decoded, *KeyChord::fromMap(EncodableMap{{"keyCode", 11}, {"carbonModifiers", 0}, {"keyCode2", 3}}));

    EXPECT_FALSE(KeyChord::fromJson(nlohmann::ordered_json::parse(R"({"keyCode":1,"carbonModifiers":0,"keyCode2":0})")).keyCode2);
    EXPECT_EQ(KeyChord::fromJson(nlohmann::ordered_json::parse(R"({"keyCode":1,"carbonModifiers":0,"tapCount":0})")).tapCount, 1);

    for (const KeyChord& chord : {KeyChord(34, 768, 1), KeyChord(3, 0, 1, 11), KeyChord(55, 256, 2)})
        EXPECT_EQ(KeyChord::fromJson(chord.toJson()), chord);
}

TEST(KeyChordTest, JsonDecodingErrorsReachTheCaller) {
    const char* bad[] = {
        R"({"carbonModifiers":0})",
        R"({"keyCode":1})",
        R"({"keyCode":"1","carbonModifiers":0})",
        R"({"keyCode":-1,"carbonModifiers":0})",
        R"({"keyCode":1.5,"carbonModifiers":0})",
        R"({"keyCode":4294967296,"carbonModifiers":0})",
    };
    for (const char* text : bad) EXPECT_THROW(KeyChord::fromJson(nlohmann::ordered_json::parse(text)), nlohmann::ordered_json::exception) << text;
}
