#include "../channels_product/ui_channel_fixture.h"
#include "platform/debug_log.h"
#include "routes/app_coordinator.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tamvo {
namespace test_route_guards {

using test::run;
using uiengine::EncodableValue;

class SignInGuard : public ::testing::Test {
protected:
    ~SignInGuard() override { AuthGate::isSignedIn = {}; }
    void signedIn(bool in) {
        AuthGate::isSignedIn = [in] { return in; };
    }
};

TEST_F(SignInGuard, SignedInAnswersTheRouteItself) {
    signedIn(true);
    const auto tasks = std::make_shared<TasksRoute>();
    EXPECT_EQ(tasks->redirect(), tasks);
    AppCoordinator coordinator;
    EXPECT_EQ(run(tasks->redirectWith(coordinator)), tasks);
}

TEST_F(SignInGuard, SignedOutAnswersSignInBackToTheRoute) {
    struct Case {
        AppRoutePtr route;
        const char* signInUri;
    };
    const std::vector<Case> cases{
        {std::make_shared<TasksRoute>(), "/sign-in?redirect=%2Ftasks"},
        {std::make_shared<HomeRoute>(), "/sign-in"},
        {std::make_shared<DeskNoteRoute>(QStringLiteral("n1")), "/sign-in?redirect=%2Fnotes%2Fn1"},
        {settingsRouteFor(SettingsPaneTarget::updates), "/sign-in?redirect=%2Fsettings%2Fupdates"},
    };
    for (bool unset : {false, true}) {
        if (unset)
            AuthGate::isSignedIn = {};
        else
            signedIn(false);
        for (const Case& c : cases) {
            const auto guard = std::dynamic_pointer_cast<const ProtectedRoute>(c.route);
            ASSERT_TRUE(guard);
            const auto signIn = std::dynamic_pointer_cast<const SignInRoute>(guard->redirect());
            ASSERT_TRUE(signIn) << c.signInUri;
            ASSERT_TRUE(signIn->redirect());
            EXPECT_EQ(signIn->redirect()->toString(), c.route->toUri());
            EXPECT_EQ(signIn->toUri(), QString::fromUtf8(c.signInUri));
        }
    }
}

TEST_F(SignInGuard, TheRouterShowsSignInForAProtectedRouteWhileSignedOut) {
    signedIn(false);
    AppCoordinator coordinator;
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/sign-in?redirect=%2Ftasks"));
    EXPECT_EQ(coordinator.currentPath(), QStringLiteral("/sign-in"));
    EXPECT_EQ(coordinator.activeStack(), RouteStack::Root);
    run(coordinator.recoverRouteFromUri(QUrl(QStringLiteral("/"))));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/sign-in"));

    signedIn(true);
    run(coordinator.recoverRouteFromUri(QUrl(QStringLiteral("/pages/abc"))));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/notes/abc"));
    EXPECT_EQ(coordinator.activeStack(), RouteStack::Desk);
}

// The callback route against a scripted native auth end.
class AuthCallback : public test::UiChannelTest {
protected:
    AuthCallback() {
        DebugLog::start();
        _logStart = QFileInfo(DebugLog::filePath()).size();
        AuthGate::isSignedIn = [] { return true; };
    }
    ~AuthCallback() override { AuthGate::isSignedIn = {}; }

    // The native side answers the token queries in turn with these (the last one repeats).
    void tokens(std::vector<EncodableValue> answers) {
        auth.answer([answers, n = std::size_t{0}](const uiengine::MethodCall& call, uiengine::MethodResult result) mutable {
            if (call.method != QStringLiteral("sessionToken")) return result.success();
            result.success(answers[std::min(n++, answers.size() - 1)]);
        });
    }
    AppRoutePtr callback(const char* uri) {
        const AppRoutePtr route = AppCoordinator::parseRouteFromUri(QUrl(QString::fromUtf8(uri)));
        EXPECT_EQ(route->kind(), RouteKind::AuthCallback);
        return run(route->redirectWith(coordinator));
    }
    QStringList callbackLog() const {
        QFile file(DebugLog::filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        file.seek(_logStart);
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("callback"));
    }
    int tokenQueries() const { return static_cast<int>(auth.methods().count(QStringLiteral("sessionToken"))); }

    test::FakeMethodEnd auth{native(), QStringLiteral("com.tamvo.desktop/auth")};
    AppCoordinator coordinator;

private:
    qint64 _logStart = 0;
};

TEST_F(AuthCallback, ForwardsToTheTargetWithAToken) {
    struct Case {
        const char* uri;
        RouteKind kind;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"/auth/callback?redirect=%2Ftasks", RouteKind::Tasks, "/tasks"},
        {"/auth/callback?redirect=%2Fsign-in", RouteKind::Home, "/"},
        {"/auth/callback?redirect=%2F", RouteKind::Home, "/"},
        {"/auth/callback?redirect=%2Fauth%2Fcallback%3Fredirect%3D%252Ftasks", RouteKind::Home, "/"},
        {"/auth/callback?redirect=%2Fauth%2Fcallbackish", RouteKind::Home, "/"},
        {"/auth/callback?return_to=%2Fgraph", RouteKind::Graph, "/graph"},
        {"/auth/callback?return_to=%2Fgraph&redirect=%2Fhistory", RouteKind::History, "/history"},
        {"/auth/callback?redirect=&return_to=%2Fgraph", RouteKind::Home, "/"},
        {"/auth/callback", RouteKind::Home, "/"},
        {"/auth/callback?redirect=%2Fsign-in%3Fredirect%3D%252Ftasks", RouteKind::Home, "/"},
        {"/auth/callback?redirect=%2Fpages%2Fn-1", RouteKind::DeskNote, "/notes/n-1"},
        {"/auth/callback?redirect=%2Fdictate", RouteKind::SettingsDictate, "/settings/dictate"},
        {"/auth/callback?redirect=https%3A%2F%2Felsewhere.example%2Fgraph", RouteKind::Graph, "/graph"},
    };
    tokens({QStringLiteral("tok")});
    for (const Case& c : cases) {
        const AppRoutePtr route = callback(c.uri);
        ASSERT_TRUE(route) << c.uri;
        EXPECT_EQ(route->kind(), c.kind) << c.uri;
        EXPECT_EQ(route->toUri(), QString::fromUtf8(c.shown)) << c.uri;
    }
    EXPECT_EQ(tokenQueries(), static_cast<int>(cases.size())) << "one query is enough when the token is there";
    const QStringList log = callbackLog();
    EXPECT_EQ(log.filter(QStringLiteral("redirect → /tasks")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("redirect → home")).size(), 7);
    for (const QString& line : log) {
        EXPECT_TRUE(line.contains(QStringLiteral("auth"))) << line.toStdString();
    }
}

TEST_F(AuthCallback, WithoutATokenAfterTheSecondQueryGoesToSignInWithoutRedirect) {
    for (const EncodableValue& none : {EncodableValue(), EncodableValue(QString())}) {
        tokens({none});
        const auto signIn = std::dynamic_pointer_cast<const SignInRoute>(callback("/auth/callback?redirect=%2Ftasks"));
        ASSERT_TRUE(signIn);
        EXPECT_FALSE(signIn->redirect().has_value());
        EXPECT_EQ(signIn->toUri(), QStringLiteral("/sign-in"));
    }
    EXPECT_EQ(tokenQueries(), 4) << "asked twice each time";
    EXPECT_EQ(callbackLog().filter(QStringLiteral("redirect → sign-in")).size(), 2);
}

TEST_F(AuthCallback, ATokenOnTheSecondQueryIsEnough) {
    tokens({QString(), QStringLiteral("tok")});
    const AppRoutePtr route = callback("/auth/callback?redirect=%2Freminders");
    EXPECT_EQ(route->kind(), RouteKind::Reminders);
    EXPECT_EQ(tokenQueries(), 2);
}

TEST_F(AuthCallback, AnUnknownTargetGivesNotFoundAndIsLogged) {
    tokens({QStringLiteral("tok")});
    const AppRoutePtr route = callback("/auth/callback?redirect=%2Ffoo%2Fbar");
    EXPECT_EQ(route->kind(), RouteKind::NotFound);
    EXPECT_EQ(route->toUri(), QStringLiteral("/foo/bar"));
    EXPECT_EQ(callbackLog().filter(QStringLiteral("redirect → /foo/bar")).size(), 1);
}

TEST_F(AuthCallback, ATargetThatIsNoUriIsLoggedAndGoesHome) {
    tokens({QStringLiteral("tok")});
    const AppRoutePtr route = callback("/auth/callback?redirect=http%3A%2F%2F%5Bbad");
    EXPECT_EQ(route->kind(), RouteKind::Home);
    const QStringList log = callbackLog();
    EXPECT_EQ(log.filter(QStringLiteral("failed to parse redirect target http://[bad: ")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("redirect → home")).size(), 1);
}

TEST_F(AuthCallback, TheTargetStillPassesTheSignInGuard) {
    tokens({QStringLiteral("tok")});
    AuthGate::isSignedIn = [] { return false; };
    run(coordinator.recoverRouteFromUri(QUrl(QStringLiteral("/auth/callback?redirect=%2Ftasks"))));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/sign-in?redirect=%2Ftasks"));
    AuthGate::isSignedIn = [] { return true; };
    run(coordinator.recoverRouteFromUri(QUrl(QStringLiteral("/auth/callback?redirect=%2Ftasks"))));
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/tasks"));
    EXPECT_EQ(coordinator.history().size(), 1u) << "the callback itself is never shown";
}

TEST_F(AuthCallback, AChannelFailureFailsTheNavigation) {
    run(coordinator.replace(std::make_shared<TasksRoute>()));
    auth.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
        result.error(QStringLiteral("keychain"), QStringLiteral("locked"));
    });
    EXPECT_THROW(run(coordinator.recoverRouteFromUri(QUrl(QStringLiteral("/auth/callback?redirect=%2Fgraph")))),
                 uiengine::PlatformException);
    EXPECT_EQ(coordinator.currentUri(), QStringLiteral("/tasks"));
}

}  // namespace
}  // namespace tamvo
