#include "fake_host_application.h"
#include "fake_host_window.h"
#include "panorel_impl.h"
#include "panorel_plugin.h"
#include "screen_retriever.h"

#include "channels_product/channel_fakes.h"
#include "engine/engine.h"
#include "os/fake/fake_screens.h"
#include "support/test_env.h"

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace test_panorel_impl {

using panorel::HostWindow;
using panorel::PanorelImpl;
using panorel::ViewId;
using panorel::WindowButton;
using panorel::test::FakeHostApplication;
using panorel::test::FakeHostWindow;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodResponse;
using Kind = HostWindow::Kind;

constexpr uint64_t kTitledMask = panorel::style::titled | panorel::style::closable | panorel::style::miniaturizable |
                                 panorel::style::resizable;

QString eventName(const EncodableValue& arguments) { return arguments.toMap().getString("eventName"); }

// A window host on fake windows, its channel open on an engine, and the UI layer's end of it.
class HostTest : public ::testing::Test {
protected:
    HostTest() {
        screens.setScreens({tamvo::os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
        impl.engine = &engine;
        impl.setup(engine.nativeMessenger());
    }

    PanorelImpl::Platform platform() {
        return PanorelImpl::Platform{&screens, &app, [this](uiengine::Engine&, ViewId view, Kind kind, uint64_t mask) {
                                         auto window = std::make_shared<FakeHostWindow>(kind, mask, QRectF(0, 0, 10, 10));
                                         made[view] = window;
                                         return window;
                                     }};
    }

    std::shared_ptr<FakeHostWindow> addWindow(ViewId id, bool visible = true) {
        auto window = std::make_shared<FakeHostWindow>(Kind::Secondary, kTitledMask, QRectF(100, 100, 400, 300));
        window->visible = visible;
        impl.registerWindow(window, id);
        return window;
    }

    MethodResponse call(const QString& method, const EncodableValue& arguments = EncodableMap{}) {
        return ui.call(method, arguments);
    }

    // The events the UI layer has heard, as "name" or "name:viewId".
    QStringList events() {
        tamvo::test::processEventsUntil([] { return false; }, 5);
        QStringList names;
        for (const EncodableValue& arguments : ui.argumentsOf("onEvent")) {
            const EncodableMap& map = arguments.toMap();
            names << (map.contains(QStringLiteral("viewId"))
                          ? QStringLiteral("%1:%2").arg(map.getString("eventName")).arg(map.getInt("viewId"))
                          : map.getString("eventName"));
        }
        ui.clear();
        return names;
    }

    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    tamvo::os::FakeScreens screens;
    FakeHostApplication app;
    std::map<ViewId, std::shared_ptr<FakeHostWindow>> made;
    PanorelImpl impl{platform()};
    tamvo::test::FakeMethodEnd ui{engine.uiMessenger(), PanorelImpl::channelName};
};

// ---- app-level methods ----

TEST_F(HostTest, AppLevelFlagsTakeTheirDefaults) {
    struct Case {
        const char* method;
        EncodableMap arguments;
        std::function<bool(const PanorelImpl&)> holds;
    };
    impl.terminateAfterLastWindowClosed = false;
    impl.hasTaskbarCallback = true;
    const std::vector<Case> cases{
        {"setTerminateAfterLastWindowClosed", {}, [](const PanorelImpl& i) { return i.terminateAfterLastWindowClosed; }},
        {"setTerminateAfterLastWindowClosed", {{"terminateAfterLastWindowClosed", false}},
         [](const PanorelImpl& i) { return !i.terminateAfterLastWindowClosed; }},
        {"setTerminateAfterLastWindowClosed", {{"terminateAfterLastWindowClosed", "no"}},
         [](const PanorelImpl& i) { return i.terminateAfterLastWindowClosed; }},
        {"setHasTaskbarCallback", {}, [](const PanorelImpl& i) { return !i.hasTaskbarCallback; }},
        {"setHasTaskbarCallback", {{"hasTaskbarCallback", true}}, [](const PanorelImpl& i) { return i.hasTaskbarCallback; }},
        {"setAnchorViewId", {}, [](const PanorelImpl& i) { return i.mainViewId == -1; }},
        // An id without a window still becomes the anchor; a real number is truncated.
        {"setAnchorViewId", {{"viewId", 42.9}}, [](const PanorelImpl& i) { return i.mainViewId == 42; }},
    };
    for (const Case& c : cases) {
        const MethodResponse response = call(c.method, c.arguments);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Success) << c.method;
        EXPECT_TRUE(response.result.isNull()) << c.method;
        EXPECT_TRUE(c.holds(impl)) << c.method << " " << EncodableValue(c.arguments).debugString().toStdString();
    }
}

TEST_F(HostTest, CheckExistViewIdFollowsTheRegistry) {
    const auto window = addWindow(3);
    EXPECT_EQ(call("checkExistViewId").result, EncodableValue(false));
    EXPECT_EQ(call("checkExistViewId", EncodableMap{{"viewId", int64_t(3)}}).result, EncodableValue(true));
    window->close();
    EXPECT_EQ(call("checkExistViewId", EncodableMap{{"viewId", int64_t(3)}}).result, EncodableValue(false));
}

TEST_F(HostTest, TheActivationPolicyIsKeptAndAnswered) {
    EXPECT_EQ(call("isHideAppFromTaskbar").result, EncodableValue(false));
    call("hideAppFromTaskbar", EncodableMap{{"isHideAppFromTaskbar", true}});
    EXPECT_EQ(app.activationPolicy(), panorel::HostApplication::ActivationPolicy::Accessory);
    EXPECT_EQ(call("isHideAppFromTaskbar").result, EncodableValue(true));
    call("hideAppFromTaskbar");
    EXPECT_EQ(app.activationPolicy(), panorel::HostApplication::ActivationPolicy::Regular);
    app.setActivationPolicy(panorel::HostApplication::ActivationPolicy::Prohibited);
    EXPECT_EQ(call("isHideAppFromTaskbar").result, EncodableValue(false));
}

TEST_F(HostTest, TheProgressBarHidesShowsAndNeverLeavesIndeterminate) {
    const auto& tile = app.dockTile();
    call("setProgressBar");
    EXPECT_TRUE(tile.hasContent);
    EXPECT_TRUE(tile.barVisible);
    EXPECT_EQ(tile.barValue, 0);
    call("setProgressBar", EncodableMap{{"progress", -1}});
    EXPECT_FALSE(tile.barVisible);
    EXPECT_TRUE(tile.hasContent);
    call("setProgressBar", EncodableMap{{"progress", 0.25}});
    EXPECT_TRUE(tile.barVisible);
    EXPECT_EQ(tile.barValue, 0.25);
    EXPECT_FALSE(tile.indeterminate);
    call("setProgressBar", EncodableMap{{"progress", 1.5}});
    EXPECT_TRUE(tile.indeterminate);
    EXPECT_EQ(tile.barValue, 1);
    call("setProgressBar", EncodableMap{{"progress", 0.5}});
    EXPECT_TRUE(tile.indeterminate);
    EXPECT_EQ(tile.barValue, 0.5);
}

TEST_F(HostTest, TerminateResponseConfirmsOnlyWithTrue) {
    impl.isConfirmTerminate = true;
    call("applicationShouldTerminateResponse", EncodableMap{{"terminate", false}});
    EXPECT_FALSE(impl.isConfirmTerminate);
    impl.isConfirmTerminate = true;
    call("applicationShouldTerminateResponse", EncodableValue(EncodableList{true}));
    EXPECT_FALSE(impl.isConfirmTerminate);
    EXPECT_EQ(app.terminateCalls, 0);

    // The application asks the hook again, which now lets the termination through.
    app.shouldTerminate = [this] { return impl.handleApplicationShouldTerminate() == PanorelImpl::TerminateReply::Now; };
    call("applicationShouldTerminateResponse", EncodableMap{{"terminate", true}});
    EXPECT_EQ(app.terminateCalls, 1);
    EXPECT_TRUE(app.terminated);
    EXPECT_FALSE(impl.isConfirmTerminate);
}

QString pngBase64() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

TEST_F(HostTest, TheDockMenuKeepsWellFormedEntriesInOrder) {
    const QString png = pngBase64();
    call("setTaskbarMenu",
         EncodableMap{{"items", EncodableList{
                                    EncodableMap{{"id", int64_t(1)}, {"title", "Open"}, {"icon", png}},
                                    EncodableMap{{"id", "2"}, {"title", "String id"}},
                                    EncodableMap{{"id", int64_t(3)}},
                                    EncodableMap{{"id", int64_t(4)}, {"title", "Broken icon"}, {"icon", "**not base64**"}},
                                    EncodableMap{{"id", 5.7}, {"title", "Real id"}, {"icon", png.left(8) + "\n" + png.mid(8)}},
                                }}});
    ASSERT_EQ(impl.taskbarMenuEntries.size(), 3u);
    EXPECT_EQ(impl.taskbarMenuEntries[0].id, 1);
    EXPECT_FALSE(impl.taskbarMenuEntries[0].image.isNull());
    EXPECT_EQ(impl.taskbarMenuEntries[1].title, "Broken icon");
    EXPECT_TRUE(impl.taskbarMenuEntries[1].image.isNull());
    // Base64 is read strictly: a line break voids the icon, not the entry.
    EXPECT_EQ(impl.taskbarMenuEntries[2].id, 5);
    EXPECT_TRUE(impl.taskbarMenuEntries[2].image.isNull());

    const std::unique_ptr<QMenu> menu = impl.applicationDockMenu();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions()) titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Open", "Broken icon", "Real id"}));
    menu->actions().at(1)->trigger();
    tamvo::test::processEventsUntil([this] { return !ui.calls().empty(); });
    ASSERT_EQ(ui.argumentsOf("onEvent").size(), 1u);
    EXPECT_EQ(ui.argumentsOf("onEvent").front(),
              EncodableValue(EncodableMap{{"eventName", "taskbarMenuItemSelected"}, {"id", int64_t(4)}}));

    // No items, or items that are not all maps, empty the menu.
    call("setTaskbarMenu", EncodableMap{{"items", EncodableList{EncodableMap{{"id", int64_t(1)}, {"title", "A"}}, "B"}}});
    EXPECT_TRUE(impl.taskbarMenuEntries.empty());
    call("setTaskbarMenu", EncodableMap{{"items", EncodableList{EncodableMap{{"id", int64_t(1)}, {"title", "A"}}}}});
    call("setTaskbarMenu");
    EXPECT_TRUE(impl.taskbarMenuEntries.empty());
    EXPECT_EQ(impl.applicationDockMenu(), nullptr);
}

TEST_F(HostTest, PerWindowCallsNeedARegisteredWindow) {
    addWindow(7);
    struct Case {
        const char* method;
        EncodableValue arguments;
        const char* message;
    };
    const std::vector<Case> cases{
        {"isVisible", EncodableMap{}, "No window for viewId -1"},
        {"isVisible", EncodableList{int64_t(7)}, "No window for viewId -1"},
        {"noSuchMethod", EncodableMap{{"viewId", int64_t(8)}}, "No window for viewId 8"},
        {"noSuchMethod", EncodableMap{{"viewId", "7"}}, "No window for viewId -1"},
    };
    for (const Case& c : cases) {
        const MethodResponse response = call(c.method, c.arguments);
        EXPECT_EQ(response.kind, MethodResponse::Kind::Error) << c.method;
        EXPECT_EQ(response.errorCode, "NO_WINDOW");
        EXPECT_EQ(response.errorMessage, c.message);
        EXPECT_TRUE(response.errorDetails.isNull());
    }
    EXPECT_EQ(call("noSuchMethod", EncodableMap{{"viewId", int64_t(7)}}).kind, MethodResponse::Kind::NotImplemented);
    EXPECT_EQ(call("isVisible", EncodableMap{{"viewId", 7.0}}).result, EncodableValue(true));
}

// ---- window creation ----

TEST_F(HostTest, ANewWindowIsAnsweredFirstAndAnnouncedAfter) {
    QStringList order;
    // Window events of the new window may come first; the announcement follows the reply.
    ui.answer([&](const uiengine::MethodCall& c, uiengine::MethodResult result) {
        if (eventName(c.arguments) == "viewCreated") order << QStringLiteral("%1 %2").arg(c.method, eventName(c.arguments));
        result.success();
    });
    uiengine::MethodChannel channel(engine.uiMessenger(), PanorelImpl::channelName);
    channel.invokeMethod("createWindow", EncodableMap{},
                         [&](const MethodResponse& response, bool) {
                             order << QStringLiteral("reply %1").arg(response.result.isNull() ? "null" : "value");
                         });
    tamvo::test::processEventsUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (QStringList{"reply null", "onEvent viewCreated"}));
    const EncodableMap announced = ui.argumentsOf("onEvent").back().toMap();
    const ViewId view = announced.getInt("viewId");
    EXPECT_EQ(announced, (EncodableMap{{"eventName", "viewCreated"}, {"viewId", view}, {"token", int64_t(0)}}));

    const std::shared_ptr<FakeHostWindow> window = made.at(view);
    EXPECT_EQ(impl.window(view), window);
    EXPECT_EQ(window->kind(), Kind::Secondary);
    EXPECT_EQ(window->styleMask(), kTitledMask);
    EXPECT_EQ(window->frame().size(), QSizeF(800, 600));
    EXPECT_EQ(window->title(), "");
    EXPECT_FALSE(window->titleHidden());
    for (const WindowButton button : {WindowButton::Close, WindowButton::Miniaturize, WindowButton::Zoom})
        EXPECT_FALSE(window->buttonHidden(button));
    EXPECT_EQ(window->actions, (std::vector<std::string>{"center", "makeKeyAndOrderFront"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKey());
    EXPECT_EQ(app.activateCalls, 1);
    EXPECT_EQ(window->delegate(), &impl);
    EXPECT_FALSE(impl.windowStates.at(view)->isPreConfirm);
}

TEST_F(HostTest, WindowOptionsShapeTheNewWindow) {
    call("createWindow", EncodableMap{{"token", int64_t(9)},
                                      {"width", int64_t(500)},
                                      {"height", 320.5},
                                      {"title", "Notes"},
                                      {"titleBarStyle", "hidden"},
                                      {"windowButtonVisibility", false},
                                      {"position", EncodableMap{{"x", int64_t(100)}, {"y", 50.0}}}});
    ASSERT_EQ(made.size(), 1u);
    const auto& [view, window] = *made.begin();
    EXPECT_EQ(window->styleMask(), kTitledMask | panorel::style::fullSizeContentView);
    EXPECT_TRUE(window->titleHidden());
    EXPECT_TRUE(window->titlebarTransparent());
    EXPECT_EQ(window->title(), "Notes");
    EXPECT_EQ(window->frame().size(), QSizeF(500, 320.5));
    EXPECT_EQ(panorel::topLeft(window->frame(), screens), QPointF(100, 50));
    for (const WindowButton button : {WindowButton::Close, WindowButton::Miniaturize, WindowButton::Zoom})
        EXPECT_TRUE(window->buttonHidden(button));
    ASSERT_FALSE(ui.calls().empty());
    tamvo::test::processEventsUntil([this] { return !ui.calls().empty(); });
    EXPECT_EQ(ui.calls().back().arguments.toMap().getInt("token"), 9);

    // A half position, a position as text, or "Hidden" spelled otherwise: centred, normal title bar.
    for (const EncodableMap& position : {EncodableMap{{"x", int64_t(100)}}, EncodableMap{{"x", "1"}, {"y", int64_t(2)}}}) {
        made.clear();
        call("createWindow", EncodableMap{{"position", position}, {"titleBarStyle", "Hidden"}});
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made.begin()->second->actions.front(), "center");
        EXPECT_FALSE(made.begin()->second->titleHidden());
    }
}

TEST_F(HostTest, DialogsNeedAParentAndAnEngine) {
    const MethodResponse orphan = call("createModalDialog", EncodableMap{{"title", "Tamvo Assistant"}});
    EXPECT_EQ(orphan.errorCode, "NO_PARENT");
    EXPECT_EQ(orphan.errorMessage, "No parent window for viewId -1");
    EXPECT_TRUE(made.empty());
    // No view was spent on it: the next one gets the next id.
    const ViewId next = engine.createView();
    engine.removeView(next);

    addWindow(1);
    impl.engine = nullptr;
    for (const char* method : {"createWindow", "createModalDialog"}) {
        const MethodResponse response = call(method, EncodableMap{{"parentId", int64_t(1)}});
        EXPECT_EQ(response.errorCode, "NO_ENGINE") << method;
        EXPECT_EQ(response.errorMessage, "Engine not available");
    }
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(engine.createView(), next + 1);
    tamvo::test::processEventsUntil([] { return false; }, 5);
    EXPECT_TRUE(ui.calls().empty());
}

// Windows registered by hand take ids the engine does not hand out here.
TEST_F(HostTest, DialogClassesFollowTitleAndModality) {
    const auto parent = addWindow(100);
    struct Case {
        const char* title;
        bool modal;
        Kind kind;
        uint64_t mask;
    };
    constexpr uint64_t dialog = panorel::style::titled | panorel::style::closable | panorel::style::resizable;
    const std::vector<Case> cases{
        {"Tamvo Assistant", false, Kind::AssistantPanel, dialog | panorel::style::nonactivatingPanel},
        {"tamvo assistant", false, Kind::Secondary, dialog},
        {"Tamvo Assistant ", false, Kind::Secondary, dialog},
        {"Tamvo Assistant", true, Kind::Secondary, dialog},
    };
    for (const Case& c : cases) {
        made.clear();
        call("createModalDialog", EncodableMap{{"parentId", int64_t(100)},
                                               {"title", c.title},
                                               {"modal", c.modal},
                                               {"position", EncodableMap{{"x", int64_t(10)}, {"y", int64_t(20)}}}});
        ASSERT_EQ(made.size(), 1u) << c.title;
        const auto& [view, window] = *made.begin();
        EXPECT_EQ(window->kind(), c.kind) << c.title;
        EXPECT_EQ(window->styleMask(), c.mask) << c.title;
        EXPECT_EQ(window->frame().size(), QSizeF(400, 300));
        EXPECT_FALSE(window->buttonHidden(WindowButton::Close));
        EXPECT_TRUE(window->buttonHidden(WindowButton::Miniaturize));
        EXPECT_TRUE(window->buttonHidden(WindowButton::Zoom));
        EXPECT_EQ(impl.window(view), window);
        if (c.modal) {
            // A sheet on its parent; the position is not used.
            EXPECT_EQ(parent->attachedSheet(), window.get());
            EXPECT_EQ(impl.sheetParents.at(view), parent);
            EXPECT_NE(panorel::topLeft(window->frame(), screens), QPointF(10, 20));
        } else {
            // A free dialog is placed but stays hidden until the UI layer shows it.
            EXPECT_FALSE(window->isVisible()) << c.title;
            EXPECT_EQ(panorel::topLeft(window->frame(), screens), QPointF(10, 20));
            EXPECT_EQ(impl.sheetParents.count(view), 0u);
        }
    }
    EXPECT_EQ(app.activateCalls, 0);
}

TEST(PanorelQtWindows, ADialogHoldsItsEngineViewAndGoesWithIt) {
    tamvo::os::FakeScreens screens;
    screens.setScreens({tamvo::os::Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}});
    FakeHostApplication app;
    PanorelImpl impl(PanorelImpl::Platform{&screens, &app, {}});
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    impl.engine = &engine;
    impl.setup(engine.nativeMessenger());
    auto parent = std::make_shared<FakeHostWindow>(Kind::Main, kTitledMask, QRectF(0, 0, 960, 640));
    impl.registerMain(parent, 1);
    tamvo::test::FakeMethodEnd ui(engine.uiMessenger(), PanorelImpl::channelName);

    ui.call("createModalDialog", EncodableMap{{"parentId", int64_t(1)}, {"title", "Tamvo Assistant"}, {"width", int64_t(420)},
                                              {"height", int64_t(560)}});
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return !ui.calls().empty(); }));
    const ViewId view = ui.calls().front().arguments.toMap().getInt("viewId");
    ASSERT_TRUE(impl.window(view) && impl.window(view)->widget());
    QPointer<QWidget> widget = impl.window(view)->widget();
    QWidget* root = engine.viewWidget(view);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->window(), widget.data());
    EXPECT_FALSE(widget->isVisible());
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::Tool));

    // Closing it for good releases the window, and the view with it.
    impl.closeSheetWindow(*impl.window(view), view);
    EXPECT_FALSE(impl.window(view));
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return widget.isNull() && !engine.hasView(view); }));
}

// ---- soft close and events ----

TEST_F(HostTest, TheCloseHandshakeRunsInItsFixedOrder) {
    const auto window = addWindow(2);
    addWindow(3);
    window->performClose();
    EXPECT_EQ(events(), QStringList{"preconfirm-close:2"});
    EXPECT_TRUE(window->isVisible());
    window->performClose();
    EXPECT_EQ(events(), QStringList{"preconfirm-close:2"});

    impl.windowStates.at(2)->isPreConfirm = true;
    impl.windowStates.at(2)->isPreventClose = true;
    for (int i = 0; i < 2; ++i) window->performClose();
    EXPECT_EQ(events(), (QStringList{"close:2", "close:2"}));

    impl.windowStates.at(2)->isPreventClose = false;
    window->performClose();
    EXPECT_EQ(events(), QStringList{"confirm-close:2"});
    EXPECT_TRUE(window->isVisible());

    impl.windowStates.at(2)->isConfirmClose = true;
    impl.requestSoftClose(2, *window);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(impl.window(2));
    EXPECT_EQ(impl.windowStates.count(2), 0u);
    EXPECT_EQ(window->delegate(), nullptr);
    // One of two windows closed: not the last.
    EXPECT_FALSE(impl.isClosingLastWindow);
}

TEST_F(HostTest, AWindowWithASheetOnlyHearsTheHandshake) {
    const auto window = addWindow(2);
    FakeHostWindow sheet(Kind::Secondary, kTitledMask, QRectF(0, 0, 10, 10));
    window->beginSheet(sheet);
    *impl.windowStates.at(2) = PanorelImpl::WindowState{false, true, false, true};
    impl.requestSoftClose(2, *window);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(impl.window(2));
    impl.windowStates.at(2)->isConfirmClose = false;
    impl.requestSoftClose(2, *window);
    EXPECT_EQ(events(), QStringList{"confirm-close:2"});
}

TEST_F(HostTest, DestroyingASheetSkipsTheHandshakeAndCleansUp) {
    const auto parent = addWindow(100);
    call("createModalDialog", EncodableMap{{"parentId", int64_t(100)}, {"modal", true}});
    const ViewId view = made.begin()->first;
    events();
    ASSERT_EQ(parent->attachedSheet(), made.at(view).get());
    EXPECT_EQ(call("destroyWindow", EncodableMap{{"viewId", view}}).kind, MethodResponse::Kind::Success);
    EXPECT_TRUE(events().isEmpty());
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_FALSE(impl.window(view));
    EXPECT_EQ(impl.sheetParents.count(view), 0u);
    EXPECT_EQ(impl.windowStates.count(view), 0u);

    // Closing the only window left marks the last window.
    parent->close();
    EXPECT_TRUE(impl.isClosingLastWindow);
    EXPECT_TRUE(impl.windows.empty());
}

TEST_F(HostTest, RegisteringAgainStartsTheFlagsOver) {
    const auto window = addWindow(4);
    *impl.windowStates.at(4) = PanorelImpl::WindowState{true, true, true, true};
    impl.registerMain(window, 4);
    const PanorelImpl::WindowState& state = *impl.windowStates.at(4);
    EXPECT_FALSE(state.isPreventClose || state.isConfirmClose || state.isMaximized || state.isPreConfirm);
    EXPECT_EQ(impl.mainViewId, 4);

    // A window that lost its registry place reports nothing and may close at once.
    const auto other = std::make_shared<FakeHostWindow>(Kind::Secondary, kTitledMask, QRectF(0, 0, 10, 10));
    impl.registerWindow(other, 4);
    window->visible = true;
    window->miniaturize();
    window->performClose();
    EXPECT_TRUE(events().isEmpty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(impl.window(4), other);
}

TEST_F(HostTest, ZoomsReportMaximizeResizeAndTheNewState) {
    const auto window = addWindow(5);
    window->zoom();
    EXPECT_EQ(events(), (QStringList{"maximize:5", "resize:5", "maximize:5"}));
    window->zoom();
    EXPECT_EQ(events(), (QStringList{"maximize:5", "resize:5", "unmaximize:5"}));
    // A plain resize while not zoomed reports only itself.
    impl.windowEvent(*window, panorel::WindowEvent::DidResize);
    EXPECT_EQ(events(), QStringList{"resize:5"});
}

TEST_F(HostTest, WindowEventsCarryTheirNames) {
    const auto window = addWindow(6);
    const std::vector<std::pair<panorel::WindowEvent, QString>> cases{
        {panorel::WindowEvent::DidEndLiveResize, "resized"}, {panorel::WindowEvent::WillMove, "move"},
        {panorel::WindowEvent::DidMove, "moved"},            {panorel::WindowEvent::DidBecomeKey, "focus"},
        {panorel::WindowEvent::DidResignKey, "blur"},        {panorel::WindowEvent::DidMiniaturize, "minimize"},
        {panorel::WindowEvent::DidDeminiaturize, "restore"}, {panorel::WindowEvent::DidEnterFullScreen, "enter-full-screen"},
        {panorel::WindowEvent::DidExitFullScreen, "leave-full-screen"},
    };
    for (const auto& [event, name] : cases) {
        impl.windowEvent(*window, event);
        EXPECT_EQ(events(), QStringList{name + ":6"});
    }
    // Before the channel exists nothing is kept for later.
    PanorelImpl closed(platform());
    const auto unheard = std::make_shared<FakeHostWindow>(Kind::Secondary, kTitledMask, QRectF(0, 0, 10, 10));
    closed.registerWindow(unheard, 6);
    unheard->zoom();
    closed.setup(engine.nativeMessenger());
    EXPECT_TRUE(events().isEmpty());
}

// ---- application hooks ----

TEST_F(HostTest, ActivationShowsTheAnchorWhenEverythingIsHidden) {
    impl.installLifecycleObservers();
    impl.installLifecycleObservers();
    const auto main = addWindow(1, false);
    const auto other = addWindow(2, true);
    impl.mainViewId = 1;
    impl.windowStates.at(1)->isPreConfirm = true;
    app.becomeActive();
    EXPECT_FALSE(main->isVisible());

    other->visible = false;
    main->miniaturized = true;
    app.becomeActive();
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMiniaturized());
    EXPECT_FALSE(impl.windowStates.at(1)->isPreConfirm);
    // One observer, one restore.
    EXPECT_EQ(std::count(main->actions.begin(), main->actions.end(), "makeKeyAndOrderFront"), 1);

    // Without the anchor's window another hidden one is shown and becomes the anchor.
    main->close();
    app.becomeActive();
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(impl.mainViewId, 2);

    other->visible = false;
    impl.restoreHiddenWindowsOnActivation = false;
    app.becomeActive();
    EXPECT_FALSE(other->isVisible());
}

TEST_F(HostTest, ReopenWithTheCallbackAnnouncesItself) {
    impl.hasTaskbarCallback = true;
    addWindow(1, true);
    EXPECT_TRUE(impl.handleApplicationReopen(true));
    EXPECT_EQ(events(), QStringList{"taskbar-callback"});

    const auto hidden = addWindow(2, false);
    EXPECT_FALSE(impl.handleApplicationReopen(true));
    EXPECT_EQ(events(), QStringList{"taskbar-callback"});
    impl.hasTaskbarCallback = false;
    // A visible window keeps the hidden one hidden.
    EXPECT_FALSE(impl.handleApplicationReopen(false));
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_TRUE(events().isEmpty());
}

TEST_F(HostTest, TerminationAsksTheUiLayerUnlessAllowed) {
    impl.isClosingLastWindow = true;
    EXPECT_EQ(impl.handleApplicationShouldTerminate(), PanorelImpl::TerminateReply::Now);
    EXPECT_FALSE(impl.isClosingLastWindow);

    impl.isClosingLastWindow = true;
    impl.terminateAfterLastWindowClosed = false;
    EXPECT_EQ(impl.handleApplicationShouldTerminate(), PanorelImpl::TerminateReply::Cancel);
    EXPECT_FALSE(impl.isClosingLastWindow);
    EXPECT_EQ(events(), QStringList{"applicationShouldTerminateRequest"});

    call("applicationShouldTerminateResponse", EncodableMap{{"terminate", false}});
    EXPECT_EQ(impl.handleApplicationShouldTerminate(), PanorelImpl::TerminateReply::Cancel);
    EXPECT_EQ(events(), QStringList{"applicationShouldTerminateRequest"});
    impl.isConfirmTerminate = true;
    EXPECT_EQ(impl.handleApplicationShouldTerminate(), PanorelImpl::TerminateReply::Now);
    EXPECT_FALSE(impl.isConfirmTerminate);
}

TEST_F(HostTest, TheAppHearsHowATerminationRequestEnds) {
    std::vector<bool> answers;
    int unheard = 0;
    QObject::connect(&impl, &PanorelImpl::terminateAnswered, [&] (bool terminate) {
        answers.push_back(terminate);
        EXPECT_EQ(app.terminateCalls, 0) << "heard before the termination begins";
    });
    QObject::connect(&impl, &PanorelImpl::terminateRequestUnheard, [&] { ++unheard; });

    // A session that ends: the UI layer is told that nobody can answer questions.
    EXPECT_EQ(impl.handleApplicationShouldTerminate(false), PanorelImpl::TerminateReply::Cancel);
    tamvo::test::processEventsUntil([] { return false; }, 5);
    const std::vector<EncodableValue> sent = ui.argumentsOf("onEvent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].toMap().find(QStringLiteral("mayAsk"))->toBool(true));
    EXPECT_EQ(unheard, 0);
    call("applicationShouldTerminateResponse", EncodableMap{{"terminate", false}});
    call("applicationShouldTerminateResponse", EncodableMap{{"terminate", true}});
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(app.terminateCalls, 1);

    // Nobody listens on the UI side.
    ui.remove();
    impl.isConfirmTerminate = false;
    EXPECT_EQ(impl.handleApplicationShouldTerminate(), PanorelImpl::TerminateReply::Cancel);
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return unheard == 1; }));
}

// ---- registration ----

TEST_F(HostTest, OnlyTheSecondRegistrationRegistersTheMainView) {
    PanorelImpl host(platform());
    uiengine::PluginRegistrar* registrar = engine.registrarForPlugin(QStringLiteral("PanorelPlugin"));
    panorel::PanorelPlugin::registerWith(host, *registrar);
    EXPECT_TRUE(host.channel.has_value());
    EXPECT_TRUE(host.activationObserverInstalled);
    EXPECT_TRUE(host.windows.empty());

    const auto desk = std::make_shared<FakeHostWindow>(Kind::Main, kTitledMask, QRectF(0, 0, 960, 640));
    desk->visible = true;
    const QString error = panorel::PanorelPlugin::prepareEngine(host, engine, desk, false, QStringLiteral("/nonexistent/libApp.so"));
    EXPECT_TRUE(error.contains("not found"));
    EXPECT_FALSE(desk->isVisible());
    EXPECT_EQ(host.engine, &engine);
    EXPECT_FALSE(host.restoreHiddenWindowsOnActivation);

    // The desk's view in place, the second registration finds it.
    const ViewId view = engine.createView();
    engine.viewWidget(view)->setParent(desk->fakeWidget());
    desk->visible = true;
    panorel::PanorelPlugin::registerWith(host, *registrar);
    EXPECT_EQ(host.window(view), desk);
    EXPECT_EQ(host.mainViewId, view);
    EXPECT_EQ(engine.mainView(), view);
    EXPECT_FALSE(desk->isVisible());
    EXPECT_EQ(desk->delegate(), &host);

    // The screen channels answer from this registration on.
    uiengine::MethodChannel screensChannel(engine.uiMessenger(), panorel::PnrScreenRetrieverPlugin::methodChannelName);
    std::optional<MethodResponse> displays;
    screensChannel.invokeMethod("getAllDisplays", EncodableMap{}, [&](const MethodResponse& r, bool) { displays = r; });
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return displays.has_value(); }));
    EXPECT_EQ(displays->kind, MethodResponse::Kind::Success);

    // The channel's handler is the newest host's.
    tamvo::test::FakeMethodEnd end(engine.uiMessenger(), PanorelImpl::channelName);
    EXPECT_EQ(end.call("checkExistViewId", EncodableMap{{"viewId", view}}).result, EncodableValue(true));
}

}  // namespace test_panorel_impl
