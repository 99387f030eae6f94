#include "screens/settings/shortcuts_page.h"
#include "screens/settings/shortcuts_state.h"
#include "support/test_env.h"
#include "channels_product/ui_channel_fixture.h"
#include "widgets/desk/quiet_button.h"
#include "widgets/hotkeys/hotkey_bindings_model.h"
#include "widgets/hotkeys/shortcut_recorder.h"

#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace test_shortcuts_state {

using tamvo::ShortcutRecorderRow;
using tamvo::ShortcutsPage;
using tamvo::ShortcutsState;
using tamvo::test::FakeMethodEnd;
using tamvo::test::run;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

const QString kCapture = QStringLiteral("com.tamvo.desktop/capture");

EncodableMap chord(int64_t keyCode, int64_t modifiers, int64_t taps, const QString& display) {
    return EncodableMap{{QStringLiteral("keyCode"), keyCode},
                        {QStringLiteral("carbonModifiers"), modifiers},
                        {QStringLiteral("tapCount"), taps},
                        {QStringLiteral("display"), display}};
}

EncodableMap ctrlShiftK() { return chord(40, 4608, 1, QStringLiteral("Ctrl+Shift+K")); }

// The native side's document: both double taps on, the usual gestures, no custom chords.
EncodableMap nativeDocument() {
    return EncodableMap{
        {QStringLiteral("dictateEnabled"), true},
        {QStringLiteral("rewriteEnabled"), true},
        {QStringLiteral("voiceStart"), tamvo::emptyHotkeyChord()},
        {QStringLiteral("agentStart"), tamvo::emptyHotkeyChord()},
        {QStringLiteral("rewrite"), tamvo::defaultRewriteChord()},
        {QStringLiteral("presets"), EncodableMap{}},
        {QStringLiteral("macros"), EncodableMap{}},
        {QStringLiteral("dictateGesture"), QStringLiteral("option")},
        {QStringLiteral("assistantGesture"), QStringLiteral("command")},
        {QStringLiteral("dictateDoubleTapEnabled"), true},
        {QStringLiteral("assistantDoubleTapEnabled"), true},
    };
}

class ShortcutsTest : public tamvo::test::UiChannelTest {
protected:
    ShortcutsTest() {
        capture.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == QLatin1String("hotkeysSnapshot")) return result.success(document);
            if (call.method == QLatin1String("applyHotkeys")) {
                if (failPush) return result.error(QStringLiteral("refused"), QStringLiteral("no"));
                document = call.arguments.toMap();
            }
            result.success(EncodableValue());
        });
        // Recordings wait for the test to answer them.
        keltrig.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == QLatin1String("captureHotkey")) return keltrig.held().push_back(std::move(result));
            if (call.method == QLatin1String("cancelCapture")) {
                for (MethodResult& held : keltrig.held()) held.success(tamvo::emptyHotkeyChord());
                keltrig.held().clear();
            }
            result.success(EncodableValue());
        });
    }
    ~ShortcutsTest() override {
        for (MethodResult& held : keltrig.held()) held.success(tamvo::emptyHotkeyChord());
        settle();
    }

    // Answers the recording that waits.
    void press(const EncodableMap& pressed) {
        ASSERT_EQ(keltrig.held().size(), 1u) << "no recording waits";
        MethodResult result = std::move(keltrig.held().front());
        keltrig.held().clear();
        result.success(pressed);
        settle();
    }

    std::unique_ptr<ShortcutsState> loadedState() {
        auto state = std::make_unique<ShortcutsState>(nullptr, [this](QString text) { statuses.append(text); });
        run(state->load());
        return state;
    }

    std::vector<EncodableMap> pushes() const {
        std::vector<EncodableMap> maps;
        for (const EncodableValue& v : capture.argumentsOf(QStringLiteral("applyHotkeys"))) maps.push_back(v.toMap());
        return maps;
    }

    FakeMethodEnd capture{native(), kCapture};
    FakeMethodEnd keltrig{native(), QStringLiteral("keltrig/methods")};
    EncodableMap document = nativeDocument();
    bool failPush = false;
    QStringList statuses;
};

TEST_F(ShortcutsTest, RecordHotkeyChordAnswersOnlySetChords) {
    struct Case {
        const char* name;
        EncodableValue answer;
        std::optional<EncodableMap> recorded;
    };
    const EncodableMap namedNone = chord(34, 256, 1, QStringLiteral("None"));
    const EncodableMap zeroKey{{QStringLiteral("keyCode"), 0}};
    const std::vector<Case> cases{
        {"a chord", ctrlShiftK(), ctrlShiftK()},
        {"the empty chord", tamvo::emptyHotkeyChord(), std::nullopt},
        {"no answer", EncodableValue(), std::nullopt},
        {"key code 0 without a label", zeroKey, std::nullopt},
        {"a key labelled None", namedNone, namedNone},
    };
    for (const Case& c : cases) {
        keltrig.answerMethod(QStringLiteral("captureHotkey"), c.answer);
        EXPECT_EQ(run(tamvo::recordHotkeyChord()), c.recorded) << c.name;
    }
}

TEST_F(ShortcutsTest, RecordingADictationChordReplacesTheDoubleTap) {
    auto state = loadedState();
    QSignalSpy changed(state.get(), &ShortcutsState::changed);
    bool done = false;
    [](ShortcutsState* s, bool* done) -> QCoro::Task<void> {
        co_await s->recordSlot(QStringLiteral("voiceStart"));
        *done = true;
    }(state.get(), &done);
    settle();
    EXPECT_EQ(state->recordingSlot(), QStringLiteral("voiceStart"));
    EXPECT_EQ(statuses, QStringList{QStringLiteral(
                            "Press the shortcut… Double-tap a key for ×2, hold two keys for a combo, or Esc to cancel.")});

    press(ctrlShiftK());
    EXPECT_TRUE(done);
    EXPECT_FALSE(state->recordingSlot());
    ASSERT_EQ(pushes().size(), 1u);
    EXPECT_EQ(*pushes()[0].find(QStringLiteral("voiceStart")), EncodableValue(ctrlShiftK()));
    EXPECT_FALSE(pushes()[0].getBool(QStringLiteral("dictateDoubleTapEnabled"), true));
    EXPECT_EQ(state->document(), pushes()[0]);
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved Ctrl+Shift+K. Default double-tap is off."));
    EXPECT_GE(changed.count(), 3);
}

TEST_F(ShortcutsTest, RecordingOutcomes) {
    struct Case {
        const char* name;
        QString slot;
        std::optional<QString> presetId;
        std::optional<QString> macroId;
        EncodableMap pressed;
        QString status;
        std::function<void(const EncodableMap&)> check;
    };
    const std::vector<Case> cases{
        {"nothing recorded", QStringLiteral("rewrite"), std::nullopt, std::nullopt, tamvo::emptyHotkeyChord(),
         QStringLiteral("No shortcut captured. Try a key, a modifier chord, or a double-tap."), nullptr},
        {"a control double tap on the assistant becomes its gesture", QStringLiteral("agentStart"), std::nullopt,
         std::nullopt, chord(59, 4096, 2, QStringLiteral("Ctrl ×2")), QStringLiteral("Saved Ctrl ×2. Default double-tap is off."),
         [](const EncodableMap& d) {
             EXPECT_EQ(d.getString(QStringLiteral("assistantGesture")), QStringLiteral("control"));
             EXPECT_EQ(tamvo::startShortcutLabel(d, QStringLiteral("agentStart")), QStringLiteral("Ctrl ×2"));
         }},
        // Another action's shortcut pressed while recording is reported, and nothing moves.
        {"Improve's chord for a macro", QStringLiteral("macros"), std::nullopt, QStringLiteral("m1"),
         tamvo::defaultRewriteChord(),
         QStringLiteral("Shift+Super+I is already the shortcut of Improve selected text. Reset it there first, or press "
                        "another shortcut."),
         nullptr},
        // A key that types text, alone or with Shift, would act whenever it is typed.
        {"a bare letter as the start key", QStringLiteral("voiceStart"), std::nullopt, std::nullopt,
         chord(40, 0, 1, QStringLiteral("K")),
         QStringLiteral("K cannot be a shortcut on its own: it would act whenever it is typed anywhere. Hold Ctrl, Alt or "
                        "Super with it, or use a function key."),
         nullptr},
        {"a shifted letter twice", QStringLiteral("agentStart"), std::nullopt, std::nullopt,
         chord(40, 512, 2, QStringLiteral("Shift+K ×2")),
         QStringLiteral("Shift+K ×2 cannot be a shortcut on its own: it would act whenever it is typed anywhere. Hold "
                        "Ctrl, Alt or Super with it, or use a function key."),
         nullptr},
        {"a function key alone", QStringLiteral("voiceStart"), std::nullopt, std::nullopt, chord(96, 0, 1, QStringLiteral("F5")),
         QStringLiteral("Saved F5. Default double-tap is off."),
         [](const EncodableMap& d) { EXPECT_EQ(tamvo::startShortcutLabel(d, QStringLiteral("voiceStart")), QStringLiteral("F5")); }},
        {"a preset chord", QStringLiteral("presets"), QStringLiteral("p1"), std::nullopt, ctrlShiftK(),
         QStringLiteral("Saved Ctrl+Shift+K"),
         [](const EncodableMap& d) {
             EXPECT_EQ(d.getMap(QStringLiteral("presets")), (EncodableMap{{QStringLiteral("p1"), ctrlShiftK()}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        statuses.clear();
        document = nativeDocument();
        auto state = loadedState();
        state->recordSlot(c.slot, c.presetId, c.macroId);
        settle();
        press(c.pressed);
        EXPECT_EQ(statuses.last(), c.status);
        if (c.check) {
            ASSERT_EQ(pushes().size(), 1u);
            c.check(state->document());
        } else {
            EXPECT_TRUE(pushes().empty());
            EXPECT_EQ(state->document(), nativeDocument());
        }
    }
}

TEST_F(ShortcutsTest, ResetsAndGestureChoicesPushAndReapplyGestures) {
    document.set(QStringLiteral("voiceStart"), ctrlShiftK());
    document.set(QStringLiteral("dictateDoubleTapEnabled"), false);
    document.set(QStringLiteral("assistantGesture"), QStringLiteral("option"));
    auto state = loadedState();
    run(state->resetSlot(QStringLiteral("voiceStart")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Reset to Alt ×2"));
    EXPECT_EQ(state->assistantGesture(), QStringLiteral("control"));
    const auto gestures = capture.argumentsOf(QStringLiteral("applyGestures"));
    ASSERT_EQ(gestures.size(), 1u);
    EXPECT_EQ(gestures[0].toMap().getString(QStringLiteral("dictate")), QStringLiteral("option"));
    EXPECT_EQ(gestures[0].toMap().getString(QStringLiteral("assistant")), QStringLiteral("control"));

    run(state->setStartGesture(QStringLiteral("control"), tamvo::kDictateStart));
    EXPECT_EQ(statuses.last(), QStringLiteral("Saved Ctrl ×2"));
    EXPECT_EQ(state->dictateGesture(), QStringLiteral("control"));
    EXPECT_EQ(state->assistantGesture(), QStringLiteral("option"));

    run(state->resetSlot(QStringLiteral("rewrite")));
    EXPECT_EQ(statuses.last(), QStringLiteral("Reset to Shift+Super+I"));
    EXPECT_EQ(capture.argumentsOf(QStringLiteral("applyGestures")).size(), 2u) << "Improve has no gesture to apply";

    run(state->setFlag(QStringLiteral("dictateEnabled"), false, QStringLiteral("Dictate off")));
    EXPECT_FALSE(state->dictateEnabled());
    EXPECT_EQ(statuses.last(), QStringLiteral("Dictate off"));
}

TEST_F(ShortcutsTest, AFailedPushKeepsTheDocument) {
    auto state = loadedState();
    failPush = true;
    EXPECT_THROW(run(state->setFlag(QStringLiteral("rewriteEnabled"), false, QStringLiteral("Rewrite off"))),
                 uiengine::PlatformException);
    EXPECT_TRUE(state->rewriteEnabled());
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(ShortcutsTest, LeavingWhileRecordingCancelsAndDropsTheAnswer) {
    auto state = loadedState();
    state->recordSlot(QStringLiteral("rewrite"));
    settle();
    state->dispose();
    settle();
    EXPECT_TRUE(keltrig.methods().contains(QStringLiteral("cancelCapture")));
    EXPECT_TRUE(pushes().empty());
}

TEST_F(ShortcutsTest, ThePageDisablesRecordWhileRecordingAndFollowsTheSwitches) {
    ShortcutsPage page(nullptr, {});
    settle();
    auto rows = [&page] { return page.findChildren<ShortcutRecorderRow*>(); };
    QStringList labels;
    for (ShortcutRecorderRow* row : rows()) labels.append(row->fields().label + "=" + row->chordText());
    EXPECT_EQ(labels, (QStringList{"Start shortcut=Alt ×2", "Improve selected text=Shift+Super+I", "Start Tamvo Assistant=Super ×2"}));

    page.state()->recordSlot(QStringLiteral("agentStart"));
    settle();
    for (ShortcutRecorderRow* row : rows()) {
        EXPECT_FALSE(row->recordButton()->isEnabled()) << row->fields().label.toStdString();
        EXPECT_TRUE(row->resetButton()->isEnabled()) << row->fields().label.toStdString();
        EXPECT_EQ(row->cancelButton() != nullptr, row->fields().label == QLatin1String("Start Tamvo Assistant"));
    }
    press(tamvo::emptyHotkeyChord());

    run(page.state()->setFlag(QStringLiteral("dictateEnabled"), false, QStringLiteral("Dictate off")));
    settle();
    labels.clear();
    for (ShortcutRecorderRow* row : rows()) labels.append(row->fields().label);
    EXPECT_EQ(labels, (QStringList{"Improve selected text", "Start Tamvo Assistant"}));
}

}  // namespace test_shortcuts_state
