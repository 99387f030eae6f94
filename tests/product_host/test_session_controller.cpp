#include "api/models/account_models.h"
#include "engine/engine.h"
#include "native/hotkey_sync.h"
#include "native/product_host.h"
#include "native/session_controller.h"
#include "product_host_fixture.h"
#include "support/test_env.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace tamvo {
namespace test_session_controller {

using test::FakeEventSource;
using test::FakeMethodEnd;
using test::ScriptedResponse;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

using namespace std::chrono_literals;

QByteArray config(const char* revision, const char* macros = R"([{"id":"m1","name":"Fix","instruction":"Fix it"}])") {
    return QByteArray(R"({"revision":")") + revision +
           R"(","me":{"id":"u1","email":"ann@example.com","stripSilence":false},)"
           R"("presets":[{"id":"p1","name":"Plain","shortLabel":"PL","slot":2}],"macros":)" +
           macros + "}";
}

EncodableMap signedInState(bool signedIn, const char* lastError = "") {
    return EncodableMap{{"signedIn", signedIn}, {"email", signedIn ? "ann@example.com" : ""}, {"lastError", lastError},
                        {"handshakePhase", "idle"}, {"clerkConfigured", true}, {"authReady", true}, {"host", "standalone"}};
}

EncodableMap localMacro(const char* id, const char* name, const char* instruction) {
    return EncodableMap{{"id", id}, {"name", name}, {"instruction", instruction}};
}

class SessionControllerTest : public test::ProductHostTest {
protected:
    SessionControllerTest() {
        HotkeySync::resetForTesting();
        auth.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == QLatin1String("getState")) {
                result.success(authState);
            } else if (call.method == QLatin1String("signOut")) {
                authState = signedInState(false);
                result.success();
            } else if (call.method == QLatin1String("presentSignIn") && !presentSignInError.isEmpty()) {
                result.error(QStringLiteral("auth"), presentSignInError);
            } else {
                result.success();
            }
        });
        capture.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == holding) {
                capture.held().push_back(std::move(result));
            } else if (call.method == failing) {
                failing.clear();
                result.error(QStringLiteral("x"), QStringLiteral("native refused"));
            } else if (call.method == QLatin1String("macrosSnapshot")) {
                result.success(EncodableMap{{"macros", localMacros}});
            } else {
                result.success();
            }
        });
        // Answers in turn, the last one repeating; tests replace the list as they go.
        server.route("GET", api("/me/capture-config"), [this](const test::RecordedRequest&) {
            return configAnswers.size() > 1 ? configAnswers.takeFirst() : configAnswers.first();
        });
        server.route("GET", api("/workspace/reminders"),
                     QList<ScriptedResponse>{ScriptedResponse::json(R"([{"id":"n1","message":"Call","remindAt":"2026-03-10T13:00:00Z","status":"pending"}])")});
    }
    ~SessionControllerTest() override {
        session.reset();
        HotkeySync::resetForTesting();
    }

    void startSession(bool signedIn) {
        authState = signedInState(signedIn);
        test::run(session->start());
        waitFor([this] { return authEvents.listening(); }, "the auth subscription");
    }

    int configFetches() const { return server.requestsTo("GET", api("/me/capture-config")).size(); }
    int count(const char* method) const { return capture.methods().count(QString::fromLatin1(method)); }
    EncodableList lastArguments(const char* method, const char* key) const {
        for (auto it = capture.calls().rbegin(); it != capture.calls().rend(); ++it)
            if (it->method == QLatin1String(method)) return it->arguments.toMap().getList(QString::fromLatin1(key));
        ADD_FAILURE() << "no " << method;
        return {};
    }
    QStringList pushedMacroIds() const {
        QStringList ids;
        for (const EncodableValue& m : lastArguments("applyMacros", "macros")) ids.append(m.toMap().getString(QStringLiteral("id")));
        return ids;
    }
    void releaseHeld() {
        for (MethodResult& r : capture.held()) r.success();
        capture.held().clear();
    }

    QList<ScriptedResponse> configAnswers{ScriptedResponse::json(config("r1"))};
    EncodableMap authState = signedInState(false);
    EncodableList localMacros;
    QString failing;  // the capture method that fails once
    QString holding;  // the capture method whose answers the test gives by hand
    QString presentSignInError;
    FakeMethodEnd auth{native(), QStringLiteral("com.tamvo.desktop/auth")};
    FakeEventSource authEvents{native(), QStringLiteral("com.tamvo.desktop/auth_events")};
    FakeEventSource captureEvents{native(), QStringLiteral("com.tamvo.desktop/capture_events")};
    FakeMethodEnd keltrig{native(), QStringLiteral("keltrig/methods")};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
};

TEST_F(SessionControllerTest, SignedInAtStartFetchesPushesAndPolls) {
    int notifications = 0;
    QObject::connect(session.get(), &SessionController::changed, [&] { ++notifications; });
    EXPECT_TRUE(session->loading());
    startSession(true);

    EXPECT_FALSE(session->loading());
    EXPECT_FALSE(session->error().has_value());
    EXPECT_TRUE(session->signedIn());
    EXPECT_EQ(requestLines(), (QStringList{"GET /api/v1/me/capture-config ", "GET /api/v1/workspace/reminders "}));
    EXPECT_EQ(capture.methods(),
              (QStringList{"applyPresets", "applyMacros", "hotkeysSnapshot", "applyMeetingDefaults", "applyReminders"}));
    EXPECT_EQ(lastArguments("applyReminders", "reminders").size(), 1u);
    ASSERT_TRUE(session->me().has_value());
    EXPECT_EQ(session->me()->id, QStringLiteral("u1"));
    ASSERT_EQ(session->presets().size(), 1u);
    ASSERT_EQ(session->macros().size(), 1u);
    EXPECT_EQ(session->configRevision(), QStringLiteral("r1"));
    EXPECT_TRUE(session->localMacrosChecked());
    EXPECT_FALSE(ProductHost::stripSilence()) << "the profile's choice reached speech polish";
    EXPECT_TRUE(session->pollArmed());
    EXPECT_GE(notifications, 3) << "start, the applied configuration, the end of loading";

    // The poll: an unchanged revision pushes the reminders only.
    virtualClock.advance(29s);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(configFetches(), 1);
    virtualClock.advance(1s);
    waitFor([this] { return count("applyReminders") == 2; }, "the poll's reminder push");
    EXPECT_EQ(configFetches(), 2);
    EXPECT_EQ(count("applyPresets"), 1);
    EXPECT_EQ(count("applyMacros"), 1);

    // A new revision on the next tick is applied.
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r2", "[]"))};
    virtualClock.advance(30s);
    waitFor([this] { return count("applyReminders") == 3; }, "the second poll");
    EXPECT_EQ(count("applyPresets"), 2);
    EXPECT_EQ(session->configRevision(), QStringLiteral("r2"));
    EXPECT_TRUE(session->macros().empty());
    EXPECT_FALSE(capture.methods().contains(QStringLiteral("macrosSnapshot"))) << "the import ran once, at sign-in";
}

TEST_F(SessionControllerTest, AStartThatWaitsOnlyForTheSignInStateLeavesTheFirstSyncRunning) {
    authState = signedInState(true);
    test::run(session->start(SessionController::StartWait::SignInState));
    // Back before the backend answered anything: the sync is on its way, nothing is loading.
    EXPECT_FALSE(session->loading());
    EXPECT_TRUE(session->signedIn());
    EXPECT_TRUE(session->syncing());
    EXPECT_FALSE(session->me().has_value());
    EXPECT_FALSE(session->pollArmed());

    waitFor([this] { return session->pollArmed(); }, "the poll after the first sync");
    EXPECT_FALSE(session->syncing());
    ASSERT_TRUE(session->me().has_value());
    EXPECT_EQ(session->me()->id, QStringLiteral("u1"));
    EXPECT_EQ(configFetches(), 1);
    EXPECT_FALSE(session->error().has_value());
}

TEST_F(SessionControllerTest, SignedOutAtStartFetchesNothing) {
    ProductHost::setStripSilence(false);
    startSession(false);
    EXPECT_FALSE(session->loading());
    EXPECT_FALSE(session->signedIn());
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(ProductHost::stripSilence());
    EXPECT_FALSE(session->pollArmed());
    test::run(session->syncCapture());
    test::run(session->reloadCapture());
    EXPECT_TRUE(server.requests.isEmpty()) << "no sync while signed out";
}

TEST_F(SessionControllerTest, AFailingStartShowsItsError) {
    auth.answer([](const MethodCall&, MethodResult result) { result.error(QStringLiteral("auth"), QStringLiteral("no keychain")); });
    test::run(session->start());
    EXPECT_FALSE(session->loading());
    ASSERT_TRUE(session->error().has_value());
    EXPECT_TRUE(session->error()->contains(QStringLiteral("no keychain"))) << session->error()->toStdString();
}

TEST_F(SessionControllerTest, ASessionRefusedWith401SignsOutAndKeepsTheBackendsMessage) {
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":{"message":"Session expired"}})", 401, "Unauthorized")};
    startSession(true);

    EXPECT_EQ(auth.methods(), (QStringList{"getState", "signOut", "getState"}));
    EXPECT_FALSE(session->signedIn()) << "the state was read again";
    EXPECT_EQ(session->error(), QStringLiteral("Session expired"));
    EXPECT_FALSE(session->pollArmed());
    EXPECT_TRUE(session->presets().empty());
    EXPECT_TRUE(ProductHost::stripSilence());
    waitFor([this] { return count("applyReminders") == 1; }, "the empty reminder list");
    EXPECT_TRUE(lastArguments("applyReminders", "reminders").empty());
    EXPECT_EQ(uiLog(QStringLiteral(" session auth invalid session — clearing token")).size(), 1);
    EXPECT_EQ(uiLog(QStringLiteral(" E session sync ")).size(), 1);
    EXPECT_EQ(configFetches(), 1);
}

TEST_F(SessionControllerTest, OtherSyncFailuresKeepTheConfigurationAndShowTheMessage) {
    startSession(true);
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"Backend down"})", 503, "Service Unavailable")};
    test::run(session->syncCapture());
    EXPECT_EQ(session->error(), QStringLiteral("Backend down"));
    EXPECT_TRUE(session->signedIn());
    EXPECT_EQ(session->presets().size(), 1u);
    EXPECT_TRUE(session->pollArmed());

    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r1"))};
    virtualClock.advance(30s);
    waitFor([this] { return !session->error().has_value(); }, "the next poll clearing the error");
}

// While the backend stays down every sync fails the same way: the screens that follow the session
// hear of the failure once, of another failure and of the recovery, and of nothing in between.
TEST_F(SessionControllerTest, TheSameFailureAgainTellsNobody) {
    startSession(true);
    QSignalSpy changes(session.get(), &SessionController::changed);
    QSignalSpy recoveries(session.get(), &SessionController::syncSucceeded);
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"Backend down"})", 503, "Service Unavailable")};
    test::run(session->syncCapture());
    EXPECT_EQ(changes.count(), 1);
    test::run(session->syncCapture());
    test::run(session->syncCapture());
    EXPECT_EQ(changes.count(), 1) << "a failure said again was told again";

    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"Try later"})", 503, "Service Unavailable")};
    test::run(session->syncCapture());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(session->error(), QStringLiteral("Try later"));

    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r1"))};
    test::run(session->syncCapture());
    EXPECT_EQ(changes.count(), 3) << "the recovery clears the error";
    EXPECT_FALSE(session->error().has_value());
    EXPECT_EQ(recoveries.count(), 1);
    EXPECT_EQ(configFetches(), 6);
}

TEST_F(SessionControllerTest, ConcurrentTriggersJoinOneSync) {
    startSession(true);
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r2"))};
    holding = QStringLiteral("applyPresets");

    virtualClock.advance(30s);  // the poll starts a sync
    waitFor([this] { return capture.held().size() == 1; }, "the poll's push");
    EXPECT_TRUE(session->syncing());
    engine.setLifecycleState(uiengine::AppLifecycleState::Inactive);
    engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);  // the resume joins it
    bool joined = false;
    bool reloaded = false;
    auto join = [&]() -> QCoro::Task<void> {
        co_await session->syncCapture();
        joined = true;
    };
    auto reload = [&]() -> QCoro::Task<void> {
        co_await session->reloadCapture();
        reloaded = true;
    };
    auto joinTask = join();
    auto reloadTask = reload();
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(configFetches(), 2) << "one sync ran for the poll, the resume and the caller";
    EXPECT_FALSE(joined);
    EXPECT_FALSE(reloaded);

    holding.clear();
    releaseHeld();
    waitFor([&] { return joined && reloaded; }, "the joined sync and the reload");
    EXPECT_EQ(configFetches(), 3) << "the reload synced again after the running sync";
    EXPECT_EQ(count("applyPresets"), 3) << "start, the poll, the reload's re-apply of r2";
    EXPECT_EQ(session->configRevision(), QStringLiteral("r2"));
    EXPECT_FALSE(session->syncing());
}

TEST_F(SessionControllerTest, AFailedPushIsPushedAgainByTheNextSync) {
    failing = QStringLiteral("applyMacros");
    startSession(true);
    EXPECT_FALSE(session->configRevision().has_value()) << "a revision the native side refused is not applied";
    EXPECT_TRUE(session->presets().empty());
    ASSERT_TRUE(session->error().has_value());
    EXPECT_TRUE(session->error()->contains(QStringLiteral("native refused"))) << session->error()->toStdString();

    virtualClock.advance(30s);
    waitFor([this] { return count("applyMeetingDefaults") == 1; }, "the repeated push");
    waitFor([this] { return !session->error().has_value(); }, "the cleared error");
    EXPECT_EQ(count("applyPresets"), 2);
    EXPECT_EQ(session->configRevision(), QStringLiteral("r1"));
    EXPECT_EQ(session->presets().size(), 1u);
}

TEST_F(SessionControllerTest, NativeSignInImportsTheDevicesMacrosOnce) {
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r1", "[]")),
                                         ScriptedResponse::json(config("r2", R"([{"id":"b1","name":"Tidy","instruction":"Tidy up"}])"))};
    server.route("POST", api("/rewrite/macros"), QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"b1","name":"Tidy","instruction":"Tidy up"})")});
    localMacros = EncodableList{localMacro("l1", "  Tidy ", "Tidy up "), localMacro("l2", "   ", "Blank name"),
                                EncodableMap{{"id", "l3"}, {"name", "No instruction"}}};
    startSession(false);

    authState = signedInState(true);
    authEvents.send(authState);
    waitFor([this] { return session->pollArmed(); }, "the sign-in sync");
    EXPECT_EQ(requestLines(), (QStringList{"GET /api/v1/me/capture-config ",
                                           R"(POST /api/v1/rewrite/macros {"name":"Tidy","instruction":"Tidy up"})",
                                           "GET /api/v1/me/capture-config ", "GET /api/v1/workspace/reminders "}));
    EXPECT_TRUE(session->localMacrosChecked());
    EXPECT_EQ(session->configRevision(), QStringLiteral("r2"));
    EXPECT_EQ(pushedMacroIds(), QStringList{"b1"});

    virtualClock.advance(30s);
    waitFor([this] { return count("applyReminders") == 2; }, "the poll");
    EXPECT_EQ(count("macrosSnapshot"), 1);
    EXPECT_EQ(server.requestsTo("POST", api("/rewrite/macros")).size(), 1);
}

TEST_F(SessionControllerTest, AMacroTheBackendRefusesStaysOnTheDeviceAndIsNotAskedForAgain) {
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r1", "[]")),
                                         ScriptedResponse::json(config("r2", R"([{"id":"b1","name":"One","instruction":"First"}])"))};
    server.route("POST", api("/rewrite/macros"), [&](const test::RecordedRequest& request) {
        if (request.body.contains("Two")) return ScriptedResponse::json(R"({"error":"Too many macros"})", 422, "Unprocessable");
        return ScriptedResponse::json(R"({"id":"b1","name":"One","instruction":"First"})");
    });
    localMacros = EncodableList{localMacro("l1", "One", "First"), localMacro("l2", "Two", "Second")};
    startSession(true);

    // One of two was created: the other goes down with the backend's, so the device keeps it.
    EXPECT_EQ(server.requestsTo("POST", api("/rewrite/macros")).size(), 2);
    EXPECT_EQ(pushedMacroIds(), (QStringList{"b1", "l2"}));
    EXPECT_FALSE(session->localMacrosChecked());
    EXPECT_EQ(uiLog(QStringLiteral(" E session macro-import Too many macros")).size(), 1);
    ASSERT_EQ(session->macros().size(), 1u) << "screens list the backend's macros";
    const int pushes = count("applyMacros");
    const int hotkeyReads = count("hotkeysSnapshot");

    // Later polls neither ask the backend again nor push the same configuration again.
    for (int poll = 0; poll < 3; ++poll) {
        virtualClock.advance(30s);
        waitFor([this] { return !session->syncing(); }, "the end of the sync");
    }
    EXPECT_GE(configFetches(), 4);
    EXPECT_EQ(server.requestsTo("POST", api("/rewrite/macros")).size(), 2);
    EXPECT_EQ(count("applyMacros"), pushes) << "nothing changed, so nothing is pushed";
    EXPECT_EQ(count("hotkeysSnapshot"), hotkeyReads) << "nor are the hot keys registered again";
    EXPECT_EQ(pushedMacroIds(), (QStringList{"b1", "l2"})) << "the refused macro stays on the device";
}

TEST_F(SessionControllerTest, AnImportThatMayPassIsRetriedWithGrowingPausesAndCreatesEachMacroOnce) {
    const char* withOne = R"([{"id":"b1","name":"One","instruction":"First"}])";
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r1", "[]")), ScriptedResponse::json(config("r2", withOne))};
    bool backendDown = true;
    server.route("POST", api("/rewrite/macros"), [&](const test::RecordedRequest& request) {
        if (request.body.contains("Two") && backendDown) return ScriptedResponse::json(R"({"error":"Busy"})", 503, "Unavailable");
        return ScriptedResponse::json(request.body.contains("Two") ? R"({"id":"b2","name":"Two","instruction":"Second"})"
                                                                    : R"({"id":"b1","name":"One","instruction":"First"})");
    });
    localMacros = EncodableList{localMacro("l1", "One", "First"), localMacro("l2", "Two", "Second")};
    startSession(true);
    EXPECT_EQ(server.requestsTo("POST", api("/rewrite/macros")).size(), 2);
    EXPECT_EQ(pushedMacroIds(), (QStringList{"b1", "l2"}));

    // The native store now holds what was pushed, the backend's macro among them: that one is not
    // the device's own and is never created again.
    localMacros = EncodableList{localMacro("b1", "One", "First"), localMacro("l2", "Two", "Second")};
    const auto posts = [this] { return server.requestsTo("POST", api("/rewrite/macros")).size(); };
    // First pause 30 s: the poll at 30 s asks again; the next pause is 60 s.
    virtualClock.advance(30s);
    waitFor([this] { return !session->syncing(); }, "the end of the sync");
    EXPECT_EQ(posts(), 3);
    virtualClock.advance(30s);
    waitFor([this] { return !session->syncing(); }, "the end of the sync");
    EXPECT_EQ(posts(), 3) << "still pausing";
    backendDown = false;
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r2", withOne)),
                                         ScriptedResponse::json(config("r3", R"([{"id":"b1","name":"One","instruction":"First"},{"id":"b2","name":"Two","instruction":"Second"}])"))};
    virtualClock.advance(30s);
    waitFor([this] { return session->localMacrosChecked(); }, "the finished import");
    waitFor([this] { return !session->syncing(); }, "the end of the sync");
    const auto made = server.requestsTo("POST", api("/rewrite/macros"));
    ASSERT_EQ(made.size(), 4);
    EXPECT_EQ(made[3].body, QByteArray(R"({"name":"Two","instruction":"Second"})"));
    EXPECT_EQ(std::count_if(made.begin(), made.end(), [](const auto& r) { return r.body.contains("One"); }), 1);
    EXPECT_EQ(pushedMacroIds(), (QStringList{"b1", "b2"}));
    EXPECT_EQ(session->configRevision(), QStringLiteral("r3"));
}

TEST_F(SessionControllerTest, NativeSignOutClearsTheCaptureState) {
    startSession(true);
    ASSERT_TRUE(session->pollArmed());
    ASSERT_FALSE(ProductHost::stripSilence());
    const int reminderPushes = count("applyReminders");

    authState = signedInState(false);
    authEvents.send(authState);
    waitFor([this] { return !session->signedIn(); }, "the sign-out");
    EXPECT_FALSE(session->me().has_value());
    EXPECT_TRUE(session->presets().empty());
    EXPECT_TRUE(session->macros().empty());
    EXPECT_FALSE(session->configRevision().has_value());
    EXPECT_FALSE(session->localMacrosChecked());
    EXPECT_FALSE(session->pollArmed());
    EXPECT_TRUE(ProductHost::stripSilence());
    waitFor([&] { return count("applyReminders") == reminderPushes + 1; }, "the empty reminder list");
    EXPECT_TRUE(lastArguments("applyReminders", "reminders").empty());

    virtualClock.advance(60s);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(configFetches(), 1) << "no poll after the sign-out";
}

TEST_F(SessionControllerTest, ASyncThatOutlivesItsSessionLeavesTheClearedStateAlone) {
    startSession(true);
    configAnswers = QList<ScriptedResponse>{ScriptedResponse::json(config("r2"))};
    holding = QStringLiteral("applyPresets");
    virtualClock.advance(30s);
    waitFor([this] { return capture.held().size() == 1; }, "the poll's push");

    authState = signedInState(false);
    authEvents.send(authState);
    waitFor([this] { return !session->signedIn(); }, "the sign-out");
    // Signing in again while the old sync still runs starts a sync of its own after it.
    authState = signedInState(true);
    authEvents.send(authState);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(configFetches(), 2);
    authState = signedInState(false);
    authEvents.send(authState);
    waitFor([this] { return !session->signedIn(); }, "the second sign-out");

    holding.clear();
    releaseHeld();
    waitFor([this] { return !session->syncing(); }, "the end of the old sync");
    EXPECT_EQ(configFetches(), 2) << "the sign-in that ended meanwhile fetched nothing";
    EXPECT_TRUE(session->presets().empty());
    EXPECT_FALSE(session->me().has_value());
    EXPECT_FALSE(session->configRevision().has_value()) << "the next sign-in pushes r2 again";
    EXPECT_TRUE(ProductHost::stripSilence());
    EXPECT_EQ(server.requestsTo("GET", api("/workspace/reminders")).size(), 1) << "no reminders pulled for a closed session";

    authState = signedInState(true);
    authEvents.send(authState);
    waitFor([this] { return session->pollArmed(); }, "the new sign-in");
    EXPECT_EQ(session->configRevision(), QStringLiteral("r2"));
    EXPECT_EQ(count("applyPresets"), 3);
}

TEST_F(SessionControllerTest, SigningOutAsksTheNativeSideAndClears) {
    startSession(true);
    test::run(session->signOut());
    EXPECT_EQ(auth.methods().mid(1), (QStringList{"signOut", "getState"}));
    EXPECT_FALSE(session->signedIn());
    EXPECT_TRUE(session->presets().empty());
    EXPECT_FALSE(session->pollArmed());
}

TEST_F(SessionControllerTest, NativeErrorsAndSignInFailuresShowInError) {
    startSession(false);
    authEvents.send(signedInState(false, "The sign-in link expired."));
    waitFor([this] { return session->error().has_value(); }, "the native error");
    EXPECT_EQ(session->error(), QStringLiteral("The sign-in link expired."));

    test::run(session->presentSignIn());
    EXPECT_FALSE(session->error().has_value()) << "asking again clears the old error";
    presentSignInError = QStringLiteral("no browser");
    test::run(session->presentSignIn());
    ASSERT_TRUE(session->error().has_value());
    EXPECT_TRUE(session->error()->contains(QStringLiteral("no browser"))) << session->error()->toStdString();
}

TEST_F(SessionControllerTest, ResumingTheApplicationSyncsWhileSignedIn) {
    startSession(true);
    engine.setLifecycleState(uiengine::AppLifecycleState::Inactive);
    engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);
    waitFor([this] { return count("applyReminders") == 2; }, "the resume's sync");
    EXPECT_EQ(configFetches(), 2);

    test::run(session->signOut());
    engine.setLifecycleState(uiengine::AppLifecycleState::Inactive);
    engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(configFetches(), 2) << "no sync while signed out";
}

TEST_F(SessionControllerTest, DisposeStopsPollAndListeners) {
    startSession(true);
    session->dispose();
    EXPECT_FALSE(session->pollArmed());
    waitFor([this] { return !authEvents.listening(); }, "the cancelled auth subscription");
    engine.setLifecycleState(uiengine::AppLifecycleState::Inactive);
    engine.setLifecycleState(uiengine::AppLifecycleState::Resumed);
    virtualClock.advance(60s);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(configFetches(), 1);
}

}  // namespace
}  // namespace tamvo
