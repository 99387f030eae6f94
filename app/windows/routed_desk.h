#pragma once

#include "routes/app_route.h"
#include "screens/desk_shell/desk_shell.h"
#include "screens/setup/onboarding_gate.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tamvo {

class AppCoordinator;
class DeskController;
class SessionController;

// What the router shows: a route of the root stack (sign-in, not found) fills the window on its
// own; desk and settings routes sit in the desk layout, the setup gate of the signed-in user
// around the desk shell, which frames the route's page. The layout is made afresh for another
// user; a page is made afresh only when the route changes, so pages keep their state while the
// session notifies.
class RoutedDesk : public QWidget {
    Q_OBJECT
public:
    RoutedDesk(AppCoordinator& coordinator, DeskController& desk, SessionController& session,
               QWidget* parent = nullptr);
    ~RoutedDesk() override;

    // Shows the router's first route, asking it for "/" when it has none, and from then on every
    // route it moves to. The root calls it once it is mounted and the route guard is in place:
    // until then nothing is shown, whatever the session or the router announce.
    void start();
    // Shows the router's current route; with none yet, asks the router for "/" first. Does
    // nothing before start().
    void refresh();

    // The page of the current route, wherever it sits.
    QWidget* page() const { return _page; }
    OnboardingGate* gate() const { return _gate; }
    DeskShell* shell() const { return _shell; }

private:
    void _showAlone(QWidget* page);
    void _showInDesk(QWidget* page);
    void _clear();
    QWidget* _build(const AppRoute& route);

    AppCoordinator& _coordinator;
    QPointer<DeskController> _desk;
    SessionController& _session;
    QVBoxLayout* _layout = nullptr;
    AppRoutePtr _shown;
    QPointer<QWidget> _page;
    QPointer<QWidget> _alone;
    QPointer<OnboardingGate> _gate;
    QPointer<DeskShell> _shell;
    std::optional<QString> _gateUser;
    bool _started = false;
    bool _starting = false;
};

// Tells the desk's page registry which screen each route shows.
void registerDeskScreens();

}  // namespace tamvo
