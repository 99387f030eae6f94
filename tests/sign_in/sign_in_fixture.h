#pragma once

#include "engine/engine.h"
#include "native/session_controller.h"
#include "product_host/product_host_fixture.h"
#include "screens/sign_in/sign_in_host_state.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tamvo::test {

// Frames the test draws by hand: the post-frame hook only collects, draw() runs what waited.
class ManualFrames {
public:
    // `onSchedule`, when given, runs as each callback is handed over.
    SignInHostState::PostFrame hook(std::function<void()> onSchedule = {});
    void draw();
    std::size_t pending() const { return _pending.size(); }
    void clear() { _pending.clear(); }

private:
    std::vector<std::function<void()>> _pending;
};

// A SessionController whose native auth side the test plays: it answers "getState" with
// `authState`, fails "presentSignIn" with `presentSignInError` when that is set, and pushes new
// states on the auth event stream.
class SignInSessionTest : public ProductHostTest {
protected:
    SignInSessionTest();
    ~SignInSessionTest() override;

    static uiengine::EncodableMap authMap(bool signedIn, const QString& phase = QStringLiteral("idle"),
                                          bool localDevAuth = false, const QString& lastError = {});

    // Starts the session on `authState` and waits until it listens for changes.
    void startSession(const uiengine::EncodableMap& state);
    // Pushes a state from the native side and waits until the session has notified it.
    void pushAuth(const uiengine::EncodableMap& state);

    uiengine::EncodableMap authState = authMap(false);
    QString presentSignInError;
    FakeMethodEnd auth{native(), QStringLiteral("com.tamvo.desktop/auth")};
    FakeEventSource authEvents{native(), QStringLiteral("com.tamvo.desktop/auth_events")};
    FakeMethodEnd keltrig{native(), QStringLiteral("keltrig/methods")};
    uiengine::Engine engine{QStringLiteral("tamvo.desk")};
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client, &engine);
};

}  // namespace tamvo::test
