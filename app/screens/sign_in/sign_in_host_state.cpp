#include "screens/sign_in/sign_in_host_state.h"

#include "native/session_controller.h"
#include "platform/unawaited.h"
#include "routes/app_route.h"

namespace tamvo {

namespace {

const QString kHomePath = QStringLiteral("/");

bool readyToLeave(const SessionController& session) {
    return !session.loading() && session.auth() && session.auth()->signedIn;
}

}  // namespace

SignInHostState::PostFrame SignInHostState::nextLoopTurn() {
    return onNextLoopTurn;
}

std::optional<QUrl> SignInHostState::destination(const std::optional<QUrl>& redirect) {
    if (!redirect) return std::nullopt;
    const QString path = redirect->path();
    if (path.isEmpty() || path == kHomePath || path == SignInRoute::kPath) return std::nullopt;
    return redirect;
}

SignInHostState::SignInHostState(std::optional<QUrl> redirect, Navigator navigator, PostFrame postFrame,
                                 QObject* parent)
    : QObject(parent),
      _redirect(std::move(redirect)),
      _navigator(std::move(navigator)),
      _postFrame(postFrame ? std::move(postFrame) : nextLoopTurn()) {}

SignInHostState::~SignInHostState() { _stopListening(); }

void SignInHostState::attach(const QObject* desk, SessionController* session) {
    if (_removed) return;
    if (desk && desk == _desk.data() && session == _session.data()) return;
    _stopListening();
    _desk = desk;
    _session = desk ? session : nullptr;
    if (!_desk) return;
    if (_session) _listening = connect(_session, &SessionController::changed, this, &SignInHostState::_onSession);
    _onSession();
}

void SignInHostState::remove() {
    _removed = true;
    _stopListening();
}

void SignInHostState::_stopListening() {
    if (_listening) disconnect(_listening);
    _listening = {};
}

void SignInHostState::_onSession() {
    if (!_desk || !_session) return;
    if (_session->loading()) return;
    if (!_session->auth() || !_session->auth()->signedIn || _redirecting) return;
    _redirecting = true;
    QPointer<SignInHostState> self(this);
    _postFrame([self] {
        if (self) self->_navigate();
    });
}

void SignInHostState::_navigate() {
    if (_removed) return;
    // The user went elsewhere meanwhile: this page never navigates again (_redirecting stays set).
    if (_navigator.currentPath() != SignInRoute::kPath) return;
    if (!_session || !readyToLeave(*_session)) {
        _redirecting = false;
        return;
    }
    if (const std::optional<QUrl> target = destination(_redirect)) {
        _navigator.recover(*target);
    } else {
        _navigator.goHome();
    }
}

}  // namespace tamvo
