#include "updater/updater_bootstrap.h"

#include "controller/mirevo_controller.h"
#include "core/update_errors.h"
#include "native/capture_channel.h"
#include "platform/debug_log.h"
#include "updater/capture_busy_guard.h"
#include "updater/updater_controller_factory.h"
#include "updater/updater_controller_holder.h"

namespace tamvo {

using namespace update;

namespace {

const QString kArea = QStringLiteral("updater");

void logError(const QString& event, std::exception_ptr error) {
    DebugLog::error(kArea, event, errorText(error));
}

}  // namespace

UpdaterBootstrap::UpdaterBootstrap(TimerFactory timerFactory, std::optional<UpdaterConfig> config, ControllerFactory factory)
    : _timerFactory(std::move(timerFactory)), _config(std::move(config)), _factory(std::move(factory)) {
    if (!_factory) {
        _factory = [](UpdaterConfig c) -> QCoro::Task<std::unique_ptr<MirevoController>> {
            UpdaterFactoryOptions options;
            options.config = std::move(c);
            return createTamvoUpdaterController(std::move(options));
        };
    }
}

UpdaterBootstrap::~UpdaterBootstrap() { dispose(); }

QCoro::Task<void> UpdaterBootstrap::start(UpdaterControllerHolder& holder) {
    // 1.
    if (_started) co_return;
    _started = true;
    _holder = &holder;
    if (!_config) _config = UpdaterConfig::current();
    const UpdaterConfig config = *_config;
    if (!config.refusedReason.isEmpty())
        DebugLog::line(kArea, QStringLiteral("settingRefused"),
                       QStringLiteral("key=") + UpdaterConfig::kBaseUrlKey + QStringLiteral(" value=") + config.refusedBaseUrl +
                           QStringLiteral(" reason=") + config.refusedReason);
    // 2.
    if (!config.keysNonEmpty()) {
        DebugLog::line(kArea, QStringLiteral("bootstrap"),
                       QStringLiteral("canStart=false enabled=") + (config.enabled ? QStringLiteral("true") : QStringLiteral("false")) +
                           QStringLiteral(" baseEmpty=false keysEmpty=true"));
        holder.attach(nullptr);
        co_return;
    }
    // 3.
    QPointer<UpdaterBootstrap> self(this);
    std::unique_ptr<MirevoController> made = co_await _factory(config);
    if (!self) co_return;
    _controller = std::move(made);
    if (_holder) _holder->attach(_controller.get());
    if (!_controller) co_return;
    QPointer<MirevoController> controller(_controller.get());
    // 4.
    if (_holder) {
        _holderListener = connect(_holder, &UpdaterControllerHolder::changed, this, [this] { _onHolderChanged(); });
        _onHolderChanged();
    }
    // 5.
    std::exception_ptr recoveryError;
    try {
        co_await controller->recoverPendingInstall();
    } catch (...) {
        recoveryError = std::current_exception();
    }
    if (recoveryError) logError(QStringLiteral("recoverPendingInstall"), recoveryError);
    if (!self || !controller) co_return;
    // 6. The check is awaited; its download is not, so a slow or stalled artifact server never
    // keeps the windows from opening.
    std::exception_ptr checkError;
    try {
        co_await controller->checkForUpdates();
    } catch (...) {
        checkError = std::current_exception();
    }
    if (checkError) logError(QStringLiteral("checkForUpdates"), checkError);
    if (!self || !controller) co_return;
    if (std::holds_alternative<UpdateAvailable>(controller->state())) _downloadAfterLaunch(controller);
    // 7.
    if (_timerFactory) {
        _checkTimer = _timerFactory(kCheckPeriod, [self] {
            if (self) self->periodicCheck();
        });
    }
}

QCoro::Task<void> UpdaterBootstrap::_downloadAfterLaunch(QPointer<MirevoController> controller) {
    QPointer<UpdaterBootstrap> self(this);
    _launchDownloadRunning = true;
    std::exception_ptr error;
    try {
        co_await controller->downloadUpdate();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) logError(QStringLiteral("checkForUpdates"), error);
    if (self) self->_launchDownloadRunning = false;
}

QCoro::Task<void> UpdaterBootstrap::checkAndDownloadUpdate(QPointer<MirevoController> controller) {
    if (!controller) co_return;
    std::exception_ptr error;
    try {
        co_await controller->checkForUpdates();
        if (controller && std::holds_alternative<UpdateAvailable>(controller->state())) co_await controller->downloadUpdate();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) logError(QStringLiteral("checkForUpdates"), error);
}

QCoro::Task<void> UpdaterBootstrap::periodicCheck() {
    QPointer<UpdaterBootstrap> self(this);
    QPointer<MirevoController> controller(_controller.get());
    if (!controller) co_return;
    // 1.
    const bool canRestart = co_await CaptureBusyGuard::canRestart();
    if (!self || !controller) co_return;
    if (!canRestart) {
        DebugLog::line(kArea, QStringLiteral("check"), QStringLiteral("skipped captureBusy"));
        co_return;
    }
    // 2.
    const UpdateState& state = controller->state();
    if (std::holds_alternative<UpdateChecking>(state) || std::holds_alternative<UpdateDownloading>(state) ||
        std::holds_alternative<UpdateReadyToInstall>(state) || std::holds_alternative<UpdateInstalling>(state) ||
        _launchDownloadRunning)
        co_return;
    // 3.
    co_await checkAndDownloadUpdate(controller);
}

QCoro::Task<void> UpdaterBootstrap::checkOnDeskOpen() {
    ++_deskOpenChecks;
    MirevoController* controller = _holder ? _holder->controller() : nullptr;
    if (!controller) co_return;
    const UpdateState& state = controller->state();
    const auto* available = std::get_if<UpdateAvailable>(&state);
    if (std::holds_alternative<UpdateIdle>(state) || (available && !available->mandatory)) co_await periodicCheck();
}

QCoro::Task<void> UpdaterBootstrap::_onHolderChanged() {
    if (!_holder) co_return;
    const UpdaterUiPhase phase = _holder->phaseValue();
    // 1, 2.
    if (phase != UpdaterUiPhase::mandatory && phase != UpdaterUiPhase::blockedSupport) {
        _announced = false;
        co_return;
    }
    // 3.
    if (_announced) co_return;
    // 4. Set before the first wait, so overlapping notifications announce once.
    _announced = true;
    DebugLog::line(kArea, QStringLiteral("announce"),
                   QStringLiteral("phase=") + updaterUiPhaseName(phase) + QStringLiteral(" version=") +
                       _holder->version().value_or(QStringLiteral("null")));
    // 5. Disarming blocks new captures; it never cancels a running one.
    QPointer<UpdaterBootstrap> self(this);
    std::exception_ptr error;
    try {
        co_await CaptureChannel::setCaptureArmed();
        if (self) co_await CaptureChannel::openDesk();
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) {
        _announced = false;
        DebugLog::error(kArea, QStringLiteral("announceOpenDesk"), errorText(error));
    }
}

void UpdaterBootstrap::dispose() {
    if (_checkTimer) _checkTimer->stop();
    _checkTimer.reset();
    disconnect(_holderListener);
    _holderListener = {};
    _holder = nullptr;
    _started = false;
}

}  // namespace tamvo
