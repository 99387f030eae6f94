#include "native/product_host.h"
#include "native/session_controller.h"
#include "routes/app_coordinator.h"
#include "screens/sign_in/sign_in_host.h"
#include "startup_fixture.h"
#include "support/test_env.h"
#include "updater/desk_save_coordinator.h"
#include "updater/updater_bootstrap.h"
#include "updater/updater_controller_holder.h"
#include "windows/tamvo_app.h"
#include "windows/tamvo_app_state.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace tamvo {
namespace test_start_gate {

using namespace std::chrono_literals;
using uiengine::EncodableMap;

EncodableMap permissions(std::initializer_list<std::pair<QString, uiengine::EncodableValue>> granted) {
    return EncodableMap(granted);
}

class StartGateTest : public test::StartupTest {
protected:
    ~StartGateTest() override {
        state.reset();
        session.reset();
    }

    // Starts the session, mounts the state and keeps its first-frame callback for the test to run.
    void mount(bool signedIn) {
        authState = authMap(signedIn);
        test::run(session->start());
        state = std::make_unique<TamvoAppState>(*session, holder, saves, bootstrap);
        state->initState([this](std::function<void()> callback) { firstFrame = std::move(callback); });
    }
    void runFirstFrame() {
        ASSERT_TRUE(firstFrame);
        firstFrame();
        settle();
    }

    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
    UpdaterControllerHolder holder;
    DeskSaveCoordinator saves;
    UpdaterBootstrap bootstrap{[](Millis period, std::function<void()> callback) { return clock().periodic(period, std::move(callback)); }};
    std::unique_ptr<TamvoAppState> state;
    std::function<void()> firstFrame;
};

TEST_F(StartGateTest, TheDeskOpensWhenSetupIsUnfinished) {
    struct Case {
        const char* name;
        bool signedIn;
        uiengine::EncodableValue answer;
        bool opens;
    };
    const std::vector<Case> cases{
        {"signed out, whatever the permissions", false,
         EncodableMap{{"permissions", permissions({{"accessibility", true}, {"microphone", true}})}}, true},
        {"one permission missing", true,
         EncodableMap{{"permissions", permissions({{"accessibility", true}, {"microphone", false}})}}, true},
        {"everything granted", true,
         EncodableMap{{"permissions", permissions({{"accessibility", true}, {"microphone", true}})}}, false},
        {"setup to resume", true,
         EncodableMap{{"resumeSetup", true}, {"permissions", permissions({{"accessibility", true}})}}, true},
        {"no permissions map", true, EncodableMap{}, true},
        {"an empty permissions map", true, EncodableMap{{"permissions", EncodableMap{}}}, true},
        {"a value that is not exactly true", true,
         EncodableMap{{"permissions", permissions({{"accessibility", "granted"}})}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        permissionsAnswer = c.answer;
        state.reset();
        session = std::make_unique<SessionController>(client, &engine);
        const int before = count("openDesk");
        const int queriedBefore = count("permissions");
        mount(c.signedIn);
        runFirstFrame();
        waitFor([&] { return !c.signedIn || count("permissions") == queriedBefore + 1; }, "the permission query");
        if (c.opens) waitFor([&] { return count("openDesk") == before + 1; }, "the setup window");
        settle();
        EXPECT_EQ(count("openDesk"), before + (c.opens ? 1 : 0));
        EXPECT_EQ(count("permissions"), queriedBefore + (c.signedIn ? 1 : 0));
    }
}

TEST_F(StartGateTest, ASlowOrFailingPermissionQueryCountsAsSetupNeeded) {
    holding = QStringLiteral("permissions");
    mount(true);
    runFirstFrame();
    waitFor([this] { return count("permissions") == 1; }, "the permission query");
    virtualClock.advance(4900ms);
    settle();
    EXPECT_EQ(count("openDesk"), 0);
    virtualClock.advance(100ms);
    waitFor([this] { return count("openDesk") == 1; }, "the setup window at 5 s");
    // The answer at 6 s changes nothing.
    virtualClock.advance(1s);
    for (uiengine::MethodResult& r : capture.held())
        r.success(EncodableMap{{"permissions", permissions({{"accessibility", true}})}});
    capture.held().clear();
    settle();
    EXPECT_EQ(count("openDesk"), 1);

    holding.clear();
    failing = QStringLiteral("permissions");
    state = std::make_unique<TamvoAppState>(*session, holder, saves, bootstrap);
    state->initState([this](std::function<void()> callback) { firstFrame = std::move(callback); });
    runFirstFrame();
    waitFor([this] { return count("openDesk") == 2; }, "the setup window after a failed query");
}

TEST_F(StartGateTest, AFailingOpenDeskIsLogged) {
    failing = QStringLiteral("openDesk");
    mount(false);
    runFirstFrame();
    waitFor([this] { return !uiLog(QStringLiteral("startup \"open setup window\"")).isEmpty() ||
                            !uiLog(QStringLiteral("open setup window")).isEmpty(); },
            "the log line");
    EXPECT_EQ(uiLog(QStringLiteral("open setup window")).filter(QStringLiteral("native refused openDesk")).size(), 1);
}

TEST_F(StartGateTest, TheSetupCheckRunsOnceAndNotAfterDispose) {
    mount(false);
    state->dispose();
    runFirstFrame();
    settle();
    EXPECT_EQ(count("openDesk"), 0);
}

TEST_F(StartGateTest, AnEndedSessionGoesToSignInWithTheCurrentPlace) {
    mount(true);
    state->coordinator().replace(std::make_shared<TasksRoute>());
    EXPECT_TRUE(AuthGate::isSignedIn());
    ASSERT_EQ(state->coordinator().currentUri(), QStringLiteral("/tasks"));
    authEvents.send(authMap(false));
    waitFor([this] { return !session->signedIn(); }, "the signed-out session");
    EXPECT_FALSE(AuthGate::isSignedIn());
    EXPECT_EQ(state->coordinator().currentUri(), SignInRoute(QUrl(QStringLiteral("/tasks"))).toUri());
    EXPECT_EQ(state->coordinator().currentUri(), QStringLiteral("/sign-in?redirect=%2Ftasks"));

    // Already on a sign-in path (with its redirect): stays.
    const QString onSignIn = state->coordinator().currentUri();
    emit session->changed();
    EXPECT_EQ(state->coordinator().currentUri(), onSignIn);
}

TEST_F(StartGateTest, NothingMovesWhileTheSessionIsLoading) {
    state = std::make_unique<TamvoAppState>(*session, holder, saves, bootstrap);
    state->initState([](std::function<void()>) {});
    // Shown before the session answers (the guard is bypassed to stand on a desk page).
    const auto gate = AuthGate::isSignedIn;
    AuthGate::isSignedIn = [] { return true; };
    state->coordinator().replace(std::make_shared<TasksRoute>());
    AuthGate::isSignedIn = gate;
    ASSERT_TRUE(session->loading());
    emit session->changed();
    EXPECT_EQ(state->coordinator().currentUri(), QStringLiteral("/tasks"));
}

TEST_F(StartGateTest, OpenUpdatesOpensThePaneOnlyWhenSignedIn) {
    mount(false);
    EXPECT_TRUE(ask(QStringLiteral("openUpdates")).map.has_value());
    EXPECT_EQ(state->coordinator().currentUri(), QStringLiteral("/"));
    state->dispose();
    state.reset();
    session = std::make_unique<SessionController>(client, &engine);
    mount(true);
    EXPECT_TRUE(ask(QStringLiteral("openUpdates")).map.has_value());
    EXPECT_EQ(state->coordinator().currentUri(), QStringLiteral("/settings/updates"));
}

TEST_F(StartGateTest, DisposeClearsTheOpenUpdatesHookOnlyWhenItIsStillOurs) {
    mount(true);
    ASSERT_TRUE(ProductHost::openUpdatesHook());
    state->dispose();
    EXPECT_FALSE(ProductHost::openUpdatesHook());
    EXPECT_TRUE(holder.disposed());
    EXPECT_TRUE(saves.disposed());

    state = std::make_unique<TamvoAppState>(*session, holder, saves, bootstrap);
    state->initState([](std::function<void()>) {});
    int otherRuns = 0;
    ProductHost::setOpenUpdatesHook([&otherRuns] { ++otherRuns; });
    state->dispose();
    ASSERT_TRUE(ProductHost::openUpdatesHook());
    ProductHost::openUpdatesHook()();
    EXPECT_EQ(otherRuns, 1);
    ProductHost::setOpenUpdatesHook({});
}

TEST_F(StartGateTest, ASessionChangeBeforeTheDeskIsMountedLeavesASignedInUserOnTheDesk) {
    authState = authMap(true);
    test::run(session->start());
    ASSERT_TRUE(session->signedIn());
    TamvoApp app(*session, holder, saves, bootstrap);
    // The session changes while the desk still waits for its first build in its view: here an
    // auth event, in the app the first sync that lands then.
    QSignalSpy changes(session.get(), &SessionController::changed);
    authEvents.send(authMap(true));
    waitFor([&changes] { return !changes.isEmpty(); }, "the session's change");
    settle();
    EXPECT_EQ(app.routed()->page(), nullptr);
    EXPECT_EQ(app.state().coordinator().currentRoute(), nullptr);

    app.mount([](std::function<void()>) {});
    settle();
    EXPECT_EQ(app.state().coordinator().currentUri(), QStringLiteral("/"));
    ASSERT_NE(app.routed()->page(), nullptr);
    EXPECT_EQ(app.findChild<SignInHost*>(), nullptr);
}

}  // namespace
}  // namespace tamvo
