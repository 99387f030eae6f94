#include "auth_test_server.h"
#include "lindvo_desktop_auth.h"
#include "support/test_env.h"

#include "clock/virtual_clock.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using tamvo::LindvoDesktopAuth;
using tamvo::test::AuthTestServer;
using tamvo::test::Reply;
using tamvo::test::SeenRequest;
using namespace std::chrono_literals;

namespace test_lindvo_desktop_auth {

nlohmann::ordered_json bodyOf(const SeenRequest& request) { return nlohmann::ordered_json::parse(request.body.toStdString()); }

template <typename T>
LindvoDesktopAuth::Error authErrorOf(QCoro::Task<T>&& task) {
    try {
        tamvo::test::run(std::move(task));
    } catch (const LindvoDesktopAuth::Error& error) {
        return error;
    }
    ADD_FAILURE() << "no tamvo.auth error";
    return LindvoDesktopAuth::Error(-1, {});
}

}  // namespace
using namespace test_lindvo_desktop_auth;

TEST(LindvoDesktopAuthValues, VerifierIs64LowerHexDigitsAndFreshEachTime) {
    const QRegularExpression lowerHex(QStringLiteral("^[0-9a-f]{64}$"));
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString verifier = LindvoDesktopAuth::makeVerifier();
        EXPECT_TRUE(lowerHex.match(verifier).hasMatch()) << verifier.toStdString();
        seen.insert(verifier);
    }
    EXPECT_EQ(seen.size(), 20);
}

TEST(LindvoDesktopAuthValues, ChallengeIsHexSha256OfTheVerifierText) {
    const QString verifier = QStringLiteral("0123456789abcdef").repeated(4);
    EXPECT_EQ(LindvoDesktopAuth::challenge(verifier),
              QStringLiteral("a8ae6e6ee929abea3afcfc5258c8ccd6f85273e0d4626d26c7279f3250f77c8e"));
    const QString fresh = LindvoDesktopAuth::makeVerifier();
    EXPECT_EQ(LindvoDesktopAuth::challenge(fresh), LindvoDesktopAuth::challenge(fresh));
    EXPECT_NE(LindvoDesktopAuth::challenge(fresh), fresh);
}

TEST(LindvoDesktopAuthDecoding, BeginDefaultsAndNumbers) {
    struct Case {
        const char* body;
        int64_t expiresIn;
        double pollInterval;
    };
    const Case cases[] = {
        {R"({"state":"s","authorize_url":"https://x.test/a"})", 600, 2.0},
        {R"({"state":"s","authorize_url":"https://x.test/a","expires_in":null,"poll_interval":null})", 600, 2.0},
        {R"({"state":"s","authorize_url":"https://x.test/a","expires_in":90,"poll_interval":3})", 90, 3.0},
        {R"({"state":"s","authorize_url":"https://x.test/a","poll_interval":0.5,"extra":[1]})", 600, 0.5},
    };
    for (const Case& c : cases) {
        const auto begin = LindvoDesktopAuth::decodeBegin(c.body);
        EXPECT_EQ(begin.state, QStringLiteral("s")) << c.body;
        EXPECT_EQ(begin.authorizeURL, QUrl(QStringLiteral("https://x.test/a"))) << c.body;
        EXPECT_EQ(begin.expiresIn, c.expiresIn) << c.body;
        EXPECT_DOUBLE_EQ(begin.pollInterval, c.pollInterval) << c.body;
    }
}

TEST(LindvoDesktopAuthDecoding, MalformedRecordsAreDecodingErrors) {
    const char* begins[] = {
        R"({"authorize_url":"https://x.test/a"})",
        R"({"state":"s"})",
        R"({"state":1,"authorize_url":"https://x.test/a"})",
        R"({"state":"s","authorize_url":"http://exa mple.com/%zz"})",
        R"({"state":"s","authorize_url":""})",
        R"({"state":"s","authorize_url":"https://x.test/a","expires_in":"600"})",
        R"({"state":"s","authorize_url":"https://x.test/a","poll_interval":"2"})",
        R"(["state"])",
        "<html>",
    };
    for (const char* body : begins)
        EXPECT_THROW(LindvoDesktopAuth::decodeBegin(body), LindvoDesktopAuth::DecodingError) << body;
    const char* exchanges[] = {
        R"({"user":null})",
        R"({"token":"t","user":{"email":"a@b.c"}})",
        R"({"token":"t","user":"u1"})",
        R"({"token":"t","user":{"id":"u1","email":5}})",
    };
    for (const char* body : exchanges)
        EXPECT_THROW(LindvoDesktopAuth::decodeExchange(body), LindvoDesktopAuth::DecodingError) << body;
    EXPECT_THROW(LindvoDesktopAuth::decodePoll(R"({"state":"pending"})"), LindvoDesktopAuth::DecodingError);
}

TEST(LindvoDesktopAuthDecoding, ExchangeUserIsOptionalWithOptionalFields) {
    EXPECT_FALSE(LindvoDesktopAuth::decodeExchange(R"({"token":"t"})").user);
    EXPECT_FALSE(LindvoDesktopAuth::decodeExchange(R"({"token":"t","user":null})").user);
    const auto bare = LindvoDesktopAuth::decodeExchange(R"({"token":"t","user":{"id":"u1"}})");
    ASSERT_TRUE(bare.user);
    EXPECT_EQ(bare.user->id, QStringLiteral("u1"));
    EXPECT_FALSE(bare.user->email);
    EXPECT_FALSE(bare.user->displayName);
    const auto full = LindvoDesktopAuth::decodeExchange(R"({"token":"t","user":{"id":"u1","email":"a@b.c","display_name":"Ann"}})");
    EXPECT_EQ(full.token, QStringLiteral("t"));
    EXPECT_EQ(full.user->email, QStringLiteral("a@b.c"));
    EXPECT_EQ(full.user->displayName, QStringLiteral("Ann"));
}

class LindvoDesktopAuthHttp : public ::testing::Test {
protected:
    AuthTestServer server;
};

TEST_F(LindvoDesktopAuthHttp, BeginAndExchangeSendTheirBodiesWithoutAuthorization) {
    server.handler = [](const SeenRequest& request) -> std::optional<Reply> {
        if (request.path().endsWith("/begin"))
            return Reply{200, R"({"state":"st","authorize_url":"https://x.test/authorize?s=1","poll_interval":4})"};
        return Reply{200, R"({"token":"tok"})"};
    };
    const auto begin = tamvo::test::run(LindvoDesktopAuth::begin(server.apiBase(), QStringLiteral("ch"),
                                                                 QStringLiteral("macos"), QStringLiteral("Box")));
    EXPECT_EQ(begin.state, QStringLiteral("st"));
    EXPECT_DOUBLE_EQ(begin.pollInterval, 4.0);
    const auto exchange = tamvo::test::run(LindvoDesktopAuth::exchange(server.apiBase(), QStringLiteral("st"), QStringLiteral("ver")));
    EXPECT_EQ(exchange.token, QStringLiteral("tok"));

    ASSERT_EQ(server.requests.size(), 2);
    const SeenRequest& first = server.requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.target, "/api/v1/desktop-auth/begin");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(first), (nlohmann::ordered_json{{"challenge", "ch"}, {"client", "macos"}, {"label", "Box"}}));
    const SeenRequest& second = server.requests[1];
    EXPECT_EQ(second.method, "POST");
    EXPECT_EQ(second.target, "/api/v1/desktop-auth/exchange");
    EXPECT_EQ(bodyOf(second), (nlohmann::ordered_json{{"state", "st"}, {"verifier", "ver"}}));
    for (const SeenRequest& request : server.requests) EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(LindvoDesktopAuthHttp, RefusedRequestsCarryTheStatusAndTheServersMessage) {
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString message;
    };
    const QList<Case> cases = {
        {401, R"({"error":"Nope","message":"other"})", "application/json", QStringLiteral("Nope")},
        {400, R"({"error":{"message":"Inner"},"message":"outer"})", "application/json", QStringLiteral("Inner")},
        {409, R"({"error":7,"message":"Top"})", "application/json", QStringLiteral("Top")},
        {422, R"({"error":{"code":1},"message":"Top"})", "application/json", QStringLiteral("Top")},
        {403, R"({"error":""})", "application/json", QString()},
        {502, "<html>Bad gateway</html>", "text/html", QStringLiteral("Sign-in failed (502).")},
        {500, R"(["error"])", "application/json", QStringLiteral("Sign-in failed (500).")},
        {302, R"({})", "application/json", QStringLiteral("Sign-in failed (302).")},
    };
    for (const Case& c : cases) {
        server.handler = [&c](const SeenRequest&) -> std::optional<Reply> { return Reply{c.status, c.body, c.contentType}; };
        const auto error = authErrorOf(LindvoDesktopAuth::exchange(server.apiBase(), QStringLiteral("s"), QStringLiteral("v")));
        EXPECT_EQ(error.domain(), QStringLiteral("tamvo.auth"));
        EXPECT_EQ(error.code(), c.status) << c.body.toStdString();
        EXPECT_EQ(error.description(), c.message) << c.body.toStdString();
    }
}

TEST_F(LindvoDesktopAuthHttp, SuccessWithAnUnexpectedBodyIsADecodingError) {
    server.handler = [](const SeenRequest&) -> std::optional<Reply> { return Reply{200, "<html>ok</html>", "text/html"}; };
    EXPECT_THROW(tamvo::test::run(LindvoDesktopAuth::exchange(server.apiBase(), QStringLiteral("s"), QStringLiteral("v"))),
                 LindvoDesktopAuth::DecodingError);
}

TEST_F(LindvoDesktopAuthHttp, AnUnusableApiBaseFailsBeforeAnythingIsSent) {
    const QString bad = QStringLiteral("http://exa mple/api");
    EXPECT_EQ(authErrorOf(LindvoDesktopAuth::begin(bad, "c", "macos", "l")).code(), 1);
    EXPECT_EQ(authErrorOf(LindvoDesktopAuth::exchange(bad, "s", "v")).description(), QStringLiteral("Invalid API URL."));
    EXPECT_EQ(authErrorOf(LindvoDesktopAuth::pollUntilAuthorized(bad, "s", 1.0)).code(), 1);
    EXPECT_NO_THROW(tamvo::test::run(LindvoDesktopAuth::revoke(bad, QStringLiteral("tok"))));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(LindvoDesktopAuthHttp, RevokeSendsTheBearerTokenAndNeverFails) {
    for (const int status : {204, 401, 500}) {
        server.handler = [status](const SeenRequest&) -> std::optional<Reply> { return Reply{status, "x"}; };
        EXPECT_NO_THROW(tamvo::test::run(LindvoDesktopAuth::revoke(server.apiBase(), QStringLiteral("tok-1"))));
    }
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests[0].method, "DELETE");
    EXPECT_EQ(server.requests[0].target, "/api/v1/desktop-auth/session");
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok-1");
    // Nobody listens on port 1.
    EXPECT_NO_THROW(tamvo::test::run(LindvoDesktopAuth::revoke(QStringLiteral("http://127.0.0.1:1/api/v1"), QStringLiteral("t"))));
}

TEST_F(LindvoDesktopAuthHttp, PollStateIsOneEncodedQueryValue) {
    server.handler = [](const SeenRequest&) -> std::optional<Reply> { return Reply{200, R"({"status":"authorized"})"}; };
    tamvo::test::run(LindvoDesktopAuth::pollUntilAuthorized(server.apiBase(), QStringLiteral("a&b=c#d e/?+é"), 2.0));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].method, "GET");
    EXPECT_EQ(server.requests[0].target, "/api/v1/desktop-auth/poll?state=a%26b%3Dc%23d%20e%2F%3F%2B%C3%A9");
    EXPECT_FALSE(server.requests[0].hasHeader("Authorization"));
}

TEST_F(LindvoDesktopAuthHttp, PollOutcomesOtherThanAuthorizedAndPendingFail) {
    struct Case {
        QByteArray status;
        int code;
        QString message;
    };
    const QList<Case> cases = {
        {"expired", 410, QStringLiteral("The sign-in link expired.")},
        {"denied", 4, QStringLiteral("Authorization was cancelled.")},
        {"Authorized", 5, QStringLiteral("Unexpected status Authorized")},
        {"", 5, QStringLiteral("Unexpected status ")},
    };
    for (const Case& c : cases) {
        server.handler = [&c](const SeenRequest&) -> std::optional<Reply> {
            return Reply{200, R"({"status":")" + c.status + R"("})"};
        };
        const auto error = authErrorOf(LindvoDesktopAuth::pollUntilAuthorized(server.apiBase(), QStringLiteral("s"), 1.0));
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.description(), c.message);
    }
}

// The loop on the virtual clock: the first poll at once, then one every max(interval, 1 s).
class PollLoop : public LindvoDesktopAuthHttp {
protected:
    void SetUp() override {
        server.handler = [this](const SeenRequest&) -> std::optional<Reply> {
            const bool done = server.requests.size() >= pollsUntilAuthorized;
            return Reply{200, done ? R"({"status":"authorized"})" : R"({"status":"pending"})"};
        };
    }

    QCoro::Task<void> poll(double interval) {
        try {
            co_await LindvoDesktopAuth::pollUntilAuthorized(server.apiBase(), QStringLiteral("s"), interval, canceller);
            outcome = QStringLiteral("authorized");
        } catch (const LindvoDesktopAuth::CancellationError&) {
            outcome = QStringLiteral("cancelled");
        } catch (const std::exception& other) {
            outcome = QString::fromUtf8(other.what());
        }
    }

    bool waitForPolls(qsizetype count) {
        return tamvo::test::waitFor([&] { return server.requests.size() >= count; });
    }
    void settle() { tamvo::test::settle(); }

    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped{clock};
    tamvo::SleepCanceller canceller;
    qsizetype pollsUntilAuthorized = 3;
    QString outcome;
};

TEST_F(PollLoop, SleepsMaxOfIntervalAndOneSecondBetweenPolls) {
    struct Case {
        double interval;
        std::chrono::milliseconds gap;
    };
    for (const Case c : {Case{0.5, 1000ms}, Case{0.0, 1000ms}, Case{-3.0, 1000ms}, Case{1.0, 1000ms}, Case{3.0, 3000ms},
                         Case{2.25, 2250ms}}) {
        server.requests.clear();
        outcome.clear();
        const std::size_t sleepsBefore = clock.sleepCount();
        auto task = poll(c.interval);
        ASSERT_TRUE(waitForPolls(1)) << c.interval;  // at once, no sleep before it
        for (qsizetype n = 2; n <= 3; ++n) {
            // The answer to the last poll arrives over a real socket; the loop sleeps only then.
            ASSERT_TRUE(tamvo::test::waitFor([&] { return clock.sleepCount() >= sleepsBefore + static_cast<size_t>(n - 1); }))
                << "interval " << c.interval;
            settle();
            clock.advance(c.gap - 1ms);
            settle();
            EXPECT_EQ(server.requests.size(), n - 1) << "interval " << c.interval;
            clock.advance(1ms);
            ASSERT_TRUE(waitForPolls(n)) << "interval " << c.interval;
        }
        ASSERT_TRUE(tamvo::test::waitFor([&] { return !outcome.isEmpty(); }));
        EXPECT_EQ(outcome, QStringLiteral("authorized"));
    }
}

TEST_F(PollLoop, AuthorizedAtFirstPollNeverSleeps) {
    pollsUntilAuthorized = 1;
    auto task = poll(2.0);
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, QStringLiteral("authorized"));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(PollLoop, CancelledBeforeThePollSendsNothing) {
    canceller.cancel();
    auto task = poll(1.0);
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, QStringLiteral("cancelled"));
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(PollLoop, CancelledDuringTheSleepEndsWithoutAnotherPoll) {
    pollsUntilAuthorized = 100;
    auto task = poll(5.0);
    ASSERT_TRUE(waitForPolls(1));
    settle();
    clock.advance(2s);
    canceller.cancel();
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, QStringLiteral("cancelled"));
    clock.advance(10s);
    settle();
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(PollLoop, CancelledWhileAPollIsInFlightAbortsIt) {
    server.handler = [](const SeenRequest&) -> std::optional<Reply> { return std::nullopt; };
    auto task = poll(1.0);
    ASSERT_TRUE(waitForPolls(1));
    settle();
    EXPECT_TRUE(outcome.isEmpty());
    // No time passes: the request in flight ends with the run, not at its time-out.
    canceller.cancel();
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, QStringLiteral("cancelled"));
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(PollLoop, ARequestWithoutAnswerTimesOutAfterFifteenSeconds) {
    server.handler = [](const SeenRequest&) -> std::optional<Reply> { return std::nullopt; };
    auto task = poll(1.0);
    ASSERT_TRUE(waitForPolls(1));
    clock.advance(14s);
    settle();
    EXPECT_TRUE(outcome.isEmpty());
    clock.advance(1s);
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !outcome.isEmpty(); }));
    EXPECT_EQ(outcome, QStringLiteral("The request timed out."));
}

TEST(LindvoDesktopAuthDelay, HugeIntervalsStayBounded) {
    EXPECT_EQ(LindvoDesktopAuth::pollDelay(2e10), std::chrono::hours(24));
    EXPECT_EQ(LindvoDesktopAuth::pollDelay(1.5), 1500ms);
}
