#include "state/quick_sync.h"

#include "clock/clock.h"
#include "native/session_controller.h"

#include <QPointer>

namespace tamvo {

QuickSync::QuickSync(SessionController* session) : QObject(session), _session(session) {}

QuickSync& QuickSync::of(SessionController& session) {
    static const QString name = QStringLiteral("tamvoQuickSync");
    if (auto* found = session.findChild<QuickSync*>(name, Qt::FindDirectChildrenOnly)) return *found;
    auto* made = new QuickSync(&session);
    made->setObjectName(name);
    return *made;
}

void QuickSync::hold() {
    if (_holders++ > 0) return;
    QPointer<SessionController> session(_session);
    _timer = clock().periodic(std::chrono::duration_cast<Millis>(kInterval), [session] {
        // A sync still under way (one that waits for a dead server's time-out) is left to end,
        // not doubled.
        if (session && !session->syncing()) session->syncCapture();
    });
}

void QuickSync::release() {
    if (_holders == 0 || --_holders > 0) return;
    _timer.reset();
}

}  // namespace tamvo
