#include "hotkey_capture.h"
#include "keltrig_test_support.h"

#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

using namespace keltrig;
using namespace keltrig::test;
using tamvo::os::FakeEventTap;
using tamvo::os::InputEventType;
namespace EF = tamvo::os::EventFlags;

namespace test_hotkey_capture {

class CaptureTest : public ::testing::Test {
public:
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped{clock};
    FakeEventTap tap;
    HotkeyCapture capture{tap};
    int answers = 0;
    std::optional<KeyChord> result;

    void start() {
        capture.once([this](std::optional<KeyChord> chord) {
            ++answers;
            result = chord;
        });
    }
};

}  // namespace
using namespace test_hotkey_capture;

TEST_F(CaptureTest, SinglePressReportsAfterTheTapWindow) {
    start();
    tap.setModifiers(EF::command);
    clock.advance(ms(100));
    keyDown(tap, 40, EF::command);
    keyUp(tap, 40, EF::command);
    tap.setModifiers(0);
    clock.advance(ms(449));
    EXPECT_EQ(answers, 0);
    clock.advance(ms(1));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, KeyChord(40, 256, 1));
    EXPECT_EQ(tap.localMonitorCount() + tap.globalMonitorCount(), 0);
}

TEST_F(CaptureTest, DoubleTapReportsAtOnce) {
    start();
    keyDown(tap, 40, EF::command);
    keyUp(tap, 40, EF::command);
    clock.advance(ms(300));
    keyDown(tap, 40, EF::command);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, KeyChord(40, 256, 2));
}

TEST_F(CaptureTest, ModifierDoubleTapAndSingleModifierTap) {
    start();
    tapModifier(tap, 55, EF::command);
    clock.advance(ms(200));
    tapModifier(tap, 54, EF::command);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, KeyChord(55, 256, 2));

    start();
    tapModifier(tap, 55, EF::command);
    clock.advance(ms(11000));
    EXPECT_EQ(answers, 1);  // a lone tap is never a result; still waiting
    clock.advance(ms(1000));
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(result, std::nullopt);
}

TEST_F(CaptureTest, ComboWithTheModifiersOfTheSecondKeyDown) {
    start();
    keyDown(tap, 0);
    clock.advance(ms(100));
    keyDown(tap, 11, EF::shift);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, KeyChord(0, 512, 1, 11));
}

TEST_F(CaptureTest, ReleasedFirstKeyMakesTheNextPressANewFirstTap) {
    start();
    keyDown(tap, 0, EF::command);
    keyUp(tap, 0, EF::command);
    clock.advance(ms(100));
    keyDown(tap, 11, EF::command);
    keyUp(tap, 11, EF::command);
    EXPECT_EQ(answers, 0);
    clock.advance(ms(450));
    EXPECT_EQ(result, KeyChord(11, 256, 1));
}

TEST_F(CaptureTest, AutoRepeatReportsOneSinglePress) {
    start();
    keyDown(tap, 40, EF::command);
    for (int i = 0; i < 10; ++i) {
        clock.advance(ms(30));
        keyDown(tap, 40, EF::command, true);
    }
    EXPECT_EQ(answers, 0);
    clock.advance(ms(200));
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(result, KeyChord(40, 256, 1));
}

TEST_F(CaptureTest, PressingAAloneReportsTheEmptyChord) {
    start();
    keyDown(tap, 0);
    keyUp(tap, 0);
    clock.advance(ms(450));
    ASSERT_EQ(answers, 1);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isEmpty());
    EXPECT_EQ(result->toMap().getString("display"), QStringLiteral("None"));
}

TEST_F(CaptureTest, EndingsWithoutAChord) {
    struct Case {
        const char* name;
        std::function<void(CaptureTest&)> end;
    };
    const Case cases[] = {
        {"esc from another app", [](CaptureTest& t) { keyDown(t.tap, 53); }},
        {"esc to us", [](CaptureTest& t) {
             t.tap.inject(keyEvent(InputEventType::keyDown, 53), FakeEventTap::Destination::thisApplication);
         }},
        {"esc during a pending tap", [](CaptureTest& t) {
             keyDown(t.tap, 40);
             keyDown(t.tap, 53);
         }},
        {"cancel", [](CaptureTest& t) { t.capture.cancel(); }},
        {"time-out", [](CaptureTest& t) { t.clock.advance(ms(12000)); }},
    };
    for (const Case& c : cases) {
        answers = 0;
        result = KeyChord(1, 1);
        start();
        c.end(*this);
        EXPECT_EQ(answers, 1) << c.name;
        EXPECT_EQ(result, std::nullopt) << c.name;
        EXPECT_FALSE(capture.isRunning()) << c.name;
        EXPECT_EQ(tap.localMonitorCount() + tap.globalMonitorCount(), 0) << c.name;
        // Nothing later reaches the finished capture.
        clock.advance(ms(13000));
        keyDown(tap, 40);
        clock.advance(ms(500));
        EXPECT_EQ(answers, 1) << c.name;
    }
}

TEST_F(CaptureTest, TimeOutIsCountedFromTheStart) {
    start();
    clock.advance(ms(11999));
    EXPECT_EQ(answers, 0);
    clock.advance(ms(1));
    EXPECT_EQ(answers, 1);
}

TEST_F(CaptureTest, NewerCaptureEndsTheRunningOne) {
    int firstAnswers = 0;
    std::optional<KeyChord> firstResult = KeyChord(1, 1);
    capture.once([&](std::optional<KeyChord> chord) {
        ++firstAnswers;
        firstResult = chord;
    });
    keyDown(tap, 40);
    start();
    EXPECT_EQ(firstAnswers, 1);
    EXPECT_EQ(firstResult, std::nullopt);
    EXPECT_EQ(tap.localMonitorCount(), 1);
    clock.advance(ms(500));
    EXPECT_EQ(answers, 0);  // the key-down belonged to the first capture
    keyDown(tap, 41);
    clock.advance(ms(450));
    EXPECT_EQ(firstAnswers, 1);
    EXPECT_EQ(result, KeyChord(41, 0, 1));
}

TEST_F(CaptureTest, KeyDownsForOurWindowsAreSwallowedModifiersPass) {
    start();
    const auto local = FakeEventTap::Destination::thisApplication;
    EXPECT_TRUE(tap.inject(keyEvent(InputEventType::flagsChanged, 55, EF::command), local));
    EXPECT_FALSE(tap.inject(keyEvent(InputEventType::keyDown, 40, EF::command), local));
    EXPECT_FALSE(tap.inject(keyEvent(InputEventType::keyDown, 40, EF::command, true), local));
    EXPECT_TRUE(tap.inject(keyEvent(InputEventType::keyUp, 40, EF::command), local));
    EXPECT_TRUE(tap.inject(keyEvent(InputEventType::keyDown, 56, EF::command), local));
    clock.advance(ms(450));
    EXPECT_EQ(result, KeyChord(40, 256, 1));
}

TEST_F(CaptureTest, DifferentPressThatCompletesNothingReplacesTheFirstTap) {
    start();
    keyDown(tap, 40);
    keyUp(tap, 40);
    clock.advance(ms(200));
    keyDown(tap, 41);
    keyUp(tap, 41);
    clock.advance(ms(300));  // 0.5 s after the first press: the first was dropped
    EXPECT_EQ(answers, 0);
    clock.advance(ms(150));
    EXPECT_EQ(result, KeyChord(41, 0, 1));
}
