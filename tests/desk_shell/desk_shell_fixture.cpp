#include "desk_shell_fixture.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QLabel>

namespace tamvo::test {

DeskShellTest::DeskShellTest() {
    AuthGate::isSignedIn = [this] { return session && session->signedIn(); };
    auth.answer([this](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("sessionToken")) result.success(QStringLiteral("tok-1"));
        else result.success(authState);
    });
    capture.answer([](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("macrosSnapshot")) {
            result.success(uiengine::EncodableMap{{"macros", uiengine::EncodableList{}}});
        } else {
            result.success();
        }
    });
    server.route("GET", api("/me/capture-config"),
                 QList<ScriptedResponse>{ScriptedResponse::json(
                     R"({"revision":"r1","me":{"id":"u1","email":"ann@example.com"},"presets":[],"macros":[]})")});
    shell = new DeskShell(coordinator, new QLabel(QStringLiteral("page one")));
    scope = std::make_unique<DeskScope>(desk.get(), shell);
    scope->resize(1200, 800);
    scope->show();
}

DeskShellTest::~DeskShellTest() {
    scope.reset();
    desk.reset();
    session.reset();
    DeskShell::setPaletteFactory(nullptr);
    AuthGate::isSignedIn = {};
}

void DeskShellTest::startSignedIn(const QByteArray& notesJson, uiengine::EncodableMap extraAuth) {
    server.route("GET", api("/workspace/notes"), QList<ScriptedResponse>{ScriptedResponse::json(notesJson)});
    authState = uiengine::EncodableMap{{"signedIn", true}, {"email", "ann@example.com"}, {"lastError", ""},
                                       {"handshakePhase", "idle"}};
    for (const auto& [key, value] : extraAuth) authState.set(key, value);
    run(session->start());
    desk->start();
    waitFor([this] { return !desk->notes().empty(); }, "the first notes list");
    settle();
}

void DeskShellTest::settle() const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    processEventsUntil([] { return false; }, 10);
}

int DeskShellTest::startAssistantCalls() const {
    settle();
    return static_cast<int>(capture.methods().count(QStringLiteral("startAssistant")));
}

}  // namespace tamvo::test
