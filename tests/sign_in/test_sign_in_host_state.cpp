#include "screens/sign_in/sign_in_host_state.h"
#include "sign_in_fixture.h"
#include "support/test_env.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tamvo {
namespace test_sign_in_host_state {

// The router as the host state sees it, and the frames it waits for, both run by hand.
class SignInHostStateTest : public test::SignInSessionTest {
protected:
    SignInHostState::Navigator navigator() {
        return {[this] { return path; },
                [this] {
                    navigations.append(QStringLiteral("home"));
                    path = QStringLiteral("/");
                },
                [this](const QUrl& uri) {
                    navigations.append(QStringLiteral("recover ") + uri.toString());
                    path = uri.path();
                }};
    }
    std::unique_ptr<SignInHostState> makeState(std::optional<QUrl> redirect = std::nullopt) {
        return std::make_unique<SignInHostState>(
            std::move(redirect), navigator(), frames.hook([this] { scheduledWhileLoading.push_back(session->loading()); }));
    }
    void drawFrame() { frames.draw(); }

    QString path = QStringLiteral("/sign-in");
    QStringList navigations;
    test::ManualFrames frames;
    std::vector<bool> scheduledWhileLoading;
    QObject desk;
};

TEST_F(SignInHostStateTest, WhereASignedInUserGoes) {
    struct Case {
        const char* redirect;  // null: none
        const char* expected;  // null: home
    };
    const Case cases[] = {
        {nullptr, nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"/sign-in", nullptr},
        {"/sign-in?redirect=%2Ftasks", nullptr},
        {"?tab=open", nullptr},
        {"/notes/n1", "/notes/n1"},
        {"/tasks?filter=today", "/tasks?filter=today"},
        {"/sign-in/extra", "/sign-in/extra"},
        {"/no-such-page", "/no-such-page"},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> redirect =
            c.redirect ? std::optional<QUrl>(QUrl(QString::fromUtf8(c.redirect))) : std::nullopt;
        const std::optional<QUrl> target = SignInHostState::destination(redirect);
        SCOPED_TRACE(c.redirect ? c.redirect : "(none)");
        if (c.expected) {
            ASSERT_TRUE(target.has_value());
            EXPECT_EQ(target->toString(), QString::fromUtf8(c.expected));
        } else {
            EXPECT_FALSE(target.has_value());
        }
    }
}

TEST_F(SignInHostStateTest, SigningInReturnsToTheRedirectOrHomeAfterTheNextFrame) {
    struct Case {
        std::optional<QUrl> redirect;
        QString navigation;
    };
    const Case cases[] = {
        {QUrl(QStringLiteral("/notes/n1")), QStringLiteral("recover /notes/n1")},
        {std::nullopt, QStringLiteral("home")},
        {QUrl(QStringLiteral("/")), QStringLiteral("home")},
        {QUrl(QStringLiteral("/sign-in")), QStringLiteral("home")},
    };
    startSession(authMap(false));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.navigation.toStdString());
        pushAuth(authMap(false));
        path = QStringLiteral("/sign-in");
        navigations.clear();
        frames.clear();
        const auto state = makeState(c.redirect);
        state->attach(&desk, session.get());
        EXPECT_EQ(frames.pending(), 0u);
        EXPECT_FALSE(state->redirecting());

        pushAuth(authMap(true));
        ASSERT_EQ(frames.pending(), 1u);
        EXPECT_TRUE(state->redirecting());
        EXPECT_TRUE(navigations.isEmpty()) << "nothing moves before the frame";
        drawFrame();
        EXPECT_EQ(navigations, QStringList{c.navigation});
    }
}

TEST_F(SignInHostStateTest, AttachingToASignedInSessionSchedulesAtOnce) {
    startSession(authMap(true));
    const auto state = makeState(QUrl(QStringLiteral("/tasks")));
    state->attach(&desk, session.get());
    ASSERT_EQ(frames.pending(), 1u);
    drawFrame();
    EXPECT_EQ(navigations, QStringList{QStringLiteral("recover /tasks")});
}

TEST_F(SignInHostStateTest, NothingHappensWhileLoadingAndTheEndOfLoadingNavigates) {
    const auto state = makeState();
    state->attach(&desk, session.get());
    ASSERT_TRUE(session->loading());

    int signedInWhileLoading = 0;
    QObject::connect(session.get(), &SessionController::changed, [&] {
        if (session->loading() && session->signedIn()) ++signedInWhileLoading;
    });
    startSession(authMap(true));
    EXPECT_GT(signedInWhileLoading, 0) << "the start must notify while loading and signed in";
    ASSERT_EQ(scheduledWhileLoading, std::vector<bool>{false}) << "one scheduling, made once loading ended";
    drawFrame();
    EXPECT_EQ(navigations, QStringList{QStringLiteral("home")});
}

TEST_F(SignInHostStateTest, SeveralNotificationsBeforeTheFrameNavigateOnce) {
    startSession(authMap(false));
    const auto state = makeState();
    state->attach(&desk, session.get());
    pushAuth(authMap(true, QStringLiteral("idle")));
    pushAuth(authMap(true, QStringLiteral("exchanging")));
    pushAuth(authMap(true, QStringLiteral("idle")));
    emit session->changed();
    EXPECT_EQ(frames.pending(), 1u);
    drawFrame();
    drawFrame();
    EXPECT_EQ(navigations, QStringList{QStringLiteral("home")});
}

TEST_F(SignInHostStateTest, LeavingTheSignInPageFirstCancelsForGood) {
    startSession(authMap(true));
    const auto state = makeState(QUrl(QStringLiteral("/notes/n1")));
    state->attach(&desk, session.get());
    ASSERT_EQ(frames.pending(), 1u);
    path = QStringLiteral("/tasks");
    drawFrame();
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_TRUE(state->redirecting());

    path = QStringLiteral("/sign-in");
    pushAuth(authMap(false));
    pushAuth(authMap(true));
    emit session->changed();
    EXPECT_EQ(frames.pending(), 0u) << "this page never schedules again";
    EXPECT_TRUE(navigations.isEmpty());
}

TEST_F(SignInHostStateTest, TheFrameChecksOnlyTheExactSignInPath) {
    startSession(authMap(true));
    for (const char* elsewhere : {"/sign-in/", "/sign-inx", "/", ""}) {
        SCOPED_TRACE(elsewhere);
        navigations.clear();
        const auto state = makeState();
        state->attach(&desk, session.get());
        path = QString::fromUtf8(elsewhere);
        drawFrame();
        EXPECT_TRUE(navigations.isEmpty());
    }
}

TEST_F(SignInHostStateTest, ASessionSignedOutBeforeTheFrameAllowsALaterScheduling) {
    startSession(authMap(false));
    const auto state = makeState();
    state->attach(&desk, session.get());
    pushAuth(authMap(true));
    ASSERT_EQ(frames.pending(), 1u);
    pushAuth(authMap(false));
    drawFrame();
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_FALSE(state->redirecting());

    pushAuth(authMap(true));
    ASSERT_EQ(frames.pending(), 1u);
    drawFrame();
    EXPECT_EQ(navigations, QStringList{QStringLiteral("home")});
}

TEST_F(SignInHostStateTest, ASessionLoadingAgainBeforeTheFrameAllowsALaterScheduling) {
    startSession(authMap(true));
    const auto state = makeState();
    state->attach(&desk, session.get());
    ASSERT_EQ(frames.pending(), 1u);

    auto restart = session->start();
    ASSERT_TRUE(session->loading());
    drawFrame();
    EXPECT_TRUE(navigations.isEmpty());
    EXPECT_FALSE(state->redirecting());

    test::run(std::move(restart));
    EXPECT_FALSE(session->loading());
    ASSERT_EQ(frames.pending(), 1u);
    drawFrame();
    EXPECT_EQ(navigations, QStringList{QStringLiteral("home")});
}

TEST_F(SignInHostStateTest, ARemovedPageNeitherListensNorNavigates) {
    startSession(authMap(false));
    auto state = makeState();
    state->attach(&desk, session.get());
    pushAuth(authMap(true));
    ASSERT_EQ(frames.pending(), 1u);
    state->remove();
    drawFrame();
    EXPECT_TRUE(navigations.isEmpty());

    pushAuth(authMap(false));
    pushAuth(authMap(true));
    EXPECT_EQ(frames.pending(), 0u);

    // A page destroyed with its navigation still pending: the frame finds nothing to do.
    state = makeState();
    state->attach(&desk, session.get());
    ASSERT_EQ(frames.pending(), 1u);
    state.reset();
    drawFrame();
    EXPECT_TRUE(navigations.isEmpty());
}

TEST_F(SignInHostStateTest, WithoutADeskNothingIsScheduled) {
    startSession(authMap(true));
    const auto state = makeState();
    state->attach(nullptr, session.get());
    emit session->changed();
    EXPECT_EQ(frames.pending(), 0u);
    EXPECT_EQ(state->session(), nullptr);
}

TEST_F(SignInHostStateTest, ANewDeskReplacesTheOldListenerAndIsCheckedAtOnce) {
    startSession(authMap(false));
    const auto state = makeState();
    state->attach(&desk, session.get());
    EXPECT_EQ(state->desk(), &desk);

    QObject otherDesk;
    state->attach(&otherDesk, nullptr);
    EXPECT_EQ(state->desk(), &otherDesk);
    pushAuth(authMap(true));
    EXPECT_EQ(frames.pending(), 0u) << "the old session no longer reaches the page";
    EXPECT_FALSE(state->redirecting());

    state->attach(&desk, session.get());
    ASSERT_EQ(frames.pending(), 1u) << "a new desk is checked at once";
    drawFrame();
    EXPECT_EQ(navigations, QStringList{QStringLiteral("home")});
}

}  // namespace
}  // namespace tamvo
