#include "keltrig.h"
#include "native/capture_channel.h"
#include "native/hotkey_bindings.h"
#include "native/hotkey_sync.h"
#include "support/test_env.h"
#include "ui_channel_fixture.h"

#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>

namespace test_hotkey_sync {

using tamvo::HotkeyBinding;
using tamvo::HotkeySync;
using tamvo::Keltrig;
using tamvo::test::FakeEventSource;
using tamvo::test::FakeMethodEnd;
using tamvo::test::run;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

EncodableMap chord(int64_t keyCode, int64_t modifiers, int64_t taps = 1, const QString& display = QStringLiteral("X")) {
    return EncodableMap{{QStringLiteral("keyCode"), keyCode},
                        {QStringLiteral("carbonModifiers"), modifiers},
                        {QStringLiteral("tapCount"), taps},
                        {QStringLiteral("display"), display}};
}

EncodableMap emptyChord() { return chord(0, 0, 1, QStringLiteral("None")); }

// A settings document as the native side answers "hotkeysSnapshot".
EncodableMap document() {
    return EncodableMap{
        {QStringLiteral("rewrite"), chord(34, 768, 1, QStringLiteral("Shift+Super+I"))},
        {QStringLiteral("voiceStart"), chord(2, 4096, 1, QStringLiteral("Ctrl+D"))},
        {QStringLiteral("agentStart"), chord(0, 256, 2, QStringLiteral("Super ×2"))},  // a gesture, left to the detector
        {QStringLiteral("presets"), EncodableMap{{QStringLiteral("p1"), emptyChord()},
                                                 {QStringLiteral("p2"), chord(18, 2048, 1, QStringLiteral("Alt+1"))},
                                                 {QStringLiteral("p3"), chord(19, 2048, 1, QStringLiteral("Alt+2"))}}},
        {QStringLiteral("macros"), EncodableMap{{QStringLiteral("m1"), chord(0, 2048, 2, QStringLiteral("Alt ×2"))},
                                                {QStringLiteral("m2"), chord(45, 4352, 1, QStringLiteral("Ctrl+Super+N"))}}},
        {QStringLiteral("dictateGesture"), QStringLiteral("option")},
        {QStringLiteral("assistantGesture"), QStringLiteral("command")},
        {QStringLiteral("dictateDoubleTapEnabled"), true},
        {QStringLiteral("assistantDoubleTapEnabled"), true},
        {QStringLiteral("dictateEnabled"), true},
        {QStringLiteral("rewriteEnabled"), true},
    };
}

QList<int64_t> idsOf(const QList<HotkeyBinding>& bindings) {
    QList<int64_t> ids;
    for (const HotkeyBinding& b : bindings) ids.append(b.id);
    return ids;
}

TEST(HotkeyBindings, IdsAndActionsFollowTheDocument) {
    struct Case {
        const char* name;
        std::function<void(EncodableMap&)> edit;
        QList<int64_t> ids;
    };
    const std::vector<Case> cases{
        // Macro gestures stay bindings; only the two starts leave double taps to the detector.
        {"everything on", [](EncodableMap&) {}, {1, 2000, 2001, 2, 1001, 1002}},
        {"rewrite off drops the rewrite and macro chords",
         [](EncodableMap& d) { d.set(QStringLiteral("rewriteEnabled"), false); }, {2, 1001, 1002}},
        {"dictation off drops its start and preset chords but not the assistant",
         [](EncodableMap& d) {
             d.set(QStringLiteral("dictateEnabled"), false);
             d.set(QStringLiteral("agentStart"), chord(0, 4352, 1));
         },
         {1, 2000, 2001, 3}},
        {"only exactly false switches off",
         [](EncodableMap& d) {
             d.set(QStringLiteral("rewriteEnabled"), QStringLiteral("false"));
             d.set(QStringLiteral("dictateEnabled"), 0);
         },
         {1, 2000, 2001, 2, 1001, 1002}},
        {"a fn or shift double tap on a start is a chord",
         [](EncodableMap& d) {
             d.set(QStringLiteral("voiceStart"), chord(63, 2048, 2));
             d.set(QStringLiteral("agentStart"), chord(56, 512, 2));
         },
         {1, 2000, 2001, 2, 1001, 1002, 3}},
        {"a modifier double tap on the rewrite slot is still bound",
         [](EncodableMap& d) { d.set(QStringLiteral("rewrite"), chord(58, 2048, 2)); }, {1, 2000, 2001, 2, 1001, 1002}},
        {"unset and malformed entries are skipped",
         [](EncodableMap& d) {
             d.set(QStringLiteral("rewrite"), QStringLiteral("Shift+Super+I"));
             d.set(QStringLiteral("voiceStart"), EncodableMap{{QStringLiteral("keyCode"), 0}, {QStringLiteral("display"), QString()}});
             d.set(QStringLiteral("macros"), EncodableList{});
             d.set(QStringLiteral("presets"), EncodableMap{{QStringLiteral("p9"), EncodableMap{{QStringLiteral("keyCode"), 12.0}}}});
         },
         {1000}},
        {"empty document binds nothing", [](EncodableMap& d) { d = EncodableMap{}; }, {}},
    };
    for (const Case& c : cases) {
        EncodableMap doc = document();
        c.edit(doc);
        const auto built = tamvo::bindingsFromMap(doc);
        EXPECT_EQ(idsOf(built.bindings), c.ids) << c.name;
        EXPECT_EQ(built.actions.size(), static_cast<size_t>(c.ids.size())) << c.name;
    }

    const auto all = tamvo::bindingsFromMap(document());
    const std::map<int64_t, QString> expected{{1, QStringLiteral("refine")},     {2000, QStringLiteral("macro:m1")},
                                              {2001, QStringLiteral("macro:m2")}, {2, QStringLiteral("dictate")},
                                              {1001, QStringLiteral("preset:p2")}, {1002, QStringLiteral("preset:p3")}};
    EXPECT_EQ(all.actions, expected);
    EXPECT_EQ(all.bindings[0].chord, chord(34, 768, 1, QStringLiteral("Shift+Super+I"))) << "the binding keeps the whole chord";
}

TEST(HotkeyBindings, ChordLabels) {
    const std::vector<std::pair<EncodableValue, QString>> cases{
        {EncodableValue(), QStringLiteral("None")},
        {EncodableValue(QStringLiteral("Super+I")), QStringLiteral("None")},
        {emptyChord(), QStringLiteral("None")},
        {EncodableMap{{QStringLiteral("keyCode"), 34}, {QStringLiteral("display"), QString()}}, QStringLiteral("I")},
        {EncodableMap{{QStringLiteral("keyCode"), 34}, {QStringLiteral("display"), QStringLiteral("None")}}, QStringLiteral("I")},
        {chord(34, 768, 1, QStringLiteral("Shift+Super+I")), QStringLiteral("Shift+Super+I")},
    };
    for (const auto& [value, label] : cases) EXPECT_EQ(tamvo::hotkeyChordLabel(&value), label) << value.debugString().toStdString();
}

TEST(HotkeyBindings, PruningDropsOnlyChordsOfDeletedMacros) {
    const EncodableMap doc = document();
    EXPECT_EQ(tamvo::pruneStaleChords(doc, {QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}), doc);
    const EncodableMap pruned = tamvo::pruneStaleChords(doc, {QStringLiteral("m2")});
    EXPECT_EQ(pruned.getMap(QStringLiteral("macros")),
              (EncodableMap{{QStringLiteral("m2"), chord(45, 4352, 1, QStringLiteral("Ctrl+Super+N"))}}));
    EncodableMap rest = pruned;
    rest.set(QStringLiteral("macros"), doc.getMap(QStringLiteral("macros")));
    EXPECT_EQ(rest, doc) << "nothing else changes, presets included";
}

TEST(HotkeyBinding, NativeFormStartsWithTheIdAndDropsTheLabel) {
    EncodableMap combo = chord(12, 256, 1, QStringLiteral("Super+Q W"));
    combo.set(QStringLiteral("keyCode2"), 13);
    const EncodableMap native = HotkeyBinding{2001, combo}.toNative();
    EXPECT_EQ(native, (EncodableMap{{QStringLiteral("id"), int64_t(2001)},
                                    {QStringLiteral("keyCode"), 12},
                                    {QStringLiteral("carbonModifiers"), 256},
                                    {QStringLiteral("tapCount"), 1},
                                    {QStringLiteral("keyCode2"), 13}}));
}

class HotkeySyncTest : public tamvo::test::UiChannelTest {
protected:
    HotkeySyncTest() {
        HotkeySync::resetForTesting();
        capture.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == QLatin1String("hotkeysSnapshot")) result.success(snapshot);
            else result.success();
        });
        settle();  // the plug-in API listens on the new messenger
    }
    ~HotkeySyncTest() override { HotkeySync::resetForTesting(); }

    void press(const EncodableValue& id) {
        events.send(EncodableMap{{QStringLiteral("type"), QStringLiteral("pressed")}, {QStringLiteral("id"), id}});
        settle();
    }

    std::vector<EncodableValue> startedActions() const {
        std::vector<EncodableValue> started;
        for (const MethodCall& call : capture.calls())
            if (call.method == QLatin1String("startBindingAction")) started.push_back(call.arguments);
        return started;
    }

    static EncodableValue action(const QString& kind, const EncodableValue& arg = {}) {
        return EncodableMap{{QStringLiteral("kind"), kind}, {QStringLiteral("arg"), arg}};
    }

    EncodableMap snapshot = document();
    FakeMethodEnd capture{native(), QStringLiteral("com.tamvo.desktop/capture")};
    FakeMethodEnd keltrig{native(), QStringLiteral("keltrig/methods")};
    FakeEventSource events{native(), QStringLiteral("keltrig/events")};
};

TEST_F(HotkeySyncTest, BootRegistersTheBindingsAndRoutesPresses) {
    ASSERT_TRUE(events.listening());
    press(EncodableValue(2));
    EXPECT_TRUE(startedActions().empty()) << "a press before the first sync does nothing";

    run(HotkeySync::boot());
    ASSERT_EQ(keltrig.methods(), QStringList{QStringLiteral("applyBindings")});
    EncodableList expected;
    for (const HotkeyBinding& b : tamvo::bindingsFromMap(document()).bindings) expected.emplace_back(b.toNative());
    EXPECT_EQ(keltrig.calls()[0].arguments, EncodableValue(EncodableMap{{QStringLiteral("bindings"), expected}}));

    press(EncodableValue(2.0));
    press(EncodableValue(1001));
    press(EncodableValue(2001.7));
    press(EncodableValue(1));
    press(EncodableValue(999));
    const std::vector<EncodableValue> want{action(QStringLiteral("dictate")),
                                           action(QStringLiteral("preset"), QStringLiteral("p2")),
                                           action(QStringLiteral("macro"), QStringLiteral("m2")),
                                           action(QStringLiteral("refine"))};
    EXPECT_EQ(startedActions(), want);

    run(HotkeySync::boot());
    press(EncodableValue(2));
    EXPECT_EQ(startedActions().size(), want.size() + 1) << "a second boot does not subscribe twice";
}

TEST_F(HotkeySyncTest, TheActionTableIsReplacedOnlyAfterASuccessfulApply) {
    run(HotkeySync::sync());
    snapshot.set(QStringLiteral("rewriteEnabled"), false);
    keltrig.answer([](const MethodCall&, MethodResult result) { result.error(QStringLiteral("x"), QStringLiteral("refused")); });
    run(HotkeySync::boot());  // must not throw
    press(EncodableValue(1));
    EXPECT_EQ(startedActions(), std::vector<EncodableValue>{action(QStringLiteral("refine"))})
        << "a failed apply keeps the previous table";

    keltrig.remove();
    run(HotkeySync::sync());
    press(EncodableValue(1));
    EXPECT_EQ(startedActions().size(), 1u + 1u) << "a missing plug-in keeps it too";

    FakeMethodEnd restored(native(), QStringLiteral("keltrig/methods"));
    run(HotkeySync::sync());
    press(EncodableValue(1));
    EXPECT_EQ(startedActions().size(), 2u) << "the rewrite chord is gone once a sync succeeded";
    EXPECT_FALSE(HotkeySync::actions().contains(1));
    EXPECT_TRUE(HotkeySync::actions().contains(2));
}

TEST_F(HotkeySyncTest, AFailingSnapshotKeepsTheTableAndRegistersNothing) {
    run(HotkeySync::boot());
    capture.answer([](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("hotkeysSnapshot")) result.error(QStringLiteral("x"));
        else result.success();
    });
    run(HotkeySync::sync());
    EXPECT_EQ(keltrig.calls().size(), 1u);
    EXPECT_EQ(HotkeySync::actions(), tamvo::bindingsFromMap(document()).actions);
}

TEST_F(HotkeySyncTest, RefusedChordsStillReplaceTheTable) {
    keltrig.answerMethod(QStringLiteral("applyBindings"),
                         EncodableMap{{QStringLiteral("failed"), EncodableList{EncodableValue(2)}}});
    run(HotkeySync::sync());
    EXPECT_EQ(HotkeySync::actions(), tamvo::bindingsFromMap(document()).actions);
}

TEST_F(HotkeySyncTest, LiveMacroIdsPruneStaleChordsBeforeRegistering) {
    run(HotkeySync::sync(QSet<QString>{QStringLiteral("m2")}));
    const EncodableList& sent = keltrig.calls()[0].arguments.toMap().getList(QStringLiteral("bindings"));
    QList<int64_t> ids;
    for (const EncodableValue& b : sent) ids.append(b.toMap().getInt(QStringLiteral("id")));
    EXPECT_EQ(ids, (QList<int64_t>{1, 2000, 2, 1001, 1002}));
    EXPECT_EQ(HotkeySync::actions().at(2000), QStringLiteral("macro:m2"));
}

TEST_F(HotkeySyncTest, ApplyingHotkeysReRegistersTheBindings) {
    const EncodableMap settings = document();
    run(tamvo::CaptureChannel::applyHotkeys(settings));
    EXPECT_EQ(capture.methods(), (QStringList{QStringLiteral("applyHotkeys"), QStringLiteral("hotkeysSnapshot")}));
    EXPECT_EQ(capture.calls()[0].arguments, EncodableValue(settings));
    EXPECT_EQ(keltrig.methods(), QStringList{QStringLiteral("applyBindings")});

    capture.answer([](const MethodCall&, MethodResult result) { result.error(QStringLiteral("x")); });
    EXPECT_THROW(run(tamvo::CaptureChannel::applyHotkeys(settings)), uiengine::PlatformException);
    EXPECT_EQ(keltrig.calls().size(), 1u) << "no sync after a failed apply";
}

TEST_F(HotkeySyncTest, KeltrigIgnoresEventsThatAreNotPresses) {
    QSignalSpy pressed(&Keltrig::instance(), &Keltrig::onPressed);
    events.send(QStringLiteral("pressed"));
    events.send(EncodableMap{{QStringLiteral("type"), QStringLiteral("key")}, {QStringLiteral("id"), 1}});
    events.send(EncodableMap{{QStringLiteral("type"), QStringLiteral("pressed")}});
    events.send(EncodableMap{{QStringLiteral("type"), QStringLiteral("pressed")}, {QStringLiteral("id"), QStringLiteral("2")}});
    events.send(EncodableMap{{QStringLiteral("type"), QStringLiteral("pressed")}, {QStringLiteral("id"), std::nan("")}});
    events.fail(QStringLiteral("boom"), QStringLiteral("stream broke"));
    settle();
    EXPECT_EQ(pressed.count(), 0);
    events.send(EncodableMap{{QStringLiteral("type"), QStringLiteral("pressed")}, {QStringLiteral("id"), 3.9}});
    settle();
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.at(0).at(0).toLongLong(), 3);
}

}  // namespace
