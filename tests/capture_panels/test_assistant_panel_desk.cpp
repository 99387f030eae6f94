#include "desk_chrome.h"
#include "main_host_window.h"
#include "capture/panel_hosts.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/fake/fake_user_defaults.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_assistant_panel_desk {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

class DeskCommands : public ::testing::Test {
protected:
    DeskCommands() { host.install(engine); }
    ~DeskCommands() override { DeskChrome::hideDesk(); }

    EncodableValue desk(EncodableMap arguments) {
        return test::run(channel.invokeMethod(QStringLiteral("desk"), EncodableValue(std::move(arguments))));
    }

    os::FakeUserDefaults defaults;
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    AssistantPanelHost host{defaults};
    uiengine::MethodChannel channel{engine.uiMessenger(), AssistantPanelHost::channelName};
};

TEST_F(DeskCommands, WithoutADeskWindowTheyFail) {
    try {
        desk({{"command", "isMaximized"}});
        FAIL() << "answered without a desk window";
    } catch (const uiengine::PlatformException& error) {
        EXPECT_EQ(error.code, "missing-desk");
        EXPECT_EQ(error.message, QStringLiteral("Desk window missing"));
    }
}

TEST_F(DeskCommands, TheyActOnTheDeskWindow) {
    MainHostWindow window(defaults);
    window.show();
    ASSERT_TRUE(test::processEventsUntil([&] { return window.isVisible(); }));
    EXPECT_EQ(desk({{"command", "isMaximized"}}), EncodableValue(false));
    EXPECT_EQ(desk({{"command", "isMinimized"}}), EncodableValue(false));
    EXPECT_TRUE(desk({{"command", "maximize"}}).isNull());
    EXPECT_EQ(desk({{"command", "isMaximized"}}), EncodableValue(true));
    desk({{"command", "unmaximize"}});
    EXPECT_EQ(desk({{"command", "isMaximized"}}), EncodableValue(false));

    // Opacity is held between 0.1 and 1; a missing or non-real value changes nothing.
    struct Case {
        EncodableMap arguments;
        double opacity;
    };
    const std::vector<Case> cases{
        {{{"command", "opacity"}, {"opacity", 0.01}}, 0.1},
        {{{"command", "opacity"}, {"opacity", 0.5}}, 0.5},
        {{{"command", "opacity"}}, 0.5},
        {{{"command", "opacity"}, {"opacity", int64_t(0)}}, 0.5},
        {{{"command", "opacity"}, {"opacity", 5.0}}, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(desk(c.arguments).isNull());
        EXPECT_NEAR(window.windowOpacity(), c.opacity, 0.01) << EncodableValue(c.arguments).debugString().toStdString();
    }
    // Without a mouse button down there is nothing to drag with.
    EXPECT_TRUE(desk({{"command", "drag"}}).isNull());

    for (const EncodableMap& unknown : {EncodableMap{{"command", "spin"}}, EncodableMap{{"command", int64_t(1)}}, EncodableMap{}})
        EXPECT_THROW(desk(unknown), uiengine::MethodNotImplementedException);

    desk({{"command", "close"}});
    EXPECT_FALSE(window.isVisible());
}

}  // namespace test_assistant_panel_desk
}  // namespace tamvo
