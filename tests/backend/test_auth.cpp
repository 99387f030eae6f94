#include "backend_fixture.h"

#include "clock/virtual_clock.h"

#include <QUrl>
#include <QUrlQuery>

namespace tamvo::backend::test {
namespace test_auth {

class AuthTest : public BackendFixture {
protected:
    struct Begun {
        QString state;
        QString authorizeUrl;
    };
    Begun begin(const QByteArray& verifier) {
        const HttpResult r = sendJson("POST", QStringLiteral("/desktop-auth/begin"),
                                      {{"challenge", sha256Hex(verifier).toStdString()}, {"client", "macos"}, {"label", "Desk"}},
                                      {});
        EXPECT_EQ(r.status, 200);
        const nlohmann::json b = r.json();
        EXPECT_EQ(b["expires_in"], 600);
        EXPECT_DOUBLE_EQ(b["poll_interval"].get<double>(), 2.0);
        return {QString::fromStdString(b["state"]), QString::fromStdString(b["authorize_url"])};
    }
    HttpResult decide(const Begun& begun, const char* decision) {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("state"), begun.state);
        form.addQueryItem(QStringLiteral("decision"), QString::fromLatin1(decision));
        return send("POST", begun.authorizeUrl.section(u'?', 0, 0), form.toString(QUrl::FullyEncoded).toUtf8(),
                    "application/x-www-form-urlencoded");
    }
    QString poll(const Begun& begun) {
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("state"), begun.state);
        const HttpResult r = get(QStringLiteral("/desktop-auth/poll?") + q.toString(QUrl::FullyEncoded), {});
        return r.status == 200 ? QString::fromStdString(r.json()["status"]) : QStringLiteral("HTTP %1").arg(r.status);
    }
    HttpResult exchange(const Begun& begun, const QByteArray& verifier) {
        return sendJson("POST", QStringLiteral("/desktop-auth/exchange"),
                        {{"state", begun.state.toStdString()}, {"verifier", verifier.toStdString()}}, {});
    }
};

TEST_F(AuthTest, ApprovedHandshakeGivesAWorkingTokenUntilRevoked) {
    const QByteArray verifier = "verifier-for-the-approved-path";
    const Begun begun = begin(verifier);
    EXPECT_TRUE(begun.authorizeUrl.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(_port)));
    EXPECT_EQ(poll(begun), QStringLiteral("pending"));

    const HttpResult page = send("GET", begun.authorizeUrl);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains(">Approve</button>"));
    EXPECT_TRUE(page.body.contains(">Deny</button>"));

    const HttpResult approved = decide(begun, "approve");
    ASSERT_EQ(approved.status, 303);
    const QUrl callback(QString::fromUtf8(approved.location));
    EXPECT_EQ(callback.scheme(), QStringLiteral("tamvo"));
    EXPECT_EQ(QUrlQuery(callback).queryItemValue(QStringLiteral("state")), begun.state);
    EXPECT_EQ(poll(begun), QStringLiteral("authorized"));

    const HttpResult wrong = exchange(begun, "some-other-verifier");
    EXPECT_EQ(wrong.status, 403);
    const HttpResult exchanged = exchange(begun, verifier);
    ASSERT_EQ(exchanged.status, 200) << exchanged.body.constData();
    const nlohmann::json answer = exchanged.json();
    const QString token = QString::fromStdString(answer["token"]);
    EXPECT_GE(token.size(), 64);
    EXPECT_FALSE(answer["user"]["id"].get<std::string>().empty());
    EXPECT_EQ(exchange(begun, verifier).status, 410) << "a handshake gives one token only";

    const HttpResult me = get(QStringLiteral("/me"), token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["id"], answer["user"]["id"]);

    EXPECT_EQ(send("DELETE", QStringLiteral("/desktop-auth/session"), {}, {}, token).status, 200);
    const HttpResult after = get(QStringLiteral("/me"), token);
    EXPECT_EQ(after.status, 401);
    EXPECT_EQ(after.errorMessage(), QStringLiteral("Not signed in"));
}

TEST_F(AuthTest, DeniedHandshakeRedirectsAndNeverGivesAToken) {
    const QByteArray verifier = "verifier-for-the-denied-path";
    const Begun begun = begin(verifier);
    const HttpResult denied = decide(begun, "deny");
    ASSERT_EQ(denied.status, 303);
    EXPECT_TRUE(denied.location.startsWith("tamvo:"));
    EXPECT_EQ(poll(begun), QStringLiteral("denied"));
    EXPECT_EQ(exchange(begun, verifier).status, 403);
    EXPECT_EQ(decide(begun, "approve").status, 410) << "a decided request cannot be approved later";
}

TEST_F(AuthTest, UnapprovedAndExpiredRequestsCannotBeExchanged) {
    VirtualClock clock(QDateTime::currentDateTimeUtc());
    ScopedClock scoped(clock);
    const QByteArray verifier = "verifier-for-the-expiry-path";
    const Begun begun = begin(verifier);
    EXPECT_EQ(exchange(begun, verifier).status, 409);
    clock.advance(std::chrono::seconds(601));
    EXPECT_EQ(poll(begun), QStringLiteral("expired"));
    EXPECT_EQ(decide(begun, "approve").status, 410);
    EXPECT_EQ(exchange(begun, verifier).status, 410);
}

TEST_F(AuthTest, BadBeginAndPollRequestsAreRefused) {
    struct Case {
        const char* body;
        int status;
    };
    const Case cases[] = {
        {R"({"client":"macos"})", 400},
        {R"({"challenge":"abc"})", 400},
        {R"({"challenge":42})", 400},
        {R"([1,2])", 400},
        {R"(not json)", 400},
    };
    for (const Case& c : cases) {
        const HttpResult r = send("POST", QStringLiteral("/desktop-auth/begin"), c.body, "application/json");
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_FALSE(r.errorMessage().isEmpty()) << c.body;
    }
    EXPECT_EQ(get(QStringLiteral("/desktop-auth/poll"), {}).status, 400);
    EXPECT_EQ(get(QStringLiteral("/desktop-auth/poll?state=") + QString(64, u'a'), {}).status, 404);
    EXPECT_EQ(send("GET", QStringLiteral("/desktop-auth/authorize?state=%3Cscript%3E")).status, 404);
}

TEST_F(AuthTest, EveryProtectedRouteWantsALiveToken) {
    const char* paths[] = {"/me", "/me/capture-config", "/workspace/notes", "/workspace/tasks", "/workspace/reminders",
                           "/workspace/calendar", "/assistant/sessions", "/dictionary", "/me/memory", "/meeting/sessions",
                           "/me/automations", "/dictate/sessions?limit=20"};
    for (const char* path : paths) {
        EXPECT_EQ(get(QString::fromLatin1(path), {}).status, 401) << path;
        EXPECT_EQ(get(QString::fromLatin1(path), QStringLiteral("not-a-token")).status, 401) << path;
    }
    const QString token = signIn();
    for (const char* path : paths) EXPECT_EQ(get(QString::fromLatin1(path), token).status, 200) << path;
}

// Without the option the page offers one account and refuses the second's decision; with it, the
// second account is another user, and a later plain approval is still the first.
class SecondAccountTest : public AuthTest {
protected:
    void configure(BackendConfig& config) override { config.secondAccount = true; }
    QString signedInAs(const char* decision) {
        const QByteArray verifier = QByteArray("verifier-") + decision;
        const Begun begun = begin(verifier);
        EXPECT_EQ(decide(begun, decision).status, 303) << decision;
        const HttpResult exchanged = exchange(begun, verifier);
        EXPECT_EQ(exchanged.status, 200) << decision;
        return QString::fromStdString(exchanged.json()["user"]["id"].get<std::string>());
    }
};

TEST_F(AuthTest, TheSecondAccountNeedsItsOption) {
    const Begun begun = begin("verifier-without-the-option");
    EXPECT_FALSE(send("GET", begun.authorizeUrl).body.contains("second account"));
    EXPECT_EQ(decide(begun, "approve-second").status, 400);
    EXPECT_EQ(poll(begun), QStringLiteral("pending"));
}

TEST_F(SecondAccountTest, ApproveAsSecondAccountSignsInAnotherUser) {
    const Begun begun = begin("verifier-for-the-page");
    EXPECT_TRUE(send("GET", begun.authorizeUrl).body.contains(">Approve as second account</button>"));
    const QString second = signedInAs("approve-second");
    const QString first = signedInAs("approve");
    EXPECT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_EQ(signedInAs("approve-second"), second);
    EXPECT_EQ(signedInAs("approve"), first);
}

}  // namespace
}  // namespace tamvo::backend::test
