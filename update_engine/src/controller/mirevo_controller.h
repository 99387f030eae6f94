#pragma once

#include "client/update_client.h"
#include "controller/update_install_recovery_marker.h"
#include "controller/update_state.h"
#include "core/mirevo.h"
#include "core/update_diagnostics.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tamvo::os {
class UrlOpener;
}

namespace tamvo::update {

// Opens an external page; only "http" and "https" URLs (else ArgumentError on "url" with
// "Only http(s) URLs can be opened."); a refusal of the desktop is an UpdateError.
void defaultExternalUrlLauncher(const QUrl& url, os::UrlOpener& opener);

// True exactly for a channel error whose code is "PrivilegedHelperApprovalRequired".
bool isMacOSPrivilegedHelperApprovalRequiredError(std::exception_ptr error);

struct MirevoControllerOptions {
    std::optional<QUrl> appArchiveUrl;
    QString expectedPackageId;
    QString installationId;
    // The trusted release-signing keys (key id, Base64), from the configuration.
    std::vector<std::pair<QString, QString>> trustedReleaseKeys;
    std::shared_ptr<UpdatePreferences> preferences;
    std::shared_ptr<UpdateRecoveryStore> recoveryStore;
    std::shared_ptr<UpdateDiagnosticsRecorder> diagnostics;
    // The native side; none: MirevoPlatform::instance().
    std::shared_ptr<MirevoPlatform> platform;
    MinimumOsCheck minimumOsCheck;
    std::function<void(const QUrl&)> urlLauncher;
    // What every check's client gets besides the fields above (transport, folders, tools).
    UpdateClientOptions clientOptions;
};

// The update package's one stateful object: holds the UpdateState and drives one update from
// check to download to install, each step an explicit call. Emits changed() on every change.
class MirevoController : public QObject {
    Q_OBJECT
public:
    // Throws ArgumentError for a blank package id and the key list's FormatException.
    explicit MirevoController(MirevoControllerOptions options, QObject* parent = nullptr);
    ~MirevoController() override;

    const UpdateState& state() const { return _state; }
    const std::optional<ReleaseDescriptor>& descriptor() const { return _descriptor; }
    QString channel() const { return _channel; }
    const QString& expectedPackageId() const { return _expectedPackageId; }
    UpdateDiagnosticsRecorder& diagnostics() const { return *_diagnostics; }
    const std::optional<QUrl>& appArchiveUrl() const { return _appArchiveUrl; }
    const std::optional<QString>& currentVersion() const { return _currentVersion; }
    const std::optional<QString>& stagingPath() const { return _stagingPath; }

    QCoro::Task<void> checkVersion();
    QCoro::Task<ManualUpdateCheckResult> checkForUpdates();
    QCoro::Task<void> downloadUpdate();
    QCoro::Task<void> restartApp();
    QCoro::Task<void> recoverPendingInstall();
    QCoro::Task<void> makeSkipUpdate();
    void openFreshInstallDownload();
    QCoro::Task<void> openMacOSBackgroundItemsSettings();

    // "version+build", else the raw text, the name or the build number.
    static std::optional<QString> formatVersionInfo(const DesktopVersionInfo& info);

signals:
    void changed();

private:
    void setState(UpdateState state);
    void record(UpdateDiagnosticLevel level, const QString& message, UpdateDiagnosticStage stage,
                std::exception_ptr error = nullptr);
    std::shared_ptr<const UpdateProblemReport> buildProblemReport(std::exception_ptr failure,
                                                                  std::optional<QString> updateVersion = std::nullopt,
                                                                  std::optional<QString> stagingPath = std::nullopt) const;
    std::shared_ptr<const UpdateProblemReport> reportFromStateOrBuild(std::exception_ptr error) const;
    void clearSelection();
    void clearStage();
    QCoro::Task<bool> isSkipped(ReleaseDescriptor descriptor);
    QCoro::Task<void> runCheck();
    // Removes, in the background, the stages of every release but `keep` that earlier downloads left.
    void removeUnusedStages(std::shared_ptr<UpdateClient> client, std::optional<ReleaseDescriptor> keep);
    QCoro::Task<void> writePendingRecoveryMarker(QString stagingPath, QString transactionId,
                                                 std::shared_ptr<UpdateInstallRecoveryMarker> written);
    QCoro::Task<void> clearPendingRecoveryMarker();
    QCoro::Task<void> dispatchVerifiedInstall(PersistedInstallTransaction transaction,
                                              std::shared_ptr<UpdateClient> client,
                                              std::shared_ptr<UpdateStageResult> stage);
    QCoro::Task<bool> cleanupRecoveredOwnedStage(UpdateInstallRecoveryMarker marker);
    // Records `message`, and sets UpdateFailed with a state error of it and a report of the marker.
    void failRecoveredInstall(const UpdateInstallRecoveryMarker& marker, const QString& message,
                              std::optional<QString> appVersion, std::exception_ptr caught = nullptr);
    MirevoPlatform& platform() const;

    MirevoControllerOptions _options;
    std::optional<QUrl> _appArchiveUrl;
    QString _channel;
    QString _expectedPackageId;
    std::shared_ptr<UpdateDiagnosticsRecorder> _diagnostics;
    UpdateState _state = UpdateIdle{};
    bool _skipActive = false;
    std::optional<QString> _skippedVersion;
    std::optional<ReleaseDescriptor> _descriptor;
    std::optional<ReleaseFreshInstall> _freshInstall;
    std::shared_ptr<UpdateClient> _client;
    std::shared_ptr<UpdateCheckResult> _checkResult;
    std::shared_ptr<UpdateStageResult> _stageResult;
    std::optional<QString> _stagingPath;
    std::optional<StagedUpdateProvenance> _stageProvenance;
    std::optional<QString> _stageProvenanceSha256;
    std::optional<QString> _currentVersion;
    bool _handoffRunning = false;
};

// Builds the request for the native installer after claiming the stage and checking that the
// transaction, the signed descriptor and the verified stage agree. Throws StateError.
QCoro::Task<VerifiedNativeInstallRequest> verifiedNativeInstallRequestFromStage(
    PersistedInstallTransaction transaction, std::shared_ptr<UpdateClient> client,
    std::shared_ptr<UpdateStageResult> stage);

}  // namespace tamvo::update
