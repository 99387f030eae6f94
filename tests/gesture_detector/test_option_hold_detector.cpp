#include "gesture_test_support.h"

#include "capture/option_hold_detector.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamvo {
namespace test_option_hold_detector {

constexpr quint64 kOpt = os::EventFlags::option;
constexpr quint64 kCtl = os::EventFlags::control;
constexpr quint64 kCmd = os::EventFlags::command;
constexpr quint64 kShift = os::EventFlags::shift;
constexpr quint64 kCaps = os::EventFlags::capsLock;

quint64 flagOf(VoiceGestureModifier modifier) {
    switch (modifier) {
    case VoiceGestureModifier::option: return kOpt;
    case VoiceGestureModifier::control: return kCtl;
    case VoiceGestureModifier::command: return kCmd;
    }
    return 0;
}

// Gestures are recorded with the virtual time of their delivery.
class GestureRecord {
public:
    explicit GestureRecord(VirtualClock& clock) : _clock(clock) {}
    double seconds() const { return std::chrono::duration<double>(_clock.monotonic()).count(); }
    OptionHoldDetector::Callback recorder(const char* name) {
        return [this, name] {
            calls << QString::fromLatin1(name);
            at.push_back(seconds());
        };
    }
    void start(OptionHoldDetector& detector) {
        detector.start(recorder("holdStart"), recorder("holdEnd"), recorder("doubleTap"), recorder("picker"));
    }
    void clear() {
        calls.clear();
        at.clear();
    }
    QStringList calls;
    std::vector<double> at;

private:
    VirtualClock& _clock;
};

class DetectorTest : public ::testing::Test {
public:
    void wait(double seconds) { clock.advance(std::chrono::nanoseconds(std::llround(seconds * 1e9))); }
    // The modifiers go to exactly `flags`, then time moves on by `seconds`.
    void hold(quint64 flags, double seconds) {
        events.setModifiers(flags);
        wait(seconds);
    }
    // Presses `flags` for `down` seconds, releases, then waits `gap` seconds.
    void tap(quint64 flags, double down, double gap) {
        hold(flags, down);
        hold(0, gap);
    }
    void typeKey(quint16 keyCode) {
        events.inject(test::keyEvent(os::InputEventType::keyDown, keyCode));
        events.inject(test::keyEvent(os::InputEventType::keyUp, keyCode));
    }
    QStringList detectorLines() const { return log.startingWith(QStringLiteral("OptionHoldDetector: ")); }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    test::CaptureLogLines log;
    os::FakeEventTap events;
    os::FakePermissions permissions;
    OptionHoldDetector detector{events, permissions};
    GestureRecord record{clock};
};

TEST_F(DetectorTest, TwoQuickTapsOfTheWatchedKeyAreFreeTalk) {
    record.start(detector);
    for (const VoiceGestureModifier modifier : allVoiceGestureModifiers) {
        SCOPED_TRACE(voiceGestureName(modifier).toStdString());
        detector.setPrimaryModifier(modifier);
        record.clear();
        const quint64 flag = flagOf(modifier);
        tap(flag, 0.1, 0.3);
        tap(flag, 0.1, 0.0);
        EXPECT_TRUE(record.calls.isEmpty()) << "a callback ran inside the event handler";
        wait(0.5);
        EXPECT_EQ(record.calls, QStringList{"doubleTap"});
    }
    EXPECT_EQ(log.count("OptionHoldDetector: → onDoubleTap (free-talk)"), 3);
    EXPECT_EQ(log.count("OptionHoldDetector: FREE-TALK double-tap (tap)"), 3);
}

TEST_F(DetectorTest, NothingRunsWhileNoGestureWaits) {
    // A running detector with nothing queued keeps no timer: the process is not woken up every
    // 12 ms while the user does nothing. A queued gesture goes out 12 ms after it was recognised.
    record.start(detector);
    ASSERT_TRUE(detector.isRunning());
    EXPECT_EQ(clock.pendingCount(), 0u);
    wait(5.0);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(clock.pendingCount(), 0u) << "a first tap queues nothing yet";
    hold(kOpt, 0.1);
    const double recognisedAt = record.seconds();
    hold(0, 0.0);
    EXPECT_EQ(clock.pendingCount(), 1u) << "the delivery, armed";
    wait(0.011);
    EXPECT_TRUE(record.calls.isEmpty());
    wait(0.001);
    ASSERT_EQ(record.calls, QStringList{"doubleTap"});
    EXPECT_NEAR(record.at[0] - recognisedAt, 0.012, 1e-9);
    EXPECT_EQ(clock.pendingCount(), 0u) << "nothing left to deliver, nothing armed";
    wait(5.0);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
}

TEST_F(DetectorTest, TapThenHeldPressIsAHoldSessionArmedAfterTheArmDelay) {
    record.start(detector);
    tap(kOpt, 0.1, 0.3);
    const double pressedAt = record.seconds();
    hold(kOpt, 1.0);
    const double releasedAt = record.seconds();
    hold(0, 0.1);
    ASSERT_EQ(record.calls, (QStringList{"holdStart", "holdEnd"}));
    EXPECT_GE(record.at[0] - pressedAt, 0.22 - 1e-9);
    EXPECT_LE(record.at[0] - pressedAt, 0.232 + 1e-9);
    EXPECT_GE(record.at[1], releasedAt);
    EXPECT_LE(record.at[1] - releasedAt, 0.012 + 1e-9);
    EXPECT_EQ(log.count("OptionHoldDetector: armed HOLD session (double-tap + hold)"), 1);
    EXPECT_EQ(log.count("OptionHoldDetector: Alt up (tap) active=y contam=n second=y dur=1000ms"), 1);
}

TEST_F(DetectorTest, SecondPressLengthDecidesBetweenDoubleTapAndShortHold) {
    struct Case {
        double secondPress;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {0.1, {"doubleTap"}},
        {0.21, {"doubleTap"}},
        // Armed at 0.22 s: released before 0.35 s it is still a hold session.
        {0.25, {"holdStart", "holdEnd"}},
        {0.34, {"holdStart", "holdEnd"}},
        {0.6, {"holdStart", "holdEnd"}},
    };
    record.start(detector);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.secondPress);
        record.clear();
        tap(kOpt, 0.1, 0.3);
        tap(kOpt, c.secondPress, 1.0);
        EXPECT_EQ(record.calls, c.expected);
    }
}

TEST_F(DetectorTest, ALongFirstPressIsIgnoredAndTheNextTapStartsAfresh) {
    record.start(detector);
    tap(kOpt, 0.4, 0.1);
    EXPECT_EQ(log.count("OptionHoldDetector: single long press ignored"), 1);
    tap(kOpt, 0.1, 0.1);
    EXPECT_EQ(log.count("OptionHoldDetector: Alt down (tap) secondPress=no"), 2);
    EXPECT_EQ(log.count("OptionHoldDetector: first tap — wait for 2nd (750ms)"), 1);
    tap(kOpt, 0.1, 0.5);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
}

TEST_F(DetectorTest, TheSecondPressMustBeginWithinTheWindowAfterTheFirstRelease) {
    struct Case {
        double gap;
        bool doubleTap;
    };
    const std::vector<Case> cases{{0.3, true}, {0.74, true}, {0.76, false}, {0.8, false}};
    record.start(detector);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        detector.clearPendingGestures();
        record.clear();
        tap(kOpt, 0.1, c.gap);
        tap(kOpt, 0.1, 0.2);
        EXPECT_EQ(record.calls, c.doubleTap ? QStringList{"doubleTap"} : QStringList{});
        if (!c.doubleTap) {
            // The late press was a new first tap: one more quick tap completes a double tap.
            tap(kOpt, 0.1, 0.2);
            EXPECT_EQ(record.calls, QStringList{"doubleTap"});
        }
    }
}

TEST_F(DetectorTest, OptionAndControlHeldFireThePickerOncePerHold) {
    struct Case {
        const char* name;
        VoiceGestureModifier primary;
        quint64 flags;
        double seconds;
        int pickers;
    };
    const std::vector<Case> cases{
        {"half a second", VoiceGestureModifier::option, kOpt | kCtl, 0.5, 1},
        {"two seconds", VoiceGestureModifier::option, kOpt | kCtl, 2.0, 1},
        {"too short", VoiceGestureModifier::option, kOpt | kCtl, 0.3, 0},
        {"command watched", VoiceGestureModifier::command, kOpt | kCtl, 0.5, 1},
        {"command watched, long", VoiceGestureModifier::command, kOpt | kCtl, 2.0, 1},
        {"control watched", VoiceGestureModifier::control, kOpt | kCtl, 0.5, 1},
        {"with shift", VoiceGestureModifier::option, kOpt | kCtl | kShift, 1.0, 0},
        {"with command", VoiceGestureModifier::option, kOpt | kCtl | kCmd, 1.0, 0},
    };
    record.start(detector);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detector.setPrimaryModifier(c.primary);
        record.clear();
        hold(c.flags, c.seconds);
        hold(0, 0.5);
        EXPECT_EQ(record.calls, QStringList(c.pickers, QStringLiteral("picker")));
    }
}

TEST_F(DetectorTest, ShiftJoiningTheChordBeforeTheDelayCancelsThePicker) {
    record.start(detector);
    hold(kOpt | kCtl, 0.3);
    hold(kOpt | kCtl | kShift, 0.5);
    hold(kOpt | kCtl, 0.3);
    hold(0, 0.2);
    EXPECT_TRUE(record.calls.isEmpty());
    // Back to the bare chord for the full delay: it fires.
    hold(kOpt | kCtl, 0.5);
    hold(0, 0.1);
    EXPECT_EQ(record.calls, QStringList{"picker"});
}

TEST_F(DetectorTest, ShiftHeldAcrossTapsMakesNoGestureWhileTheKeyStateFollows) {
    record.start(detector);
    hold(kShift, 0.1);
    hold(kShift | kOpt, 0.1);
    hold(kShift, 0.2);
    hold(kShift | kOpt, 0.1);
    hold(kShift, 0.3);
    // The watched key is still known to be down after shift goes: releasing shift is no new press.
    hold(kShift | kOpt, 0.1);
    hold(kOpt, 0.1);
    hold(0, 0.5);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_TRUE(log.startingWith("OptionHoldDetector: Alt down").isEmpty());
    EXPECT_EQ(log.startingWith("OptionHoldDetector: Alt up").size(), 1);
}

TEST_F(DetectorTest, ShiftDuringTheSecondPressBeforeTheArmPreventsTheHold) {
    record.start(detector);
    tap(kOpt, 0.1, 0.3);
    hold(kOpt, 0.1);
    hold(kOpt | kShift, 0.6);
    hold(kShift, 0.1);
    hold(0, 0.3);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(log.count("OptionHoldDetector: armed HOLD session (double-tap + hold)"), 0);
}

TEST_F(DetectorTest, AChangeSeenByTheTapAndTheMonitorMakesOneEdge) {
    record.start(detector);
    EXPECT_EQ(detectorLines().mid(0, 2),
              (QStringList{"OptionHoldDetector: event tap installed (hid)",
                           "OptionHoldDetector: started (AX=yes InputMonitoring=yes tap=yes) primary=Alt doubleTap/hold"}));
    EXPECT_EQ(events.tapCount(), 1);
    EXPECT_EQ(events.globalMonitorCount(), 1);
    EXPECT_EQ(events.localMonitorCount(), 1);
    tap(kOpt, 0.1, 0.3);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
    EXPECT_EQ(log.startingWith("OptionHoldDetector: Alt down").size(), 2);
    EXPECT_TRUE(log.startingWith("OptionHoldDetector: Alt down (nsevent)").isEmpty());
}

TEST_F(DetectorTest, WithoutATapTheMonitorsAloneMakeTheGestures) {
    events.failTapCreation(os::TapLocation::hid, os::EventTapError{});
    events.failTapCreation(os::TapLocation::session, os::EventTapError{});
    record.start(detector);
    EXPECT_TRUE(detector.isRunning());
    EXPECT_FALSE(detector.hasEventTap());
    EXPECT_EQ(detectorLines(), (QStringList{"OptionHoldDetector: event tap failed at hid",
                                            "OptionHoldDetector: event tap failed at session",
                                            "OptionHoldDetector: started (AX=yes InputMonitoring=yes tap=no) primary=Alt doubleTap/hold"}));
    tap(kOpt, 0.1, 0.3);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
    EXPECT_EQ(log.count("OptionHoldDetector: FREE-TALK double-tap (nsevent)"), 1);
}

TEST_F(DetectorTest, TheHidTapFailingFallsBackToTheSessionTap) {
    events.failTapCreation(os::TapLocation::hid, os::EventTapError{});
    record.start(detector);
    EXPECT_EQ(detectorLines().mid(0, 2), (QStringList{"OptionHoldDetector: event tap failed at hid",
                                                      "OptionHoldDetector: event tap installed (session)"}));
    EXPECT_TRUE(detector.hasEventTap());
}

TEST_F(DetectorTest, ADisabledTapIsEnabledAgain) {
    record.start(detector);
    events.disableTaps(os::InputEventType::tapDisabledByTimeout);
    tap(kOpt, 0.1, 0.3);
    events.disableTaps(os::InputEventType::tapDisabledByUserInput);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
    // Both presses were still seen by the tap, which reports before the monitors.
    EXPECT_EQ(log.startingWith("OptionHoldDetector: Alt down (tap)").size(), 2);
}

TEST_F(DetectorTest, StartAndEndQueuedInOneCycleAreDeliveredStartFirst) {
    record.start(detector);
    // A delivery goes out 12 ms after the first gesture it carries: the arm (0.22 s after the
    // press) and a release 3 ms after it go out in the same one.
    wait(0.001);
    tap(kOpt, 0.1, 0.2);
    hold(kOpt, 0.223);
    hold(0, 0.1);
    ASSERT_EQ(record.calls, (QStringList{"holdStart", "holdEnd"}));
    EXPECT_DOUBLE_EQ(record.at[0], record.at[1]);
    const QStringList lines = detectorLines();
    EXPECT_EQ(lines.indexOf("OptionHoldDetector: → onHoldStart (hold session)") + 1,
              lines.indexOf("OptionHoldDetector: → onHoldEnd (hold session)"));
}

TEST_F(DetectorTest, ThePickerGoesFirstButKeepsAQueuedHoldEnd) {
    record.start(detector);
    wait(0.001);
    tap(kOpt, 0.1, 0.2);
    hold(kOpt, 0.3);
    ASSERT_EQ(record.calls, QStringList{"holdStart"});
    // Control joins: the picker arms 480 ms later; option goes up 3 ms after that, before the
    // delivery that carries the picker.
    hold(kOpt | kCtl, 0.483);
    hold(kCtl, 0.05);
    hold(0, 0.1);
    ASSERT_EQ(record.calls, (QStringList{"holdStart", "picker", "holdEnd"}));
    EXPECT_LT(record.at[1], record.at[2]);
}

TEST_F(DetectorTest, AHoldWhoseReleaseWasMaskedStillEnds) {
    struct Case {
        const char* name;
        std::function<void(DetectorTest&)> mask;
    };
    const std::vector<Case> cases{
        {"a typed key", [](DetectorTest& t) { t.typeKey(0); }},
        {"shift down, watched key up first", [](DetectorTest& t) { t.hold(kOpt | kShift, 0.1); t.hold(kShift, 0.1); }},
        {"command down, watched key up first", [](DetectorTest& t) { t.hold(kOpt | kCmd, 0.1); t.hold(kCmd, 0.1); }},
        {"control down, watched key up first", [](DetectorTest& t) { t.hold(kOpt | kCtl, 0.1); t.hold(kCtl, 0.1); }},
        {"shift down and up again", [](DetectorTest& t) { t.hold(kOpt | kShift, 0.1); t.hold(kOpt, 0.1); }},
    };
    record.start(detector);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.clear();
        tap(kOpt, 0.1, 0.3);
        hold(kOpt, 0.4);
        ASSERT_EQ(record.calls, QStringList{"holdStart"});
        c.mask(*this);
        hold(0, 0.5);
        EXPECT_EQ(record.calls, (QStringList{"holdStart", "holdEnd"}));
    }
}

TEST_F(DetectorTest, AKeyTypedBeforeTheArmSpoilsThePress) {
    record.start(detector);
    tap(kOpt, 0.1, 0.3);
    hold(kOpt, 0.1);
    typeKey(0);
    hold(kOpt, 0.9);
    hold(0, 0.3);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(log.count("OptionHoldDetector: Alt up (tap) active=n contam=y second=y dur=1000ms"), 1);
}

TEST_F(DetectorTest, StartOnARunningDetectorOnlyRefreshesTheCallbacks) {
    record.start(detector);
    GestureRecord other{clock};
    other.start(detector);
    EXPECT_EQ(log.count("OptionHoldDetector: already running — callbacks refreshed"), 1);
    EXPECT_EQ(events.tapCount(), 1);
    EXPECT_EQ(events.globalMonitorCount(), 1);
    EXPECT_EQ(events.localMonitorCount(), 1);
    tap(kOpt, 0.1, 0.3);
    tap(kOpt, 0.1, 0.3);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(other.calls, QStringList{"doubleTap"});
}

TEST_F(DetectorTest, WithoutBothPermissionsStartStaysStoppedSilently) {
    struct Case {
        bool trusted;
        bool listen;
    };
    for (const Case& c : std::vector<Case>{{false, true}, {true, false}, {false, false}}) {
        SCOPED_TRACE(testing::Message() << "trusted " << c.trusted << " listen " << c.listen);
        permissions.setAccessibilityTrusted(c.trusted);
        permissions.setCanListenToEvents(c.listen);
        record.start(detector);
        EXPECT_FALSE(detector.isRunning());
        EXPECT_EQ(events.tapCount() + events.globalMonitorCount() + events.localMonitorCount(), 0);
        tap(kOpt, 0.1, 0.3);
        tap(kOpt, 0.1, 0.3);
        EXPECT_TRUE(record.calls.isEmpty());
    }
    EXPECT_TRUE(detectorLines().isEmpty());
    // Granted later, a new start runs.
    permissions.setAccessibilityTrusted(true);
    permissions.setCanListenToEvents(true);
    record.start(detector);
    EXPECT_TRUE(detector.isRunning());
}

TEST_F(DetectorTest, ThePrimaryModifierResetsTheGestureOnlyWhenItChanges) {
    record.start(detector);
    tap(kOpt, 0.1, 0.1);
    detector.setPrimaryModifier(VoiceGestureModifier::option);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
    EXPECT_TRUE(log.startingWith("OptionHoldDetector: primary modifier").isEmpty());

    record.clear();
    tap(kOpt, 0.1, 0.1);
    detector.setPrimaryModifier(VoiceGestureModifier::control);
    detector.setPrimaryModifier(VoiceGestureModifier::option);
    tap(kOpt, 0.1, 0.3);
    EXPECT_TRUE(record.calls.isEmpty()) << "the first tap survived a change of modifier";
    EXPECT_EQ(log.startingWith("OptionHoldDetector: primary modifier"),
              (QStringList{"OptionHoldDetector: primary modifier → Ctrl", "OptionHoldDetector: primary modifier → Alt"}));
}

TEST_F(DetectorTest, ClearingPendingGesturesForgetsKeysStillHeld) {
    record.start(detector);
    // A second press held down: the arm is pending.
    tap(kOpt, 0.1, 0.3);
    hold(kOpt, 0.1);
    detector.clearPendingGestures();
    hold(kOpt, 0.5);
    hold(0, 0.3);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(log.count("OptionHoldDetector: pending gestures cleared"), 1);

    // A running hold session that the owner ended: its release reports nothing more.
    tap(kOpt, 0.1, 0.3);
    hold(kOpt, 0.4);
    ASSERT_EQ(record.calls, QStringList{"holdStart"});
    detector.clearPendingGestures();
    hold(0, 0.3);
    EXPECT_EQ(record.calls, QStringList{"holdStart"});
    EXPECT_TRUE(detector.isRunning()) << "the poll keeps running";
    tap(kOpt, 0.1, 0.3);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(record.calls, (QStringList{"holdStart", "doubleTap"}));
}

// The tap that ended a take, told while it is still held or after its release (whichever of the
// handlers saw the key first): it opens no double tap, the second tap of the double tap the user
// stopped with counts for nothing even when every event arrives at once, and a double tap a
// moment later is a new start.
TEST_F(DetectorTest, TheTapThatEndedATakeSwallowsOnlyTheRestOfItsGesture) {
    record.start(detector);
    for (const bool toldWhileHeld : {true, false}) {
        SCOPED_TRACE(toldWhileHeld ? "told while held" : "told after the release");
        record.clear();
        events.setModifiers(kOpt);
        if (toldWhileHeld) detector.tapEndedTake(0.4);
        events.setModifiers(0);
        if (!toldWhileHeld) detector.tapEndedTake(0.4);
        events.setModifiers(kOpt);
        events.setModifiers(0);
        wait(0.5);
        EXPECT_TRUE(record.calls.isEmpty()) << "the double tap that ended the take started something";
        tap(kOpt, 0.05, 0.1);
        tap(kOpt, 0.05, 0.1);
        EXPECT_EQ(record.calls, QStringList{"doubleTap"}) << "the start half a second later was dropped";
        wait(1.0);
    }
    EXPECT_EQ(log.count("OptionHoldDetector: tap ended the take"), 1);
    EXPECT_EQ(log.count("OptionHoldDetector: tap ignored (the rest of the gesture that ended the take)"), 2);
}

// A busy main loop handles a press and its release together, long after the press: the window
// system's times of the two say how long the key was down.
TEST_F(DetectorTest, PressesHandledLateAreTimedByTheWindowSystemsClock) {
    record.start(detector);
    events.setServerTime(5000);
    events.setModifiers(kOpt);
    wait(0.8);
    events.setServerTime(5040);
    events.setModifiers(0);
    events.setServerTime(5140);
    events.setModifiers(kOpt);
    events.setServerTime(5180);
    events.setModifiers(0);
    wait(0.5);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"}) << "a tap handled late was taken for a long press";
    EXPECT_EQ(log.count("OptionHoldDetector: single long press ignored"), 0);

    // The window system's clock starting over (a wrap) is learned anew, not taken for a long wait.
    record.clear();
    events.setServerTime(100);
    tap(kOpt, 0.05, 0.1);
    events.setServerTime(300);
    tap(kOpt, 0.05, 0.5);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
}

// The take's end, handled late, clears the pending gestures after the user's next double tap has
// begun: the next gesture stays, the rest of the ending gesture stays ignored.
TEST_F(DetectorTest, AGestureBegunAfterTheTapThatEndedATakeOutlivesTheTakesLateEnd) {
    struct Case {
        const char* name;
        int edgesBeforeTheEnd;  // of the next double tap's four (press, release, press, release)
    };
    record.start(detector);
    const Case cases[] = {{"first press held", 1}, {"first tap done", 2}, {"second press held", 3}, {"double tap done", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.clear();
        tap(kOpt, 0.05, 0.0);
        detector.tapEndedTake(0.4);
        wait(0.1);
        tap(kOpt, 0.05, 0.5);
        // The next double tap, all of it handled at once with the take's end somewhere in it, as
        // after a busy moment.
        for (int edge = 0; edge < 4; ++edge) {
            if (edge == c.edgesBeforeTheEnd) detector.clearPendingGestures();
            events.setModifiers(edge % 2 == 0 ? kOpt : 0);
        }
        if (c.edgesBeforeTheEnd == 4) detector.clearPendingGestures();
        wait(0.5);
        EXPECT_EQ(record.calls, QStringList{"doubleTap"}) << "the start after the stop was lost";
        wait(1.0);
    }
    // Without a take that just ended, clearing forgets what is under way, as before.
    record.clear();
    events.setModifiers(kOpt);
    wait(0.05);
    detector.clearPendingGestures();
    events.setModifiers(0);
    wait(0.1);
    tap(kOpt, 0.05, 0.5);
    EXPECT_TRUE(record.calls.isEmpty());
}

TEST_F(DetectorTest, ForceRestartKeepsTheWatchedModifier) {
    record.start(detector);
    detector.setPrimaryModifier(VoiceGestureModifier::command);
    GestureRecord other{clock};
    detector.forceRestart(other.recorder("holdStart"), other.recorder("holdEnd"), other.recorder("doubleTap"),
                          other.recorder("picker"));
    EXPECT_TRUE(detector.isRunning());
    EXPECT_EQ(detector.primaryModifier(), VoiceGestureModifier::command);
    EXPECT_EQ(events.tapCount(), 1);
    EXPECT_EQ(log.count("OptionHoldDetector: forceRestart complete (primary=Super)"), 1);
    tap(kCmd, 0.1, 0.3);
    tap(kCmd, 0.1, 0.3);
    EXPECT_TRUE(record.calls.isEmpty());
    EXPECT_EQ(other.calls, QStringList{"doubleTap"});
}

TEST_F(DetectorTest, StopRemovesEverythingDropsTheCallbacksAndLogsNothing) {
    record.start(detector);
    tap(kOpt, 0.1, 0.3);
    hold(kOpt, 0.1);
    const qsizetype linesBefore = detectorLines().size();
    detector.stop();
    EXPECT_EQ(detectorLines().size(), linesBefore);
    EXPECT_FALSE(detector.isRunning());
    EXPECT_EQ(events.tapCount() + events.globalMonitorCount() + events.localMonitorCount(), 0);
    EXPECT_EQ(clock.pendingCount(), 0u);
    hold(kOpt, 1.0);
    hold(0, 0.1);
    tap(kOpt, 0.1, 0.3);
    tap(kOpt, 0.1, 0.3);
    EXPECT_TRUE(record.calls.isEmpty());

    // A stopped detector starts again; without callbacks a gesture is only dropped.
    detector.start(nullptr, nullptr, nullptr, nullptr);
    tap(kOpt, 0.1, 0.3);
    tap(kOpt, 0.1, 0.3);
    EXPECT_EQ(log.count("OptionHoldDetector: → onDoubleTap (free-talk)"), 1);
}

TEST_F(DetectorTest, ADetectorReleasedWithWorkPendingDoesNothingMore) {
    auto owned = std::make_unique<OptionHoldDetector>(events, permissions);
    record.start(*owned);
    tap(kOpt, 0.1, 0.3);
    hold(kOpt, 0.1);
    owned.reset();
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_EQ(events.tapCount() + events.globalMonitorCount() + events.localMonitorCount(), 0);
    hold(kOpt, 1.0);
    hold(0, 0.1);
    EXPECT_TRUE(record.calls.isEmpty());
}

TEST_F(DetectorTest, ACallbackMayStopTheDetector) {
    detector.start([this] { detector.stop(); }, [this] { record.calls << "holdEnd"; }, nullptr, nullptr);
    wait(0.001);
    tap(kOpt, 0.1, 0.2);
    // Start and end queued for the same delivery: the start stops the detector, the end is dropped.
    hold(kOpt, 0.223);
    hold(0, 0.1);
    EXPECT_FALSE(detector.isRunning());
    EXPECT_TRUE(record.calls.isEmpty());
}

// Each source on its own: what a key-down does to the press depends on who reports it.
class SourceTest : public ::testing::Test {
protected:
    enum class Source { tap, global, local };

    void wait(double seconds) { clock.advance(std::chrono::nanoseconds(std::llround(seconds * 1e9))); }
    // Flags changes reach the tap only; the global state follows unless `globalFlags` says otherwise.
    void flags(quint64 value, std::optional<quint64> globalFlags = std::nullopt) {
        sources.flags = globalFlags.value_or(value);
        sources.toTap(test::flagsEvent(value));
    }
    void keyDown(Source source, quint16 keyCode) {
        const os::InputEvent event = test::keyEvent(os::InputEventType::keyDown, keyCode);
        switch (source) {
        case Source::tap: sources.toTap(event); break;
        case Source::global: sources.toGlobal(event); break;
        case Source::local: sources.toLocal(event); break;
        }
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    test::CaptureLogLines log;
    test::ScriptedInputSources sources;
    os::FakePermissions permissions;
    OptionHoldDetector detector{sources, permissions};
    GestureRecord record{clock};
};

TEST_F(SourceTest, APressTheMonitorsReportBeforeTheTapCountsOnce) {
    // On a busy machine the monitors can report a press, and its release, before the tap does.
    record.start(detector);
    ASSERT_TRUE(detector.hasEventTap());
    const auto press = [this](void (test::ScriptedInputSources::*to)(const os::InputEvent&)) {
        (sources.*to)(test::flagsEvent(kOpt));
        wait(0.05);
        (sources.*to)(test::flagsEvent(0));
    };
    press(&test::ScriptedInputSources::toGlobal);
    wait(0.01);
    press(&test::ScriptedInputSources::toTap);
    wait(0.3);
    press(&test::ScriptedInputSources::toLocal);
    wait(0.8);
    EXPECT_TRUE(record.calls.isEmpty()) << "one press seen three times is no double tap";
    press(&test::ScriptedInputSources::toTap);
    wait(0.2);
    press(&test::ScriptedInputSources::toTap);
    wait(0.8);
    EXPECT_EQ(record.calls, QStringList{"doubleTap"});
}

TEST_F(SourceTest, KeyDownsSpoilThePressDependingOnTheSource) {
    struct Case {
        Source source;
        quint16 keyCode;
        bool spoils;
    };
    std::vector<Case> cases;
    // The tap ignores the modifier keys 54-63 except caps lock.
    for (quint16 code = 54; code <= 63; ++code) cases.push_back({Source::tap, code, code == 57});
    cases.push_back({Source::tap, 0, true});
    cases.push_back({Source::tap, 49, true});
    // The monitors ignore only left and right option and control.
    for (const Source source : {Source::global, Source::local}) {
        for (quint16 code = 54; code <= 63; ++code)
            cases.push_back({source, code, code != 58 && code != 61 && code != 59 && code != 62});
        cases.push_back({source, 0, true});
    }
    record.start(detector);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << static_cast<int>(c.source) << " key " << c.keyCode);
        detector.clearPendingGestures();
        record.clear();
        flags(kOpt);
        keyDown(c.source, c.keyCode);
        wait(0.1);
        flags(0);
        wait(0.3);
        flags(kOpt);
        wait(0.1);
        flags(0);
        wait(0.3);
        EXPECT_EQ(record.calls, c.spoils ? QStringList{} : QStringList{"doubleTap"});
    }
}

TEST_F(SourceTest, TheHoldArmsOnlyWithTheWatchedKeyAloneDownAnywhere) {
    struct Case {
        const char* name;
        quint64 globalFlags;
        bool arms;
    };
    const std::vector<Case> cases{
        {"watched key alone", kOpt, true},
        {"caps lock does not count", kOpt | kCaps, true},
        {"command down elsewhere", kOpt | kCmd, false},
        {"control down elsewhere", kOpt | kCtl, false},
        {"shift down elsewhere", kOpt | kShift, false},
        {"watched key already up elsewhere", 0, false},
    };
    record.start(detector);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detector.clearPendingGestures();
        record.clear();
        flags(kOpt);
        wait(0.1);
        flags(0);
        wait(0.3);
        flags(kOpt, c.globalFlags);
        wait(0.6);
        flags(0);
        wait(0.3);
        EXPECT_EQ(record.calls, (c.arms ? QStringList{"holdStart", "holdEnd"} : QStringList{}));
    }
}

TEST_F(SourceTest, WithoutAnArmADoubleTapNeedsASecondPressOfAtMostTheTapLength) {
    struct Case {
        double secondPress;
        bool doubleTap;
    };
    record.start(detector);
    for (const Case& c : std::vector<Case>{{0.3, true}, {0.34, true}, {0.36, false}, {0.5, false}}) {
        SCOPED_TRACE(c.secondPress);
        detector.clearPendingGestures();
        record.clear();
        flags(kOpt);
        wait(0.1);
        flags(0);
        wait(0.3);
        // Command is down somewhere the events did not say: the hold cannot arm.
        flags(kOpt, kOpt | kCmd);
        wait(c.secondPress);
        flags(0);
        wait(0.3);
        EXPECT_EQ(record.calls, c.doubleTap ? QStringList{"doubleTap"} : QStringList{});
    }
}

}  // namespace test_option_hold_detector
}  // namespace tamvo
