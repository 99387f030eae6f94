#pragma once

#include "native/session_controller.h"
#include "product_host/product_host_fixture.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/desk_shell/desk_shell.h"
#include "updater/updater_bootstrap.h"

#include <memory>

namespace tamvo::test {

// The desk shell inside a desk scope, over a real desk controller, router and session; the test
// plays the native side (auth and capture channels) and the backend.
class DeskShellTest : public ProductHostTest {
protected:
    DeskShellTest();
    ~DeskShellTest() override;

    // Signs the session in with `auth` (text fields of the sign-in snapshot), starts the desk
    // and waits for its first notes list.
    void startSignedIn(const QByteArray& notesJson, uiengine::EncodableMap auth = {});
    // Lets deferred deletions and queued channel traffic happen.
    void settle() const;
    int startAssistantCalls() const;
    QString uri() const { return coordinator.currentUri(); }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        return scope->findChild<T*>(name);
    }

    uiengine::EncodableMap authState;
    FakeMethodEnd auth{native(), QStringLiteral("com.tamvo.desktop/auth")};
    FakeEventSource authEvents{native(), QStringLiteral("com.tamvo.desktop/auth_events")};
    std::unique_ptr<SessionController> session = std::make_unique<SessionController>(client);
    AppCoordinator coordinator;
    UpdaterBootstrap bootstrap{[](Millis period, std::function<void()> callback) {
        return clock().periodic(period, std::move(callback));
    }};
    std::unique_ptr<DeskController> desk = std::make_unique<DeskController>(coordinator, *session, bootstrap);
    DeskShell* shell = nullptr;
    std::unique_ptr<DeskScope> scope;
};

}  // namespace tamvo::test
