#include "app_hotkeys_settings.h"
#include "Capture/panel_hosts.h"
#include "Capture/stand_in_engines.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_user_defaults.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_stand_in_engines {

using uiengine::EncodableMap;

// A machine with no input device.
std::unique_ptr<os::FakeAudioInput> microphoneless() {
    auto input = std::make_unique<os::FakeAudioInput>();
    input->setInputFormat({});
    input->setDeviceName(std::nullopt);
    return input;
}

class StandInEnginesTest : public ::testing::Test {
protected:
    StandInEnginesTest() {
        const EngineHooks hooks{[this](const QString& message) { notes << message; }, [this] { return gateOpen; }};
        dictate.hooks = hooks;
        assistant.hooks = hooks;
        meeting.hooks = hooks;
        refine.hooks = hooks;
        dictate.onState = [this](const EncodableMap& snapshot) { snapshots.push_back(snapshot); };
    }

    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings{defaults};
    os::FakePermissions system;
    VoiceRecorder recorder{microphoneless(), system};
    os::FakeEventTap eventTap;
    StandInDictateEngine dictate{recorder, eventTap, system, settings};
    StandInAssistantEngine assistant{recorder, eventTap, system, settings};
    StandInMeetingEngine meeting;
    bool signedIn = true;
    bool trusted = true;
    bool gateOpen = true;
    StandInRefineEngine refine{[this] { return signedIn; }, [this] { return trusted; }};
    QStringList notes;
    std::vector<EncodableMap> snapshots;
};

TEST_F(StandInEnginesTest, WithoutAMicrophoneTheRecorderNeverPretendsToRecord) {
    try {
        recorder.start(true);
        ADD_FAILURE() << "a take started";
    } catch (const VoiceRecorderError& error) {
        EXPECT_EQ(error.code(), VoiceRecorderError::Code::noInputDevice);
    }
    EXPECT_THROW(recorder.stop(), VoiceRecorderError);
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(StandInEnginesTest, ActionsSayWhatThisBuildCannotDo) {
    dictate.apply(VoiceGestureModifier::option, QString(), {}, true, false);
    dictate.startFromMenu();
    EXPECT_EQ(notes, QStringList{DictateControl::offNote});
    dictate.apply(VoiceGestureModifier::option, QString(), {}, true, true);
    dictate.startFromMenu();
    assistant.startFromMenu();
    meeting.startMeeting();
    EXPECT_EQ(notes.mid(1), (QStringList{StandInDictateEngine::unavailableNote, StandInAssistantEngine::unavailableNote,
                                         StandInMeetingEngine::unavailableNote}));
    EXPECT_EQ(dictate.state(), "idle");
    EXPECT_FALSE(meeting.isActive());

    gateOpen = false;
    notes.clear();
    meeting.startMeeting();
    EXPECT_TRUE(notes.isEmpty());
}

TEST_F(StandInEnginesTest, RewriteRefusesWithoutSignInOrAccessibility) {
    signedIn = false;
    test::run(refine.run(QStringLiteral("refine"), std::nullopt, false));
    trusted = false;
    signedIn = true;
    test::run(refine.run(QStringLiteral("refine"), std::nullopt, false));
    trusted = true;
    test::run(refine.run(QStringLiteral("refine"), std::nullopt, false));
    EXPECT_EQ(notes, (QStringList{"Sign in to rewrite.", "Allow Accessibility, then Improve again.",
                                  StandInRefineEngine::unavailableNote}));
}

TEST_F(StandInEnginesTest, PresetsFallBackToSlotTwoAndFollowTheHomePreset) {
    dictate.apply(VoiceGestureModifier::control, QStringLiteral("missing"), {}, true, true);
    EXPECT_EQ(dictate.presets(), CapturePreset::builtIns());
    EXPECT_EQ(dictate.homePresetId(), "local-clean");
    EXPECT_EQ(dictate.preset().id, "local-clean");
    EXPECT_EQ(dictate.detector().primaryModifier(), VoiceGestureModifier::control);
    const std::vector<CapturePreset> noSlots{{"a", "A", "AA", "paste", std::nullopt}, {"b", "B", "BB", "paste", std::nullopt}};
    dictate.apply(VoiceGestureModifier::option, QString(), noSlots, true, true);
    EXPECT_EQ(dictate.homePresetId(), "a");
    EXPECT_EQ(dictate.snapshot(), (EncodableMap{{"mode", "dictate"}, {"state", "idle"}, {"presetLabel", "AA"},
                                                {"presetId", "a"}, {"selectionCount", 0}}));
    dictate.startDictate(QStringLiteral("b"));
    EXPECT_EQ(dictate.preset().id, "b");
    dictate.cancel(true);
    EXPECT_EQ(dictate.preset().id, "a");
}

TEST_F(StandInEnginesTest, DetectorsFollowTheGestureSwitches) {
    dictate.apply(VoiceGestureModifier::option, QString(), {}, true, true);
    dictate.armDetector();
    EXPECT_TRUE(dictate.detector().isRunning());
    dictate.apply(VoiceGestureModifier::option, QString(), {}, false, true);
    dictate.armDetector();
    EXPECT_FALSE(dictate.detector().isRunning());
    dictate.apply(VoiceGestureModifier::option, QString(), {}, true, false);
    EXPECT_FALSE(dictate.detector().isRunning());

    assistant.doubleTapEnabled = false;
    assistant.armDetector();
    EXPECT_FALSE(assistant.detector().isRunning());
    // A Control double-tap as the start chord picks the watched modifier and runs the detector.
    settings.apply(EncodableMap{{"agentStart", EncodableMap{{"keyCode", 59}, {"carbonModifiers", 4096}, {"tapCount", 2}}}});
    assistant.armDetector();
    EXPECT_TRUE(assistant.detector().isRunning());
    EXPECT_EQ(assistant.detector().primaryModifier(), VoiceGestureModifier::control);
    EXPECT_EQ(assistant.snapshot().getString("presetLabel"), "Tamvo");
}

TEST(PanelHosts, OpenTheirChannelsAndAnswerNotImplementedUntilThePanelsArrive) {
    os::FakeUserDefaults defaults;
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    AssistantPanelHost assistantPanel(defaults);
    CapturePanelsHost capturePanels;
    assistantPanel.install(engine);
    capturePanels.install(engine);
    for (const QString& name : {AssistantPanelHost::channelName, CapturePanelsHost::channelName}) {
        const uiengine::MethodChannel channel(engine.uiMessenger(), name);
        EXPECT_THROW(test::run(channel.invokeMethod(QStringLiteral("show"))), uiengine::MethodNotImplementedException)
            << name.toStdString();
    }
    int refreshes = 0;
    assistantPanel.setDockMenuRefresher([&] { ++refreshes; });
    assistantPanel.setDockHidden(true);
    EXPECT_EQ(defaults.boolValue(AssistantPanelHost::dockHiddenKey), std::optional<bool>(true));
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(assistantPanel.isShown());
}

}  // namespace
}  // namespace tamvo
