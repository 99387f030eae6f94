#include "gesture_test_support.h"

#include "app_hotkeys_settings.h"
#include "Capture/stand_in_engines.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_user_defaults.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamvo {
namespace test_stand_in_gestures {

quint64 flagOf(VoiceGestureModifier modifier) {
    switch (modifier) {
    case VoiceGestureModifier::option: return os::EventFlags::option;
    case VoiceGestureModifier::control: return os::EventFlags::control;
    case VoiceGestureModifier::command: return os::EventFlags::command;
    }
    return 0;
}

// The assistant of this build arms the real detector; its gestures say that its sessions are not
// built.
class StandInGestureTest : public ::testing::Test {
protected:
    StandInGestureTest() {
        const EngineHooks hooks{[this](const QString& message) { notes << message; }, [] { return true; }};
        assistant.hooks = hooks;
    }
    void wait(double seconds) { clock.advance(std::chrono::nanoseconds(std::llround(seconds * 1e9))); }
    void doubleTap(VoiceGestureModifier modifier) {
        for (int i = 0; i < 2; ++i) {
            events.setModifiers(flagOf(modifier));
            wait(0.1);
            events.setModifiers(0);
            wait(0.3);
        }
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    test::CaptureLogLines log;
    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings{defaults};
    os::FakePermissions system;
    VoiceRecorder recorder{std::make_unique<os::FakeAudioInput>(), system};
    os::FakeEventTap events;
    StandInAssistantEngine assistant{recorder, events, system, settings};
    QStringList notes;
};

TEST_F(StandInGestureTest, ADoubleTapSaysTheAssistantIsNotAvailable) {
    assistant.gesture = VoiceGestureModifier::command;
    assistant.armDetector();
    ASSERT_TRUE(assistant.detector().isRunning());
    doubleTap(assistant.detector().primaryModifier());
    EXPECT_EQ(notes, QStringList{StandInAssistantEngine::unavailableNote});
    EXPECT_EQ(assistant.state(), "idle");
}

}  // namespace test_stand_in_gestures
}  // namespace tamvo
