#pragma once

#include "clock/clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tamvo {

class UpdaterControllerHolder;

// Brings the update engine up once at start-up. This build carries no release signing keys, so
// it only notes that and attaches nothing: an unsigned update must never be offered.
class UpdaterBootstrap {
public:
    // Makes a periodic timer from a period and a callback.
    using TimerFactory = std::function<std::unique_ptr<Timer>(Millis period, std::function<void()> callback)>;

    explicit UpdaterBootstrap(TimerFactory timerFactory);
    ~UpdaterBootstrap();
    UpdaterBootstrap(const UpdaterBootstrap&) = delete;
    UpdaterBootstrap& operator=(const UpdaterBootstrap&) = delete;

    // Whether release signing keys are built in.
    static bool signingKeysConfigured();

    // Runs once; later calls return at once.
    QCoro::Task<void> start(UpdaterControllerHolder& holder);
    bool started() const { return _started; }
    // Asked whenever the desk opens home or a settings pane: runs the periodic check at once when
    // an update controller is attached and idle or offering an optional update. None is attached
    // without signing keys, so then it only counts the request.
    QCoro::Task<void> checkOnDeskOpen();
    int deskOpenChecks() const { return _deskOpenChecks; }
    // Cancels the re-check timer.
    void dispose();

private:
    TimerFactory _timerFactory;
    std::unique_ptr<Timer> _checkTimer;
    bool _started = false;
    bool _disposed = false;
    int _deskOpenChecks = 0;
};

}  // namespace tamvo
