#include "screens/sign_in/sign_in_host.h"

#include "native/session_controller.h"
#include "platform/unawaited.h"
#include "routes/app_coordinator.h"
#include "routes/app_route.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/sign_in/sign_in_gate.h"
#include "widgets/desk/desktop_setup_bar.h"
#include "widgets/desk/loading_block.h"

#include <QEvent>
#include <QVBoxLayout>

namespace tamvo {

SignInHostState::Navigator SignInHost::navigatorFor(AppCoordinator& coordinator) {
    QPointer<AppCoordinator> router(&coordinator);
    return {[router] { return router ? router->currentPath() : QString(); },
            [router] {
                if (router) runUnawaited(router->replace(std::make_shared<HomeRoute>()));
            },
            [router](const QUrl& uri) {
                if (router) runUnawaited(router->recoverRouteFromUri(uri));
            }};
}

SignInHost::SignInHost(AppCoordinator& coordinator, std::optional<QUrl> redirect, QWidget* parent)
    : SignInHost(coordinator, std::move(redirect), SignInHostState::nextLoopTurn(), parent) {}

SignInHost::SignInHost(AppCoordinator& coordinator, std::optional<QUrl> redirect,
                       SignInHostState::PostFrame postFrame, QWidget* parent)
    : QWidget(parent), _state(std::move(redirect), navigatorFor(coordinator), std::move(postFrame)) {
    setObjectName(QStringLiteral("signInHost"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new DesktopSetupBar(kBarLabel, /*offersSignOut=*/false, this);
    column->addWidget(_bar);
    _attachToDesk();
    _rebuild();
}

SignInHost::~SignInHost() {
    _state.remove();
    disconnect(_sessionChanges);
}

bool SignInHost::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) _attachToDesk();
    return handled;
}

void SignInHost::_attachToDesk() {
    DeskController* desk = DeskScope::maybeOf(this);
    SessionController* session = desk ? &desk->session() : nullptr;
    if (session != _state.session()) {
        disconnect(_sessionChanges);
        _sessionChanges = {};
        if (session) _sessionChanges = connect(session, &SessionController::changed, this, &SignInHost::_rebuild);
    }
    const bool changed = session != _state.session() || desk != _state.desk();
    _state.attach(desk, session);
    if (changed) _rebuild();
}

void SignInHost::_rebuild() {
    SessionController* session = _state.session();
    // Without a desk above the page there is no session to sign in with yet: keep the loading block.
    const bool showCard = session && !session->loading();
    if (showCard == static_cast<bool>(_gate) && _body) return;
    if (_body) {
        layout()->removeWidget(_body);
        _body->hide();
        _body->deleteLater();
    }
    _gate = nullptr;
    if (showCard) {
        _gate = new SignInGate(*session, _state.redirect(), this);
        _body = _gate;
    } else {
        _body = new LoadingBlock(this);
    }
    layout()->addWidget(_body);
}

}  // namespace tamvo
