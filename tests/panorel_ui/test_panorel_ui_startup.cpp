// Start-up of the multi-window root: the main window's check and reset, the main view's
// registration, and how the root follows the engine's views and lifecycle.
#include "panorel_ui_fixture.h"

#include "engine/method_channel.h"
#include "panorel_errors.h"
#include "support/test_env.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace test_panorel_ui_startup {

using panorel_ui_fixture::Framework;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

class Startup : public Framework {};

const QStringList kResetCalls{
    "setPreventClose {viewId=1, isPreventClose=false}",
    "preConfirmClose {viewId=1, preConfirmClose=false}",
    "confirmClose {viewId=1, confirmClose=false}",
    "setResizable {viewId=1, isResizable=true}",
    "setMovable {viewId=1, isMovable=true}",
    "setMinimizable {viewId=1, isMinimizable=true}",
    "setMaximizable {viewId=1, isMaximizable=true}",
    "setClosable {viewId=1, isClosable=true}",
    "setAlwaysOnTop {viewId=1, isAlwaysOnTop=false}",
    "setOpacity {viewId=1, opacity=1.0}",
    "setAspectRatio {viewId=1, aspectRatio=0.0}",
    "setIgnoreMouseEvents {viewId=1, ignore=false, forward=false}",
    "setTitleBarStyle {viewId=1, titleBarStyle=hidden, closeVisibility=true, maximizeVisibility=true, "
    "minimizeVisibility=true}",
};

QStringList registrationCalls(int64_t view) {
    const QString id = QString::number(view);
    return {
        "setAnchorViewId {viewId=" + id + "}",
        "setBackgroundColor {viewId=" + id + ", backgroundColorA=0, backgroundColorR=0, backgroundColorG=0, backgroundColorB=0}",
        "setMinimumSize {viewId=" + id + ", width=960.0, height=640.0}",
        "setTitle {viewId=" + id + ", title=Tamvo Assistant}",
        "setTitleBarStyle {viewId=" + id + ", titleBarStyle=hidden, closeVisibility=true, maximizeVisibility=true, "
        "minimizeVisibility=true}",
        "setTerminateAfterLastWindowClosed {terminateAfterLastWindowClosed=false}",
        "setHasTaskbarCallback {hasTaskbarCallback=false}",
    };
}

TEST_F(Startup, AnExistingMainWindowIsResetThenRegisteredWithItsOptions) {
    // No answer to the check counts as an existing main window.
    for (const EncodableValue& answer : {EncodableValue(true), EncodableValue()}) {
        SCOPED_TRACE(panorel_ui_fixture::describe(answer).toStdString());
        panorel::disposeMultiApp(engine);
        clearCalls();
        existAnswer = answer;
        start();
        QStringList expected{"checkExistViewId {viewId=1}"};
        expected << kResetCalls << registrationCalls(1);
        EXPECT_EQ(calls(), expected);
        EXPECT_EQ(builtWith.at(mainView), 1);
        EXPECT_EQ(engine.viewContent(mainView), desk.data());
        EXPECT_EQ(manager().windowIds()->value(), std::vector<int64_t>{1});
        EXPECT_TRUE(manager().dialogIds()->value().empty());
        EXPECT_EQ(manager().anchor(), std::optional<int64_t>(1));
        EXPECT_EQ(panorel::viewIdOf(desk), std::optional<int64_t>(mainView));
    }
}

TEST_F(Startup, TheThirteenResetCallsAreOutstandingTogether) {
    std::vector<uiengine::MethodResult> held;
    intercept = [&held](const uiengine::MethodCall& call, uiengine::MethodResult& result) {
        if (call.method == QLatin1String("checkExistViewId")) return false;
        held.push_back(result);
        return true;
    };
    const auto run = panorel_ui_fixture::startTask(
        panorel::runMultiApp(engine, panorel::MultiAppConfig(), [](QWidget*, int64_t) { return new QLabel(); }));
    settle();
    ASSERT_EQ(held.size(), 13u) << calls().join('\n').toStdString();
    EXPECT_EQ(calls().mid(1), kResetCalls);
    EXPECT_FALSE(run->done);
    // Answered out of order, the start still waits for every one of them.
    for (size_t i = held.size(); i-- > 1;) held[i].success();
    settle();
    EXPECT_FALSE(run->done);
    intercept = nullptr;
    held.front().success();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return run->done; }));
    EXPECT_TRUE(run->error.isEmpty()) << run->error.toStdString();
}

TEST_F(Startup, AnEngineClosedWhileTheCheckIsOutEndsTheStartQuietly) {
    // The window host's channel goes with its engine; the check's answer can still arrive after.
    auto* closing = new uiengine::Engine(QStringLiteral("tamvo.closing"));
    closing->createView();
    std::vector<uiengine::MethodResult> held;
    tamvo::test::FakeMethodEnd closingHost(closing->nativeMessenger(), QStringLiteral("panorel"));
    closingHost.answer([&held](const uiengine::MethodCall&, uiengine::MethodResult result) { held.push_back(result); });
    const auto run = panorel_ui_fixture::startTask(
        panorel::runMultiApp(*closing, panorel::MultiAppConfig(), [](QWidget*, int64_t) { return new QLabel(); }));
    settle();
    ASSERT_EQ(closingHost.methods(), QStringList{"checkExistViewId"});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_FALSE(run->done);

    delete closing;
    held.front().success(true);
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return run->done; }));
    EXPECT_TRUE(run->error.isEmpty()) << run->error.toStdString();
    // No reset went out on the channel that is gone, and no root was made for the closed engine.
    EXPECT_EQ(closingHost.methods(), QStringList{"checkExistViewId"});
    EXPECT_THROW(panorel::globalRootState(), panorel::PanorelException);
    EXPECT_TRUE(reportedErrors.isEmpty()) << reportedErrors.join('\n').toStdString();
}

TEST_F(Startup, AFailedResetFailsTheStartAndNothingIsRegistered) {
    failures["setOpacity"] = "NO_WINDOW";
    const auto run = panorel_ui_fixture::startTask(
        panorel::runMultiApp(engine, panorel::MultiAppConfig(), [](QWidget*, int64_t) { return new QLabel(); }));
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return run->done; }));
    EXPECT_TRUE(run->error.contains("NO_WINDOW")) << run->error.toStdString();
    EXPECT_THROW(panorel::globalRootState(), panorel::PanorelException);
    EXPECT_EQ(engine.viewContent(mainView), nullptr);
}

TEST_F(Startup, AMissingMainWindowIsReplacedByANewOne) {
    existAnswer = false;
    start();
    const QStringList all = calls();
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all[0], "checkExistViewId {viewId=1}");
    EXPECT_EQ(all[1], "createWindow {token=0, width=800.0, height=600.0, title=Tamvo Assistant, position=null, "
                      "titleBarStyle=hidden, windowButtonVisibility=true}");
    // The replacement is the next engine view; it is the main view with public id 1.
    const int64_t replacement = mainView + 1;
    EXPECT_EQ(manager().mainViewId(), replacement);
    EXPECT_EQ(manager()._realToShifted(replacement), 1);
    EXPECT_EQ(builtWith.at(replacement), 1);
    EXPECT_EQ(manager().windowIds()->value(), std::vector<int64_t>{1});
    QStringList expected{all[0], all[1], "preConfirmClose {viewId=2, preConfirmClose=false}"};
    expected << registrationCalls(replacement);
    EXPECT_EQ(all, expected);
}

TEST_F(Startup, AReplacementThatNeverArrivesEndsTheStartWithATimeout) {
    existAnswer = false;
    creation = Creation::Hold;
    tamvo::test::run(
        panorel::runMultiApp(engine, panorel::MultiAppConfig(), [](QWidget*, int64_t) { return new QLabel(); }));
    settle();
    EXPECT_FALSE(root().mainViewInitialized().isCompleted());
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return root().mainViewInitialized().isCompleted(); }));
    EXPECT_TRUE(manager().windowEntries().empty());
    ASSERT_FALSE(reportedErrors.isEmpty());
    EXPECT_TRUE(reportedErrors.last().endsWith("Failed to create dialog window, tokenId: 0. Error: timeout"))
        << reportedErrors.last().toStdString();
}

TEST_F(Startup, TheLowestEngineViewBecomesTheMainView) {
    const int64_t second = engine.createView();
    const int64_t third = engine.createView();
    start();
    EXPECT_EQ(manager().mainViewId(), mainView);
    EXPECT_EQ(manager().allRealWindowIds(), std::vector<int64_t>{mainView});
    EXPECT_EQ(builtWith.at(mainView), 1);
    EXPECT_EQ(engine.viewContent(second), nullptr);
    EXPECT_EQ(engine.viewContent(third), nullptr);
}

TEST_F(Startup, WithoutAnyEngineViewNothingIsRegistered) {
    engine.removeView(mainView);
    start();
    EXPECT_EQ(root().mainViewInitialized().value(), EncodableValue(false));
    EXPECT_TRUE(manager().windowEntries().empty());
    EXPECT_FALSE(methods().contains("setAnchorViewId"));
    EXPECT_FALSE(methods().contains("setTerminateAfterLastWindowClosed"));
}

TEST_F(Startup, TheRootIsMissingBeforeTheStartAndAfterItsDisposal) {
    const QString expected = "globalRootState not initialized. Use runMultiApp instead of runApp or runWidget";
    auto message = [this] {
        QWidget orphan;
        const auto outcome = openDialog({}, &orphan);
        settle();
        return outcome->error;
    };
    EXPECT_EQ(message(), expected);
    start();
    EXPECT_NO_THROW(panorel::globalRootState());
    panorel::disposeMultiApp(engine);
    EXPECT_EQ(message(), expected);
    try {
        panorel::globalRootState();
        ADD_FAILURE() << "no exception";
    } catch (const panorel::PanorelException& e) {
        EXPECT_EQ(e.message(), expected);
    }
}

TEST_F(Startup, AHiddenReportBecomesInactiveWhileAWindowIsRegistered) {
    struct Case {
        bool withWindow;
        uiengine::AppLifecycleState expected;
    };
    for (const Case& c : {Case{true, uiengine::AppLifecycleState::Inactive}, Case{false, uiengine::AppLifecycleState::Hidden}}) {
        SCOPED_TRACE(c.withWindow);
        panorel::disposeMultiApp(engine);
        engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);
        if (!c.withWindow && engine.hasView(mainView)) engine.removeView(mainView);
        start();
        engine.setLifecycleState(uiengine::AppLifecycleState::Hidden);
        EXPECT_EQ(engine.lifecycleState(), uiengine::AppLifecycleState::Hidden);
        settle();
        EXPECT_EQ(engine.lifecycleState(), c.expected);
    }
}

TEST_F(Startup, AWindowWhoseEngineViewVanishesIsDisposedADialogIsNot) {
    start();
    const auto dialog = openDialog();
    settle();
    ASSERT_EQ(manager().dialogEntries().size(), 1u);
    const int64_t dialogId = manager().dialogEntries().begin()->first;
    const int64_t window = engine.createView();
    root().addWindowView(window, [](QWidget*, int64_t) { return new QLabel(); });
    EXPECT_TRUE(root().isBuilt(window));
    EXPECT_EQ(manager().windowIds()->value(), (std::vector<int64_t>{1, window}));
    settle();
    clearCalls();

    engine.removeView(dialogId);
    settle();
    EXPECT_TRUE(manager().isDialog(dialogId));
    EXPECT_FALSE(dialog->done);

    engine.removeView(window);
    settle();
    EXPECT_FALSE(manager().isWindow(window));
    EXPECT_EQ(manager().windowIds()->value(), std::vector<int64_t>{1});
    EXPECT_EQ(manager().anchor(), std::optional<int64_t>(1));
    EXPECT_TRUE(calls().isEmpty()) << calls().join('\n').toStdString();
}

TEST_F(Startup, WhenTheAnchorsEngineViewVanishesTheNextWindowBecomesTheAnchor) {
    start();
    const int64_t window = engine.createView();
    root().addWindowView(window, [](QWidget*, int64_t) { return new QLabel(); });
    settle();
    clearCalls();
    engine.removeView(mainView);
    settle();
    EXPECT_EQ(manager().anchor(), std::optional<int64_t>(window));
    EXPECT_EQ(manager().allRealWindowIds(), std::vector<int64_t>{window});
    EXPECT_EQ(calls(), QStringList{"setAnchorViewId {viewId=" + QString::number(window) + "}"});
}

}  // namespace test_panorel_ui_startup
