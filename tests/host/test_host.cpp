#include "app_delegate.h"
#include "app_termination.h"
#include "auth_plugin.h"
#include "capture_host.h"
#include "capture_log.h"
#include "desk_chrome.h"
#include "desk_presence_bar.h"
#include "status_item_controller.h"
#include "desk_runtime.h"
#include "main_host_window.h"
#include "native_host.h"
#include "product_bridge.h"
#include "capture/panel_hosts.h"

#include "clock/virtual_clock.h"
#include "engine/app_loader.h"
#include "engine/engine.h"
#include "engine/method_channel.h"
#include "os/accessibility_worker.h"
#include "os/fake/fake_accessibility.h"
#include "os/fake/fake_app_installer.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_event_tap.h"
#include "os/fake/fake_keychain.h"
#include "os/fake/fake_notifications.h"
#include "os/fake/fake_pasteboard.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_screens.h"
#include "os/fake/fake_status_item.h"
#include "os/fake/fake_url_opener.h"
#include "os/fake/fake_user_defaults.h"
#include "os/fake/fake_workspace.h"
#include "support/test_env.h"

#include <QTest>
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>
#include <thread>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QProcess>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_host {

using uiengine::Engine;

QString logText() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

class DeskRuntimeTest : public ::testing::Test {
protected:
    DeskRuntimeTest() { ProductBridge::resetForTesting(); }

    DeskRuntime::Setup setup(const QString& modulePath = uiengine::AppLoader::defaultModulePath()) {
        std::vector<DeskRuntime::Registration> plugins;
        for (const QString& key : NativeHost::pluginKeys()) {
            plugins.push_back({key, [this, key](uiengine::PluginRegistrar& registrar) {
                                   registered << key;
                                   EXPECT_EQ(registrar.key(), key);
                                   EXPECT_FALSE(assistantPanel.isInstalled()) << "panel hosts come after every plug-in";
                                   // The UI layer's start-up opens with "start" on the auth channel;
                                   // refusing it ends start-up there, before any window.
                                   if (key == QStringLiteral("AuthPlugin")) {
                                       authChannel = std::make_unique<uiengine::MethodChannel>(
                                           registrar.messenger(), AuthPlugin::kChannel);
                                       authChannel->setMethodCallHandler(
                                           [this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
                                               authCalls << call.method;
                                               result.error(QStringLiteral("refused"));
                                           });
                                   }
                               }});
        }
        return DeskRuntime::Setup{std::move(plugins), assistantPanel, capturePanels, modulePath};
    }

    os::FakeUserDefaults defaults;
    os::FakeEventTap panelEvents;
    os::FakeScreens panelScreens;
    AssistantPanelHost assistantPanel{defaults};
    CapturePanelsHost capturePanels{panelEvents, panelScreens, defaults};
    QStringList registered;
    std::unique_ptr<uiengine::MethodChannel> authChannel;
    QStringList authCalls;
};

// Waits until the UI layer's start-up has put its root, holding the routed desk, into `view`.
void expectDeskRoot(Engine& engine, uiengine::ViewId view) {
    ASSERT_TRUE(test::processEventsUntil([&] { return engine.viewContent(view) != nullptr; }, 100000))
        << "the UI layer never launched its root";
    QWidget* root = engine.viewContent(view);
    EXPECT_EQ(root->objectName(), "tamvoApp");
    EXPECT_NE(root->findChild<QWidget*>(QStringLiteral("routedDesk")), nullptr);
}

TEST_F(DeskRuntimeTest, StartsOneEngineWithEveryPluginInOrder) {
    DeskRuntime runtime(setup());
    EXPECT_EQ(runtime.engine(), nullptr);
    runtime.start();
    runtime.start();
    ASSERT_NE(runtime.engine(), nullptr);
    EXPECT_EQ(runtime.engine()->name(), "tamvo.desk");
    EXPECT_EQ(registered, NativeHost::pluginKeys());
    EXPECT_EQ(registered.first(), "MirevoPlugin");
    EXPECT_EQ(registered.mid(8), (QStringList{"AuthPlugin", "CapturePlugin"}));
    EXPECT_TRUE(assistantPanel.isInstalled());
    EXPECT_TRUE(capturePanels.isInstalled());
    EXPECT_EQ(runtime.controller(), 0);
}

TEST_F(DeskRuntimeTest, TheEngineFollowsTheAppComingToTheFront) {
    DeskRuntime runtime(setup());
    runtime.start();
    Engine& engine = *runtime.engine();
    // From the start the engine says where the app stands, never "detached".
    EXPECT_NE(engine.lifecycleState(), uiengine::AppLifecycleState::Detached);
    QWidget front;
    front.show();
    front.activateWindow();
    ASSERT_TRUE(test::processEventsUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }))
        << "the platform never made the app active";
    EXPECT_TRUE(test::processEventsUntil([&] { return engine.lifecycleState() == uiengine::AppLifecycleState::Resumed; }));
}

TEST_F(DeskRuntimeTest, AttachRunsTheUiLayerOnceAndHidesTheWindow) {
    DeskRuntime runtime(setup());
    MainHostWindow window(defaults);
    window.show();
    const uiengine::ViewId desk = runtime.attach(window);
    EXPECT_TRUE(runtime.entryError().isEmpty()) << runtime.entryError().toStdString();
    EXPECT_EQ(registered.size(), 10);
    EXPECT_EQ(desk, 1);
    Engine& engine = *runtime.engine();
    EXPECT_EQ(engine.mainView(), desk);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(engine.viewWidget(desk)->parentWidget(), &window);
    // The UI layer runs and starts up over the channels; the refused step stops it before any window.
    ASSERT_TRUE(test::processEventsUntil([this] { return !authCalls.isEmpty(); }, 100000));
    EXPECT_EQ(authCalls, QStringList{"start"});
    test::processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(engine.viewContent(desk), nullptr);

    // A second attach neither starts the UI layer again nor makes another view.
    EXPECT_EQ(runtime.attach(window), desk);
    test::processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(authCalls, QStringList{"start"});
    EXPECT_EQ(engine.viewIds().size(), 1u);
    EXPECT_EQ(registered.size(), 10);
}

TEST_F(DeskRuntimeTest, AMissingUiModuleIsAClearError) {
    DeskRuntime runtime(setup(QStringLiteral("/nonexistent/libApp.so")));
    MainHostWindow window(defaults);
    runtime.attach(window);
    EXPECT_TRUE(runtime.entryError().contains("not found")) << runtime.entryError().toStdString();
}

class NativeHostTest : public ::testing::Test {
protected:
    NativeHostTest() {
        ProductBridge::resetForTesting();
        notifications.setSettings({os::NotificationAuthorization::authorized, true});
    }
    // The desk chrome remembers in the process whether something asked for the desk.
    ~NativeHostTest() override {
        ProductBridge::resetForTesting();
        DeskChrome::hideDesk();
    }

    NativeHost::Platform platform(const QString& modulePath = uiengine::AppLoader::defaultModulePath()) {
        return {keychain,
                defaults,
                urlOpener,
                permissions,
                notifications,
                installer,
                workspace,
                statusItem,
                pasteboard,
                eventTap,
                accessibilityWorker,
                screens,
                [] { return std::make_unique<os::FakeAudioInput>(); },
                [this](uiengine::PluginRegistrar&) { ++keltrigRegistrations; }, modulePath};
    }

    VirtualClock clock;
    ScopedClock scoped{clock};
    os::FakeKeychain keychain;
    os::FakeUserDefaults defaults;
    os::FakeUrlOpener urlOpener;
    os::FakePermissions permissions;
    os::FakeNotifications notifications;
    os::FakeAppInstaller installer;
    os::FakeWorkspace workspace;
    os::FakeStatusItem statusItem;
    os::FakePasteboard pasteboard;
    os::FakeEventTap eventTap;
    os::FakeAccessibility accessibility;
    // The reads run from the event loop, as they would on the worker's threads.
    os::AccessibilityWorker accessibilityWorker{accessibility};
    os::FakeScreens screens;
    int keltrigRegistrations = 0;
};

// Shows `seen` every event `target` gets, before the target handles it.
class EventWatch : public QObject {
public:
    EventWatch(QObject* target, std::function<void(QEvent*)> seen) : _seen(std::move(seen)) {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        _seen(event);
        return false;
    }

private:
    std::function<void(QEvent*)> _seen;
};

// The UI's own root may still be on its way; a root put in the desk here counts the same.
void putFirstScreen(uiengine::Engine& engine) {
    if (engine.viewContent(engine.mainView())) return;
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("firstScreen"));
    engine.setViewContent(engine.mainView(), root);
}

// Whether the desk's first frame is on screen.
bool deskExposed(const NativeHost& host) {
    const QWindow* desk = host.deskWindow()->windowHandle();
    return desk && desk->isExposed();
}

TEST_F(NativeHostTest, LaunchStartsTheUiLayerTheTrayAndAHiddenDesk) {
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    Engine& engine = *host.engine();
    EXPECT_EQ(keltrigRegistrations, 1);
    for (const QString& key : NativeHost::pluginKeys()) EXPECT_TRUE(engine.hasPlugin(key)) << key.toStdString();
    // With the desk hidden, capture starts once the wait for its first frame runs out; the UI's
    // sign-in state is read without waiting.
    EXPECT_FALSE(host.capture().started());
    EXPECT_TRUE(test::processEventsUntil([&] { return !keychain.calls().isEmpty(); }));
    EXPECT_FALSE(host.capture().started());
    clock.advance(AppDelegate::captureStartHoldLimit);
    EXPECT_TRUE(host.capture().started());
    EXPECT_EQ(statusItem.installCount(), 1);
    EXPECT_FALSE(host.deskWindow()->isVisible());
    EXPECT_FALSE(DeskChrome::wantsDesk());
    expectDeskRoot(engine, engine.mainView());

    // The UI layer announces itself on the capture channel, which the capture plug-in now owns.
    ASSERT_TRUE(test::processEventsUntil([] { return ProductBridge::isReady(); }));
    const uiengine::MethodChannel capture(engine.uiMessenger(), QStringLiteral("com.tamvo.desktop/capture"));
    EXPECT_EQ(test::run(capture.invokeMethod(QStringLiteral("start"))),
              uiengine::EncodableValue(uiengine::EncodableMap{{"ok", true}}));
    EXPECT_FALSE(statusItem.menu().empty());
    EXPECT_EQ(AppDelegate::applicationShouldTerminateAfterLastWindowClosed(), false);
}

TEST_F(NativeHostTest, CaptureStartsAfterTheDesksFirstFrame) {
    const auto startsBefore = logText().count("TamvoCapture I host started");
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    // Both launching steps asked for the start; it waits for the desk.
    EXPECT_TRUE(host.capture().startHeld());
    EXPECT_FALSE(host.capture().started());
    EXPECT_EQ(statusItem.installCount(), 0);

    DeskChrome::showDesk();
    QWindow* const desk = host.deskWindow()->windowHandle();
    ASSERT_NE(desk, nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return host.capture().started(); }));
    EXPECT_TRUE(desk->isExposed()) << "capture started before the desk was on screen";
    EXPECT_FALSE(host.capture().startHeld());
    EXPECT_EQ(statusItem.installCount(), 1);
    EXPECT_EQ(logText().count("TamvoCapture I host started"), startsBefore + 1);

    // The wait's limit running out later starts nothing again.
    clock.advance(AppDelegate::captureStartHoldLimit);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(statusItem.installCount(), 1);
    EXPECT_EQ(logText().count("TamvoCapture I host started"), startsBefore + 1);
}

TEST_F(NativeHostTest, ADeskShownAtLaunchIsOnScreenBeforeTheKeyringIsRead) {
    // Without a status area the desk shows at launch; the UI asks for its sign-in state at once.
    statusItem.setAvailable(false);
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    QWindow* const desk = host.deskWindow()->windowHandle();
    ASSERT_NE(desk, nullptr);
    std::optional<qsizetype> readsAtFirstFrame;
    EventWatch watch(desk, [&](QEvent* event) {
        if (event->type() == QEvent::Expose && desk->isExposed() && !readsAtFirstFrame)
            readsAtFirstFrame = keychain.calls().size();
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return !keychain.calls().isEmpty(); }));
    EXPECT_EQ(readsAtFirstFrame, std::optional<qsizetype>(0)) << "the keyring was read before the desk's first frame";
    EXPECT_TRUE(test::processEventsUntil([] { return ProductBridge::isReady(); }));
    // The capture side reads the stored sign-in too, once the UI's first screen is out or the
    // wait for it has run out.
    clock.advance(AppDelegate::deskContentHoldLimit);
    EXPECT_TRUE(test::processEventsUntil([&] { return keychain.calls().size() >= 2; }));
    EXPECT_TRUE(host.capture().started());
    DeskChrome::hideDesk();
}

TEST_F(NativeHostTest, WorkAfterTheDesksFirstFrameWaitsForItAndRunsOnce) {
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    std::vector<std::string> ran;
    bool exposedWhenRun = false;
    host.delegate().afterDeskFrame([&] {
        QWindow* const desk = host.deskWindow()->windowHandle();
        exposedWhenRun = desk && desk->isExposed();
        ran.push_back("first");
    });
    host.delegate().afterDeskFrame([&] { ran.push_back("second"); });
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_TRUE(ran.empty());

    DeskChrome::showDesk();
    ASSERT_TRUE(test::processEventsUntil([&] { return ran.size() == 2; }));
    EXPECT_TRUE(exposedWhenRun) << "ran before the desk was on screen";
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));

    // Asked for later, it runs at once; the wait's limit running out runs nothing again.
    host.delegate().afterDeskFrame([&] { ran.push_back("late"); });
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "late"}));
    clock.advance(AppDelegate::captureStartHoldLimit);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(NativeHostTest, WorkAfterTheDesksFirstContentFrameWaitsForAFrameWithTheUisRoot) {
    // Without a status area the desk shows at launch; the work waits for a frame that shows a root
    // of the UI in the desk, which comes after the desk's first frame.
    statusItem.setAvailable(false);
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    uiengine::Engine* const engine = host.engine();
    ASSERT_NE(engine, nullptr);
    int runs = 0;
    bool rootShownWhenRun = false;
    host.delegate().afterDeskContent([&] {
        ++runs;
        const QWidget* root = engine->viewContent(engine->mainView());
        rootShownWhenRun = root && root->isVisible();
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return deskExposed(host); }));
    EXPECT_EQ(runs, 0) << "ran before a frame with the UI's root";
    putFirstScreen(*engine);
    // The engine's frames run on real timers: a bound in time, not in rounds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 10'000));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(rootShownWhenRun) << "ran before the UI's root was in the shown desk";

    // Asked for later, it runs at once; the wait's limit running out runs nothing again.
    host.delegate().afterDeskContent([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    clock.advance(AppDelegate::deskContentHoldLimit);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(runs, 2);
    DeskChrome::hideDesk();
}

TEST_F(NativeHostTest, TheCaptureSideStartsAfterTheDesksFirstContentFrameWhenTheDeskShowsAtLaunch) {
    // Without a status area the desk shows at launch. The UI's read of the stored sign-in, which
    // the first screen waits for, goes after the desk's first frame; the capture side's start (its
    // own read, the taps) and the checks it sets off (the permission snapshot among them) wait for
    // the first frame with the UI's content, and then come once.
    statusItem.setAvailable(false);
    const QString snapshotLine = QStringLiteral("TamvoCapture I permissions status");
    const QString startLine = QStringLiteral("TamvoCapture I host started");
    const qsizetype before = logText().count(snapshotLine);
    const qsizetype startsBefore = logText().count(startLine);
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    uiengine::Engine* const engine = host.engine();
    ASSERT_NE(engine, nullptr);
    std::optional<bool> startedAtContent;
    std::optional<qsizetype> snapshotsAtContent;
    host.delegate().afterDeskContent([&] {
        startedAtContent = host.capture().started();
        snapshotsAtContent = logText().count(snapshotLine) - before;
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return deskExposed(host); }));
    // The UI's start reads the stored sign-in without waiting for the capture side.
    ASSERT_TRUE(test::processEventsUntil([&] { return !keychain.calls().isEmpty(); }));
    test::processEventsUntil([] { return false; }, 20);
    if (!startedAtContent) {
        EXPECT_FALSE(host.capture().started()) << "the capture side started before the content";
        EXPECT_EQ(logText().count(snapshotLine), before) << "the snapshot came before the content";
    }
    putFirstScreen(*engine);
    // The engine's frames run on real timers: a bound in time, not in rounds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return snapshotsAtContent.has_value(); }, 10'000));
    EXPECT_EQ(startedAtContent, std::optional<bool>(false))
        << "the capture side started before the desk's first content frame";
    EXPECT_EQ(*snapshotsAtContent, 0) << "the permission snapshot came before the desk's first content frame";
    EXPECT_TRUE(test::processEventsUntil([&] { return host.capture().started(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().count(snapshotLine) == before + 1; }, 10'000));
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(logText().count(snapshotLine), before + 1);
    EXPECT_EQ(logText().count(startLine), startsBefore + 1);
    // The first frame's limit running out later starts nothing again.
    clock.advance(AppDelegate::captureStartHoldLimit);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(logText().count(startLine), startsBefore + 1);
    DeskChrome::hideDesk();
}

TEST_F(NativeHostTest, WorkAfterTheDesksFirstContentFrameRunsAtOnceWhenTheDeskStaysHiddenOrHasNoUi) {
    {
        // With a tray the desk stays hidden at launch: there is no content frame to wait for.
        NativeHost host(platform());
        ASSERT_EQ(host.launch(), QString());
        int runs = 0;
        host.delegate().afterDeskContent([&] { ++runs; });
        EXPECT_EQ(runs, 1);
    }
    {
        // Without a UI layer the desk shows nothing more than its first frame.
        statusItem.setAvailable(false);
        NativeHost host(platform(QStringLiteral("/nonexistent/libApp.so")));
        EXPECT_FALSE(host.launch().isEmpty());
        int runs = 0;
        host.delegate().afterDeskContent([&] { ++runs; });
        EXPECT_EQ(runs, 1);
        DeskChrome::hideDesk();
    }
}

TEST_F(NativeHostTest, WorkAfterTheDesksFirstContentFrameRunsAtTheLimitWhenTheScreenNeverComes) {
    statusItem.setAvailable(false);
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    int runs = 0;
    host.delegate().afterDeskContent([&] { ++runs; });
    // No event is handled here, so no frame can come: only the limit lets the work go.
    clock.advance(AppDelegate::deskContentHoldLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 1);
    DeskChrome::hideDesk();
}

TEST_F(NativeHostTest, WorkAfterTheDesksFirstFrameRunsAtTheLimitWhileTheDeskStaysHidden) {
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    int runs = 0;
    host.delegate().afterDeskFrame([&] { ++runs; });
    clock.advance(AppDelegate::captureStartHoldLimit - std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runs, 1);
    DeskChrome::showDesk();
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(runs, 1);
}

TEST_F(NativeHostTest, AHiddenDeskHoldsCaptureBackOnlyUntilTheLimit) {
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    clock.advance(AppDelegate::captureStartHoldLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(host.capture().started());
    EXPECT_EQ(statusItem.installCount(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(host.capture().started());
    EXPECT_EQ(statusItem.installCount(), 1);
    // Showing the desk afterwards starts nothing again.
    DeskChrome::showDesk();
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(statusItem.installCount(), 1);
}

TEST_F(NativeHostTest, TheDeskIsAWindowOfTheWindowHostThatClosesByHidingItself) {
    NativeHost host(platform());
    ASSERT_EQ(host.launch(), QString());
    Engine& engine = *host.engine();
    const uiengine::ViewId desk = engine.mainView();
    std::vector<uiengine::EncodableValue> events;
    const uiengine::MethodChannel panorel(engine.uiMessenger(), QStringLiteral("panorel"));
    panorel.setMethodCallHandler([&](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("onEvent")) events.push_back(call.arguments);
        result.success();
    });
    const uiengine::EncodableMap deskId{{"viewId", desk}};
    EXPECT_EQ(test::run(panorel.invokeMethod(QStringLiteral("checkExistViewId"), deskId)), uiengine::EncodableValue(true));
    EXPECT_EQ(test::run(panorel.invokeMethod(QStringLiteral("isVisible"), deskId)), uiengine::EncodableValue(false));

    // Its close button hides it without asking the UI layer, and it stays registered.
    host.deskWindow()->show();
    ASSERT_TRUE(test::processEventsUntil([&] { return host.deskWindow()->isVisible(); }));
    host.deskWindow()->close();
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_FALSE(host.deskWindow()->isVisible());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(test::run(panorel.invokeMethod(QStringLiteral("checkExistViewId"), deskId)), uiengine::EncodableValue(true));
}

TEST_F(NativeHostTest, PanelsBesideTheDeskAreNotWindowsThatKeepAReopenFromShowingIt) {
    NativeHost host(platform());
    host.launch();
    ASSERT_FALSE(AppDelegate::hasVisibleWindows());
    QWidget dock(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    dock.show();
    EXPECT_FALSE(AppDelegate::hasVisibleWindows()) << "the assistant's idle dock is a tool window";
    // The toolkit's icon in an XEmbed tray: a top-level widget the window manager never sees.
    QWidget trayIcon(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    trayIcon.show();
    EXPECT_FALSE(AppDelegate::hasVisibleWindows()) << "the tray's icon is not a window the user opened";
    QMenu menu;
    menu.addAction(QStringLiteral("Open Desk…"));
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(AppDelegate::hasVisibleWindows()) << "an open menu is not a window the user opened";
    menu.hide();
    QWidget dialog;
    dialog.show();
    EXPECT_TRUE(AppDelegate::hasVisibleWindows());
    dialog.hide();

    clock.advance(std::chrono::milliseconds(2000));
    EXPECT_TRUE(host.delegate().applicationShouldHandleReopen(AppDelegate::hasVisibleWindows()));
    EXPECT_TRUE(host.deskWindow()->isVisible());
    DeskChrome::hideDesk();
}

// The bar's menu button, or nullptr when the desk has no bar.
DeskPresenceBar* presenceBar(NativeHost& host) { return host.deskWindow()->findChild<DeskPresenceBar*>(); }

TEST_F(NativeHostTest, WithATrayTheDeskStaysHiddenAndHasNoBar) {
    NativeHost host(platform());
    host.launch();
    EXPECT_FALSE(host.deskWindow()->isVisible());
    EXPECT_EQ(presenceBar(host), nullptr);
}

TEST_F(NativeHostTest, WithoutATrayTheDeskShowsAtLaunchWithANoteOnceAndTheTrayMenuAlways) {
    statusItem.setAvailable(false);
    {
        NativeHost host(platform());
        host.launch();
        EXPECT_TRUE(host.deskWindow()->isVisible()) << "without a status area the desk is the app's presence";
        EXPECT_TRUE(DeskChrome::wantsDesk());
        DeskPresenceBar* bar = presenceBar(host);
        ASSERT_NE(bar, nullptr);
        // Joined after the desk was shown, it is shown and placed at the desk's foot before the
        // launch is back in the event loop, so the desk's first frame carries it.
        EXPECT_TRUE(bar->isVisible());
        EXPECT_GT(bar->height(), 0);
        EXPECT_EQ(bar->geometry().bottom(), host.deskWindow()->rect().bottom());
        EXPECT_EQ(bar->width(), host.deskWindow()->width());
        EXPECT_TRUE(bar->showsNote());
        const auto* note = bar->findChild<QLabel*>(QStringLiteral("deskPresenceNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->text().contains(QStringLiteral("start Tamvo Assistant again")));
        // Recorded once the desk's first frame is out, so the settings file is not written in its
        // way; the shortcuts the start settled are written then too.
        EXPECT_EQ(defaults.boolValue(DeskPresenceBar::noteShownKey), std::nullopt);
        EXPECT_FALSE(defaults.contains(QStringLiteral("tamvo.hotkey.rewrite")));
        ASSERT_TRUE(test::processEventsUntil(
            [this] { return defaults.boolValue(DeskPresenceBar::noteShownKey) == std::optional<bool>(true); }));
        EXPECT_TRUE(defaults.contains(QStringLiteral("tamvo.hotkey.rewrite")));

        // The menu offers the tray's rows, and a row chosen there runs as from the tray.
        clock.advance(AppDelegate::captureStartHoldLimit);
        int quits = 0;
        host.capture().setTerminator([&quits] { ++quits; });
        bar->popUpMenu();
        QMenu* menu = bar->openMenu();
        ASSERT_NE(menu, nullptr);
        QStringList titles;
        QAction* quit = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            titles << action->text();
            if (action->text().startsWith(QStringLiteral("Quit "))) quit = action;
        }
        QStringList expected;
        for (const os::MenuItem& item : host.capture().tray().buildMenu(host.capture().signedIn(), host.capture().lastNote()))
            if (item.kind == os::MenuItem::Kind::item) expected << item.title;
        EXPECT_EQ(titles, expected);
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        menu->hide();
        EXPECT_TRUE(test::processEventsUntil([&quits] { return quits == 1; }));
        EXPECT_TRUE(test::processEventsUntil([bar] { return bar->openMenu() == nullptr; }));

        // Dismissed, the note goes and the menu stays.
        bar->dismissNote();
        EXPECT_FALSE(bar->showsNote());
        DeskChrome::hideDesk();
    }
    // The next launch without a tray shows the desk and its menu, without the note.
    NativeHost again(platform());
    again.launch();
    EXPECT_TRUE(again.deskWindow()->isVisible());
    ASSERT_NE(presenceBar(again), nullptr);
    EXPECT_FALSE(presenceBar(again)->showsNote());
    EXPECT_NE(presenceBar(again)->findChild<QPushButton*>(QStringLiteral("deskMenuButton")), nullptr);
}

TEST_F(NativeHostTest, ReopenShowsTheDeskOnlyAfterTheFirstTwoSeconds) {
    NativeHost host(platform());
    host.launch();
    AppDelegate& delegate = host.delegate();
    EXPECT_EQ(delegate.suppressReopenUntil(), clock.now().addMSecs(2000));

    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(host.deskWindow()->isVisible());
    clock.advance(std::chrono::milliseconds(1999));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(host.deskWindow()->isVisible());

    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_FALSE(host.deskWindow()->isVisible()) << "a visible window of ours keeps the desk as it is";
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(host.deskWindow()->isVisible());
    EXPECT_TRUE(DeskChrome::wantsDesk());
    // A minimised desk comes back on the next reopen, even with windows of ours up.
    host.deskWindow()->setWindowState(host.deskWindow()->windowState() | Qt::WindowMinimized);
    ASSERT_TRUE(host.deskWindow()->isMinimized());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_FALSE(host.deskWindow()->isMinimized());
    EXPECT_TRUE(host.deskWindow()->isVisible());
    EXPECT_GE(logText().count("TamvoCapture I app reopen assistantVisible=n hasVisibleWindows=n"), 3);
    DeskChrome::hideDesk();
}

TEST_F(NativeHostTest, UrlsGoToTheSignInPluginInOrder) {
    NativeHost host(platform());
    host.launch();
    host.delegate().openUrls({QStringLiteral("tamvo://auth/first"), QStringLiteral("https://example.org/second")});
    const QString log = logText();
    const auto first = log.lastIndexOf("auth callback url=tamvo://auth/first");
    const auto second = log.lastIndexOf("auth callback url=https://example.org/second");
    ASSERT_GE(first, 0);
    EXPECT_GT(second, first);
}

TEST(ProcessEntry, AFailedRelaunchWaitEndsWithStatus78) {
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAMVO_RELAUNCH_PARENT_PID"), QStringLiteral("not-a-pid"));
    app.setProcessEnvironment(environment);
    app.start(QFileInfo(uiengine::AppLoader::defaultModulePath()).dir().filePath(QStringLiteral("TamvoAssistant")), {});
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 78);
}

// The desk window hides when asked to close, which made a plain quit() give up while it showed.
class HidesOnClose : public QWidget {
public:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        hide();
    }
};

TEST(AppTerminationTest, EndsTheLoopWhileAWindowRefusesToClose) {
    HidesOnClose desk;
    desk.show();
    QTimer::singleShot(0, &desk, [] { AppTermination::terminate(); });
    QTimer::singleShot(5000, &desk, [] { QCoreApplication::exit(7); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(AppTermination::requested());
}

TEST(AppLoader, PreparesOnlyAModuleAlreadyLoaded) {
    const QDir folder = QFileInfo(uiengine::AppLoader::defaultModulePath()).dir();
    const auto loaded = [](const QString& path) {
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    // A library of ours that nothing here loads stays unloaded.
    const QString other = folder.filePath(QStringLiteral("libtamvo_release_tools.so"));
    ASSERT_TRUE(QFileInfo::exists(other));
    ASSERT_FALSE(loaded(other));
    uiengine::AppLoader::prepareLoaded(other);
    EXPECT_FALSE(loaded(other));

    // The UI module offers its preparation under the name the loader asks for, and it runs beside
    // the main thread.
    void* module = dlopen(QFile::encodeName(uiengine::AppLoader::defaultModulePath()).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, uiengine::kAppPreparation), nullptr);
    std::thread beside([] { uiengine::AppLoader::prepareLoaded(uiengine::AppLoader::defaultModulePath()); });
    beside.join();
    dlclose(module);
}

TEST(AppLoader, RefusesALibraryWithoutTheEntryPoint) {
    Engine engine(QStringLiteral("tamvo.desk"));
    // Any shared library of ours without the entry point will do.
    const QString other = QFileInfo(uiengine::AppLoader::defaultModulePath()).dir().filePath(QStringLiteral("libkeltrig.so"));
    const QString error = uiengine::AppLoader::loadAndRun(engine, other);
    EXPECT_TRUE(error.contains(QStringLiteral("tamvo_app_main"))) << error.toStdString();
}

}  // namespace
}  // namespace tamvo
