#pragma once

#include "clock/clock.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace tamvo {

class BackendLook;
class SessionController;

// One per session: while anyone holds it, the session syncs more often than at its usual pace, so
// that a screen showing a failure, or input waiting to be sent, hears soon that the backend
// answers again (`SessionController::syncSucceeded`). The first sync comes a few seconds after a
// hold begins; while the hold stays, each pause is twice the one before, and once a pause would
// reach the session's own poll (30 s) the poll alone asks: a backend that stays down, or answers
// in a way that keeps failing, is not asked every few seconds. While the last sync could not reach
// the backend at all, a look at its address (a bare connect, `BackendLook`) goes every few seconds
// besides, for as long as the hold stays: the sync follows at once when the server takes
// connections again, so its return is heard within seconds however long it was away.
class QuickSync : public QObject {
public:
    static constexpr std::chrono::seconds kInterval{3};

    // The session's own, made on first use.
    static QuickSync& of(SessionController& session);

    // A new holder starts the pauses again from the first: what it shows was just found failing.
    void hold();
    void release();
    bool held() const { return _holders > 0; }
    // The user asked to try again: a sync at once, and the pauses start again from the first.
    void now();

private:
    explicit QuickSync(SessionController* session);
    void restart();
    void sync();
    void look();

    SessionController* _session;
    int _holders = 0;
    Millis _pause{kInterval};
    std::unique_ptr<Timer> _timer;
    std::unique_ptr<Timer> _lookTimer;
    BackendLook* _look = nullptr;
};

}  // namespace tamvo
