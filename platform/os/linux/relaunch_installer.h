#pragma once

#include "os/app_installer.h"

namespace tamvo::os {

// The installation's own side without the update installer: it starts the application again
// once this process has exited, and the new process waits for the old one before it goes on.
// Putting a staged update in place is not available here and says so.
class RelaunchInstaller final : public AppInstaller {
    Q_OBJECT
public:
    // Names the process a relaunched one must outlive.
    static inline const char* parentPidVariable = "TAMVO_RELAUNCH_PARENT_PID";
    // The longest the new process waits for the old one to end.
    static constexpr int parentExitWaitMs = 10000;

    QCoro::Task<std::optional<InstallerError>> waitIfRelaunched() override;
    std::optional<AppVersionInfo> currentVersionInfo() const override;
    std::optional<QString> executablePath() const override;
    QCoro::Task<std::optional<InstallerError>> installUpdate(const InstallRequest& request) override;
    QCoro::Task<InstallTransactionResult> queryInstallTransaction(const QString& transactionId) override;
    QCoro::Task<InstallTransactionResult> recoverPendingInstallTransaction(const QString& transactionId) override;
    std::optional<InstallerError> relaunchAfterExit() override;
    bool openBackgroundItemsSettings() override;

    // The blocking form of waitIfRelaunched() for process start, before any event loop exists:
    // true when start-up may go on.
    static bool awaitRestartParentExitIfRequested();
};

}  // namespace tamvo::os
