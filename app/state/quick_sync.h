#pragma once

#include <QObject>

#include <chrono>
#include <memory>

namespace tamvo {

class SessionController;
class Timer;

// One per session: while anyone holds it, the session syncs every few seconds instead of at its
// usual pace, so that a screen showing a failure, or input waiting to be sent, hears within
// seconds that the backend answers again (`SessionController::syncSucceeded`).
class QuickSync : public QObject {
public:
    static constexpr std::chrono::seconds kInterval{3};

    // The session's own, made on first use.
    static QuickSync& of(SessionController& session);

    void hold();
    void release();
    bool held() const { return _holders > 0; }

private:
    explicit QuickSync(SessionController* session);

    SessionController* _session;
    int _holders = 0;
    std::unique_ptr<Timer> _timer;
};

}  // namespace tamvo
