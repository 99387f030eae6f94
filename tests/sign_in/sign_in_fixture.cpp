#include "sign_in_fixture.h"

#include "native/hotkey_sync.h"
#include "support/test_env.h"

namespace tamvo::test {

using uiengine::EncodableMap;
using uiengine::MethodCall;
using uiengine::MethodResult;

SignInHostState::PostFrame ManualFrames::hook(std::function<void()> onSchedule) {
    return [this, onSchedule = std::move(onSchedule)](std::function<void()> callback) {
        if (onSchedule) onSchedule();
        _pending.push_back(std::move(callback));
    };
}

void ManualFrames::draw() {
    std::vector<std::function<void()>> due;
    due.swap(_pending);
    for (auto& callback : due) callback();
}

SignInSessionTest::SignInSessionTest() {
    HotkeySync::resetForTesting();
    auth.answer([this](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("getState")) {
            result.success(authState);
        } else if (call.method == QLatin1String("presentSignIn") && !presentSignInError.isEmpty()) {
            result.error(QStringLiteral("auth"), presentSignInError);
        } else {
            result.success();
        }
    });
    capture.answer([](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("macrosSnapshot")) {
            result.success(EncodableMap{{"macros", uiengine::EncodableList{}}});
        } else {
            result.success();
        }
    });
    keltrig.answer([](const MethodCall&, MethodResult result) { result.success(); });
    server.route("GET", api("/me/capture-config"),
                 QList<ScriptedResponse>{ScriptedResponse::json(
                     R"({"revision":"r1","me":{"id":"u1","email":"ann@example.com"},"presets":[],"macros":[]})")});
    server.route("GET", api("/workspace/reminders"), QList<ScriptedResponse>{ScriptedResponse::json("[]")});
}

SignInSessionTest::~SignInSessionTest() {
    session.reset();
    HotkeySync::resetForTesting();
}

EncodableMap SignInSessionTest::authMap(bool signedIn, const QString& phase, bool localDevAuth,
                                        const QString& lastError) {
    return EncodableMap{{"signedIn", signedIn},
                        {"email", signedIn ? "ann@example.com" : ""},
                        {"userId", signedIn ? "u1" : ""},
                        {"lastError", lastError},
                        {"handshakePhase", phase},
                        {"localDevAuth", localDevAuth}};
}

void SignInSessionTest::startSession(const EncodableMap& state) {
    authState = state;
    run(session->start());
    waitFor([this] { return authEvents.listening(); }, "the auth subscription");
}

void SignInSessionTest::pushAuth(const EncodableMap& state) {
    authState = state;
    const AuthSnapshot expected = AuthSnapshot::fromMap(state);
    // The session notifies once it has taken the state in, after the sync a sign-in starts.
    bool settled = false;
    const QMetaObject::Connection watch = QObject::connect(session.get(), &SessionController::changed, [&] {
        if (session->auth() == expected && !session->syncing()) settled = true;
    });
    authEvents.send(state);
    waitFor([&] { return settled; }, "the session's notification of the pushed auth state");
    QObject::disconnect(watch);
}

}  // namespace tamvo::test
