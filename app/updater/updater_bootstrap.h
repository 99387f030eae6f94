#pragma once

#include "clock/clock.h"
#include "updater/updater_config.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace tamvo::update {
class MirevoController;
}

namespace tamvo {

class UpdaterControllerHolder;

// Brings the update engine up once at start-up and keeps it checking: the first check at launch,
// then every 6 hours and when the user comes back to the desk. Announces a required update by
// disarming capture and bringing the desk forward. Owns the process's one update controller.
class UpdaterBootstrap : public QObject {
    Q_OBJECT
public:
    // Makes a periodic timer from a period and a callback.
    using TimerFactory = std::function<std::unique_ptr<Timer>(Millis period, std::function<void()> callback)>;
    // Builds the controller, or none when the updater cannot run.
    using ControllerFactory = std::function<QCoro::Task<std::unique_ptr<update::MirevoController>>(UpdaterConfig config)>;

    static constexpr Millis kCheckPeriod = std::chrono::hours(6);

    // `config` none: the installation's settings, read at start. `factory` none:
    // createTamvoUpdaterController with that configuration.
    explicit UpdaterBootstrap(TimerFactory timerFactory, std::optional<UpdaterConfig> config = std::nullopt,
                              ControllerFactory factory = {});
    ~UpdaterBootstrap() override;
    UpdaterBootstrap(const UpdaterBootstrap&) = delete;
    UpdaterBootstrap& operator=(const UpdaterBootstrap&) = delete;

    // Runs once; later calls return at once. Returns after the recovery of a pending install and
    // the first check; a download that check calls for runs on afterwards, so the windows never
    // wait for it. An error while building the controller passes out.
    QCoro::Task<void> start(UpdaterControllerHolder& holder);
    bool started() const { return _started; }
    update::MirevoController* controller() const { return _controller.get(); }
    // The download started at launch, while it runs.
    bool launchDownloadRunning() const { return _launchDownloadRunning; }

    // Checks, and downloads when the check left exactly an available update. Never fails.
    static QCoro::Task<void> checkAndDownloadUpdate(QPointer<update::MirevoController> controller);
    // The scheduled check: skipped while a capture runs or an update is being checked,
    // downloaded, staged or installed.
    QCoro::Task<void> periodicCheck();
    // Asked whenever the desk opens home or a settings pane (callers do not wait): runs the
    // scheduled check when the update is idle or offers an optional release.
    QCoro::Task<void> checkOnDeskOpen();
    int deskOpenChecks() const { return _deskOpenChecks; }
    bool announced() const { return _announced; }
    // Stops the timer and stops following the holder; the controller stays.
    void dispose();

private:
    QCoro::Task<void> _onHolderChanged();
    QCoro::Task<void> _downloadAfterLaunch(QPointer<update::MirevoController> controller);

    TimerFactory _timerFactory;
    std::optional<UpdaterConfig> _config;
    ControllerFactory _factory;
    std::unique_ptr<update::MirevoController> _controller;
    QPointer<UpdaterControllerHolder> _holder;
    QMetaObject::Connection _holderListener;
    std::unique_ptr<Timer> _checkTimer;
    bool _started = false;
    bool _announced = false;
    bool _launchDownloadRunning = false;
    int _deskOpenChecks = 0;
};

}  // namespace tamvo
