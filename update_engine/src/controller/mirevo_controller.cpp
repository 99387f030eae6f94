#include "controller/mirevo_controller.h"

#include "clock/clock.h"
#include "core/current_version.h"
#include "core/update_constants.h"
#include "core/update_errors.h"
#include "os/url_opener.h"
#include "staging/staged_update_provenance.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <engine/method_channel.h>

#include <sys/stat.h>

namespace tamvo::update {

namespace {

UtcInstant nowUtc() { return toUtcInstant(tamvo::clock().now()); }

QString normalizePackageId(const QString& id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) throw ArgumentError(QStringLiteral("expectedPackageId"), QStringLiteral("must not be blank"));
    return trimmed;
}

template <typename E>
std::exception_ptr errorPtr(E error) {
    return std::make_exception_ptr(std::move(error));
}

bool existsWithoutFollowing(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// The marker names the signed release; the running version is read the way the installer reads
// it, and both ask isInstalledVersion, so they never disagree about a completed install.
bool matchesRecoveredTarget(const DesktopVersionInfo& running, const UpdateInstallRecoveryMarker& marker) {
    const std::optional<QString> version =
        marker.updateVersion && !marker.updateVersion->trimmed().isEmpty() ? marker.updateVersion : std::nullopt;
    const std::optional<QString> build =
        marker.updateBuildNumber ? std::optional<QString>(QString::number(*marker.updateBuildNumber)) : std::nullopt;
    try {
        return isInstalledVersion(running, DesktopVersionInfo::fromParts(version, build));
    } catch (const FormatException&) {
        // A version that is not semantic can only be the same text.
        return running.versionName() == version->trimmed() &&
               (!marker.updateBuildNumber || !running.buildNumber() || running.buildNumber() == marker.updateBuildNumber);
    }
}

}  // namespace

void defaultExternalUrlLauncher(const QUrl& url, os::UrlOpener& opener) {
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        throw ArgumentError(QStringLiteral("url"), QStringLiteral("Only http(s) URLs can be opened."));
    if (!opener.openUrl(url)) throw UpdateError(QStringLiteral("The desktop did not open ") + url.toString() + QLatin1Char('.'));
}

bool isMacOSPrivilegedHelperApprovalRequiredError(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const uiengine::PlatformException& e) {
        return e.code == QString::fromLatin1(kPrivilegedHelperApprovalRequired);
    } catch (...) {
        return false;
    }
}

MirevoController::MirevoController(MirevoControllerOptions options, QObject* parent)
    : QObject(parent),
      _options(std::move(options)),
      _channel(QString::fromLatin1(kUpdateChannel)),
      _expectedPackageId(normalizePackageId(_options.expectedPackageId)) {
    // Checked now so that a bad configuration fails at start-up, not at the first check.
    _options.trustedReleaseKeys = normalizeReleasePublicKeys(_options.trustedReleaseKeys).entries();
    _diagnostics = _options.diagnostics ? _options.diagnostics : std::make_shared<UpdateDiagnosticsRecorder>(nullptr);
    _appArchiveUrl = _options.appArchiveUrl;
    // Without a store of its own the protection against an older index lasts for this process.
    if (!_options.clientOptions.indexHistory)
        _options.clientOptions.indexHistory = std::make_shared<MemoryReleaseIndexHistory>();
    emit changed();
}

MirevoController::~MirevoController() = default;

MirevoPlatform& MirevoController::platform() const {
    return _options.platform ? *_options.platform : MirevoPlatform::instance();
}

std::optional<QString> MirevoController::formatVersionInfo(const DesktopVersionInfo& info) {
    const std::optional<QString>& name = info.normalizedVersionName();
    const std::optional<QString>& raw = info.versionName();
    if (name && !name->isEmpty() && info.buildNumber()) return *name + QLatin1Char('+') + QString::number(*info.buildNumber());
    if (raw && !raw->isEmpty()) return raw;
    if (name && !name->isEmpty()) return name;
    if (info.buildNumber()) return QString::number(*info.buildNumber());
    return std::nullopt;
}

void MirevoController::setState(UpdateState state) {
    _state = std::move(state);
    emit changed();
}

void MirevoController::record(UpdateDiagnosticLevel level, const QString& message, UpdateDiagnosticStage stage,
                              std::exception_ptr error) {
    try {
        _diagnostics->record(level, message, stage, error);
    } catch (...) {
        // A diagnostics line never fails the operation it describes.
    }
}

std::shared_ptr<const UpdateProblemReport> MirevoController::buildProblemReport(std::exception_ptr failure,
                                                                                std::optional<QString> updateVersion,
                                                                                std::optional<QString> stagingPath) const {
    if (!updateVersion && _descriptor) updateVersion = _descriptor->version();
    if (!stagingPath) stagingPath = _stagingPath;
    return std::make_shared<const UpdateProblemReport>(
        _diagnostics->buildReport(_currentVersion, updateVersion, failure, stagingPath));
}

std::shared_ptr<const UpdateProblemReport> MirevoController::reportFromStateOrBuild(std::exception_ptr error) const {
    if (const auto* failed = std::get_if<UpdateFailed>(&_state)) return failed->report;
    return buildProblemReport(error);
}

void MirevoController::clearStage() {
    _stageResult.reset();
    _stagingPath.reset();
    _stageProvenance.reset();
    _stageProvenanceSha256.reset();
}

void MirevoController::clearSelection() {
    _descriptor.reset();
    _freshInstall.reset();
    _client.reset();
    _checkResult.reset();
    clearStage();
}

QCoro::Task<bool> MirevoController::isSkipped(ReleaseDescriptor descriptor) {
    std::optional<QString> stored;
    bool readFailed = false;
    try {
        if (_options.preferences) {
            auto reading = _options.preferences->skippedVersion(_channel);
            stored = co_await std::move(reading);
        }
    } catch (...) {
        readFailed = true;
    }
    if (readFailed) stored = _skippedVersion;
    if (!stored) co_return _skipActive;
    co_return *stored == descriptor.version();
}

QCoro::Task<void> MirevoController::checkVersion() {
    if (!_appArchiveUrl) throw StateError(QStringLiteral("App archive URL is not set."));
    _diagnostics->clear();
    record(UpdateDiagnosticLevel::info, QStringLiteral("Checking for updates from ") + _appArchiveUrl->toString(),
           UpdateDiagnosticStage::check);
    setState(UpdateChecking{});

    QPointer<MirevoController> self(this);
    std::exception_ptr failure;
    try {
        auto checking = runCheck();
        co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure) co_return;
    record(UpdateDiagnosticLevel::error, QStringLiteral("Update check failed."), UpdateDiagnosticStage::check, failure);
    setState(UpdateFailed{failure, buildProblemReport(failure)});
    std::rethrow_exception(failure);
}

QCoro::Task<void> MirevoController::runCheck() {
    QPointer<MirevoController> self(this);
    auto reading = currentVersionInfo(platform());
    const std::optional<DesktopVersionInfo> running = co_await std::move(reading);
    if (!self) co_return;
    if (!running) throw StateError(QStringLiteral("Current app version is unavailable."));
    _currentVersion = formatVersionInfo(*running);

    UpdateClientOptions clientOptions = _options.clientOptions;
    clientOptions.appArchiveUrl = *_appArchiveUrl;
    clientOptions.currentVersion = *running;
    clientOptions.expectedPackageId = _expectedPackageId;
    clientOptions.installationId = _options.installationId;
    clientOptions.trustedKeys = _options.trustedReleaseKeys;
    clientOptions.channel = _channel;
    clientOptions.minimumOsCheck = _options.minimumOsCheck;
    clientOptions.warn = [self](const QString& message) {
        if (self) self->record(UpdateDiagnosticLevel::warning, message, UpdateDiagnosticStage::check);
    };
    auto client = std::make_shared<UpdateClient>(std::move(clientOptions));
    auto checking = client->checkForUpdate();
    const std::shared_ptr<UpdateCheckResult> result = co_await std::move(checking);
    if (!self) co_return;

    if (!result) {
        clearSelection();
        _skipActive = false;
        record(UpdateDiagnosticLevel::info, QStringLiteral("No update is available."), UpdateDiagnosticStage::check);
        removeUnusedStages(client, std::nullopt);
        setState(UpdateIdle{});
        co_return;
    }

    const std::optional<ReleaseSupportPolicy>& policy = result->index.supportPolicy();
    const bool enforced = policy && policy->isEnforced(*running, nowUtc());
    const bool mandatory = result->item.mandatory;
    if (!mandatory && !enforced) {
        auto asking = isSkipped(result->descriptor);
        const bool skipped = co_await std::move(asking);
        if (!self) co_return;
        if (skipped) {
            clearSelection();
            _skipActive = true;
            record(UpdateDiagnosticLevel::info,
                   QStringLiteral("Update ") + result->descriptor.version() + QStringLiteral(" is skipped."),
                   UpdateDiagnosticStage::policy);
            removeUnusedStages(client, std::nullopt);
            setState(UpdateIdle{});
            co_return;
        }
    }

    _skipActive = false;
    _client = client;
    _checkResult = result;
    _descriptor = result->descriptor;
    _freshInstall = result->item.freshInstall;
    clearStage();
    const ReleaseDescriptor& descriptor = *_descriptor;
    record(UpdateDiagnosticLevel::info,
           QStringLiteral("Update selected: ") + descriptor.version() + QStringLiteral(" (") + descriptor.platform() +
               QLatin1Char('/') + descriptor.channel() + QStringLiteral(")."),
           UpdateDiagnosticStage::descriptor);
    // Only a release this app downloads may keep its stage; a fresh install never uses one.
    removeUnusedStages(client, result->item.freshInstall ? std::nullopt : std::optional<ReleaseDescriptor>(descriptor));
    if (result->item.freshInstall) {
        setState(UpdateFreshInstallRequired{descriptor, *result->item.freshInstall, mandatory || enforced});
    } else if (enforced) {
        setState(UpdateBlockedBySupportPolicy{descriptor, *policy});
    } else {
        setState(UpdateAvailable{descriptor, mandatory});
    }
}

void MirevoController::removeUnusedStages(std::shared_ptr<UpdateClient> client, std::optional<ReleaseDescriptor> keep) {
    // A hand-off in progress may be copying its stage.
    if (_handoffRunning) return;
    // Not awaited: removing gigabytes of an old stage never holds the check (nor the start) back.
    [](QPointer<MirevoController> self, std::shared_ptr<UpdateClient> client,
       std::optional<ReleaseDescriptor> keep) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await client->removeUnusedStages(std::move(keep));
        } catch (...) {
            failure = std::current_exception();
        }
        if (self && failure)
            self->record(UpdateDiagnosticLevel::warning, QStringLiteral("Unused update stages could not be removed."),
                         UpdateDiagnosticStage::cleanup, failure);
    }(QPointer<MirevoController>(this), std::move(client), std::move(keep));
}

QCoro::Task<ManualUpdateCheckResult> MirevoController::checkForUpdates() {
    QPointer<MirevoController> self(this);
    std::exception_ptr failure;
    try {
        auto checking = checkVersion();
        co_await std::move(checking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) setState(UpdateFailed{failure, reportFromStateOrBuild(failure)});
        co_return ManualUpdateCheckFailed{failure};
    }
    if (!self) co_return ManualUpdateCheckUpToDate{};
    if (const auto* failed = std::get_if<UpdateFailed>(&_state)) co_return ManualUpdateCheckFailed{failed->error};
    if (const auto* blocked = std::get_if<UpdateBlockedBySupportPolicy>(&_state))
        co_return ManualUpdateCheckBlockedBySupportPolicy{blocked->descriptor};
    if (const auto* fresh = std::get_if<UpdateFreshInstallRequired>(&_state))
        co_return ManualUpdateCheckFreshInstallRequired{fresh->descriptor};
    if (const auto* available = std::get_if<UpdateAvailable>(&_state))
        co_return ManualUpdateCheckAvailable{available->descriptor, available->mandatory};
    co_return ManualUpdateCheckUpToDate{};
}

QCoro::Task<void> MirevoController::downloadUpdate() {
    if (!_descriptor || !_client || !_checkResult) throw StateError(QStringLiteral("No zip-first update is available."));
    if (std::holds_alternative<UpdateFreshInstallRequired>(_state))
        throw StateError(QStringLiteral("This update must be installed from a fresh download."));
    bool mandatory = false;
    if (const auto* available = std::get_if<UpdateAvailable>(&_state)) mandatory = available->mandatory;
    if (std::holds_alternative<UpdateBlockedBySupportPolicy>(_state)) mandatory = true;
    clearStage();

    const ReleaseDescriptor descriptor = *_descriptor;
    const qint64 artifactLength = descriptor.artifact().length;
    record(UpdateDiagnosticLevel::info, QStringLiteral("Downloading update artifact from ") + descriptor.artifact().url.text(),
           UpdateDiagnosticStage::download);
    setState(UpdateDownloading{0, artifactLength});

    QPointer<MirevoController> self(this);
    DownloadProgress progress = [self, artifactLength](qint64 received, std::optional<qint64> total) {
        if (self) self->setState(UpdateDownloading{received, total.value_or(artifactLength)});
    };
    const std::shared_ptr<UpdateClient> client = _client;
    std::shared_ptr<UpdateStageResult> staged;
    std::exception_ptr failure;
    try {
        auto downloading = client->downloadVerifyAndStage(_checkResult, progress);
        staged = co_await std::move(downloading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        record(UpdateDiagnosticLevel::error, QStringLiteral("Download failed."), UpdateDiagnosticStage::download, failure);
        setState(UpdateFailed{failure, buildProblemReport(failure, descriptor.version())});
        std::rethrow_exception(failure);
    }
    _stagingPath = staged->stagingPath;
    _stageResult = staged;
    _stageProvenance = staged->provenance;
    _stageProvenanceSha256 = staged->stageProvenanceSha256;
    record(UpdateDiagnosticLevel::info, QStringLiteral("Update artifact verified."), UpdateDiagnosticStage::verify);
    record(UpdateDiagnosticLevel::info, QStringLiteral("Update staged at ") + *_stagingPath, UpdateDiagnosticStage::stage);
    setState(UpdateReadyToInstall{mandatory});
}

QCoro::Task<void> MirevoController::makeSkipUpdate() {
    _skipActive = true;
    QPointer<MirevoController> self(this);
    if (_descriptor) {
        _skippedVersion = _descriptor->version();
        try {
            if (_options.preferences) {
                auto storing = _options.preferences->skipVersion(_channel, *_skippedVersion);
                co_await std::move(storing);
            }
        } catch (...) {
            // The in-memory skip still holds for this run.
        }
    }
    if (self) emit changed();
}

void MirevoController::openFreshInstallDownload() {
    if (!_freshInstall) throw StateError(QStringLiteral("No fresh-install download URL is available."));
    if (!_options.urlLauncher) throw StateError(QStringLiteral("No URL launcher is configured."));
    _options.urlLauncher(_freshInstall->downloadUrl.url());
}

QCoro::Task<void> MirevoController::openMacOSBackgroundItemsSettings() {
    auto opening = platform().openMacOSBackgroundItemsSettings();
    co_await std::move(opening);
}

// ---- install hand-off ----

QCoro::Task<void> MirevoController::writePendingRecoveryMarker(QString stagingPath, QString transactionId,
                                                              std::shared_ptr<UpdateInstallRecoveryMarker> written) {
    QPointer<MirevoController> self(this);
    std::exception_ptr failure;
    try {
        if (!_descriptor) throw StateError(QStringLiteral("No active descriptor or transaction is available."));
        const ReleaseDescriptor descriptor = *_descriptor;
        const QString diagnosticsText =
            buildProblemReport(errorPtr(StateError(QStringLiteral("Install handoff pending."))), descriptor.version(), stagingPath)
                ->toPlainText();
        *written = UpdateInstallRecoveryMarker::pendingV3(_currentVersion, nowUtc(), diagnosticsText, _expectedPackageId,
                                                          _stageProvenanceSha256.value_or(QString()), stagingPath,
                                                          transactionId, descriptor.buildNumber(), descriptor.version());
        if (!_options.recoveryStore) throw StateError(QStringLiteral("No recovery store is configured."));
        const std::shared_ptr<UpdateRecoveryStore> store = _options.recoveryStore;
        auto writing = store->writePendingInstall(*written);
        co_await std::move(writing);
        auto reading = store->readPendingInstall(_channel);
        const std::optional<UpdateInstallRecoveryMarker> readBack = co_await std::move(reading);
        persistedInstallTransactionFromExactReadback(readBack, *written);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            record(UpdateDiagnosticLevel::error, QStringLiteral("Recovery marker write/readback failed."),
                   UpdateDiagnosticStage::install, failure);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> MirevoController::clearPendingRecoveryMarker() {
    QPointer<MirevoController> self(this);
    std::exception_ptr failure;
    try {
        if (_options.recoveryStore) {
            const std::shared_ptr<UpdateRecoveryStore> store = _options.recoveryStore;
            auto clearing = store->clearPendingInstall(_channel);
            co_await std::move(clearing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        record(UpdateDiagnosticLevel::warning, QStringLiteral("Recovery marker clear failed."), UpdateDiagnosticStage::install,
               failure);
    } else {
        record(UpdateDiagnosticLevel::info, QStringLiteral("Recovery marker cleared."), UpdateDiagnosticStage::install);
    }
}

QCoro::Task<VerifiedNativeInstallRequest> verifiedNativeInstallRequestFromStage(PersistedInstallTransaction transaction,
                                                                              std::shared_ptr<UpdateClient> client,
                                                                              std::shared_ptr<UpdateStageResult> stage) {
    const UpdateInstallRecoveryMarker& marker = transaction.marker;
    if (!client || !stage) throw StateError(QStringLiteral("No downloaded update is ready to install."));
    const QString packageId = marker.expectedPackageId.value_or(QString());
    const UpdateOwnerToken owner = client->ownerToken();
    auto claiming = claimRetainedVerifiedStageForDispatch(packageId, stage->generation, owner, stage);
    const RetainedVerifiedStage claimed = co_await std::move(claiming);

    const ReleaseDescriptor& descriptor = stage->descriptor;
    if (descriptor.packageId() != packageId || std::optional<QString>(descriptor.version()) != marker.updateVersion ||
        descriptor.buildNumber() != marker.updateBuildNumber || descriptor.platform() != marker.platform ||
        descriptor.channel() != marker.channel) {
        throw StateError(QStringLiteral("Persisted install transaction does not match the signed release descriptor."));
    }
    const QString markerSha = marker.stageProvenanceSha256.value_or(QString());
    if (std::optional<QString>(claimed.realStagingPath) != marker.stagingPath ||
        claimed.provenanceState.provenanceSha256 != markerSha || stage->stageProvenanceSha256 != markerSha ||
        claimed.provenanceState.provenance.packageId != descriptor.packageId() ||
        claimed.provenanceState.provenance.artifactSha256 != descriptor.artifact().sha256) {
        throw StateError(QStringLiteral("Persisted install transaction does not match the verified stage."));
    }
    co_return VerifiedNativeInstallRequest{*marker.stagingPath, packageId, descriptor.artifact().sha256, markerSha,
                                           marker.transactionId.value_or(QString())};
}

QCoro::Task<void> MirevoController::dispatchVerifiedInstall(PersistedInstallTransaction transaction,
                                                            std::shared_ptr<UpdateClient> client,
                                                            std::shared_ptr<UpdateStageResult> stage) {
    auto building = verifiedNativeInstallRequestFromStage(std::move(transaction), std::move(client), std::move(stage));
    const VerifiedNativeInstallRequest request = co_await std::move(building);
    auto installing = platform().installVerifiedUpdate(request);
    co_await std::move(installing);
}

QCoro::Task<void> MirevoController::restartApp() {
    if (!_stagingPath || _stagingPath->isEmpty() || !_stageResult || !_stageProvenance || !_stageProvenanceSha256 || !_client)
        throw StateError(QStringLiteral("No downloaded update is ready to install."));
    const QString stagingPath = *_stagingPath;
    const std::shared_ptr<UpdateClient> client = _client;
    const std::shared_ptr<UpdateStageResult> stage = _stageResult;
    const std::optional<QString> updateVersion = _descriptor ? std::optional<QString>(_descriptor->version()) : std::nullopt;
    _state = UpdateInstalling{};
    record(UpdateDiagnosticLevel::info, QStringLiteral("Install handoff started for ") + stagingPath, UpdateDiagnosticStage::install);
    record(UpdateDiagnosticLevel::info, QStringLiteral("Relaunch attempt scheduled."), UpdateDiagnosticStage::install);
    emit changed();

    QPointer<MirevoController> self(this);
    bool dispatching = false;
    std::exception_ptr failure;
    try {
        const std::optional<ReleaseSignature>& signature = _descriptor ? _descriptor->signature() : std::nullopt;
        if (!signature || signature->algorithm() != QStringLiteral("ed25519") || signature->publicKeyId().trimmed().isEmpty() ||
            signature->value().trimmed().isEmpty()) {
            throw StateError(QStringLiteral("Native install handoff requires a signed release.json descriptor using Ed25519."));
        }
        const QString transactionId = createInstallTransactionId();
        auto written = std::make_shared<UpdateInstallRecoveryMarker>();
        auto writing = writePendingRecoveryMarker(stagingPath, transactionId, written);
        co_await std::move(writing);
        if (!self) co_return;
        dispatching = true;
        _handoffRunning = true;
        auto dispatch = dispatchVerifiedInstall(PersistedInstallTransaction{*written}, client, stage);
        co_await std::move(dispatch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _handoffRunning = false;
    if (!failure) {
        setState(UpdateInstalling{});
        co_return;
    }
    if (!dispatching) {
        auto clearing = clearPendingRecoveryMarker();
        co_await std::move(clearing);
        if (!self) co_return;
    }
    record(UpdateDiagnosticLevel::error, QStringLiteral("Install failed."), UpdateDiagnosticStage::install, failure);
    setState(UpdateFailed{failure, buildProblemReport(failure, updateVersion, stagingPath)});
    std::rethrow_exception(failure);
}

// ---- recovery at start-up ----

void MirevoController::failRecoveredInstall(const UpdateInstallRecoveryMarker& marker, const QString& message,
                                            std::optional<QString> appVersion, std::exception_ptr caught) {
    const std::exception_ptr failure = errorPtr(StateError(message));
    record(UpdateDiagnosticLevel::error, message, UpdateDiagnosticStage::install, caught ? caught : failure);
    auto report = std::make_shared<const UpdateProblemReport>(_diagnostics->buildReport(
        appVersion ? appVersion : marker.appVersion, marker.updateVersion, failure, marker.stagingPath));
    setState(UpdateFailed{failure, report});
}

QCoro::Task<bool> MirevoController::cleanupRecoveredOwnedStage(UpdateInstallRecoveryMarker marker) {
    if (!marker.stagingPath || marker.stagingPath->isEmpty()) co_return true;
    const QString prefix = QString::fromLatin1(kOwnedStagePrefix);
    QString directory = QDir::cleanPath(*marker.stagingPath);
    if (!QFileInfo(directory).fileName().startsWith(prefix)) directory = QFileInfo(directory).path();
    const QString name = QFileInfo(directory).fileName();
    if (!name.startsWith(prefix) || !existsWithoutFollowing(directory)) co_return true;

    QPointer<MirevoController> self(this);
    std::exception_ptr failure;
    try {
        auto deleting = deleteOwnedStagingDirectory(name.mid(prefix.size()), QFileInfo(directory).path(), directory);
        co_await std::move(deleting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    if (failure) {
        record(UpdateDiagnosticLevel::warning, QStringLiteral("Recovered install stage cleanup failed."),
               UpdateDiagnosticStage::install, failure);
        co_return false;
    }
    record(UpdateDiagnosticLevel::info, QStringLiteral("Recovered install stage cleanup succeeded."),
           UpdateDiagnosticStage::cleanup);
    co_return true;
}

QCoro::Task<void> MirevoController::recoverPendingInstall() {
    QPointer<MirevoController> self(this);
    std::optional<UpdateInstallRecoveryMarker> read;
    std::exception_ptr readFailure;
    try {
        if (_options.recoveryStore) {
            const std::shared_ptr<UpdateRecoveryStore> store = _options.recoveryStore;
            auto reading = store->readPendingInstall(_channel);
            read = co_await std::move(reading);
        }
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (!self) co_return;
    if (readFailure) {
        record(UpdateDiagnosticLevel::warning, QStringLiteral("Recovery marker read failed."), UpdateDiagnosticStage::install,
               readFailure);
        emit changed();
        co_return;
    }
    if (!read) co_return;
    const UpdateInstallRecoveryMarker marker = *read;

    _diagnostics->clear();
    record(UpdateDiagnosticLevel::warning,
           QStringLiteral("Pending install marker found for ") + marker.updateVersion.value_or(QStringLiteral("unknown update")) +
               QLatin1Char('.'),
           UpdateDiagnosticStage::install);
    record(UpdateDiagnosticLevel::info, QStringLiteral("Recovery started for pending install."), UpdateDiagnosticStage::install);

    if (marker.transactionId && !marker.transactionId->isEmpty()) {
        const QString transactionId = *marker.transactionId;
        std::optional<NativeInstallTransactionStatus> last;
        std::exception_ptr queryFailure;
        try {
            auto recovery = std::dynamic_pointer_cast<QueryAndRecoverNativeInstallRecovery>(platform().nativeInstallRecovery());
            if (!recovery) throw StateError(QStringLiteral("This platform must expose query/recover native recovery."));
            const auto checked = [&transactionId](const NativeInstallTransactionStatus& status) {
                if (status.transactionId != transactionId)
                    throw FormatException(QStringLiteral("Native install transaction status names another transaction."));
                return status;
            };
            auto querying = recovery->queryInstallTransaction(transactionId);
            NativeInstallTransactionStatus status = co_await std::move(querying);
            last = checked(status);
            const auto stillPrepared = [](const NativeInstallTransactionStatus& s) {
                return s.state == NativeInstallTransactionState::prepared &&
                       s.resultCode == NativeInstallTransactionResultCode::recoveryRequired;
            };
            if (last->resultCode == NativeInstallTransactionResultCode::recoveryRequired ||
                last->state == NativeInstallTransactionState::prepared ||
                last->state == NativeInstallTransactionState::commitAccepted) {
                int calls = 0;
                do {
                    auto recovering = recovery->recoverPendingInstallTransaction(transactionId);
                    NativeInstallTransactionStatus answer = co_await std::move(recovering);
                    last = checked(answer);
                    ++calls;
                } while (calls < 6 && stillPrepared(*last));
            }
        } catch (...) {
            queryFailure = std::current_exception();
        }
        if (!self) co_return;
        if (queryFailure) {
            failRecoveredInstall(marker, QStringLiteral("Could not verify native install transaction status."),
                                 std::nullopt, queryFailure);
            co_return;
        }
        if (last->state == NativeInstallTransactionState::prepared &&
            last->resultCode == NativeInstallTransactionResultCode::recoveryRequired) {
            setState(UpdateInstalling{});
            co_return;
        }
        if (!(last->state == NativeInstallTransactionState::completed &&
              last->resultCode == NativeInstallTransactionResultCode::succeeded)) {
            const bool ended = last->resultCode == NativeInstallTransactionResultCode::succeeded &&
                               (last->state == NativeInstallTransactionState::rolledBack ||
                                last->state == NativeInstallTransactionState::cancelled ||
                                last->state == NativeInstallTransactionState::expired);
            if (ended) {
                // The transaction is over and nothing was installed. Its stage, verified and
                // unchanged, stays for the check that follows: it is used again when that offers
                // the same release, and removed with the other unused stages otherwise.
                auto clearing = clearPendingRecoveryMarker();
                co_await std::move(clearing);
                if (!self) co_return;
            }
            failRecoveredInstall(marker, QStringLiteral("Native helper did not confirm a completed install."),
                                 marker.appVersion);
            co_return;
        }
    }

    std::optional<DesktopVersionInfo> running;
    try {
        auto reading = currentVersionInfo(platform());
        running = co_await std::move(reading);
    } catch (...) {
        running.reset();
    }
    if (!self) co_return;
    if (!running) {
        failRecoveredInstall(marker, QStringLiteral("Could not verify completed install after relaunch."),
                             marker.appVersion);
        co_return;
    }
    _currentVersion = formatVersionInfo(*running);
    if (!_currentVersion) _currentVersion = marker.appVersion;

    if (!matchesRecoveredTarget(*running, marker)) {
        failRecoveredInstall(marker, QStringLiteral("Pending install did not complete after relaunch."),
                             _currentVersion);
        co_return;
    }
    auto cleaning = cleanupRecoveredOwnedStage(marker);
    const bool gone = co_await std::move(cleaning);
    if (!self) co_return;
    if (!gone) {
        failRecoveredInstall(marker, QStringLiteral("Completed install stage cleanup failed."),
                             _currentVersion);
        co_return;
    }
    auto clearing = clearPendingRecoveryMarker();
    co_await std::move(clearing);
    if (!self) co_return;
    setState(UpdateIdle{});
}

}  // namespace tamvo::update
