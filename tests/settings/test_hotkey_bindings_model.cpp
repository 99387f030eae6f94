#include "native/hotkey_bindings.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <gtest/gtest.h>

#include <functional>

namespace test_hotkey_bindings_model {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

EncodableMap chord(int64_t keyCode, int64_t modifiers, int64_t taps = 1, const QString& display = QStringLiteral("X")) {
    return EncodableMap{{QStringLiteral("keyCode"), keyCode},
                        {QStringLiteral("carbonModifiers"), modifiers},
                        {QStringLiteral("tapCount"), taps},
                        {QStringLiteral("display"), display}};
}

EncodableMap optionTwice() { return chord(58, 2048, 2, QStringLiteral("Alt ×2")); }
EncodableMap controlTwice() { return chord(59, 4096, 2, QStringLiteral("Ctrl ×2")); }
EncodableMap ctrlShiftK() { return chord(40, 4096 + 512, 1, QStringLiteral("Ctrl+Shift+K")); }

const EncodableValue* at(const EncodableMap& map, const QString& key) { return map.find(key); }
QString text(const EncodableMap& map, const QString& key) { return map.getString(key, QStringLiteral("<absent>")); }
bool isEmptyAt(const EncodableMap& map, const QString& key) { return tamvo::isEmptyChord(map.find(key)); }

TEST(HotkeyChords, Equality) {
    struct Case {
        const char* name;
        EncodableValue a;
        EncodableValue b;
        bool equal;
    };
    EncodableMap noTaps = chord(40, 256);
    noTaps.remove(QStringLiteral("tapCount"));
    EncodableMap realNumbers{{QStringLiteral("keyCode"), 40.7},
                             {QStringLiteral("carbonModifiers"), 256.0},
                             {QStringLiteral("tapCount"), 1.2}};
    EncodableMap secondKey = chord(40, 256);
    secondKey.set(QStringLiteral("keyCode2"), 41);
    const std::vector<Case> cases{
        {"same chord, other label", chord(40, 256, 1, QStringLiteral("a")), chord(40, 256, 1, QStringLiteral("b")), true},
        {"empty chord equals the A key with modifiers", tamvo::emptyHotkeyChord(), chord(0, 4096 + 256), true},
        {"map and non-map", chord(40, 256), QStringLiteral("Super+K"), false},
        {"no tap count is not tap count 1", noTaps, chord(40, 256), false},
        {"numbers truncate", realNumbers, chord(40, 256), true},
        {"different modifiers", chord(40, 256), chord(40, 512), false},
        {"different tap counts", chord(40, 256, 2), chord(40, 256, 1), false},
        {"a second key differs", secondKey, chord(40, 256), false},
        {"different keys", chord(40, 256), chord(41, 256), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tamvo::chordsEqual(&c.a, &c.b), c.equal) << c.name;
        EXPECT_EQ(tamvo::chordsEqual(&c.b, &c.a), c.equal) << c.name;
    }
    EXPECT_FALSE(tamvo::chordsEqual(nullptr, nullptr));
}

TEST(HotkeyChords, LabelsAndGestures) {
    struct Case {
        EncodableValue value;
        QString label;
    };
    EncodableMap unnamed{{QStringLiteral("keyCode"), 34}, {QStringLiteral("display"), QString()}};
    EncodableMap namedNone = chord(34, 256, 1, QStringLiteral("None"));
    EncodableMap blankZero{{QStringLiteral("keyCode"), 0}};
    const std::vector<Case> cases{
        {tamvo::emptyHotkeyChord(), QStringLiteral("None")},
        {EncodableValue(), QStringLiteral("None")},
        {QStringLiteral("Super+K"), QStringLiteral("None")},
        {unnamed, QStringLiteral("I")},
        {namedNone, QStringLiteral("Super+I")},
        {blankZero, QStringLiteral("None")},
        {chord(40, 256, 1, QStringLiteral("Super+K")), QStringLiteral("Super+K")},
        // A label stored by an older version with another desktop's symbols is not shown.
        {chord(40, 4096 + 512, 1, QString::fromUtf8("\u2303\u21E7K")), QStringLiteral("Ctrl+Shift+K")},
        {chord(58, 2048, 2, QString::fromUtf8("\u2325\u00D72")), QString::fromUtf8("Alt \u00D72")},
        // Codes out of range name nothing; the stored label stands.
        {chord(-5, -1, 1, QStringLiteral("F13")), QStringLiteral("F13")},
    };
    for (const Case& c : cases) EXPECT_EQ(tamvo::hotkeyChordLabel(&c.value), c.label) << c.value.debugString().toStdString();

    EXPECT_EQ(tamvo::gestureDoubleTapLabel(QStringLiteral("option")), QStringLiteral("Alt ×2"));
    EXPECT_EQ(tamvo::gestureDoubleTapLabel(QStringLiteral("command")), QStringLiteral("Super ×2"));
    EXPECT_EQ(tamvo::gestureDoubleTapLabel(QStringLiteral("control")), QStringLiteral("Ctrl ×2"));
    EXPECT_EQ(tamvo::gestureDoubleTapLabel(QStringLiteral("shift")), QStringLiteral("Ctrl ×2"));
    EXPECT_EQ(tamvo::firstFreeGesture(QStringLiteral("option")), QStringLiteral("control"));
    EXPECT_EQ(tamvo::firstFreeGesture(QStringLiteral("control")), QStringLiteral("option"));
    EXPECT_EQ(tamvo::firstFreeGesture(QStringLiteral("command")), QStringLiteral("option"));
    EXPECT_EQ(tamvo::defaultRewriteChord(), chord(34, 768, 1, QStringLiteral("Shift+Super+I")));
}

TEST(HotkeyChords, EmptyChordsAreSeparateMaps) {
    EncodableMap first = tamvo::emptyHotkeyChord();
    const EncodableMap second = tamvo::emptyHotkeyChord();
    first.set(QStringLiteral("keyCode"), 12);
    EXPECT_EQ(second.getInt(QStringLiteral("keyCode"), -1), 0);
}

TEST(HotkeyDocument, EmptyDocumentShowsTheDefaultsAndBindsNothing) {
    const EncodableMap empty;
    EXPECT_EQ(tamvo::startShortcutLabel(empty, QStringLiteral("voiceStart")), QStringLiteral("Alt ×2"));
    EXPECT_EQ(tamvo::startShortcutLabel(empty, QStringLiteral("agentStart")), QStringLiteral("Super ×2"));
    EXPECT_EQ(tamvo::startShortcutLabel(empty, QStringLiteral("rewrite")), QStringLiteral("Shift+Super+I"));
    EXPECT_EQ(tamvo::startShortcutLabel(empty, QStringLiteral("other")), QStringLiteral("None"));
    EXPECT_TRUE(tamvo::startUsesDefaultGesture(empty, QStringLiteral("voiceStart")));
    EXPECT_TRUE(tamvo::startUsesDefaultGesture(empty, QStringLiteral("agentStart")));
    EXPECT_TRUE(tamvo::startUsesDefaultGesture(empty, QStringLiteral("rewrite")));
    EXPECT_FALSE(tamvo::startUsesDefaultGesture(empty, QStringLiteral("other")));
    EXPECT_TRUE(tamvo::bindingsFromMap(empty).bindings.isEmpty());
}

TEST(HotkeyDocument, StartLabelsFollowChordsAndDoubleTaps) {
    struct Case {
        const char* name;
        EncodableMap document;
        QString slot;
        QString label;
        bool gestures;
    };
    const std::vector<Case> cases{
        {"custom dictate chord", {{QStringLiteral("voiceStart"), ctrlShiftK()}}, "voiceStart", "Ctrl+Shift+K", false},
        {"dictate double tap off", {{QStringLiteral("dictateDoubleTapEnabled"), false}}, "voiceStart", "None", false},
        {"dictate on control", {{QStringLiteral("dictateGesture"), QStringLiteral("control")}}, "voiceStart", "Ctrl ×2", true},
        {"assistant double tap off", {{QStringLiteral("assistantDoubleTapEnabled"), false}}, "agentStart", "None", false},
        {"assistant on option", {{QStringLiteral("assistantGesture"), QStringLiteral("option")}}, "agentStart", "Alt ×2", true},
        {"empty rewrite chord still shows the default", {{QStringLiteral("rewrite"), tamvo::emptyHotkeyChord()}},
         "rewrite", "Shift+Super+I", true},
        {"custom rewrite chord", {{QStringLiteral("rewrite"), ctrlShiftK()}}, "rewrite", "Ctrl+Shift+K", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tamvo::startShortcutLabel(c.document, c.slot), c.label) << c.name;
        EXPECT_EQ(tamvo::startUsesDefaultGesture(c.document, c.slot), c.gestures) << c.name;
    }
}

TEST(HotkeyDocument, ExclusiveGestures) {
    struct Case {
        const char* name;
        EncodableMap document;
        QString gesture;
        QString start;
        QString dictateGesture;
        QString assistantGesture;
    };
    const std::vector<Case> cases{
        {"dictate takes command from the assistant", {}, "command", tamvo::kDictateStart, "command", "option"},
        {"assistant takes option from dictate", {}, "option", tamvo::kAssistantStart, "control", "option"},
        {"no clash leaves the other", {}, "control", tamvo::kDictateStart, "control", "<absent>"},
        {"the other's double tap off keeps its gesture",
         {{QStringLiteral("assistantDoubleTapEnabled"), false}, {QStringLiteral("assistantGesture"), QStringLiteral("command")}},
         "command", tamvo::kDictateStart, "command", "command"},
        {"any other start is the assistant", {}, "option", QStringLiteral("meeting"), "control", "option"},
    };
    for (const Case& c : cases) {
        const EncodableMap out = tamvo::applyExclusiveGesture(c.document, c.gesture, c.start);
        EXPECT_EQ(text(out, QStringLiteral("dictateGesture")), c.dictateGesture) << c.name;
        EXPECT_EQ(text(out, QStringLiteral("assistantGesture")), c.assistantGesture) << c.name;
        const bool dictate = c.start == tamvo::kDictateStart;
        EXPECT_TRUE(out.getBool(dictate ? QStringLiteral("dictateDoubleTapEnabled") : QStringLiteral("assistantDoubleTapEnabled")))
            << c.name;
        EXPECT_TRUE(isEmptyAt(out, dictate ? QStringLiteral("voiceStart") : QStringLiteral("agentStart"))) << c.name;
    }
}

TEST(HotkeyDocument, RecordingOnAStart) {
    struct Case {
        const char* name;
        EncodableMap document;
        EncodableMap chord;
        QString slot;
        std::function<void(const EncodableMap&)> check;
    };
    const EncodableMap shiftTwice = chord(56, 512, 2, QStringLiteral("Shift ×2"));
    const EncodableMap fnTwice = chord(63, 2048, 2, QStringLiteral("fn×2"));
    const EncodableMap twoModifiersTwice = chord(58, 2048 + 256, 2, QStringLiteral("Alt+Super ×2"));
    const std::vector<Case> cases{
        {"option double tap on the assistant moves dictate to control",
         {{QStringLiteral("dictateGesture"), QStringLiteral("option")}, {QStringLiteral("dictateDoubleTapEnabled"), true}},
         optionTwice(), "agentStart",
         [](const EncodableMap& d) {
             EXPECT_EQ(text(d, QStringLiteral("assistantGesture")), QStringLiteral("option"));
             EXPECT_TRUE(isEmptyAt(d, QStringLiteral("agentStart")));
             EXPECT_TRUE(d.getBool(QStringLiteral("assistantDoubleTapEnabled")));
             EXPECT_EQ(text(d, QStringLiteral("dictateGesture")), QStringLiteral("control"));
         }},
        {"the same with dictate's double tap off keeps dictate on option",
         {{QStringLiteral("dictateGesture"), QStringLiteral("option")}, {QStringLiteral("dictateDoubleTapEnabled"), false}},
         optionTwice(), "agentStart",
         [](const EncodableMap& d) {
             EXPECT_EQ(text(d, QStringLiteral("assistantGesture")), QStringLiteral("option"));
             EXPECT_EQ(text(d, QStringLiteral("dictateGesture")), QStringLiteral("option"));
         }},
        {"control double tap on the assistant", {}, controlTwice(), "agentStart",
         [](const EncodableMap& d) {
             EXPECT_EQ(text(d, QStringLiteral("assistantGesture")), QStringLiteral("control"));
             EXPECT_EQ(tamvo::startShortcutLabel(d, QStringLiteral("agentStart")), QStringLiteral("Ctrl ×2"));
         }},
        {"a plain chord on dictate turns its double tap off", {}, ctrlShiftK(), "voiceStart",
         [](const EncodableMap& d) {
             EXPECT_EQ(*at(d, QStringLiteral("voiceStart")), EncodableValue(ctrlShiftK()));
             EXPECT_FALSE(d.getBool(QStringLiteral("dictateDoubleTapEnabled"), true));
             EXPECT_FALSE(d.contains(QStringLiteral("assistantDoubleTapEnabled")));
         }},
        {"a plain chord on the assistant takes it from the rewrite slot", {{QStringLiteral("rewrite"), ctrlShiftK()}},
         ctrlShiftK(), "agentStart",
         [](const EncodableMap& d) {
             EXPECT_TRUE(isEmptyAt(d, QStringLiteral("rewrite")));
             EXPECT_FALSE(d.getBool(QStringLiteral("assistantDoubleTapEnabled"), true));
         }},
    };
    for (const EncodableMap& noGesture : {shiftTwice, fnTwice, twoModifiersTwice}) {
        const EncodableValue value(noGesture);
        EXPECT_FALSE(tamvo::gestureOfModifierDoubleTap(&value));
        const EncodableMap d = tamvo::applyCustomStartShortcut({}, noGesture, QStringLiteral("voiceStart"));
        EXPECT_EQ(*at(d, QStringLiteral("voiceStart")), value);
        EXPECT_FALSE(d.getBool(QStringLiteral("dictateDoubleTapEnabled"), true));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(tamvo::applyCustomStartShortcut(c.document, c.chord, c.slot));
    }
}

TEST(HotkeyDocument, TakingAChordForAPresetClearsEveryOtherHolder) {
    const EncodableMap document{
        {QStringLiteral("rewrite"), ctrlShiftK()},
        {QStringLiteral("voiceStart"), chord(2, 4096)},
        {QStringLiteral("presets"), EncodableMap{{QStringLiteral("P"), chord(3, 4096)}, {QStringLiteral("Q"), ctrlShiftK()}}},
        {QStringLiteral("macros"), EncodableMap{{QStringLiteral("M"), ctrlShiftK()}, {QStringLiteral("N"), chord(5, 256)}}},
    };
    const EncodableMap out = tamvo::takeExclusiveChord(document, ctrlShiftK(), QStringLiteral("presets"), QStringLiteral("P"));
    EXPECT_TRUE(isEmptyAt(out, QStringLiteral("rewrite")));
    EXPECT_EQ(*at(out, QStringLiteral("voiceStart")), EncodableValue(chord(2, 4096)));
    EXPECT_EQ(out.getMap(QStringLiteral("presets")), (EncodableMap{{QStringLiteral("P"), chord(3, 4096)}}));
    EXPECT_EQ(out.getMap(QStringLiteral("macros")), (EncodableMap{{QStringLiteral("N"), chord(5, 256)}}));
    // The input is never changed.
    EXPECT_EQ(document.getMap(QStringLiteral("macros")).size(), 2);
}

TEST(HotkeyDocument, TakingAChordKeepsItsOwnHolders) {
    struct Case {
        const char* name;
        EncodableMap document;
        QString slot;
        std::optional<QString> keepId;
        std::function<void(const EncodableMap&)> check;
    };
    const std::vector<Case> cases{
        {"a top-level slot keeps its own chord", {{QStringLiteral("rewrite"), ctrlShiftK()}}, "rewrite", std::nullopt,
         [](const EncodableMap& d) { EXPECT_EQ(*at(d, QStringLiteral("rewrite")), EncodableValue(ctrlShiftK())); }},
        {"with a keep id the top-level slots are all checked",
         {{QStringLiteral("rewrite"), ctrlShiftK()}, {QStringLiteral("macros"), EncodableMap{{QStringLiteral("M"), ctrlShiftK()}}}},
         "macros", QStringLiteral("M"),
         [](const EncodableMap& d) {
             EXPECT_TRUE(isEmptyAt(d, QStringLiteral("rewrite")));
             EXPECT_EQ(d.getMap(QStringLiteral("macros")).size(), 1);
         }},
        {"the kept id protects only its own map",
         {{QStringLiteral("presets"), EncodableMap{{QStringLiteral("M"), ctrlShiftK()}}},
          {QStringLiteral("macros"), EncodableMap{{QStringLiteral("M"), ctrlShiftK()}}}},
         "macros", QStringLiteral("M"),
         [](const EncodableMap& d) {
             EXPECT_TRUE(d.getMap(QStringLiteral("presets")).isEmpty());
             EXPECT_EQ(d.getMap(QStringLiteral("macros")).size(), 1);
         }},
        {"a presets value that is not a map becomes an empty map", {{QStringLiteral("presets"), QStringLiteral("junk")}},
         "rewrite", std::nullopt,
         [](const EncodableMap& d) {
             ASSERT_TRUE(at(d, QStringLiteral("presets"))->isMap());
             EXPECT_TRUE(d.getMap(QStringLiteral("presets")).isEmpty());
         }},
        {"numeric ids become text",
         {{QStringLiteral("presets"), EncodableMap{}}, {QStringLiteral("macros"), EncodableValue()}}, "rewrite", std::nullopt,
         [](const EncodableMap& d) { EXPECT_TRUE(d.getMap(QStringLiteral("macros")).isEmpty()); }},
        {"a gesture-equal chord coexists with the gesture",
         {{QStringLiteral("dictateGesture"), QStringLiteral("option")}}, "macros", QStringLiteral("M"),
         [](const EncodableMap& d) { EXPECT_EQ(text(d, QStringLiteral("dictateGesture")), QStringLiteral("option")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodableMap chordTaken = c.name == std::string("a gesture-equal chord coexists with the gesture") ? optionTwice() : ctrlShiftK();
        c.check(tamvo::takeExclusiveChord(c.document, chordTaken, c.slot, c.keepId));
    }

    EncodableMap numeric;
    EncodableMap presets;
    presets.set(EncodableValue(7), chord(9, 256));
    numeric.set(QStringLiteral("presets"), presets);
    const EncodableMap out = tamvo::takeExclusiveChord(numeric, ctrlShiftK(), QStringLiteral("rewrite"));
    EXPECT_TRUE(out.getMap(QStringLiteral("presets")).contains(QStringLiteral("7")));
}

// A chord another action holds names that action; the slot's own chord, or its own entry, is no
// conflict.
TEST(HotkeyDocument, ARefusedChordSaysWhoHoldsIt) {
    const EncodableMap ctrlK{{"keyCode", 40}, {"carbonModifiers", 4096}, {"tapCount", 1}, {"display", "Ctrl+K"}};
    const EncodableMap document{{"voiceStart", ctrlK}, {"presets", EncodableMap{{"p1", ctrlK}}},
                                {"macros", EncodableMap{{"m1", ctrlK}}}};
    const auto names = [](const QString& kind, const QString& id) {
        return kind == QLatin1String("presets") && id == QLatin1String("p1") ? QStringLiteral("Clean") : QString();
    };
    const auto refusal = [&](const EncodableMap& doc, const QString& slot, std::optional<QString> keep) {
        return tamvo::chordRefusal(doc, ctrlK, slot, keep, names).value_or(QStringLiteral("free"));
    };
    const QString tail = QStringLiteral(". Reset it there first, or press another shortcut.");
    EXPECT_EQ(refusal(document, "agentStart", std::nullopt), "Ctrl+K is already the shortcut of Dictate" + tail);
    EncodableMap presetsAndMacros = document;
    presetsAndMacros.remove("voiceStart");
    EXPECT_EQ(refusal(presetsAndMacros, "rewrite", std::nullopt), "Ctrl+K is already the shortcut of the preset \u201CClean\u201D" + tail);
    EncodableMap macros = presetsAndMacros;
    macros.remove("presets");
    EXPECT_EQ(refusal(macros, "presets", QStringLiteral("p2")), "Ctrl+K is already the shortcut of the macro" + tail);
    // Its own holders.
    EXPECT_EQ(refusal(macros, "macros", QStringLiteral("m1")), "free");
    EXPECT_EQ(refusal(EncodableMap{{"voiceStart", ctrlK}}, "voiceStart", std::nullopt), "free");
}

TEST(HotkeyDocument, Resets) {
    struct Case {
        const char* name;
        EncodableMap document;
        QString slot;
        std::function<void(const EncodableMap&)> check;
    };
    const std::vector<Case> cases{
        {"dictate reset moves the assistant off option",
         {{QStringLiteral("voiceStart"), ctrlShiftK()}, {QStringLiteral("dictateDoubleTapEnabled"), false},
          {QStringLiteral("assistantGesture"), QStringLiteral("option")}},
         "voiceStart",
         [](const EncodableMap& d) {
             EXPECT_TRUE(isEmptyAt(d, QStringLiteral("voiceStart")));
             EXPECT_TRUE(d.getBool(QStringLiteral("dictateDoubleTapEnabled")));
             EXPECT_EQ(text(d, QStringLiteral("dictateGesture")), QStringLiteral("option"));
             EXPECT_EQ(text(d, QStringLiteral("assistantGesture")), QStringLiteral("control"));
             EXPECT_EQ(tamvo::startShortcutLabel(d, QStringLiteral("voiceStart")), QStringLiteral("Alt ×2"));
         }},
        {"dictate reset leaves an assistant whose double tap is off",
         {{QStringLiteral("assistantGesture"), QStringLiteral("option")}, {QStringLiteral("assistantDoubleTapEnabled"), false}},
         "voiceStart",
         [](const EncodableMap& d) { EXPECT_EQ(text(d, QStringLiteral("assistantGesture")), QStringLiteral("option")); }},
        {"assistant reset moves dictate off command", {{QStringLiteral("dictateGesture"), QStringLiteral("command")}},
         "agentStart",
         [](const EncodableMap& d) {
             EXPECT_EQ(text(d, QStringLiteral("assistantGesture")), QStringLiteral("command"));
             EXPECT_EQ(text(d, QStringLiteral("dictateGesture")), QStringLiteral("option"));
             EXPECT_EQ(tamvo::startShortcutLabel(d, QStringLiteral("agentStart")), QStringLiteral("Super ×2"));
         }},
        {"rewrite reset restores the default without taking it from a macro",
         {{QStringLiteral("rewrite"), tamvo::emptyHotkeyChord()},
          {QStringLiteral("macros"), EncodableMap{{QStringLiteral("M"), tamvo::defaultRewriteChord()}}}},
         "rewrite",
         [](const EncodableMap& d) {
             EXPECT_EQ(*at(d, QStringLiteral("rewrite")), EncodableValue(tamvo::defaultRewriteChord()));
             EXPECT_EQ(d.getMap(QStringLiteral("macros")).size(), 1);
         }},
        {"any other key becomes empty", {{QStringLiteral("other"), ctrlShiftK()}}, "other",
         [](const EncodableMap& d) { EXPECT_EQ(*at(d, QStringLiteral("other")), EncodableValue(tamvo::emptyHotkeyChord())); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(tamvo::resetStartShortcut(c.document, c.slot));
    }
}

}  // namespace test_hotkey_bindings_model
