#include "app_hotkeys_settings.h"
#include "capture/panel_hosts.h"
#include "capture/voice_recorder.h"
#include "capture/assistant_panel_host.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screens.h"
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
    os::FakeUserDefaults defaults;
    AppHotkeysSettings settings{defaults};
    os::FakePermissions system;
    VoiceRecorder recorder{microphoneless(), system};
    os::FakeEventTap eventTap;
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

TEST(PanelHosts, OpenTheirChannelsAndAnswerNotImplementedForMethodsTheyDoNotHave) {
    os::FakeUserDefaults defaults;
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    os::FakeEventTap eventTap;
    os::FakeScreens screens;
    AssistantPanelHost assistantPanel(defaults);
    CapturePanelsHost capturePanels(eventTap, screens, defaults);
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
