#include "gesture_test_support.h"

#include "capture/picker_input_interceptor.h"

#include "os/fake/fake_event_tap.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_picker_input_interceptor {

using Destination = os::FakeEventTap::Destination;

struct Key {
    quint16 code;
    bool isRepeat;
    bool operator==(const Key&) const = default;
};

void PrintTo(const Key& key, std::ostream* os) { *os << key.code << (key.isRepeat ? " (repeat)" : ""); }

class InterceptorTest : public ::testing::Test {
protected:
    void startWithHandlers() {
        interceptor.onKeyDown = [this](quint16 code, bool isRepeat) { keys.push_back({code, isRepeat}); };
        interceptor.onScroll = [this](double axis1, double axis2) { scrolls.push_back({axis1, axis2}); };
        interceptor.start();
    }
    // Whether the event reached the application in front.
    bool down(quint16 code, bool isRepeat = false, Destination destination = Destination::otherApplication) {
        return events.inject(test::keyEvent(os::InputEventType::keyDown, code, {}, isRepeat), destination);
    }
    bool up(quint16 code) { return events.inject(test::keyEvent(os::InputEventType::keyUp, code)); }
    bool scroll(double axis1, double axis2) {
        os::InputEvent event;
        event.type = os::InputEventType::scrollWheel;
        event.scrollDelta = QPointF(axis2, axis1);
        return events.inject(event);
    }
    void settle() { test::processEventsUntil([] { return false; }, 5); }
    QStringList interceptorLines() const { return log.startingWith(QStringLiteral("PickerInputInterceptor: ")); }

    test::CaptureLogLines log;
    os::FakeEventTap events;
    PickerInputInterceptor interceptor{events};
    std::vector<Key> keys;
    std::vector<std::pair<double, double>> scrolls;
};

TEST_F(InterceptorTest, TakesThePickerKeysAndTheirReleasesAndPassesTheRest) {
    startWithHandlers();
    EXPECT_TRUE(interceptor.isRunning());
    EXPECT_EQ(interceptorLines(), QStringList{"PickerInputInterceptor: STARTED (session) handlers=set"});

    EXPECT_FALSE(down(23)) << "digit 5 reached the application";
    EXPECT_TRUE(keys.empty()) << "the handler ran inside the tap";
    EXPECT_FALSE(up(23));
    EXPECT_TRUE(down(0)) << "A was taken";
    EXPECT_TRUE(up(0));
    settle();
    EXPECT_EQ(keys, (std::vector<Key>{{23, false}}));
}

TEST_F(InterceptorTest, EveryPickerKeyIsTakenEvenThoseTheLatchIgnores) {
    startWithHandlers();
    std::vector<Key> expected;
    for (const qint64 code : PickerInputInterceptor::slotKeys()) expected.push_back({static_cast<quint16>(code), false});
    for (const qint64 code : PickerInputInterceptor::navKeys()) expected.push_back({static_cast<quint16>(code), false});
    for (const Key& key : expected) {
        EXPECT_FALSE(down(key.code)) << key.code;
        EXPECT_FALSE(up(key.code)) << key.code;
    }
    settle();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(PickerInputInterceptor::slotKeys().size(), 10u);
    EXPECT_EQ(PickerInputInterceptor::navKeys(), (std::set<qint64>{126, 125, 123, 124, 36, 76, 49, 53}));
    // Letters, the keypad digits and function keys are not picker keys.
    for (const quint16 code : {quint16(0), quint16(83), quint16(122), quint16(48)}) EXPECT_TRUE(down(code)) << code;
}

TEST_F(InterceptorTest, AutoRepeatsAreTakenAndFlagged) {
    startWithHandlers();
    EXPECT_FALSE(down(125));
    EXPECT_FALSE(down(125, true));
    EXPECT_FALSE(down(125, true));
    EXPECT_FALSE(up(125));
    settle();
    EXPECT_EQ(keys, (std::vector<Key>{{125, false}, {125, true}, {125, true}}));
}

TEST_F(InterceptorTest, AReleaseWhosePressWasNotTakenPasses) {
    // Pressed before the interceptor ran.
    EXPECT_TRUE(down(18));
    startWithHandlers();
    EXPECT_TRUE(up(18));
    // Pressed while it ran, released after it stopped.
    EXPECT_FALSE(down(19));
    interceptor.stop();
    EXPECT_TRUE(up(19));
    // Pressed, then the interceptor restarted: the restart forgets what was taken.
    startWithHandlers();
    EXPECT_FALSE(down(20));
    interceptor.start();
    EXPECT_TRUE(up(20));
}

TEST_F(InterceptorTest, ScrollsBeyondTheDeadZoneAreTakenAndReported) {
    struct Case {
        double axis1;
        double axis2;
        bool taken;
    };
    const std::vector<Case> cases{{0.005, 0.005, false}, {0.01, -0.01, false}, {0.02, 0, true},
                                  {0, 0.02, true},       {-0.02, 0, true},     {0, 0, false}};
    startWithHandlers();
    std::vector<std::pair<double, double>> expected;
    for (const Case& c : cases) {
        EXPECT_EQ(scroll(c.axis1, c.axis2), !c.taken) << c.axis1 << ", " << c.axis2;
        if (c.taken) expected.push_back({c.axis1, c.axis2});
    }
    settle();
    EXPECT_EQ(scrolls, expected);
}

TEST_F(InterceptorTest, ATakenKeyWithoutHandlerIsStillTakenAndLogged) {
    interceptor.start();
    EXPECT_EQ(interceptorLines(), QStringList{"PickerInputInterceptor: STARTED (session) handlers=NIL"});
    EXPECT_FALSE(down(23));
    settle();
    EXPECT_EQ(log.count("PickerInputInterceptor: key 23 swallowed but onKeyDown is NIL"), 1);
}

TEST_F(InterceptorTest, TheSessionTapComesFirstThenTheHidTap) {
    events.failTapCreation(os::TapLocation::session, os::EventTapError{});
    startWithHandlers();
    EXPECT_TRUE(interceptor.isRunning());
    EXPECT_EQ(interceptorLines(), QStringList{"PickerInputInterceptor: STARTED (hid) handlers=set"});
    EXPECT_FALSE(down(23));
}

// A window manager that binds chords of the arrows or digits holds those keys: the interceptor
// then takes the whole keyboard, so that the picker keys still never reach the application in
// front while every other key does.
TEST_F(InterceptorTest, WhereAnotherClientHoldsTheKeysTheWholeKeyboardIsTaken) {
    events.failGrabs(os::EventTapError{os::EventTapError::Code::unavailable, QStringLiteral("held")});
    startWithHandlers();
    EXPECT_TRUE(interceptor.isRunning());
    EXPECT_EQ(interceptorLines(), QStringList{"PickerInputInterceptor: STARTED (session, whole keyboard) handlers=set"});
    EXPECT_FALSE(down(os::KeyCodes::leftArrow)) << "the arrow reached the application";
    EXPECT_FALSE(up(os::KeyCodes::leftArrow));
    EXPECT_FALSE(down(19)) << "the 2 reached the application";
    EXPECT_FALSE(up(19));
    EXPECT_TRUE(down(0)) << "A was taken";
    EXPECT_TRUE(up(0));
    settle();
    EXPECT_EQ(keys, (std::vector<Key>{{os::KeyCodes::leftArrow, false}, {19, false}}));
}

TEST_F(InterceptorTest, WithoutATapItStaysInactiveAndKeysGoOn) {
    events.failTapCreation(os::TapLocation::session, os::EventTapError{});
    events.failTapCreation(os::TapLocation::hid, os::EventTapError{});
    startWithHandlers();
    EXPECT_FALSE(interceptor.isRunning());
    EXPECT_FALSE(interceptor.isActive());
    EXPECT_EQ(interceptorLines(), QStringList{"PickerInputInterceptor: FAILED to create tap"});
    EXPECT_TRUE(down(23));
    EXPECT_TRUE(up(23));
    settle();
    EXPECT_TRUE(keys.empty());
    // The handlers stay for a later start.
    EXPECT_TRUE(static_cast<bool>(interceptor.onKeyDown));
}

TEST_F(InterceptorTest, ADisabledTapIsEnabledAgain) {
    startWithHandlers();
    events.disableTaps(os::InputEventType::tapDisabledByTimeout);
    EXPECT_FALSE(down(23));
    events.disableTaps(os::InputEventType::tapDisabledByUserInput);
    EXPECT_FALSE(down(21));
    settle();
    EXPECT_EQ(keys, (std::vector<Key>{{23, false}, {21, false}}));
}

TEST_F(InterceptorTest, StopRemovesTheTapAndTheHandlers) {
    startWithHandlers();
    interceptor.stop();
    EXPECT_FALSE(interceptor.isRunning());
    EXPECT_EQ(events.tapCount(), 0);
    EXPECT_FALSE(static_cast<bool>(interceptor.onKeyDown));
    EXPECT_FALSE(static_cast<bool>(interceptor.onScroll));
    EXPECT_EQ(interceptorLines().last(), "PickerInputInterceptor: stopped");
    EXPECT_TRUE(down(23));
    // Safe when not running.
    interceptor.stop();
    EXPECT_EQ(log.count("PickerInputInterceptor: stopped"), 2);
}

TEST_F(InterceptorTest, ARestartReplacesTheTap) {
    startWithHandlers();
    interceptor.start();
    EXPECT_EQ(events.tapCount(), 1);
    EXPECT_FALSE(down(23));
    settle();
    EXPECT_EQ(keys.size(), 1u);
}

TEST_F(InterceptorTest, HandlerCallsStillQueuedDieWithTheInterceptor) {
    int calls = 0;
    {
        PickerInputInterceptor shortLived{events};
        shortLived.onKeyDown = [&calls](quint16, bool) { ++calls; };
        shortLived.start();
        EXPECT_FALSE(down(23));
    }
    settle();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(events.tapCount(), 0);
}

class LatchRoutingTest : public InterceptorTest {
protected:
    void install() {
        routing.install([this](quint16 code, bool isRepeat) { latchKeys.push_back({code, isRepeat}); },
                        [this] { return latchOpen; });
    }

    LatchKeyRouting routing{interceptor, events};
    std::vector<Key> latchKeys;
    bool latchOpen = true;
};

TEST_F(LatchRoutingTest, WithTheTapKeysAreTakenAndHandledOnce) {
    install();
    EXPECT_TRUE(interceptor.isRunning());
    EXPECT_EQ(routing.monitorCount(), 2);
    EXPECT_FALSE(down(23));
    EXPECT_FALSE(down(23, false, Destination::thisApplication));
    EXPECT_TRUE(down(0));
    settle();
    EXPECT_EQ(latchKeys, (std::vector<Key>{{23, false}, {23, false}}));
}

TEST_F(LatchRoutingTest, WithoutATapTheMonitorsRouteTheKeys) {
    events.failTapCreation(os::TapLocation::session, os::EventTapError{});
    events.failTapCreation(os::TapLocation::hid, os::EventTapError{});
    install();
    EXPECT_FALSE(interceptor.isRunning());
    // Another application's keys reach the latch and that application too.
    EXPECT_TRUE(down(23));
    EXPECT_TRUE(down(125, true));
    // Our own windows' latch keys are taken; other keys pass.
    EXPECT_FALSE(down(53, false, Destination::thisApplication));
    EXPECT_TRUE(down(0, false, Destination::thisApplication));
    EXPECT_EQ(latchKeys, (std::vector<Key>{{23, false}, {125, true}, {53, false}}));

    latchOpen = false;
    latchKeys.clear();
    EXPECT_TRUE(down(23));
    EXPECT_TRUE(down(53, false, Destination::thisApplication));
    EXPECT_TRUE(latchKeys.empty());

    routing.remove();
    EXPECT_EQ(routing.monitorCount(), 0);
    EXPECT_EQ(events.globalMonitorCount() + events.localMonitorCount(), 0);
}

}  // namespace test_picker_input_interceptor
}  // namespace tamvo
