// The modifier gesture detector on the real X11 event sources, with XTest playing the user on a
// private Xvfb server and the real clock. Skipped without Xvfb.
#include "xvfb_fixture.h"

#include "capture/option_hold_detector.h"
#include "os/fake/fake_permissions.h"
#include "os/linux/x11_keyboard/x11_event_tap.h"

#include <gtest/gtest.h>

using tamvo::OptionHoldDetector;
using tamvo::VoiceGestureModifier;

namespace test_option_hold_detector_xvfb {

constexpr unsigned int xAltL = 64, xControlL = 37, xShiftL = 50, xSuperL = 133;

struct Gestures {
    int holdStart = 0;
    int holdEnd = 0;
    int doubleTap = 0;
    int picker = 0;
};

class OptionHoldDetectorXvfb : public tamvo::test::XvfbFixture {
protected:
    void startDetector(tamvo::os::x11::X11EventTap& events, OptionHoldDetector& detector) {
        ASSERT_TRUE(events.isAvailable()) << events.unavailableReason().toStdString();
        detector.start([this] { ++gestures.holdStart; }, [this] { ++gestures.holdEnd; }, [this] { ++gestures.doubleTap; },
                       [this] { ++gestures.picker; });
        ASSERT_TRUE(detector.isRunning());
        // The listen-only tap of the X11 layer is there, beside the monitors.
        EXPECT_TRUE(detector.hasEventTap());
    }
    // Presses and releases `keycode`, holding it down for `ms`, then lets `gapMs` pass. The X server
    // times the release itself: on a busy machine this process may be let run late, and the key
    // would then be held for as long as it waited.
    void press(unsigned int keycode, int ms, int gapMs) {
        key(keycode, true);
        keyAfter(keycode, false, static_cast<unsigned long>(ms));
        settle(ms + gapMs);
    }

    tamvo::os::FakePermissions permissions;
    Gestures gestures;
};

}  // namespace test_option_hold_detector_xvfb
using namespace test_option_hold_detector_xvfb;

TEST_F(OptionHoldDetectorXvfb, DoubleTapOfTheWatchedModifierIsOneDoubleTap) {
    const struct {
        VoiceGestureModifier watched;
        unsigned int keycode;
    } cases[] = {{VoiceGestureModifier::option, xAltL}, {VoiceGestureModifier::command, xSuperL}};
    for (const auto& c : cases) {
        tamvo::os::x11::X11EventTap events;
        OptionHoldDetector detector(events, permissions);
        detector.setPrimaryModifier(c.watched);
        gestures = {};
        startDetector(events, detector);
        press(c.keycode, 60, 150);
        press(c.keycode, 60, 400);
        EXPECT_EQ(gestures.doubleTap, 1) << c.keycode;
        EXPECT_EQ(gestures.holdStart, 0) << c.keycode;
        EXPECT_EQ(gestures.holdEnd, 0) << c.keycode;
        EXPECT_EQ(gestures.picker, 0) << c.keycode;
        detector.stop();
    }
}

TEST_F(OptionHoldDetectorXvfb, AHoldEndsWhenItsKeyIsReleasedBehindAnotherModifier) {
    tamvo::os::x11::X11EventTap events;
    OptionHoldDetector detector(events, permissions);
    startDetector(events, detector);
    press(xAltL, 60, 150);
    key(xAltL, true);
    sync();
    settle(400);
    EXPECT_EQ(gestures.holdStart, 1);
    // Shift goes down during the hold and Alt comes up first: the release is masked, yet the
    // session ends.
    key(xShiftL, true);
    sync();
    settle(50);
    key(xAltL, false);
    sync();
    settle(50);
    key(xShiftL, false);
    sync();
    settle(200);
    EXPECT_EQ(gestures.holdEnd, 1);
    EXPECT_EQ(gestures.doubleTap, 0);
}

TEST_F(OptionHoldDetectorXvfb, OptionAndControlHeldTogetherOpenThePickerOnce) {
    tamvo::os::x11::X11EventTap events;
    OptionHoldDetector detector(events, permissions);
    startDetector(events, detector);
    key(xAltL, true);
    key(xControlL, true);
    sync();
    settle(1200);
    key(xControlL, false);
    key(xAltL, false);
    sync();
    settle(100);
    EXPECT_EQ(gestures.picker, 1);
    EXPECT_EQ(gestures.doubleTap + gestures.holdStart, 0);
}
