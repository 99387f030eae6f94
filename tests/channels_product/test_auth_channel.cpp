#include "native/auth_channel.h"
#include "support/test_env.h"
#include "ui_channel_fixture.h"

#include <gtest/gtest.h>

namespace test_auth_channel {

using tamvo::AuthChannel;
using tamvo::AuthSnapshot;
using tamvo::ChannelTypeError;
using tamvo::test::FakeEventSource;
using tamvo::test::FakeMethodEnd;
using tamvo::test::run;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString kAuth = QStringLiteral("com.tamvo.desktop/auth");

class AuthChannelTest : public tamvo::test::UiChannelTest {
protected:
    FakeMethodEnd auth{native(), kAuth};
};

EncodableMap nativeSnapshot() {
    return EncodableMap{
        {QStringLiteral("signedIn"), true},
        {QStringLiteral("email"), QStringLiteral("ada@example.com")},
        {QStringLiteral("displayName"), QStringLiteral("Ada")},
        {QStringLiteral("userId"), QStringLiteral("u-1")},
        {QStringLiteral("apiBase"), QStringLiteral("http://127.0.0.1:8787/api/v1")},
        {QStringLiteral("clerkConfigured"), true},
        {QStringLiteral("authReady"), true},
        {QStringLiteral("host"), QStringLiteral("standalone")},
        {QStringLiteral("handshakePhase"), QStringLiteral("waiting")},
        {QStringLiteral("lastError"), QString()},
    };
}

TEST(AuthSnapshot, ReadsTheNativeMap) {
    const AuthSnapshot snapshot = AuthSnapshot::fromMap(nativeSnapshot());
    EXPECT_TRUE(snapshot.signedIn);
    EXPECT_FALSE(snapshot.localDevAuth);
    EXPECT_EQ(snapshot.email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(snapshot.displayName, QStringLiteral("Ada"));
    EXPECT_EQ(snapshot.imageUrl, QString());
    EXPECT_EQ(snapshot.userId, QStringLiteral("u-1"));
    EXPECT_EQ(snapshot.handshakePhase, QStringLiteral("waiting"));
    EXPECT_TRUE(snapshot.isWaitingOnBrowser());

    const AuthSnapshot empty = AuthSnapshot::fromMap({});
    EXPECT_EQ(empty, AuthSnapshot{});
    EXPECT_EQ(empty.handshakePhase, QStringLiteral("idle"));
    EXPECT_FALSE(empty.isWaitingOnBrowser());
}

TEST(AuthSnapshot, FlagsAreTrueOnlyForExactlyTrue) {
    for (const EncodableValue& value : {EncodableValue(QStringLiteral("true")), EncodableValue(1), EncodableValue(1.0),
                                        EncodableValue(false), EncodableValue()}) {
        const AuthSnapshot snapshot = AuthSnapshot::fromMap(
            EncodableMap{{QStringLiteral("signedIn"), value}, {QStringLiteral("localDevAuth"), value}});
        EXPECT_FALSE(snapshot.signedIn) << value.debugString().toStdString();
        EXPECT_FALSE(snapshot.localDevAuth) << value.debugString().toStdString();
    }
}

TEST(AuthSnapshot, WaitingOnTheBrowserFollowsThePhase) {
    const std::vector<std::pair<QString, bool>> phases{{QStringLiteral("idle"), false},
                                                       {QStringLiteral("opening"), true},
                                                       {QStringLiteral("waiting"), true},
                                                       {QStringLiteral("exchanging"), true},
                                                       {QStringLiteral("Waiting"), false}};
    for (const auto& [phase, waiting] : phases) {
        EXPECT_EQ(AuthSnapshot::fromMap(EncodableMap{{QStringLiteral("handshakePhase"), phase}}).isWaitingOnBrowser(), waiting)
            << phase.toStdString();
    }
}

TEST(AuthSnapshot, ATextKeyHoldingAnotherTypeFailsTheConversion) {
    for (const QString& key : {QStringLiteral("apiBase"), QStringLiteral("email"), QStringLiteral("displayName"),
                              QStringLiteral("imageUrl"), QStringLiteral("userId"), QStringLiteral("lastError"),
                              QStringLiteral("handshakePhase")}) {
        EncodableMap map = nativeSnapshot();
        map.set(key, EncodableValue(42));
        EXPECT_THROW(AuthSnapshot::fromMap(map), ChannelTypeError) << key.toStdString();
    }
    // Keys the record does not read may hold anything.
    EncodableMap extra = nativeSnapshot();
    extra.set(QStringLiteral("host"), EncodableValue(1));
    EXPECT_NO_THROW(AuthSnapshot::fromMap(extra));
}

TEST_F(AuthChannelTest, MethodsAreSentWithoutArgumentsAndAnswersCopied) {
    auth.answerMethod(QStringLiteral("start"), nativeSnapshot());
    EXPECT_EQ(run(AuthChannel::start()), nativeSnapshot());
    auth.answerMethod(QStringLiteral("getState"), EncodableValue());
    EXPECT_EQ(run(AuthChannel::getState()), EncodableMap{}) << "no answer counts as an empty map";
    run(AuthChannel::signOut());
    run(AuthChannel::presentSignIn());
    EXPECT_EQ(auth.methods(), (QStringList{QStringLiteral("start"), QStringLiteral("getState"), QStringLiteral("signOut"),
                                           QStringLiteral("presentSignIn")}));
    for (const auto& call : auth.calls()) EXPECT_TRUE(call.arguments.isNull()) << call.method.toStdString();
}

TEST_F(AuthChannelTest, SessionTokenIsTextOrNone) {
    auth.answerMethod(QStringLiteral("sessionToken"), QStringLiteral("tok-123"));
    EXPECT_EQ(run(AuthChannel::sessionToken()), std::optional<QString>(QStringLiteral("tok-123")));
    auth.answerMethod(QStringLiteral("sessionToken"), EncodableValue());
    EXPECT_EQ(run(AuthChannel::sessionToken()), std::nullopt);
    auth.answerMethod(QStringLiteral("sessionToken"), EncodableValue(7));
    EXPECT_THROW(run(AuthChannel::sessionToken()), ChannelTypeError);
    EXPECT_EQ(auth.calls().size(), 3u) << "the token is asked for every time, never cached";
}

TEST_F(AuthChannelTest, FailuresReachTheCaller) {
    auth.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
        result.error(QStringLiteral("signIn"), QStringLiteral("The browser could not be opened."));
    });
    try {
        run(AuthChannel::presentSignIn());
        FAIL() << "expected the platform error";
    } catch (const uiengine::PlatformException& error) {
        EXPECT_EQ(error.code, QStringLiteral("signIn"));
        EXPECT_EQ(error.message, std::optional<QString>(QStringLiteral("The browser could not be opened.")));
    }
    auth.answerMethod(QStringLiteral("start"), QStringLiteral("not a map"));
    EXPECT_THROW(run(AuthChannel::start()), ChannelTypeError);
    auth.remove();
    EXPECT_THROW(run(AuthChannel::getState()), uiengine::MissingPluginException);
}

TEST_F(AuthChannelTest, ChangesStreamEachStateMapWhileSubscribed) {
    FakeEventSource events(native(), QStringLiteral("com.tamvo.desktop/auth_events"));
    std::vector<EncodableMap> seen;
    int errors = 0;
    auto subscription = AuthChannel::changes([&](const EncodableMap& map) { seen.push_back(map); },
                                             [&](std::exception_ptr) { ++errors; });
    settle();
    ASSERT_TRUE(events.listening());
    events.send(nativeSnapshot());
    events.send(QStringLiteral("not a map"));
    settle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], nativeSnapshot());
    EXPECT_EQ(errors, 1);

    // A second subscription starts the native stream anew; dropping the first then cancels nothing.
    auto second = AuthChannel::changes([&](const EncodableMap& map) { seen.push_back(map); });
    settle();
    EXPECT_EQ(events.listenCount(), 2);
    subscription.reset();
    settle();
    EXPECT_TRUE(events.listening());
    second.reset();
    settle();
    EXPECT_FALSE(events.listening());
    events.send(nativeSnapshot());
    settle();
    EXPECT_EQ(seen.size(), 1u);
}

TEST(AuthChannel, IncomingLinksNeverCarryATokenHere) {
    EXPECT_FALSE(AuthChannel::captureIncomingToken(QUrl(QStringLiteral("tamvo://auth/callback?token=abc&state=x"))));
}

}  // namespace
