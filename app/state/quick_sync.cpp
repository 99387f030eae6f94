#include "state/quick_sync.h"

#include "api/backend_look.h"
#include "api/tamvo_client.h"
#include "native/session_controller.h"

#include <QPointer>

namespace tamvo {

QuickSync::QuickSync(SessionController* session) : QObject(session), _session(session) {
    if (session->client())
        _look = new BackendLook(session->client()->apiBase(), [this] { sync(); }, this);
}

QuickSync& QuickSync::of(SessionController& session) {
    static const QString name = QStringLiteral("tamvoQuickSync");
    if (auto* found = session.findChild<QuickSync*>(name, Qt::FindDirectChildrenOnly)) return *found;
    auto* made = new QuickSync(&session);
    made->setObjectName(name);
    return *made;
}

void QuickSync::hold() {
    ++_holders;
    restart();
    if (!_lookTimer) _lookTimer = clock().periodic(kInterval, [this] { look(); });
}

void QuickSync::release() {
    if (_holders == 0 || --_holders > 0) return;
    _timer.reset();
    _lookTimer.reset();
    _pause = kInterval;
}

void QuickSync::now() {
    sync();
    if (_holders > 0) restart();
}

void QuickSync::restart() {
    _pause = kInterval;
    _timer = clock().repeating(
        [this] {
            const Millis pause = _pause;
            _pause *= 2;
            return pause;
        },
        [this] {
            sync();
            if (_pause >= SessionController::kPollInterval) _timer.reset();
        });
}

void QuickSync::sync() {
    // A sync still under way (one that waits for a dead server's time-out) is left to end, not
    // doubled.
    if (_session && !_session->syncing()) _session->syncCapture();
}

void QuickSync::look() {
    if (!_look || !_session || _session->syncing() || !_session->signedIn()) return;
    if (BackendLook::worthALook(_session->syncFailure())) _look->start();
}

}  // namespace tamvo
