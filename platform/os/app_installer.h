#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace tamvo::os {

// The values are the wire indices of the update channel.
enum class InstallTransactionState {
    unknown = 0,
    prepared = 1,
    commitAccepted = 2,
    completed = 3,
    cancelled = 4,
    expired = 5,
    rolledBack = 6,
    manualActionRequired = 7,
};

enum class InstallResultCode {
    none = 0,
    accepted = 1,
    succeeded = 2,
    rejected = 3,
    endpointUnavailable = 4,
    authenticationFailed = 5,
    invalidResponse = 6,
    recoveryRequired = 7,
    relaunchFailure = 8,
};

struct InstallTransactionStatus {
    QString transactionId;
    InstallTransactionState state = InstallTransactionState::unknown;
    InstallResultCode resultCode = InstallResultCode::none;
    QString detail;
    bool operator==(const InstallTransactionStatus&) const = default;
};

// A verified, staged update to put in place of the running installation.
struct InstallRequest {
    QString stagingPath;
    QString expectedPackageId;
    QString expectedArtifactSha256;
    QString stageProvenanceSha256;
    QString transactionId;
    bool operator==(const InstallRequest&) const = default;
};

struct AppVersionInfo {
    std::optional<QString> version;
    std::optional<QString> buildNumber;
    bool operator==(const AppVersionInfo&) const = default;
};

// An installer failure: a stable code for the caller's decisions (e.g.
// "PrivilegedHelperApprovalRequired", "stageRejected", "unsupported") and a message for people.
struct InstallerError {
    QString code;
    QString message;
    QString description() const { return message; }
    bool operator==(const InstallerError&) const = default;
};

struct InstallTransactionResult {
    std::optional<InstallTransactionStatus> status;
    std::optional<InstallerError> error;
};

// The installation's own side of updating: who we are, putting a staged update in place through
// a journalled transaction, and starting the application again.
class AppInstaller : public QObject {
    Q_OBJECT
public:
    // The exit status of a process whose relaunch wait failed.
    static constexpr int relaunchFailureExitStatus = 78;

    ~AppInstaller() override;

    // When this process is the relaunch after an install, waits until the previous process has
    // exited; an error means the caller must exit with relaunchFailureExitStatus.
    virtual QCoro::Task<std::optional<InstallerError>> waitIfRelaunched() = 0;
    virtual std::optional<AppVersionInfo> currentVersionInfo() const = 0;
    virtual std::optional<QString> executablePath() const = 0;
    // Hands the update over; no error means the installer took the transaction. The swap
    // happens after this process exits, and the new version is started.
    virtual QCoro::Task<std::optional<InstallerError>> installUpdate(const InstallRequest& request) = 0;
    virtual QCoro::Task<InstallTransactionResult> queryInstallTransaction(const QString& transactionId) = 0;
    virtual QCoro::Task<InstallTransactionResult> recoverPendingInstallTransaction(const QString& transactionId) = 0;
    // Arranges for the application to start again once this process has exited; the caller
    // then quits.
    virtual std::optional<InstallerError> relaunchAfterExit() = 0;
    // Opens the settings for programs that start with the session; false when there are none.
    virtual bool openBackgroundItemsSettings() = 0;
};

}  // namespace tamvo::os
