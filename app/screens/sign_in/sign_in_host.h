#pragma once

#include "screens/sign_in/sign_in_host_state.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace tamvo {

class AppCoordinator;
class DesktopSetupBar;
class SessionController;
class SignInGate;

// The page of the sign-in route: the setup bar labelled "Sign in" over the sign-in card (a
// loading block while the session starts). Once the desk's session is signed in it moves on to
// the page that sent the user here, or home; SignInHostState decides when and where.
class SignInHost : public QWidget {
    Q_OBJECT
public:
    static inline const QString kBarLabel = QStringLiteral("Sign in");

    SignInHost(AppCoordinator& coordinator, std::optional<QUrl> redirect, QWidget* parent = nullptr);
    // `postFrame` runs the navigation after the next frame (tests run it by hand).
    SignInHost(AppCoordinator& coordinator, std::optional<QUrl> redirect, SignInHostState::PostFrame postFrame,
               QWidget* parent = nullptr);
    ~SignInHost() override;

    // The router seen through what the host needs of it.
    static SignInHostState::Navigator navigatorFor(AppCoordinator& coordinator);

    SignInHostState& state() { return _state; }
    // The card, or null while the loading block shows.
    SignInGate* gate() const { return _gate; }

protected:
    bool event(QEvent* event) override;

private:
    // Looks the desk up again: the page was placed or moved under another scope.
    void _attachToDesk();
    // Loading block or card, after the session's loading flag.
    void _rebuild();

    SignInHostState _state;
    QPointer<DesktopSetupBar> _bar;
    QPointer<QWidget> _body;
    QPointer<SignInGate> _gate;
    QMetaObject::Connection _sessionChanges;
};

}  // namespace tamvo
