#include "auth_plugin.h"
#include "kept/kept_work.h"
#include "auth_test_server.h"
#include "capture_log.h"
#include "desk_config.h"
#include "support/test_env.h"

#include "clock/virtual_clock.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "os/fake/fake_keychain.h"
#include "os/fake/fake_url_opener.h"
#include "os/fake/fake_user_defaults.h"

#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using tamvo::AuthPlugin;
using tamvo::LindvoDesktopAuth;
using tamvo::test::AuthTestServer;
using tamvo::test::Reply;
using tamvo::test::SeenRequest;
using tamvo::test::SignInScript;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using namespace std::chrono_literals;

namespace test_auth_plugin {

const QByteArray kBeginPath = "/api/v1/desktop-auth/begin";
const QByteArray kPollPath = "/api/v1/desktop-auth/poll";
const QByteArray kExchangePath = "/api/v1/desktop-auth/exchange";
const QByteArray kSessionPath = "/api/v1/desktop-auth/session";
const QString kAuthorize = QStringLiteral("https://auth.tamvo.test/authorize?state=secret-state-42");

QCoro::Task<void> record(QList<bool>* changes, bool signedIn) {
    changes->append(signedIn);
    co_return;
}

QByteArray beginBody(const QString& authorize = kAuthorize) {
    return QByteArray(R"({"state":"secret-state-42","authorize_url":")") + authorize.toUtf8() + R"("})";
}

bool mentions(const EncodableValue& value, const QString& text) {
    if (value.isString()) return value.toString().contains(text);
    if (value.isMap()) {
        for (const auto& [key, inner] : value.toMap())
            if (mentions(key, text) || mentions(inner, text)) return true;
    }
    if (value.isList()) {
        for (const EncodableValue& inner : value.toList())
            if (mentions(inner, text)) return true;
    }
    return false;
}

QString logText() {
    tamvo::CaptureLog::waitUntilWritten();
    QFile file(tamvo::CaptureLog::filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

class AuthPluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults.set(tamvo::DeskConfig::kOverrideKey, server.apiBase());
        plugin.setComputerName([] { return QStringLiteral("Box"); });
        plugin.setShowDesk([this] { ++deskShown; });
        plugin.setAuthChangeHandler([this](bool signedIn) { return record(&authChanges, signedIn); });
        plugin.attach(messengers.first.get());
        script.beginBody = beginBody();
        script.install(server);
        events.listen({[this](const EncodableValue& event) { published.append(event.toMap()); }, {}, {}});
        tamvo::test::settle();
    }

    EncodableValue call(const QString& method, EncodableValue arguments = {}) {
        return tamvo::test::run(channel.invokeMethod(method, std::move(arguments)));
    }

    uiengine::PlatformException callFailing(const QString& method, EncodableValue arguments = {}) {
        try {
            call(method, std::move(arguments));
        } catch (const uiengine::PlatformException& error) {
            return error;
        }
        ADD_FAILURE() << method.toStdString() << " did not fail";
        return uiengine::PlatformException(QString());
    }

    QStringList phases() const {
        QStringList list;
        for (const EncodableMap& map : published) list.append(map.getString(QStringLiteral("handshakePhase")));
        return list;
    }
    EncodableMap last() const { return published.isEmpty() ? EncodableMap() : published.back(); }
    qsizetype polls() const { return server.requestsTo(kPollPath).size(); }
    bool waitForPolls(qsizetype n) { return tamvo::test::waitFor([&] { return polls() >= n; }); }
    // Until the handshake has begun its n-th wait between polls: the answer to a poll comes over
    // a real socket, and time moved before the wait has begun is lost on it.
    bool waitForPollWaits(std::size_t n) { return tamvo::test::waitFor([&] { return clock.sleepCount() >= n; }); }
    bool waitForPhase(const QString& phase) {
        return tamvo::test::waitFor([&] { return plugin.handshakePhase() == phase && !published.isEmpty() &&
                                                 last().getString(QStringLiteral("handshakePhase")) == phase; });
    }
    bool waitForSignedIn() {
        return tamvo::test::waitFor([&] { return last().getBool(QStringLiteral("signedIn")) && plugin.handshakePhase() == "idle"; });
    }
    std::optional<QByteArray> storedToken() const { return keychain.stored(AuthPlugin::keychainService(), AuthPlugin::kAccount); }

    tamvo::VirtualClock clock;
    tamvo::ScopedClock scoped{clock};
    AuthTestServer server;
    SignInScript script;
    tamvo::os::FakeKeychain keychain;
    tamvo::os::FakeUserDefaults defaults;
    tamvo::os::FakeUrlOpener urlOpener;
    AuthPlugin plugin{keychain, defaults, urlOpener};
    std::pair<std::unique_ptr<uiengine::BinaryMessenger>, std::unique_ptr<uiengine::BinaryMessenger>> messengers =
        uiengine::BinaryMessenger::createPair();
    uiengine::MethodChannel channel{messengers.second.get(), AuthPlugin::kChannel};
    uiengine::EventChannel events{messengers.second.get(), AuthPlugin::kEventsChannel};
    QList<EncodableMap> published;
    QList<bool> authChanges;
    int deskShown = 0;
};

}  // namespace
using namespace test_auth_plugin;

TEST_F(AuthPluginTest, StartWithNothingStoredAnswersTheSignedOutSnapshot) {
    EXPECT_TRUE(published.isEmpty()) << "nothing is sent on listening";
    const EncodableValue answer = call(QStringLiteral("start"));
    const EncodableMap expected{
        {QStringLiteral("signedIn"), false},
        {QStringLiteral("email"), QString()},
        {QStringLiteral("displayName"), QString()},
        {QStringLiteral("userId"), QString()},
        {QStringLiteral("signIn"), QString()},
        {QStringLiteral("apiBase"), server.apiBase()},
        {QStringLiteral("clerkConfigured"), true},
        {QStringLiteral("authReady"), true},
        {QStringLiteral("host"), QStringLiteral("standalone")},
        {QStringLiteral("handshakePhase"), QStringLiteral("idle")},
        {QStringLiteral("lastError"), QString()},
    };
    EXPECT_EQ(answer, EncodableValue(expected)) << answer.debugString().toStdString();
    EXPECT_EQ(published, QList<EncodableMap>{expected});
    EXPECT_EQ(call(QStringLiteral("getState")), EncodableValue(expected));
    EXPECT_TRUE(call(QStringLiteral("sessionToken")).isNull());
}

TEST_F(AuthPluginTest, StartTakesANonEmptyStoredToken) {
    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, QByteArray());
    EXPECT_FALSE(call(QStringLiteral("start")).toMap().getBool(QStringLiteral("signedIn")));
    keychain.remove(AuthPlugin::keychainService(), AuthPlugin::kAccount);
    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, "stored-tok");
    const EncodableMap state = call(QStringLiteral("start")).toMap();
    EXPECT_TRUE(state.getBool(QStringLiteral("signedIn")));
    EXPECT_FALSE(mentions(state, QStringLiteral("stored-tok")));
    EXPECT_EQ(call(QStringLiteral("sessionToken")), EncodableValue(QStringLiteral("stored-tok")));
}

// The account the UI layer learnt from the backend is this sign-in's: kept on disk, it is known at
// the next start before the backend answers; work kept before it was known is its; and a sign-out
// forgets it for that sign-in.
TEST_F(AuthPluginTest, TheAccountOfASignInIsKeptForTheNextStart) {
    QDir(tamvo::KeptWork::defaultFolder()).removeRecursively();
    keychain.addGenericPassword(AuthPlugin::keychainService(), AuthPlugin::kAccount, "stored-tok");
    EXPECT_TRUE(call(QStringLiteral("start")).toMap().getString(QStringLiteral("userId")).isEmpty());
    const tamvo::KeptOwner unknown = plugin.keptOwner();
    ASSERT_TRUE(unknown.present());
    EXPECT_TRUE(unknown.account.isEmpty());
    tamvo::KeptItem early;
    early.key = tamvo::KeptWork::newKey();
    early.kind = tamvo::KeptKind::take;
    early.owner = unknown;
    ASSERT_TRUE(tamvo::KeptWork().put(early));

    call(QStringLiteral("setAccount"), EncodableMap{{QStringLiteral("userId"), QStringLiteral("user-ada")}});
    EXPECT_EQ(published.last().getString(QStringLiteral("userId")), "user-ada");
    EXPECT_EQ(tamvo::KeptWork().item(early.key)->owner.account, "user-ada") << "work kept before the account was known";

    // The next start, the backend away: the stored sign-in is known to be Ada's.
    AuthPlugin next(keychain, defaults, urlOpener);
    next.setDeviceToken(QStringLiteral("stored-tok"));
    EXPECT_EQ(next.keptOwner().account, "user-ada");
    EXPECT_EQ(next.snapshot().getString(QStringLiteral("userId")), "user-ada");
    // Another sign-in is not.
    next.setDeviceToken(QStringLiteral("another-tok"));
    EXPECT_TRUE(next.keptOwner().account.isEmpty());
    QDir(tamvo::KeptWork::defaultFolder()).removeRecursively();
}

TEST_F(AuthPluginTest, AHeldStartReadsTheStoredTokenOnlyOnceReleasedOrAtTheLimit) {
    using Operation = tamvo::os::FakeKeychain::Operation;
    const auto reads = [this] {
        return std::count_if(keychain.calls().begin(), keychain.calls().end(),
                             [](const auto& c) { return c.operation == Operation::read; });
    };
    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, "stored-tok");
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released" : "at the limit");
        plugin.setDeviceToken(std::nullopt);
        plugin.holdStart(500ms);
        const auto before = reads();
        QCoro::Task<EncodableValue> start = channel.invokeMethod(QStringLiteral("start"));
        tamvo::test::processEventsUntil([] { return false; }, 20);
        clock.advance(499ms);
        tamvo::test::processEventsUntil([] { return false; }, 20);
        EXPECT_FALSE(start.isReady());
        EXPECT_EQ(reads(), before) << "read the keyring while held";
        // The rest of the channel answers meanwhile.
        EXPECT_FALSE(call(QStringLiteral("getState")).toMap().getBool(QStringLiteral("signedIn")));

        if (released)
            plugin.releaseStart();
        else
            clock.advance(1ms);
        const EncodableValue answer = tamvo::test::run(std::move(start));
        EXPECT_TRUE(answer.toMap().getBool(QStringLiteral("signedIn")));
        EXPECT_GT(reads(), before);
    }
    // Released, it holds nothing any more.
    plugin.releaseStart();
    plugin.setDeviceToken(std::nullopt);
    EXPECT_TRUE(call(QStringLiteral("start")).toMap().getBool(QStringLiteral("signedIn")));
}

TEST_F(AuthPluginTest, ReleasingAHeldStartHasTheKeyringReadTheStoredTokenAhead) {
    const QList<std::pair<QString, QString>> items{{AuthPlugin::keychainService(), AuthPlugin::kAccount},
                                                   {AuthPlugin::kFallbackService, AuthPlugin::kAccount}};
    // Both places the token may be in; the development service once when it is the app's own.
    QList<std::pair<QString, QString>> expected = items;
    if (AuthPlugin::keychainService() == AuthPlugin::kFallbackService) expected.removeLast();

    // Nothing held: nothing is read ahead.
    plugin.releaseStart();
    EXPECT_TRUE(keychain.readsAhead().isEmpty());

    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, "stored-tok");
    plugin.holdStart(500ms);
    QCoro::Task<EncodableValue> start = channel.invokeMethod(QStringLiteral("start"));
    tamvo::test::processEventsUntil([] { return false; }, 20);
    EXPECT_TRUE(keychain.readsAhead().isEmpty()) << "read ahead while the start is held";
    plugin.releaseStart();
    EXPECT_EQ(keychain.readsAhead(), expected);
    EXPECT_TRUE(tamvo::test::run(std::move(start)).toMap().getBool(QStringLiteral("signedIn")));

    // Read ahead while held (as the desk's first frame is drawn), the release asks for no more.
    plugin.readStoredTokenAhead();
    EXPECT_EQ(keychain.readsAhead(), expected) << "read ahead with no start held";
    plugin.holdStart(500ms);
    QCoro::Task<EncodableValue> again = channel.invokeMethod(QStringLiteral("start"));
    tamvo::test::processEventsUntil([] { return false; }, 20);
    plugin.readStoredTokenAhead();
    plugin.readStoredTokenAhead();
    plugin.releaseStart();
    EXPECT_EQ(keychain.readsAhead(), expected + expected);
    EXPECT_TRUE(tamvo::test::run(std::move(again)).toMap().getBool(QStringLiteral("signedIn")));

    // A start held up to its limit reads when the limit comes, with nothing ahead of it.
    plugin.holdStart(500ms);
    QCoro::Task<EncodableValue> late = channel.invokeMethod(QStringLiteral("start"));
    tamvo::test::processEventsUntil([] { return false; }, 20);
    clock.advance(500ms);
    EXPECT_TRUE(tamvo::test::run(std::move(late)).toMap().getBool(QStringLiteral("signedIn")));
    EXPECT_EQ(keychain.readsAhead(), expected + expected);
}

// The keyring answers when it likes: the UI's start waits for it while the channel answers
// everything else, and a sign-in made meanwhile is not undone by what the keyring held before.
TEST_F(AuthPluginTest, AStartWaitsForTheKeyringWithoutHoldingAnythingElseUp) {
    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, "stored-tok");
    keychain.hold();
    QCoro::Task<EncodableValue> start = channel.invokeMethod(QStringLiteral("start"));
    tamvo::test::processEventsUntil([] { return false; }, 20);
    EXPECT_FALSE(start.isReady());
    EXPECT_GE(keychain.waiting(), 1);
    EXPECT_FALSE(call(QStringLiteral("getState")).toMap().getBool(QStringLiteral("signedIn")));
    keychain.release();
    EXPECT_TRUE(tamvo::test::run(std::move(start)).toMap().getBool(QStringLiteral("signedIn")));
    EXPECT_EQ(call(QStringLiteral("sessionToken")), EncodableValue(QStringLiteral("stored-tok")));

    plugin.setDeviceToken(std::nullopt);
    keychain.hold();
    QCoro::Task<EncodableValue> again = channel.invokeMethod(QStringLiteral("start"));
    tamvo::test::processEventsUntil([] { return false; }, 20);
    EXPECT_TRUE(call(QStringLiteral("setSessionToken"), EncodableMap{{QStringLiteral("token"), QStringLiteral("new-tok")}}).isNull());
    keychain.release();
    tamvo::test::run(std::move(again));
    EXPECT_EQ(call(QStringLiteral("sessionToken")), EncodableValue(QStringLiteral("new-tok")));
    tamvo::test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(storedToken(), QByteArray("new-tok"));
}

TEST_F(AuthPluginTest, ATokenUnderTheDevelopmentServiceMovesToTheAppsOwn) {
    const QString app = QStringLiteral("com.tamvolabs.tamvo");
    const LindvoKeychain stored(keychain);
    struct Case {
        const char* name;
        std::optional<QByteArray> earlier;  // under the development service
        std::optional<QByteArray> current;  // under the app's service
        std::optional<QString> read;
        bool earlierLeft;
    } cases[] = {
        {"only the earlier one", QByteArray("old-tok"), std::nullopt, QStringLiteral("old-tok"), false},
        {"the app's own wins", QByteArray("old-tok"), QByteArray("new-tok"), QStringLiteral("new-tok"), true},
        {"an empty earlier one stays", QByteArray(), std::nullopt, std::nullopt, true},
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        keychain.remove(AuthPlugin::kFallbackService, AuthPlugin::kAccount);
        keychain.remove(app, AuthPlugin::kAccount);
        if (c.earlier) keychain.store(AuthPlugin::kFallbackService, AuthPlugin::kAccount, *c.earlier);
        if (c.current) keychain.store(app, AuthPlugin::kAccount, *c.current);
        const std::optional<QString> read = tamvo::test::run(AuthPlugin::readToken(stored, app));
        EXPECT_EQ(read.value_or(QString()), c.read.value_or(QString())) << c.name;
        if (c.read) {
            EXPECT_EQ(keychain.stored(app, AuthPlugin::kAccount), c.read->toUtf8()) << c.name;
        }
        EXPECT_EQ(keychain.stored(AuthPlugin::kFallbackService, AuthPlugin::kAccount).has_value(), c.earlierLeft) << c.name;
    }
}

TEST_F(AuthPluginTest, SetSessionTokenTrimsStoresAndNeverPublishesTheToken) {
    EncodableMap arguments{{QStringLiteral("token"), QStringLiteral("  tok-abc \n")}};
    EXPECT_TRUE(call(QStringLiteral("setSessionToken"), arguments).isNull());
    EXPECT_EQ(call(QStringLiteral("sessionToken")), EncodableValue(QStringLiteral("tok-abc")));
    EXPECT_EQ(storedToken(), QByteArray("tok-abc"));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !authChanges.isEmpty(); }));
    EXPECT_EQ(authChanges, QList<bool>{true});
    ASSERT_EQ(published.size(), 1);
    EXPECT_TRUE(last().getBool(QStringLiteral("signedIn")));
    for (const EncodableMap& map : published) EXPECT_FALSE(mentions(map, QStringLiteral("tok-abc")));
    EXPECT_FALSE(mentions(call(QStringLiteral("getState")), QStringLiteral("tok-abc")));
}

TEST_F(AuthPluginTest, SetSessionTokenWithoutAUsableTokenChangesNothing) {
    const QList<EncodableValue> arguments = {
        EncodableValue(),
        EncodableValue(QStringLiteral("tok")),
        EncodableValue(EncodableMap{{QStringLiteral("token"), 5}}),
        EncodableValue(EncodableMap{{QStringLiteral("token"), QStringLiteral(" \n\t")}}),
        EncodableValue(EncodableMap{{QStringLiteral("other"), QStringLiteral("tok")}}),
    };
    for (const EncodableValue& argument : arguments) {
        const auto error = callFailing(QStringLiteral("setSessionToken"), argument);
        EXPECT_EQ(error.code, QStringLiteral("token")) << argument.debugString().toStdString();
        EXPECT_EQ(error.message, QStringLiteral("Missing token"));
    }
    EXPECT_TRUE(call(QStringLiteral("sessionToken")).isNull());
    EXPECT_EQ(keychain.itemCount(), 0u);
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(AuthPluginTest, UnknownMethodIsNotImplemented) {
    EXPECT_THROW(call(QStringLiteral("getToken")), uiengine::MethodNotImplementedException);
    EXPECT_THROW(call(QStringLiteral("Start")), uiengine::MethodNotImplementedException);
}

TEST_F(AuthPluginTest, SnapshotsWhileNobodyListensAreDropped) {
    events.cancel();
    tamvo::test::settle();
    call(QStringLiteral("start"));
    call(QStringLiteral("setSessionToken"), EncodableMap{{QStringLiteral("token"), QStringLiteral("t")}});
    tamvo::test::settle();
    EXPECT_TRUE(published.isEmpty());
    events.listen({[this](const EncodableValue& event) { published.append(event.toMap()); }, {}, {}});
    tamvo::test::settle();
    EXPECT_TRUE(published.isEmpty());
}

TEST_F(AuthPluginTest, SignOutWhileSignedOutSendsNoRevoke) {
    call(QStringLiteral("signOut"));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(keychain.calls().back().operation, tamvo::os::FakeKeychain::Operation::remove);
    ASSERT_EQ(published.size(), 1);
    EXPECT_FALSE(last().getBool(QStringLiteral("signedIn")));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !authChanges.isEmpty(); }));
    EXPECT_EQ(authChanges, QList<bool>{false});
}

TEST_F(AuthPluginTest, SignOutRevokesForgetsAndDeletesTheStoredToken) {
    call(QStringLiteral("setSessionToken"), EncodableMap{{QStringLiteral("token"), QStringLiteral("tok-9")}});
    call(QStringLiteral("signOut"));
    const auto revokes = server.requestsTo(kSessionPath);
    ASSERT_EQ(revokes.size(), 1);
    EXPECT_EQ(revokes[0].method, "DELETE");
    EXPECT_EQ(revokes[0].header("Authorization"), "Bearer tok-9");
    EXPECT_TRUE(call(QStringLiteral("sessionToken")).isNull());
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(last().getBool(QStringLiteral("signedIn")));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return authChanges.size() == 2; }));
    EXPECT_EQ(authChanges, (QList<bool>{true, false}));
}

TEST_F(AuthPluginTest, SignOutSucceedsWhenTheBackendIsUnreachable) {
    call(QStringLiteral("setSessionToken"), EncodableMap{{QStringLiteral("token"), QStringLiteral("tok-9")}});
    defaults.set(tamvo::DeskConfig::kOverrideKey, QStringLiteral("http://127.0.0.1:1/api/v1"));
    EXPECT_NO_THROW(call(QStringLiteral("signOut")));
    EXPECT_FALSE(plugin.deviceToken());
    EXPECT_FALSE(storedToken());
}

TEST_F(AuthPluginTest, PresentSignInRunsTheWholeHandshakeByPolling) {
    script.pollStatuses = {"pending", "pending", "authorized"};
    EXPECT_TRUE(call(QStringLiteral("presentSignIn")).isNull());
    EXPECT_EQ(phases(), (QStringList{"opening", "waiting"}));
    EXPECT_EQ(urlOpener.opened(), QList<QUrl>{QUrl(kAuthorize)});
    ASSERT_TRUE(waitForPolls(1));
    ASSERT_TRUE(waitForPollWaits(1));
    EXPECT_EQ(polls(), 1);
    clock.advance(2s);
    ASSERT_TRUE(waitForPolls(2));
    ASSERT_TRUE(waitForPollWaits(2));
    clock.advance(2s);
    ASSERT_TRUE(waitForSignedIn());

    EXPECT_EQ(phases(), (QStringList{"opening", "waiting", "exchanging", "idle"}));
    const EncodableMap final = last();
    EXPECT_EQ(final.getString(QStringLiteral("email")), QStringLiteral("a@b.c"));
    EXPECT_EQ(final.getString(QStringLiteral("displayName")), QStringLiteral("Ann"));
    EXPECT_EQ(final.getString(QStringLiteral("userId")), QStringLiteral("u1"));
    EXPECT_EQ(final.getString(QStringLiteral("lastError")), QString());
    EXPECT_EQ(storedToken(), QByteArray("tok-123"));
    for (const EncodableMap& map : published) EXPECT_FALSE(mentions(map, QStringLiteral("tok-123")));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return !authChanges.isEmpty(); }));
    EXPECT_EQ(authChanges, QList<bool>{true});

    // The verifier goes out only in the exchange, and its hash is what begin sent.
    const auto begin = nlohmann::ordered_json::parse(server.requestsTo(kBeginPath).value(0).body.toStdString());
    const auto exchange = nlohmann::ordered_json::parse(server.requestsTo(kExchangePath).value(0).body.toStdString());
    EXPECT_EQ(begin["client"], "macos");
    EXPECT_EQ(begin["label"], "Box");
    EXPECT_EQ(exchange["state"], "secret-state-42");
    const QString verifier = QString::fromStdString(exchange["verifier"].get<std::string>());
    EXPECT_EQ(QString::fromStdString(begin["challenge"].get<std::string>()), LindvoDesktopAuth::challenge(verifier));
    EXPECT_EQ(server.requestsTo(kPollPath).value(0).target, "/api/v1/desktop-auth/poll?state=secret-state-42");
    EXPECT_FALSE(plugin.pendingState());
}

TEST_F(AuthPluginTest, AMatchingCallbackEndsTheWaitAtOnce) {
    script.pollStatuses = {"pending"};
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(waitForPolls(1));
    tamvo::test::settle();
    plugin.handleIncomingURL(QStringLiteral("tamvo://auth/callback?state=%20secret-state-42%0A&x=1"));
    ASSERT_TRUE(waitForSignedIn());
    EXPECT_EQ(phases(), (QStringList{"opening", "waiting", "exchanging", "idle"}));
    EXPECT_EQ(storedToken(), QByteArray("tok-123"));
    // The polling task was cancelled in its sleep and ends without a word.
    clock.advance(30s);
    tamvo::test::settle();
    EXPECT_EQ(polls(), 1);
    EXPECT_EQ(last().getString(QStringLiteral("lastError")), QString());
    EXPECT_EQ(server.requestsTo(kExchangePath).size(), 1);
}

TEST_F(AuthPluginTest, CallbacksThatDoNotMatchAreLoggedAndIgnored) {
    script.pollStatuses = {"pending"};
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(waitForPolls(1));
    const QStringList urls = {
        QStringLiteral("tamvo://auth/callback?state=another-state"),
        QStringLiteral("tamvo://auth/callback"),
        QStringLiteral("tamvo://auth/callback?state=%20%0A"),
        QStringLiteral("tamvo://auth/callback?other=secret-state-42"),
        QStringLiteral("https://auth.tamvo.test/callback?state=secret-state-42"),
        QStringLiteral("tamvox://auth/callback?state=secret-state-42"),
        // The scheme is exactly "tamvo"; QUrl would read these as "tamvo" too.
        QStringLiteral("TAMVO://auth/callback?state=secret-state-42"),
        QStringLiteral("Tamvo://auth/callback?state=secret-state-42"),
    };
    for (const QString& url : urls) plugin.handleIncomingURL(url);
    tamvo::test::settle(100);
    EXPECT_TRUE(server.requestsTo(kExchangePath).isEmpty());
    EXPECT_EQ(plugin.handshakePhase(), QStringLiteral("waiting"));
    EXPECT_EQ(phases(), (QStringList{"opening", "waiting"}));

    const QString log = logText();
    EXPECT_FALSE(log.contains(QStringLiteral("secret-state-42"))) << "query values are never logged";
    EXPECT_FALSE(log.contains(QStringLiteral("another-state")));
    EXPECT_TRUE(log.contains(QStringLiteral("TamvoCapture I auth callback url=tamvo://auth/callback?state=\n")));
    EXPECT_TRUE(log.contains(QStringLiteral("TamvoCapture I auth callback url=https://auth.tamvo.test/callback?state=\n")));
}

TEST_F(AuthPluginTest, AFailedExchangeAfterACallbackFallsBackToPollingEverySecond) {
    script.pollStatuses = {"pending", "pending", "authorized"};
    script.exchangeReplies = {Reply{500, R"({"error":"busy"})"},
                              Reply{200, R"({"token":"tok-123","user":null})"}};
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(waitForPolls(1));
    tamvo::test::settle();
    plugin.handleIncomingURL(QStringLiteral("tamvo://cb?state=secret-state-42"));
    // The fallback polls at once, then every second.
    ASSERT_TRUE(waitForPolls(2));
    // The first run's wait, then the fallback's.
    ASSERT_TRUE(waitForPollWaits(2));
    EXPECT_EQ(plugin.handshakePhase(), QStringLiteral("exchanging"));
    clock.advance(999ms);
    tamvo::test::settle();
    EXPECT_EQ(polls(), 2);
    clock.advance(1ms);
    ASSERT_TRUE(waitForSignedIn());
    EXPECT_EQ(polls(), 3);
    EXPECT_EQ(phases(), (QStringList{"opening", "waiting", "exchanging", "exchanging", "idle"}));
    EXPECT_EQ(last().getString(QStringLiteral("lastError")), QString());
    EXPECT_EQ(last().getString(QStringLiteral("email")), QString());
    EXPECT_EQ(storedToken(), QByteArray("tok-123"));
}

TEST_F(AuthPluginTest, PollOutcomesEndTheAttemptWithTheirText) {
    struct Case {
        QByteArray status;
        QString message;
    };
    const QList<Case> cases = {
        {"expired", QStringLiteral("The sign-in link expired.")},
        {"denied", QStringLiteral("Authorization was cancelled.")},
        {"Pending", QStringLiteral("Unexpected status Pending")},
    };
    for (const Case& c : cases) {
        published.clear();
        script.pollStatuses = {c.status};
        call(QStringLiteral("presentSignIn"));
        ASSERT_TRUE(waitForPhase(QStringLiteral("idle")));
        EXPECT_EQ(phases(), (QStringList{"opening", "waiting", "idle"})) << c.status.toStdString();
        EXPECT_EQ(last().getString(QStringLiteral("lastError")), c.message);
        EXPECT_FALSE(last().getBool(QStringLiteral("signedIn")));
    }
    EXPECT_TRUE(server.requestsTo(kExchangePath).isEmpty());
}

TEST_F(AuthPluginTest, AFailedBeginReturnsToIdleWithTheError) {
    server.handler = [](const SeenRequest&) -> std::optional<Reply> { return Reply{503, R"({"message":"Down for maintenance"})"}; };
    const auto error = callFailing(QStringLiteral("presentSignIn"));
    EXPECT_EQ(error.code, QStringLiteral("signIn"));
    EXPECT_EQ(error.message, QStringLiteral("Down for maintenance"));
    EXPECT_EQ(phases(), (QStringList{"opening", "idle"}));
    EXPECT_EQ(last().getString(QStringLiteral("lastError")), QStringLiteral("Down for maintenance"));
    EXPECT_TRUE(urlOpener.requested().isEmpty());
}

TEST_F(AuthPluginTest, WhenTheBrowserCannotOpenThePhaseReturnsToIdle) {
    urlOpener.setFails(true);
    const auto error = callFailing(QStringLiteral("presentSignIn"));
    EXPECT_EQ(error.code, QStringLiteral("signIn"));
    EXPECT_EQ(error.message, QStringLiteral("The browser could not be opened."));
    EXPECT_EQ(phases(), (QStringList{"opening", "idle"}));
    EXPECT_EQ(last().getString(QStringLiteral("lastError")), QStringLiteral("The browser could not be opened."));
    EXPECT_FALSE(plugin.pendingState());
    tamvo::test::settle();
    clock.advance(10s);
    tamvo::test::settle();
    EXPECT_EQ(polls(), 0);
    // A new attempt starts afresh.
    urlOpener.setFails(false);
    call(QStringLiteral("presentSignIn"));
    EXPECT_EQ(plugin.handshakePhase(), QStringLiteral("waiting"));
    EXPECT_EQ(server.requestsTo(kBeginPath).size(), 2);
}

TEST_F(AuthPluginTest, OnlySecureAuthorizePagesAreOpened) {
    const QStringList pages = {
        QStringLiteral("http://auth.tamvo.test/authorize"),
        QStringLiteral("file:///etc/passwd"),
        QStringLiteral("javascript:alert(1)"),
        QStringLiteral("tamvo://auth/callback?state=secret-state-42"),
        QStringLiteral("smb://share.test/x.desktop"),
    };
    for (const QString& page : pages) {
        published.clear();
        script.beginBody = beginBody(page);
        const auto error = callFailing(QStringLiteral("presentSignIn"));
        EXPECT_EQ(error.code, QStringLiteral("signIn")) << page.toStdString();
        EXPECT_EQ(phases(), (QStringList{"opening", "idle"})) << page.toStdString();
    }
    EXPECT_TRUE(urlOpener.requested().isEmpty());
    EXPECT_EQ(polls(), 0);
    // The local backend stand-in serves its page over plain http on loopback.
    script.beginBody = beginBody(QStringLiteral("http://127.0.0.1:8787/authorize?state=s"));
    call(QStringLiteral("presentSignIn"));
    EXPECT_EQ(urlOpener.opened().size(), 1);
}

TEST_F(AuthPluginTest, PresentSignInWhileWaitingReopensTheSamePage) {
    script.pollStatuses = {"pending"};
    call(QStringLiteral("presentSignIn"));
    call(QStringLiteral("presentSignIn"));
    EXPECT_EQ(server.requestsTo(kBeginPath).size(), 1);
    EXPECT_EQ(urlOpener.opened(), (QList<QUrl>{QUrl(kAuthorize), QUrl(kAuthorize)}));
    EXPECT_EQ(plugin.handshakePhase(), QStringLiteral("waiting"));
}

TEST_F(AuthPluginTest, PresentSignInWhenSignedInOnlyPublishes) {
    call(QStringLiteral("setSessionToken"), EncodableMap{{QStringLiteral("token"), QStringLiteral("t")}});
    published.clear();
    call(QStringLiteral("presentSignIn"));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(published.size(), 1);
}

TEST_F(AuthPluginTest, SignOutWhileWaitingStopsTheHandshake) {
    script.pollStatuses = {"pending", "authorized"};
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(waitForPolls(1));
    tamvo::test::settle();
    call(QStringLiteral("signOut"));
    EXPECT_EQ(plugin.handshakePhase(), QStringLiteral("idle"));
    clock.advance(10s);
    tamvo::test::settle(100);
    EXPECT_EQ(polls(), 1);
    // The callback of the abandoned handshake no longer matches anything.
    plugin.handleIncomingURL(QStringLiteral("tamvo://cb?state=secret-state-42"));
    tamvo::test::settle(100);
    EXPECT_TRUE(server.requestsTo(kExchangePath).isEmpty());
    EXPECT_FALSE(plugin.deviceToken());
}

// Holds every request to `held` until the test answers it.
void holdRequestsTo(AuthTestServer& server, const QByteArray& held) {
    server.handler = [held, base = server.handler](const SeenRequest& request) -> std::optional<Reply> {
        if (request.path() == held) return std::nullopt;
        return base(request);
    };
}

TEST_F(AuthPluginTest, SignOutDuringTheExchangeKeepsTheUserSignedOut) {
    script.pollStatuses = {"authorized"};
    holdRequestsTo(server, kExchangePath);
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return server.heldCount() == 1; }));
    call(QStringLiteral("signOut"));
    server.answerHeld(Reply{200, R"({"token":"late-tok"})"});
    tamvo::test::settle(150);
    EXPECT_FALSE(plugin.deviceToken());
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(plugin.handshakePhase(), QStringLiteral("idle"));
    EXPECT_FALSE(last().getBool(QStringLiteral("signedIn")));
    EXPECT_EQ(last().getString(QStringLiteral("lastError")), QString());
}

TEST_F(AuthPluginTest, APollAnsweredAfterTheCallbackDoesNotExchangeAgain) {
    holdRequestsTo(server, kPollPath);
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return server.heldCount() == 1; }));
    plugin.handleIncomingURL(QStringLiteral("tamvo://cb?state=secret-state-42"));
    ASSERT_TRUE(waitForSignedIn());
    server.answerHeld(Reply{200, R"({"status":"authorized"})"});
    tamvo::test::settle(150);
    EXPECT_EQ(server.requestsTo(kExchangePath).size(), 1);
    EXPECT_EQ(phases(), (QStringList{"opening", "waiting", "exchanging", "idle"}));
}

TEST_F(AuthPluginTest, ACallbackWhileTheWaitsExchangeIsUnderWayLetsThatExchangeSignIn) {
    // The wait saw the approval and exchanges; the browser's callback for the same sign-in comes
    // while that exchange is under way. The server takes one exchange of a state only.
    script.pollStatuses = {"authorized"};
    holdRequestsTo(server, kExchangePath);
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return server.heldCount() == 1; }));
    plugin.handleIncomingURL(QStringLiteral("tamvo://cb?state=secret-state-42"));
    tamvo::test::settle(100);
    EXPECT_EQ(server.requestsTo(kExchangePath).size(), 1) << "the callback exchanged the same sign-in again";
    server.answerHeld(Reply{200, R"({"token":"tok-123"})"});
    ASSERT_TRUE(waitForSignedIn());
    EXPECT_EQ(storedToken(), std::optional<QByteArray>("tok-123"));
    EXPECT_EQ(last().getString(QStringLiteral("lastError")), QString());
    EXPECT_EQ(authChanges, (QList<bool>{true}));
    EXPECT_EQ(server.requestsTo(kExchangePath).size(), 1);
}

TEST_F(AuthPluginTest, ARepeatedCallbackExchangesOnce) {
    holdRequestsTo(server, kExchangePath);
    script.pollStatuses = {"pending"};
    call(QStringLiteral("presentSignIn"));
    ASSERT_TRUE(waitForPolls(1));
    const QString callback = QStringLiteral("tamvo://cb?state=secret-state-42");
    plugin.handleIncomingURL(callback);
    ASSERT_TRUE(tamvo::test::waitFor([&] { return server.heldCount() == 1; }));
    plugin.handleIncomingURL(callback);
    tamvo::test::settle(100);
    EXPECT_EQ(server.requestsTo(kExchangePath).size(), 1);
    server.answerHeld(Reply{200, R"({"token":"tok-123"})"});
    ASSERT_TRUE(waitForSignedIn());
    EXPECT_EQ(server.requestsTo(kExchangePath).size(), 1);
}

TEST_F(AuthPluginTest, MenuSignInShowsTheDeskOnlyOnFailure) {
    script.pollStatuses = {"pending"};
    plugin.presentSignInFromMenu();
    ASSERT_TRUE(waitForPhase(QStringLiteral("waiting")));
    EXPECT_EQ(deskShown, 0);

    call(QStringLiteral("signOut"));
    server.handler = [](const SeenRequest&) -> std::optional<Reply> { return Reply{500, "oops", "text/plain"}; };
    plugin.presentSignInFromMenu();
    ASSERT_TRUE(tamvo::test::waitFor([&] { return deskShown == 1; }));
    // The state with the error travels to the UI on a later turn than the desk's showing.
    EXPECT_TRUE(tamvo::test::waitFor(
        [&] { return last().getString(QStringLiteral("lastError")) == QStringLiteral("Sign-in failed (500)."); }))
        << last().getString(QStringLiteral("lastError")).toStdString();
    EXPECT_TRUE(logText().contains(QStringLiteral("TamvoCapture E auth presentSignIn message=\"Sign-in failed (500).\"")));
}

TEST_F(AuthPluginTest, BootstrapReadsTheStoredTokenAndPublishes) {
    keychain.store(AuthPlugin::keychainService(), AuthPlugin::kAccount, "boot-tok");
    tamvo::test::run(plugin.bootstrapDevSessionIfNeeded());
    EXPECT_EQ(plugin.deviceToken(), QStringLiteral("boot-tok"));
    ASSERT_TRUE(tamvo::test::waitFor([&] { return published.size() == 1; }));
    EXPECT_TRUE(last().getBool(QStringLiteral("signedIn")));
}
