#include "updater/update_surfaces.h"

#include "controller/mirevo_controller.h"
#include "core/update_errors.h"
#include "native/capture_channel.h"
#include "platform/debug_log.h"
#include "updater/capture_busy_guard.h"
#include "updater/desk_save_coordinator.h"
#include "updater/update_failure_text.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace tamvo {

using namespace update;

namespace {

template <typename T>
bool is(const UpdateState& state) {
    return std::holds_alternative<T>(state);
}

bool offersDownload(const UpdateView& v) {
    return !v.hasController || is<UpdateIdle>(v.state) || is<UpdateChecking>(v.state) || is<UpdateAvailable>(v.state) ||
           is<UpdateBlockedBySupportPolicy>(v.state);
}

// The buttons of a failed state that both overlays show.
void failedButtons(const UpdateView& v, bool busy, std::vector<UpdateButton>& buttons) {
    const auto* failed = std::get_if<UpdateFailed>(&v.state);
    if (!failed) return;
    const bool usable = !busy && v.hasController;
    if (isApprovalError(v.state)) {
        buttons.push_back({QStringLiteral("Allow updates in the desktop settings"), UpdateAction::openBackgroundItems, usable});
        buttons.push_back({QStringLiteral("Prepare update again"), UpdateAction::prepareAgain, usable});
    } else {
        buttons.push_back({QStringLiteral("Try again"), UpdateAction::tryAgain, usable});
    }
}

QString trimmedBlanks(const QString& text) { return text.trimmed(); }

}  // namespace

UpdateView UpdateView::of(const UpdaterControllerHolder& holder) {
    UpdateView view;
    view.phase = holder.phaseValue();
    view.version = holder.version();
    view.mandatory = holder.mandatory();
    if (const MirevoController* controller = holder.controller()) {
        view.hasController = true;
        view.state = controller->state();
        if (controller->descriptor()) view.descriptorVersion = controller->descriptor()->version();
        view.channel = controller->channel();
        view.packageId = controller->expectedPackageId();
        view.installedVersion = controller->currentVersion();
        if (const auto& descriptor = controller->descriptor()) {
            view.offeredVersion = descriptor->version();
            if (descriptor->buildNumber()) *view.offeredVersion += QLatin1Char('+') + QString::number(*descriptor->buildNumber());
        }
    }
    return view;
}

bool isApprovalError(const UpdateState& state) {
    const auto* failed = std::get_if<UpdateFailed>(&state);
    return failed && isMacOSPrivilegedHelperApprovalRequiredError(failed->error);
}

QString repairCopy(const UpdateFailed& failed) {
    if (isMacOSPrivilegedHelperApprovalRequiredError(failed.error)) return updatetext::kApprovalAdvice;
    const QString text = errorText(failed.error).toLower();
    for (const char* needle : {"permission", "not writable", "operation not permitted", "eperm", "eacces"}) {
        if (text.contains(QLatin1String(needle))) return updatetext::kNotWritableAdvice;
    }
    return updateFailureText(failed.error);
}

QString phaseWords(const UpdateState& state) {
    if (const auto* available = std::get_if<UpdateAvailable>(&state))
        return available->mandatory ? QStringLiteral("required update") : QStringLiteral("update available");
    if (is<UpdateIdle>(state)) return QStringLiteral("up to date");
    if (is<UpdateChecking>(state)) return QStringLiteral("checking");
    if (is<UpdateBlockedBySupportPolicy>(state)) return QStringLiteral("support update required");
    if (is<UpdateFreshInstallRequired>(state)) return QStringLiteral("fresh install required");
    if (is<UpdateDownloading>(state)) return QStringLiteral("downloading");
    if (is<UpdateReadyToInstall>(state)) return QStringLiteral("ready to install");
    if (is<UpdateInstalling>(state)) return QStringLiteral("installing");
    return QStringLiteral("failed");
}

std::optional<double> downloadFraction(const UpdateDownloading& downloading, qint64 runningBelow) {
    if (downloading.totalBytes < runningBelow || downloading.totalBytes <= 0) return std::nullopt;
    return std::clamp(static_cast<double>(downloading.receivedBytes) / static_cast<double>(downloading.totalBytes), 0.0, 1.0);
}

OverlayKind overlayKind(const UpdateView& v, bool hasHolder, bool softEnabled,
                        const std::optional<std::optional<QString>>& dismissed) {
    if (!hasHolder) return OverlayKind::none;
    const bool hard = v.phase == UpdaterUiPhase::mandatory || v.phase == UpdaterUiPhase::blockedSupport ||
                      (v.phase == UpdaterUiPhase::failed && v.mandatory);
    if (hard) return OverlayKind::hard;
    const bool offered = v.phase == UpdaterUiPhase::available || (v.phase == UpdaterUiPhase::failed && !v.mandatory);
    const bool putOff = dismissed && *dismissed == v.version;
    return softEnabled && offered && !putOff ? OverlayKind::soft : OverlayKind::none;
}

bool bannerShows(const UpdateView& v, bool hasHolder, const std::optional<std::optional<QString>>& dismissed) {
    return hasHolder && v.phase == UpdaterUiPhase::available && !(dismissed && *dismissed == v.version);
}

UpdateCardModel hardSurfaceModel(const UpdateView& v, bool busy, const std::optional<QString>& message) {
    UpdateCardModel m;
    const bool blocked = v.phase == UpdaterUiPhase::blockedSupport;
    m.title = is<UpdateFailed>(v.state) && !blocked ? QStringLiteral("Update failed") : QStringLiteral("Update required");
    const QString version = v.version.value_or(v.descriptorVersion.value_or(QStringLiteral("—")));
    if (blocked) {
        m.body = QStringLiteral("This version of Tamvo Assistant is past the support deadline. Install ") + version +
                 QStringLiteral(" to continue.");
    } else if (is<UpdateFreshInstallRequired>(v.state)) {
        m.body = QStringLiteral("Download and run the official installer for ") + version +
                 QStringLiteral(". Quit Tamvo Assistant from the tray before installing.");
    } else {
        m.body = QStringLiteral("Tamvo Assistant ") + version + QStringLiteral(" must be installed before you continue.");
    }
    if (const auto* downloading = std::get_if<UpdateDownloading>(&v.state)) {
        const std::optional<double> fraction = downloadFraction(*downloading, 1);
        m.progress = fraction ? UpdateCardModel::Progress::determinate : UpdateCardModel::Progress::running;
        m.fraction = fraction.value_or(0);
    }
    if (const auto* failed = std::get_if<UpdateFailed>(&v.state)) m.failure = repairCopy(*failed);
    if (message != m.failure) m.message = message;
    const bool usable = !busy && v.hasController;
    if (is<UpdateFreshInstallRequired>(v.state))
        m.buttons.push_back({QStringLiteral("Open download"), UpdateAction::openFreshInstall, usable});
    if (is<UpdateReadyToInstall>(v.state))
        m.buttons.push_back({QStringLiteral("Restart & install"), UpdateAction::restart, usable});
    if (is<UpdateInstalling>(v.state)) m.buttons.push_back({QStringLiteral("Installing…"), UpdateAction::none, false});
    if (offersDownload(v)) m.buttons.push_back({QStringLiteral("Download update"), UpdateAction::download, usable});
    if (is<UpdateDownloading>(v.state)) m.buttons.push_back({QStringLiteral("Downloading…"), UpdateAction::none, false});
    failedButtons(v, busy, m.buttons);
    m.buttons.push_back({QStringLiteral("Copy report"), UpdateAction::copyReport, usable, true});
    m.buttons.push_back({QStringLiteral("Cancel capture"), UpdateAction::cancelCapture, !busy, true});
    return m;
}

UpdateCardModel softCardModel(const UpdateView& v, bool busy, const std::optional<QString>& message) {
    UpdateCardModel m;
    const auto* failed = std::get_if<UpdateFailed>(&v.state);
    m.title = failed ? QStringLiteral("Update failed") : QStringLiteral("Update available");
    const QString version = v.version.value_or(QStringLiteral("a new version"));
    if (failed) {
        m.body = repairCopy(*failed);
    } else if (is<UpdateFreshInstallRequired>(v.state)) {
        m.body = QStringLiteral("Tamvo Assistant ") + version +
                 QStringLiteral(" is available. Download and run the installer when you are ready. Quit Tamvo from the tray first.");
    } else {
        m.body = QStringLiteral("Tamvo Assistant ") + version + QStringLiteral(" is ready. You can update now or later.");
    }
    // A failed action's words already in the body are not said twice.
    if (!message || *message != m.body) m.message = message;
    const bool usable = !busy && v.hasController;
    if (is<UpdateFreshInstallRequired>(v.state))
        m.buttons.push_back({QStringLiteral("Open installer download"), UpdateAction::openFreshInstall, usable});
    if (is<UpdateReadyToInstall>(v.state))
        m.buttons.push_back({QStringLiteral("Restart & install"), UpdateAction::restart, usable});
    // An install in progress offers nothing: a download now would replace the running install's state.
    if (is<UpdateInstalling>(v.state)) m.buttons.push_back({QStringLiteral("Installing…"), UpdateAction::none, false});
    if (offersDownload(v)) m.buttons.push_back({QStringLiteral("Download"), UpdateAction::download, usable});
    if (is<UpdateDownloading>(v.state)) m.buttons.push_back({QStringLiteral("Downloading…"), UpdateAction::none, false});
    failedButtons(v, busy, m.buttons);
    m.buttons.push_back({QStringLiteral("Later"), UpdateAction::later, !busy, true});
    return m;
}

UpdateCardModel updatesPaneModel(const UpdateView& v, bool busy, const std::optional<QString>& message) {
    UpdateCardModel m;
    const QString version = v.version.value_or(v.descriptorVersion.value_or(QString()));
    const auto* available = std::get_if<UpdateAvailable>(&v.state);
    if (is<UpdateIdle>(v.state)) {
        m.title = QStringLiteral("Tamvo Assistant is up to date");
    } else if (is<UpdateChecking>(v.state)) {
        m.title = QStringLiteral("Checking for updates…");
    } else if (available) {
        m.title = available->mandatory ? trimmedBlanks(QStringLiteral("Required update ") + version)
                                       : trimmedBlanks(QStringLiteral("Update ") + version + QStringLiteral(" available"));
    } else if (is<UpdateBlockedBySupportPolicy>(v.state)) {
        m.title = QStringLiteral("Support update required");
    } else if (is<UpdateFreshInstallRequired>(v.state)) {
        m.title = QStringLiteral("Fresh install required") +
                  (version.isEmpty() ? QString() : QStringLiteral(" (") + version + QLatin1Char(')'));
    } else if (is<UpdateDownloading>(v.state)) {
        m.title = QStringLiteral("Downloading update…");
    } else if (is<UpdateReadyToInstall>(v.state)) {
        m.title = QStringLiteral("Ready to install");
    } else if (is<UpdateInstalling>(v.state)) {
        m.title = QStringLiteral("Installing…");
    } else {
        m.title = QStringLiteral("Update failed");
    }
    QStringList versions;
    if (v.installedVersion) versions << QStringLiteral("Installed version: ") + *v.installedVersion;
    if (v.offeredVersion) versions << QStringLiteral("Offered version: ") + *v.offeredVersion;
    if (!versions.isEmpty()) m.versions = versions.join(QLatin1Char('\n'));
    m.notice = v.settingNotice;
    // The phase in the headline's words: the holder's phase names what the desk shows ("available"
    // also while the release is downloaded and ready), not where the update is.
    m.details = QStringLiteral("Channel: ") + v.channel + QStringLiteral("\nPackage: ") + v.packageId +
                QStringLiteral("\nPhase: ") + phaseWords(v.state);
    if (const auto* failed = std::get_if<UpdateFailed>(&v.state)) m.failure = repairCopy(*failed);
    // A failed action's words already under the headline are not said twice.
    if (message != m.failure) m.status = message;
    if (const auto* downloading = std::get_if<UpdateDownloading>(&v.state)) {
        const std::optional<double> fraction = downloadFraction(*downloading, 1);
        m.progress = fraction ? UpdateCardModel::Progress::determinate : UpdateCardModel::Progress::running;
        m.fraction = fraction.value_or(0);
    }
    const bool usable = !busy;
    m.buttons.push_back({QStringLiteral("Check for updates"), UpdateAction::check, usable});
    if (available || is<UpdateBlockedBySupportPolicy>(v.state))
        m.buttons.push_back({QStringLiteral("Download"), UpdateAction::download, usable});
    if (is<UpdateReadyToInstall>(v.state))
        m.buttons.push_back({QStringLiteral("Restart & install"), UpdateAction::restart, usable});
    if (isApprovalError(v.state)) {
        m.buttons.push_back({QStringLiteral("Allow updates in the desktop settings"), UpdateAction::openBackgroundItems, usable});
        m.buttons.push_back({QStringLiteral("Prepare update again"), UpdateAction::prepareAgain, usable});
    }
    if (is<UpdateFreshInstallRequired>(v.state))
        m.buttons.push_back({QStringLiteral("Open download"), UpdateAction::openFreshInstall, usable, true});
    if (available && !available->mandatory)
        m.buttons.push_back({QStringLiteral("Skip this version"), UpdateAction::skip, usable, true});
    m.buttons.push_back({QStringLiteral("Copy update report"), UpdateAction::copyReport, usable, true});
    return m;
}

QString checkResultLine(const ManualUpdateCheckResult& result) {
    if (const auto* available = std::get_if<ManualUpdateCheckAvailable>(&result))
        return QStringLiteral("Update ") + available->descriptor.version() + QStringLiteral(" available") +
               (available->mandatory ? QStringLiteral(" (required)") : QString()) + QLatin1Char('.');
    if (const auto* blocked = std::get_if<ManualUpdateCheckBlockedBySupportPolicy>(&result))
        return QStringLiteral("Support policy requires ") + blocked->descriptor.version() + QLatin1Char('.');
    if (const auto* fresh = std::get_if<ManualUpdateCheckFreshInstallRequired>(&result))
        return QStringLiteral("Fresh install required for ") + fresh->descriptor.version() + QLatin1Char('.');
    // What went wrong shows under the headline, in words (the failed check is the state now).
    if (std::holds_alternative<ManualUpdateCheckFailed>(result)) return QStringLiteral("Check failed.");
    return QStringLiteral("You are up to date.");
}

namespace updateactions {

QCoro::Task<void> restart(QPointer<MirevoController> controller, QPointer<DeskSaveCoordinator> saves) {
    const bool canRestart = co_await CaptureBusyGuard::canRestart();
    if (!canRestart) throw StateError(updatetext::kCaptureBusy);
    if (saves) {
        const DeskSaveDisposition disposition = co_await saves->flushForRestart();
        if (disposition == DeskSaveDisposition::aborted) throw StateError(updatetext::kSaveCancelled);
    }
    if (!controller) throw StateError(QStringLiteral("The updater is gone."));
    co_await controller->restartApp();
}

QCoro::Task<void> prepareAgain(QPointer<MirevoController> controller) {
    if (!controller) co_return;
    co_await controller->checkForUpdates();
    if (!controller) co_return;
    const UpdateState& state = controller->state();
    if (is<UpdateAvailable>(state) || is<UpdateBlockedBySupportPolicy>(state)) co_await controller->downloadUpdate();
}

void copyReport(MirevoController& controller) {
    QString text;
    if (const auto* failed = std::get_if<UpdateFailed>(&controller.state()); failed && failed->report) {
        text = failed->report->toPlainText();
    } else {
        std::optional<QString> offered;
        if (controller.descriptor()) offered = controller.descriptor()->version();
        text = controller.diagnostics().buildReport(controller.currentVersion(), offered).toPlainText();
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

QCoro::Task<void> run(UpdateAction action, QPointer<MirevoController> controller, QPointer<DeskSaveCoordinator> saves) {
    if (action == UpdateAction::cancelCapture) {
        co_await CaptureChannel::cancel();
        co_return;
    }
    if (!controller) co_return;
    switch (action) {
    case UpdateAction::check:
    case UpdateAction::tryAgain: {
        const ManualUpdateCheckResult ignored = co_await controller->checkForUpdates();
        Q_UNUSED(ignored);
        break;
    }
    case UpdateAction::download: co_await controller->downloadUpdate(); break;
    case UpdateAction::restart: co_await restart(controller, saves); break;
    case UpdateAction::openFreshInstall: controller->openFreshInstallDownload(); break;
    case UpdateAction::openBackgroundItems: co_await controller->openMacOSBackgroundItemsSettings(); break;
    case UpdateAction::prepareAgain: co_await prepareAgain(controller); break;
    case UpdateAction::skip:
    case UpdateAction::later: co_await controller->makeSkipUpdate(); break;
    case UpdateAction::copyReport: copyReport(*controller); break;
    case UpdateAction::none:
    case UpdateAction::cancelCapture: break;
    }
}

}  // namespace updateactions

UpdateActionRunner::UpdateActionRunner(QString logEvent, bool logFailures, bool clearOnApproval, QObject* parent)
    : QObject(parent), _logEvent(std::move(logEvent)), _logFailures(logFailures), _clearOnApproval(clearOnApproval) {}

void UpdateActionRunner::setMessage(std::optional<QString> message) {
    _message = std::move(message);
    emit changed();
}

QCoro::Task<void> UpdateActionRunner::runAction(std::function<QCoro::Task<void>()> action) {
    if (_busy) co_return;
    QPointer<UpdateActionRunner> self(this);
    _busy = true;
    _message.reset();
    emit changed();
    std::exception_ptr error;
    try {
        co_await action();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (error) {
        if (_logFailures) DebugLog::error(QStringLiteral("updater"), _logEvent, errorText(error));
        if (_clearOnApproval && isMacOSPrivilegedHelperApprovalRequiredError(error)) {
            _message.reset();
        } else {
            // Said in words; the error itself is in the log and the problem report.
            _message = updateFailureText(error);
        }
    }
    _busy = false;
    emit changed();
}

}  // namespace tamvo
