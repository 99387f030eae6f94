#include "capture/chord_stop_monitor.h"
#include "capture/voice_engines.h"
#include "capture/voice_recorder.h"

#include "key_chord.h"

#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_chord_stop_monitor {

using os::FakeEventTap;
using os::InputEvent;
using os::InputEventType;

constexpr quint16 kKeyD = 2;
constexpr quint16 kKeyK = 40;
constexpr quint16 kSpace = 49;

InputEvent key(InputEventType type, quint16 code) {
    InputEvent event;
    event.type = type;
    event.keyCode = code;
    return event;
}

class ChordStopMonitorTest : public ::testing::Test {
protected:
    // Releases `code` in another application (or in this one) and answers whether it went on.
    bool release(quint16 code, FakeEventTap::Destination where = FakeEventTap::Destination::otherApplication) {
        return tap.inject(key(InputEventType::keyUp, code), where);
    }
    bool press(quint16 code, bool repeat = false, FakeEventTap::Destination where = FakeEventTap::Destination::otherApplication) {
        InputEvent event = key(InputEventType::keyDown, code);
        event.isRepeat = repeat;
        return tap.inject(event, where);
    }
    // Where no listening tap can be made, the watch falls back to a global and a local monitor.
    void withoutTaps() {
        for (const os::TapLocation location : {os::TapLocation::hid, os::TapLocation::session})
            tap.failTapCreation(location, os::EventTapError{os::EventTapError::Code::unavailable, QStringLiteral("none")});
    }

    FakeEventTap tap;
    int sends = 0;
    std::function<void()> countSend = [this] { ++sends; };
};

TEST_F(ChordStopMonitorTest, ZeroCodesAreDroppedAndAnEmptySetInstallsNothing) {
    ChordStopMonitor monitor(tap);
    monitor.start({0, 0}, countSend);
    EXPECT_EQ(tap.globalMonitorCount(), 0);
    EXPECT_EQ(tap.localMonitorCount(), 0);
    EXPECT_EQ(monitor.monitorCount(), 0);
    EXPECT_TRUE(monitor.keys().empty());
    EXPECT_FALSE(monitor.hasOnSend());
    monitor.arm();
    release(0);
    release(kKeyD);
    EXPECT_EQ(sends, 0);

    monitor.start({0, kKeyD, 0x10000 + kKeyK}, countSend);
    // Codes are kept as 16-bit virtual key codes, watched by one listening tap.
    EXPECT_EQ(monitor.keys(), (std::set<quint16>{kKeyD, kKeyK}));
    EXPECT_EQ(tap.tapCount(), 1);
    EXPECT_EQ(tap.globalMonitorCount(), 0);
    EXPECT_EQ(monitor.monitorCount(), 1);

    // Without a tap, a global and a local monitor.
    withoutTaps();
    monitor.start({kKeyD}, countSend);
    EXPECT_EQ(tap.tapCount(), 0);
    EXPECT_EQ(tap.globalMonitorCount(), 1);
    EXPECT_EQ(tap.localMonitorCount(), 1);
    EXPECT_EQ(monitor.monitorCount(), 2);
}

TEST_F(ChordStopMonitorTest, SendsOnceAfterArmingOnAWatchedKeyUp) {
  for (const bool monitors : {false, true}) {
    SCOPED_TRACE(monitors ? "monitors" : "tap");
    sends = 0;
    if (monitors) withoutTaps();
    ChordStopMonitor monitor(tap);
    monitor.start({kKeyD, kKeyK}, countSend);
    struct Step {
        const char* label;
        std::function<void()> act;
        int sends;
        bool armed;
    };
    const std::vector<Step> steps{
        {"key-up before arming", [&] { release(kKeyD); }, 0, false},
        {"arm", [&] { monitor.arm(); }, 0, true},
        {"key-down of a watched key", [&] { tap.inject(key(InputEventType::keyDown, kKeyD)); }, 0, true},
        {"key-up of another key", [&] { release(kSpace); }, 0, true},
        {"flags change of a watched code", [&] { tap.inject(key(InputEventType::flagsChanged, kKeyD)); }, 0, true},
        {"key-up of a watched key", [&] { release(kKeyK); }, 1, false},
        {"the next key-up", [&] { release(kKeyD); }, 1, false},
        {"arm again", [&] { monitor.arm(); }, 1, true},
        {"key-up in this application", [&] { release(kKeyD, FakeEventTap::Destination::thisApplication); }, 2, false},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(sends, step.sends) << step.label;
        EXPECT_EQ(monitor.armed(), step.armed) << step.label;
    }
  }
}

// The chord reaches the coordinator by way of the hot key and the UI layer, the keys reach the
// watch directly: the stop press may be over before the watch is armed, and still ends the take.
TEST_F(ChordStopMonitorTest, APressReleasedBeforeTheArmingSendsAtTheArming) {
    struct Step {
        const char* label;
        std::function<void(ChordStopMonitor&)> act;
        int sends;
        bool armed;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
    };
    const auto down = [this](quint16 code, bool repeat = false) { return [=, this](ChordStopMonitor&) { press(code, repeat); }; };
    const auto up = [this](quint16 code) { return [=, this](ChordStopMonitor&) { release(code); }; };
    const auto arm = [](ChordStopMonitor& monitor) { monitor.arm(); };
    const std::vector<Case> cases{
        {"press and release, then the arming",
         {{"down", down(kKeyD), 0, false}, {"up", up(kKeyD), 0, false}, {"arm", arm, 1, false},
          // Sent once: the next arming waits for a new release.
          {"arm again", arm, 1, true}, {"up", up(kKeyD), 2, false}}},
        {"the arming while the key is held waits for its release",
         {{"down", down(kKeyD), 0, false}, {"arm", arm, 0, true}, {"repeat", down(kKeyD, true), 0, true},
          {"up", up(kKeyD), 1, false}}},
        {"a release without its press (the start press) is not a press",
         {{"up", up(kKeyD), 0, false}, {"arm", arm, 0, true}, {"down", down(kKeyD), 0, true}, {"up", up(kKeyD), 1, false}}},
        {"repeats alone are no press",
         {{"repeat", down(kKeyD, true), 0, false}, {"up", up(kKeyD), 0, false}, {"arm", arm, 0, true}}},
        {"another key's press and release is nothing",
         {{"down", down(kSpace), 0, false}, {"up", up(kSpace), 0, false}, {"arm", arm, 0, true}}},
        {"a second watched key of the chord",
         {{"down D", down(kKeyD), 0, false}, {"down K", down(kKeyK), 0, false}, {"up D", up(kKeyD), 0, false},
          // K is still held: its release ends the take.
          {"arm", arm, 0, true}, {"up K", up(kKeyK), 1, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        sends = 0;
        ChordStopMonitor monitor(tap);
        monitor.start({kKeyD, kKeyK}, countSend);
        for (const Step& step : c.steps) {
            step.act(monitor);
            EXPECT_EQ(sends, step.sends) << step.label;
            EXPECT_EQ(monitor.armed(), step.armed) << step.label;
        }
    }
}

TEST_F(ChordStopMonitorTest, StopForgetsAPressSeenBefore) {
    ChordStopMonitor monitor(tap);
    monitor.start({kKeyD}, countSend);
    press(kKeyD);
    release(kKeyD);
    monitor.start({kKeyD}, countSend);
    monitor.arm();
    EXPECT_EQ(sends, 0);
    EXPECT_TRUE(monitor.armed());
}

TEST_F(ChordStopMonitorTest, ArmedIsClearedBeforeOnSendRuns) {
    ChordStopMonitor monitor(tap);
    std::optional<bool> armedDuringSend;
    monitor.start({kKeyD}, [&] { armedDuringSend = monitor.armed(); });
    monitor.arm();
    release(kKeyD);
    EXPECT_EQ(armedDuringSend, false);
}

TEST_F(ChordStopMonitorTest, NeverSwallowsAnEvent) {
    ChordStopMonitor monitor(tap);
    monitor.start({kKeyD}, countSend);
    for (const bool armed : {false, true}) {
        if (armed) monitor.arm();
        EXPECT_TRUE(release(kKeyD, FakeEventTap::Destination::thisApplication)) << armed;
        EXPECT_TRUE(release(kSpace, FakeEventTap::Destination::thisApplication)) << armed;
        EXPECT_TRUE(tap.pressChord(kKeyD, 0, FakeEventTap::Destination::thisApplication)) << armed;
    }
    EXPECT_EQ(sends, 1);
}

TEST_F(ChordStopMonitorTest, StopRemovesEverythingAndDropsTheAction) {
    ChordStopMonitor monitor(tap);
    monitor.start({kKeyD}, countSend);
    monitor.arm();
    monitor.stop();
    EXPECT_EQ(tap.tapCount(), 0);
    EXPECT_EQ(tap.globalMonitorCount(), 0);
    EXPECT_EQ(tap.localMonitorCount(), 0);
    EXPECT_FALSE(monitor.armed());
    EXPECT_TRUE(monitor.keys().empty());
    EXPECT_FALSE(monitor.hasOnSend());
    monitor.arm();
    release(kKeyD);
    EXPECT_EQ(sends, 0);
}

TEST_F(ChordStopMonitorTest, ASecondStartReplacesKeysAndAction) {
    ChordStopMonitor monitor(tap);
    int firstSends = 0;
    monitor.start({kKeyD}, [&] { ++firstSends; });
    monitor.arm();
    monitor.start({kKeyK}, countSend);
    // Starting again disarms and re-installs exactly one watch.
    EXPECT_FALSE(monitor.armed());
    EXPECT_EQ(tap.tapCount(), 1);
    monitor.arm();
    release(kKeyD);
    EXPECT_EQ(firstSends, 0);
    EXPECT_TRUE(monitor.armed());
    release(kKeyK);
    EXPECT_EQ(firstSends, 0);
    EXPECT_EQ(sends, 1);
}

TEST_F(ChordStopMonitorTest, AMonitorDestroyedInsideItsOwnActionDoesNotCrash) {
    auto monitor = std::make_unique<ChordStopMonitor>(tap);
    int afterDestroy = 0;
    monitor->start({kKeyD}, [&] {
        monitor.reset();
        ++afterDestroy;
    });
    monitor->arm();
    // The tap sends and destroys; the event then reaches no one else.
    EXPECT_TRUE(release(kKeyD));
    EXPECT_FALSE(monitor);
    EXPECT_EQ(afterDestroy, 1);
    EXPECT_EQ(tap.tapCount(), 0);
    EXPECT_TRUE(release(kKeyD, FakeEventTap::Destination::thisApplication));
}

TEST_F(ChordStopMonitorTest, AnActionMayRestartItsMonitor) {
    ChordStopMonitor monitor(tap);
    std::function<void()> restart = [&] {
        ++sends;
        monitor.start({kKeyK}, restart);
    };
    monitor.start({kKeyD}, restart);
    monitor.arm();
    release(kKeyD);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(monitor.keys(), std::set<quint16>{kKeyK});
    EXPECT_TRUE(monitor.hasOnSend());
    monitor.arm();
    release(kKeyK);
    EXPECT_EQ(sends, 2);
}

// The smallest dictation engine, to reach the engines' shared chord-stop rule.
class ChordEngine final : public DictateControl {
public:
    using DictateControl::DictateControl;
    using DictateControl::installChordStop;
    void armDetector() override {}
    void recover() override {}
    void cancel(bool) override {}
    void startFromMenu() override {}
    void startDictate(const QString&) override {}
    void finishFromMenu() override {}
};

TEST_F(ChordStopMonitorTest, EnginesWatchTheStartChordUnlessItIsUnsetOrAModifier) {
    os::FakePermissions permissions;
    VoiceRecorder recorder(std::make_unique<os::FakeAudioInput>(), permissions);
    constexpr uint32_t command = 256;
    constexpr uint32_t option = 2048;
    struct Case {
        const char* label;
        keltrig::KeyChord chord;
        std::set<quint16> keys;
    };
    const std::vector<Case> cases{
        {"unset", keltrig::KeyChord::empty(), {}},
        {"option alone", keltrig::KeyChord(58, option), {}},
        {"right command alone", keltrig::KeyChord(54, command), {}},
        {"command-D", keltrig::KeyChord(kKeyD, command), {kKeyD}},
        {"two keys", keltrig::KeyChord(kKeyD, option, 1, kKeyK), {kKeyD, kKeyK}},
        {"a modifier with a second key", keltrig::KeyChord(58, 0, 1, kKeyK), {58, kKeyK}},
        {"key code 0 with modifiers", keltrig::KeyChord(0, command), {}},
    };
    for (const Case& c : cases) {
        ChordEngine engine(recorder, tap, permissions);
        engine.installChordStop(c.chord, countSend);
        EXPECT_EQ(engine.chordStop().keys(), c.keys) << c.label;
        EXPECT_EQ(tap.tapCount(), c.keys.empty() ? 0 : 1) << c.label;
    }
    // The engine's watch goes with the engine.
    EXPECT_EQ(tap.tapCount(), 0);
}

}  // namespace test_chord_stop_monitor
}  // namespace tamvo
