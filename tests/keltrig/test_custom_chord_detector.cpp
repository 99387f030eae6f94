#include "custom_chord_detector.h"
#include "keltrig_test_support.h"

#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

#include <map>

using namespace keltrig;
using namespace keltrig::test;
using tamvo::os::FakeEventTap;
namespace EF = tamvo::os::EventFlags;

namespace test_custom_chord_detector {

class DetectorTest : public ::testing::Test {
protected:
    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped{clock};
    FakeEventTap tap;
    CustomChordDetector detector{tap};
    std::map<uint32_t, int> fired;

    ChordBinding binding(uint32_t id, KeyChord chord) {
        return ChordBinding{id, chord, [this, id] { ++fired[id]; }};
    }
    void bind(std::vector<ChordBinding> bindings) { detector.replaceAll(bindings); }
    void tapKey(quint16 keyCode, quint64 flags = 0) {
        keyDown(tap, keyCode, flags);
        keyUp(tap, keyCode, flags);
    }
};

}  // namespace
using namespace test_custom_chord_detector;

TEST_F(DetectorTest, DoubleTapWindowIsInclusive) {
    struct Case {
        int gapMs;
        int expected;
    };
    for (const Case c : {Case{300, 1}, Case{450, 1}, Case{451, 0}, Case{500, 0}}) {
        fired.clear();
        bind({binding(7, KeyChord(96, 0, 2))});
        tapKey(96);
        clock.advance(ms(c.gapMs));
        tapKey(96);
        EXPECT_EQ(fired[7], c.expected) << c.gapMs;
    }
}

TEST_F(DetectorTest, FiresOnTheSecondKeyDown) {
    bind({binding(7, KeyChord(96, 0, 2))});
    tapKey(96);
    clock.advance(ms(200));
    keyDown(tap, 96);
    EXPECT_EQ(fired[7], 1);
}

TEST_F(DetectorTest, AutoRepeatIsNotATap) {
    bind({binding(7, KeyChord(96, 0, 2))});
    keyDown(tap, 96);
    for (int i = 0; i < 5; ++i) {
        clock.advance(ms(30));
        keyDown(tap, 96, 0, true);
    }
    keyUp(tap, 96);
    EXPECT_EQ(fired[7], 0);
}

TEST_F(DetectorTest, TapsPairUp) {
    for (const auto& [taps, expected] : {std::pair{2, 1}, std::pair{3, 1}, std::pair{4, 2}, std::pair{5, 2}}) {
        fired.clear();
        bind({binding(1, KeyChord(96, 0, 2))});
        for (int i = 0; i < taps; ++i) {
            tapKey(96);
            clock.advance(ms(100));
        }
        EXPECT_EQ(fired[1], expected) << taps << " taps";
    }
}

TEST_F(DetectorTest, ModifiersMustMatchExactly) {
    bind({binding(1, KeyChord(40, 256, 2))});
    tapKey(40, EF::command);
    tapKey(40, EF::command | EF::shift);
    EXPECT_EQ(fired[1], 0);
    tapKey(40, EF::command);
    EXPECT_EQ(fired[1], 1);
}

TEST_F(DetectorTest, ModifierDoubleTapEitherSide) {
    bind({binding(2, KeyChord(55, 256, 2))});
    tapModifier(tap, 55, EF::command);
    clock.advance(ms(100));
    tapModifier(tap, 54, EF::command);
    EXPECT_EQ(fired[2], 1);
    // Shift pressed while command is held is not a command tap.
    tap.inject(keyEvent(tamvo::os::InputEventType::flagsChanged, 55, EF::command));
    tap.inject(keyEvent(tamvo::os::InputEventType::flagsChanged, 56, EF::command | EF::shift));
    tap.inject(keyEvent(tamvo::os::InputEventType::flagsChanged, 56, EF::command));
    tap.inject(keyEvent(tamvo::os::InputEventType::flagsChanged, 55, 0));
    EXPECT_EQ(fired[2], 1);
    tapModifier(tap, 55, EF::command);
    EXPECT_EQ(fired[2], 2);  // the held command press was the first tap
}

TEST_F(DetectorTest, FnDoubleTap) {
    bind({binding(3, KeyChord(63, 0, 2))});
    tapModifier(tap, 63, EF::secondaryFn);
    tapModifier(tap, 63, EF::secondaryFn);
    EXPECT_EQ(fired[3], 1);
}

TEST_F(DetectorTest, ComboFiresOncePerHoldInEitherOrder) {
    bind({binding(5, KeyChord(0, 0, 1, 11))});
    keyDown(tap, 0);
    keyDown(tap, 11);
    EXPECT_EQ(fired[5], 1);
    // B again while A stays down: still latched.
    keyUp(tap, 11);
    keyDown(tap, 11);
    EXPECT_EQ(fired[5], 1);
    keyUp(tap, 11);
    keyUp(tap, 0);
    // B first, then A.
    keyDown(tap, 11);
    keyDown(tap, 0);
    EXPECT_EQ(fired[5], 2);
    keyUp(tap, 0);
    keyUp(tap, 11);
    // With command held it is another chord.
    keyDown(tap, 0, EF::command);
    keyDown(tap, 11, EF::command);
    EXPECT_EQ(fired[5], 2);
}

TEST_F(DetectorTest, ModifierChangesDoNotReleaseALatch) {
    bind({binding(5, KeyChord(0, 0, 1, 11))});
    keyDown(tap, 0);
    keyDown(tap, 11);
    tap.setModifiers(EF::shift);
    tap.setModifiers(0);
    keyDown(tap, 11);
    EXPECT_EQ(fired[5], 1);
}

TEST_F(DetectorTest, KeyDownCompletingAComboIsNotATap) {
    bind({binding(5, KeyChord(0, 0, 1, 11)), binding(6, KeyChord(11, 0, 2))});
    keyDown(tap, 0);
    keyDown(tap, 11);  // completes the combo
    keyUp(tap, 11);
    keyUp(tap, 0);
    keyDown(tap, 11);  // would be the second tap if the combo key had counted
    EXPECT_EQ(fired[5], 1);
    EXPECT_EQ(fired[6], 0);
    keyUp(tap, 11);
    tapKey(11);
    EXPECT_EQ(fired[6], 1);
}

TEST_F(DetectorTest, EveryBindingOfTheSameChordFires) {
    bind({binding(1, KeyChord(96, 0, 2)), binding(2, KeyChord(96, 0, 2)), binding(3, KeyChord(97, 0, 2))});
    tapKey(96);
    tapKey(96);
    EXPECT_EQ(fired[1], 1);
    EXPECT_EQ(fired[2], 1);
    EXPECT_EQ(fired[3], 0);
}

TEST_F(DetectorTest, ReplaceAllForgetsHalfEnteredChordsAndMonitors) {
    bind({binding(1, KeyChord(96, 0, 2))});
    EXPECT_EQ(tap.globalMonitorCount(), 1);
    EXPECT_EQ(tap.localMonitorCount(), 1);
    EXPECT_TRUE(detector.isMonitoring());
    tapKey(96);
    bind({binding(1, KeyChord(96, 0, 2))});
    tapKey(96);
    EXPECT_EQ(fired[1], 0);
    EXPECT_EQ(tap.globalMonitorCount(), 1);

    bind({});
    EXPECT_EQ(tap.globalMonitorCount(), 0);
    EXPECT_EQ(tap.localMonitorCount(), 0);
    EXPECT_FALSE(detector.isMonitoring());
    tapKey(96);
    tapKey(96);
    EXPECT_EQ(fired[1], 0);
}

TEST_F(DetectorTest, EventsForThisApplicationCountOnceAndAreNeverSwallowed) {
    bind({binding(1, KeyChord(96, 0, 2))});
    const auto local = FakeEventTap::Destination::thisApplication;
    EXPECT_TRUE(tap.inject(keyEvent(tamvo::os::InputEventType::keyDown, 96), local));
    tap.inject(keyEvent(tamvo::os::InputEventType::keyUp, 96), local);
    EXPECT_EQ(fired[1], 0);
    EXPECT_TRUE(tap.inject(keyEvent(tamvo::os::InputEventType::keyDown, 96), local));
    EXPECT_EQ(fired[1], 1);
}
