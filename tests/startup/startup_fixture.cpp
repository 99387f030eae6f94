#include "startup_fixture.h"

#include "native/product_host.h"

namespace tamvo::test {

using uiengine::EncodableMap;
using uiengine::MethodCall;
using uiengine::MethodResult;

StartupTest::StartupTest() {
    HotkeySync::resetForTesting();
    resetCaptureWindowsForTesting();
    AuthGate::isSignedIn = {};
    auth.answer(_journalled(QStringLiteral("auth"), [this](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("start")) {
            result.success(startAnswer.value_or(authState));
        } else if (call.method == QLatin1String("getState")) {
            result.success(authState);
        } else if (call.method == QLatin1String("sessionToken")) {
            result.success(QStringLiteral("tok-1"));
        } else {
            result.success();
        }
    }));
    capture.answer(_journalled(QStringLiteral("capture"), [this](const MethodCall& call, MethodResult result) {
        if (call.method == QLatin1String("permissions")) {
            result.success(permissionsAnswer);
        } else if (call.method == QLatin1String("macrosSnapshot")) {
            result.success(EncodableMap{{"macros", uiengine::EncodableList{}}});
        } else {
            result.success();
        }
    }));
    keltrig.answer(_journalled(QStringLiteral("keltrig"), [](const MethodCall&, MethodResult result) { result.success(); }));
    server.route("GET", api("/me/capture-config"), QList<ScriptedResponse>{ScriptedResponse::json(config("r1"))});
    server.route("GET", api("/workspace/reminders"),
                 QList<ScriptedResponse>{ScriptedResponse::json(
                     R"([{"id":"n1","message":"Call","remindAt":"2026-03-10T13:00:00Z","status":"pending"}])")});
}

StartupTest::~StartupTest() {
    HotkeySync::resetForTesting();
    resetCaptureWindowsForTesting();
    AuthGate::isSignedIn = {};
}

FakeMethodEnd::Script StartupTest::_journalled(const QString& channel,
                                               std::function<void(const MethodCall&, MethodResult)> answer) {
    return [this, channel, answer = std::move(answer)](const MethodCall& call, MethodResult result) {
        journal.append(channel + QLatin1Char(':') + call.method);
        if (call.method == holding) {
            (channel == QLatin1String("capture") ? capture : auth).held().push_back(std::move(result));
        } else if (call.method == failing) {
            result.error(QStringLiteral("x"), QStringLiteral("native refused ") + call.method);
        } else {
            answer(call, std::move(result));
        }
    };
}

EncodableMap StartupTest::authMap(bool signedIn) {
    return EncodableMap{{"signedIn", signedIn}, {"email", signedIn ? "ann@example.com" : ""}, {"lastError", ""},
                        {"handshakePhase", "idle"}};
}

QByteArray StartupTest::config(const char* revision) {
    return QByteArray(R"({"revision":")") + revision +
           R"(","me":{"id":"u1","email":"ann@example.com"},"presets":[{"id":"p1","name":"Plain","shortLabel":"PL","slot":2}],"macros":[]})";
}

}  // namespace tamvo::test
