// The panel start-up against the real multi-window framework and the real window host (Qt windows
// on the offscreen platform); the assistant and capture panel hosts are scripted.
#include "host_application.h"
#include "panorel_impl.h"
#include "panorel_multi_window.h"
#include "panorel_root.h"
#include "qt_host_window.h"
#include "screen_retriever.h"

#include "channels_product/channel_fakes.h"
#include "engine/engine.h"
#include "os/fake/fake_screens.h"
#include "support/test_env.h"
#include "windows/launch_capture_windows.h"
#include "windows/panel_windows.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_panel_windows_host {

using panorel::HostWindow;
using panorel::PanorelImpl;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

// Runs the event loop, frame timer included, until `done` holds or five seconds passed.
bool waitUntil(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

class PanelWindowsHostTest : public ::testing::Test {
protected:
    PanelWindowsHostTest() {
        resetCaptureWindowsForTesting();
        screens.setScreens({os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), "screen", 1}});
        screens.setMouseLocation(QPointF(300, 300));
        impl.engine = &engine;
        impl.setup(engine.nativeMessenger());
        retriever = panorel::PnrScreenRetrieverPlugin::registerWith(engine.nativeMessenger(), screens);

        // The desk window as the native host makes it: its own widget holding the first view.
        auto* deskWidget = new QWidget();
        auto* layout = new QVBoxLayout(deskWidget);
        layout->setContentsMargins(0, 0, 0, 0);
        desk = engine.createView();
        engine.setMainView(desk);
        layout->addWidget(engine.viewWidget(desk));
        deskWindow = std::make_shared<panorel::QtHostWindow>(deskWidget, HostWindow::Kind::Main,
                                                             panorel::style::titled | panorel::style::closable, screens,
                                                             application, true);
        deskWindow->setContentSize(QSizeF(1300, 840));
        impl.registerMain(deskWindow, desk);

        engine.addErrorHook([this](const QString& context, std::exception_ptr) { reports << context; });
    }

    ~PanelWindowsHostTest() override {
        panorel::disposeMultiApp(engine);
        resetCaptureWindowsForTesting();
    }

    void launch() {
        app = new QWidget;
        launchAssistantPanel(engine, app, [this](int64_t view) { mounts.push_back(view); });
    }

    // The registered windows other than the desk, in the order the host made them.
    std::vector<std::pair<int64_t, std::shared_ptr<HostWindow>>> panels() const {
        std::vector<std::pair<int64_t, std::shared_ptr<HostWindow>>> list;
        for (const auto& [view, window] : impl.windows)
            if (view != desk) list.emplace_back(view, window);
        return list;
    }

    QStringList panelTitles() const {
        QStringList titles;
        for (const auto& [view, window] : panels()) titles << window->title();
        return titles;
    }

    os::FakeScreens screens;
    panorel::QtHostApplication application;
    PanorelImpl impl{PanorelImpl::Platform{&screens, &application, {}}};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    std::shared_ptr<panorel::PnrScreenRetrieverPlugin> retriever;
    uiengine::ViewId desk = 0;
    std::shared_ptr<panorel::QtHostWindow> deskWindow;
    test::FakeMethodEnd assistantHost{engine.nativeMessenger(), kAssistantPanelChannel};
    test::FakeMethodEnd captureHost{engine.nativeMessenger(), kCapturePanelsChannel};
    QPointer<QWidget> app;
    std::vector<int64_t> mounts;
    QStringList reports;
};

TEST_F(PanelWindowsHostTest, TheDeskThenTheAssistantPanelThenEachCapturePanelGetItsWindow) {
    // The assistant host of this build does not know "attach" yet.
    assistantHost.answer([](const MethodCall&, MethodResult result) { result.notImplemented(); });
    launch();
    // The meeting panel's attach is the chain's last step.
    ASSERT_TRUE(waitUntil([&] { return captureHost.argumentsOf(QStringLiteral("attach")).size() == 3; }))
        << panelTitles().join(u',').toStdString() << " reported: " << reports.join(u',').toStdString();

    // The desk shows the app itself, mounted once, in the window the native host made.
    EXPECT_EQ(engine.viewContent(desk), app.data());
    EXPECT_EQ(mounts, std::vector<int64_t>{desk});
    EXPECT_EQ(deskWindow->title(), QStringLiteral("Tamvo Assistant"));

    // Made in order, all hidden, each a dialog of the desk; only the assistant's is the panel kind.
    EXPECT_EQ(panelTitles(), (QStringList{"Tamvo Assistant", "Tamvo dictate", "Tamvo refine", "Tamvo meeting"}));
    const std::vector<QSizeF> sizes{QSizeF(420, 560), QSizeF(600, 360), QSizeF(520, 360), QSizeF(600, 360)};
    const panorel::ViewsManagerImpl& manager = panorel::globalRootState().viewsManager();
    const auto made = panels();
    for (size_t i = 0; i < made.size(); ++i) {
        const auto& [view, window] = made[i];
        SCOPED_TRACE(window->title().toStdString());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->kind(), i == 0 ? HostWindow::Kind::AssistantPanel : HostWindow::Kind::Secondary);
        EXPECT_EQ(window->frame().size(), sizes[i]);
        EXPECT_EQ(window->level(), panorel::level::floating) << "always on top";
        ASSERT_TRUE(manager.dialogEntries().count(view));
        EXPECT_EQ(manager.dialogEntries().at(view)->parentId, desk);
    }

    // Each panel attached with its own window's view id.
    ASSERT_EQ(assistantHost.argumentsOf(QStringLiteral("attach")).size(), 1u);
    EXPECT_EQ(assistantHost.argumentsOf(QStringLiteral("attach"))[0], EncodableValue(EncodableMap{{"viewId", made[0].first}}));
    const QStringList kinds{"dictate", "refine", "meeting"};
    for (int i = 0; i < 3; ++i) {
        const EncodableMap attach = captureHost.argumentsOf(QStringLiteral("attach"))[size_t(i)].toMap();
        EXPECT_EQ(attach.getString(QStringLiteral("kind")), kinds[i]);
        EXPECT_EQ(attach.getInt(QStringLiteral("viewId")), made[size_t(i) + 1].first);
    }
    ASSERT_TRUE(waitUntil([] { return !CaptureAttachments::contains(CaptureWindowKind::meeting); }));
    EXPECT_TRUE(reports.isEmpty()) << reports.join(u',').toStdString();
}

TEST_F(PanelWindowsHostTest, WithoutAScreenNoPanelIsMadeAndTheDeskStillRuns) {
    screens.setScreens({});
    launch();
    ASSERT_TRUE(waitUntil([&] { return !reports.isEmpty(); }));
    // A few more frames: nothing else may follow.
    QTest::qWait(200);
    EXPECT_EQ(reports, QStringList{"Assistant window creation"});
    EXPECT_TRUE(panels().empty());
    EXPECT_TRUE(assistantHost.calls().empty());
    EXPECT_TRUE(captureHost.calls().empty());
    EXPECT_EQ(engine.viewContent(desk), app.data());
    EXPECT_EQ(mounts, std::vector<int64_t>{desk});
}

}  // namespace test_panel_windows_host
}  // namespace tamvo
