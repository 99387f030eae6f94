#include "hotkey_capture.h"
#include "keltrig_plugin.h"
#include "key_chord.h"
#include "keltrig_test_support.h"

#include "clock/virtual_clock.h"
#include "engine/binary_messenger.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/fake/fake_hot_key_registry.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace keltrig;
using namespace keltrig::test;
using tamvo::os::FakeEventTap;
using tamvo::os::FakeHotKeyRegistry;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
namespace EF = tamvo::os::EventFlags;

namespace test_keltrig_plugin {

const EncodableValue emptyChordMap =
    EncodableMap{{"keyCode", int64_t(0)}, {"carbonModifiers", int64_t(0)}, {"tapCount", int64_t(1)}, {"display", "None"}};

EncodableValue failedIds(std::initializer_list<int64_t> ids) {
    EncodableList list;
    for (const int64_t id : ids) list.push_back(EncodableValue(id));
    return EncodableMap{{"failed", EncodableValue(list)}};
}

EncodableValue bindings(EncodableList list) { return EncodableMap{{"bindings", EncodableValue(std::move(list))}}; }

class PluginTest : public ::testing::Test {
protected:
    PluginTest() {
        auto [native, ui] = uiengine::BinaryMessenger::createPair();
        nativeEnd = std::move(native);
        uiEnd = std::move(ui);
        KeltrigPlugin::registerOn(nativeEnd.get(), registry, tap);
    }

    EncodableValue call(const QString& method, EncodableValue arguments = {}) {
        return tamvo::test::run(methods.invokeMethod(method, std::move(arguments)));
    }
    void settle() { tamvo::test::processEventsUntil([] { return false; }, 10); }

    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped{clock};
    std::shared_ptr<FakeHotKeyRegistry> registry = std::make_shared<FakeHotKeyRegistry>();
    std::shared_ptr<FakeEventTap> tap = std::make_shared<FakeEventTap>();
    std::unique_ptr<uiengine::BinaryMessenger> nativeEnd;
    std::unique_ptr<uiengine::BinaryMessenger> uiEnd;
    uiengine::MethodChannel methods{nullptr, {}};
    uiengine::EventChannel events{nullptr, {}};
    std::vector<EncodableValue> received;

    void SetUp() override {
        methods = uiengine::MethodChannel(uiEnd.get(), QStringLiteral("keltrig/methods"));
        events = uiengine::EventChannel(uiEnd.get(), QStringLiteral("keltrig/events"));
        events.listen({[this](const EncodableValue& event) { received.push_back(event); }, {}, {}});
        settle();
    }
};

}  // namespace
using namespace test_keltrig_plugin;

TEST_F(PluginTest, ApplyBindingsRegistersAndPressesReachTheUi) {
    const EncodableValue reply = call(QStringLiteral("applyBindings"),
                                      bindings({EncodableMap{{"id", 1}, {"keyCode", 34}, {"carbonModifiers", 768}, {"tapCount", 1}}}));
    EXPECT_EQ(reply, failedIds({}));
    ASSERT_EQ(registry->registered().size(), 1u);
    EXPECT_TRUE(registry->press(34, 768));
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (EncodableValue(EncodableMap{{"type", "pressed"}, {"id", int64_t(1)}})));
}

TEST_F(PluginTest, DoubleTapOfAModifierFiresTheBindingOnce) {
    call(QStringLiteral("applyBindings"),
         bindings({EncodableMap{{"id", 2}, {"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", 2}}}));
    tapModifier(*tap, 55, EF::command);
    clock.advance(ms(200));
    tapModifier(*tap, 55, EF::command);
    settle();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].toMap().getInt("id"), 2);
}

TEST_F(PluginTest, RefusedChordsAreListedButTheCallSucceeds) {
    registry->occupy(34, 768);
    const EncodableValue reply =
        call(QStringLiteral("applyBindings"),
             bindings({EncodableMap{{"id", 1}, {"keyCode", 34}, {"carbonModifiers", 768}},
                       EncodableMap{{"id", 3}, {"keyCode", 1}, {"carbonModifiers", 256}},
                       EncodableMap{{"id", 1002}, {"keyCode", 34}, {"carbonModifiers", 768}, {"display", "x"}}}));
    EXPECT_EQ(reply, failedIds({1, 1002}));
    EXPECT_EQ(registry->registered().size(), 1u);
}

TEST_F(PluginTest, UnusableEntriesAreSkippedAndUnusableListsClearEverything) {
    const EncodableValue reply = call(
        QStringLiteral("applyBindings"),
        bindings({EncodableMap{{"id", 0}, {"keyCode", 34}, {"carbonModifiers", 768}},
                  EncodableMap{{"id", 4}, {"keyCode", 35}},
                  EncodableMap{},
                  EncodableMap{{"id", "5"}, {"keyCode", 36}, {"carbonModifiers", 768}},
                  EncodableMap{{"id", 6}, {"keyCode", 37}, {"carbonModifiers", 768}}}));
    EXPECT_EQ(reply, failedIds({}));
    ASSERT_EQ(registry->registered().size(), 1u);
    EXPECT_TRUE(registry->registered().contains(6));

    const EncodableValue clearingArguments[] = {
        bindings({EncodableMap{{"id", 6}, {"keyCode", 37}, {"carbonModifiers", 768}}, EncodableValue("text")}),
        EncodableValue(),
        EncodableMap{{"bindings", "not a list"}},
        EncodableMap{},
        EncodableValue(int64_t(3)),
    };
    for (const EncodableValue& arguments : clearingArguments) {
        call(QStringLiteral("applyBindings"),
             bindings({EncodableMap{{"id", 6}, {"keyCode", 37}, {"carbonModifiers", 768}},
                       EncodableMap{{"id", 7}, {"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", 2}}}));
        ASSERT_EQ(registry->registered().size(), 1u);
        EXPECT_EQ(call(QStringLiteral("applyBindings"), arguments), failedIds({})) << arguments.debugString().toStdString();
        EXPECT_TRUE(registry->registered().empty()) << arguments.debugString().toStdString();
        EXPECT_EQ(tap->globalMonitorCount(), 0);
    }
}

TEST_F(PluginTest, CaptureReturnsTheChordMap) {
    auto pending = methods.invokeMethod(QStringLiteral("captureHotkey"));
    settle();
    keyDown(*tap, 40, EF::command);
    keyUp(*tap, 40, EF::command);
    clock.advance(ms(450));
    const EncodableValue reply = tamvo::test::run(std::move(pending));
    EXPECT_EQ(reply, EncodableValue(KeyChord(40, 256, 1).toMap()));
    EXPECT_EQ(reply.toMap().getString("display"), QString::fromUtf8("Super+K"));
}

// While a shortcut is recorded, another action's shortcut pressed is the recording's: its keys go
// to the binding's grab, which the recording does not see, so the recording gets the bound chord
// (and the settings can say who holds it); its action does not fire.
TEST_F(PluginTest, ABoundChordPressedWhileRecordingIsRecordedNotFired) {
    call(QStringLiteral("applyBindings"),
         bindings({EncodableMap{{"id", 1}, {"keyCode", 34}, {"carbonModifiers", 768}, {"tapCount", 1}}}));
    auto pending = methods.invokeMethod(QStringLiteral("captureHotkey"));
    settle();
    EXPECT_TRUE(keltrig::HotkeyCapture::anyRunning());
    EXPECT_TRUE(registry->press(34, 768));
    settle();
    // Past the recording's time limit, so that a recording that never got the chord answers too.
    clock.advance(ms(12100));
    const EncodableValue reply = tamvo::test::run(std::move(pending));
    EXPECT_EQ(reply, EncodableValue(KeyChord(34, 768, 1).toMap()));
    settle();
    EXPECT_TRUE(received.empty()) << "the bound action fired during the recording";
    EXPECT_FALSE(keltrig::HotkeyCapture::anyRunning());

    // Once the recording is over it fires again.
    EXPECT_TRUE(registry->press(34, 768));
    settle();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(PluginTest, CancelAndTimeOutAndNewerCaptureAnswerTheEmptyChord) {
    auto first = methods.invokeMethod(QStringLiteral("captureHotkey"));
    settle();
    EXPECT_EQ(call(QStringLiteral("cancelCapture")), EncodableValue());
    EXPECT_EQ(tamvo::test::run(std::move(first)), emptyChordMap);

    auto second = methods.invokeMethod(QStringLiteral("captureHotkey"));
    settle();
    auto third = methods.invokeMethod(QStringLiteral("captureHotkey"));
    settle();
    EXPECT_EQ(tamvo::test::run(std::move(second)), emptyChordMap);
    clock.advance(ms(12000));
    EXPECT_EQ(tamvo::test::run(std::move(third)), emptyChordMap);

    auto escaped = methods.invokeMethod(QStringLiteral("captureHotkey"));
    settle();
    keyDown(*tap, 53);
    EXPECT_EQ(tamvo::test::run(std::move(escaped)), emptyChordMap);
}

TEST_F(PluginTest, CancelWithoutACaptureAnswersNothing) {
    EXPECT_EQ(call(QStringLiteral("cancelCapture")), EncodableValue());
}

TEST_F(PluginTest, UnknownMethodIsNotImplemented) {
    EXPECT_THROW(call(QStringLiteral("registerHotkey")), uiengine::MethodNotImplementedException);
}

TEST_F(PluginTest, PressesWhileNobodyListensAreDropped) {
    call(QStringLiteral("applyBindings"), bindings({EncodableMap{{"id", 9}, {"keyCode", 34}, {"carbonModifiers", 768}}}));
    events.cancel();
    settle();
    registry->press(34, 768);
    settle();
    events.listen({[this](const EncodableValue& event) { received.push_back(event); }, {}, {}});
    settle();
    EXPECT_TRUE(received.empty());
    registry->press(34, 768);
    settle();
    EXPECT_EQ(received.size(), 1u);
}

TEST(KeltrigRegistrationTest, RegistersBothChannelsOnTheEngine) {
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    KeltrigPlugin::registerWithRegistrar(engine.registrarForPlugin(QStringLiteral("KeltrigPlugin")));
    const uiengine::MethodChannel methods(engine.uiMessenger(), QStringLiteral("keltrig/methods"));
    EXPECT_EQ(tamvo::test::run(methods.invokeMethod(QStringLiteral("cancelCapture"))), EncodableValue());
}
