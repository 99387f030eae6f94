#include "updater/updater_bootstrap.h"

#include "platform/debug_log.h"
#include "updater/updater_controller_holder.h"

namespace tamvo {

UpdaterBootstrap::UpdaterBootstrap(TimerFactory timerFactory) : _timerFactory(std::move(timerFactory)) {}

UpdaterBootstrap::~UpdaterBootstrap() { dispose(); }

bool UpdaterBootstrap::signingKeysConfigured() { return false; }

QCoro::Task<void> UpdaterBootstrap::start(UpdaterControllerHolder& holder) {
    Q_UNUSED(holder);
    if (_started || _disposed) co_return;
    _started = true;
    if (!signingKeysConfigured()) {
        DebugLog::line(QStringLiteral("updater"), QStringLiteral("bootstrap"),
                       QStringLiteral("release signing keys not configured; updates off"));
        co_return;
    }
}

QCoro::Task<void> UpdaterBootstrap::checkOnDeskOpen() {
    ++_deskOpenChecks;
    // No update controller is attached in a build without signing keys: nothing to check.
    co_return;
}

void UpdaterBootstrap::dispose() {
    _disposed = true;
    _checkTimer.reset();
}

}  // namespace tamvo
