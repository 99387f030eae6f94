#pragma once

#include "os/app_installer.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tamvo::update {

// One install transaction as its journal file records it.
struct FolderSwapJournal {
    QString transactionId;
    QString installDirectory;   // the app folder that is replaced
    QString incomingDirectory;  // the verified copy of the staged payload, beside it
    QString previousDirectory;  // where the replaced folder is kept for rollback
    // The signed release being installed (its descriptor's version and build number).
    QString targetVersion;
    std::optional<int64_t> targetBuildNumber;
    os::InstallTransactionState state = os::InstallTransactionState::unknown;
    os::InstallResultCode resultCode = os::InstallResultCode::none;
    QString detail;
};

// Replaces the installed app folder with a verified stage. The stage is re-verified against its
// sealed provenance and the signed artifact digest right before use, copied beside the app
// folder and checked again there, and then swapped in with two renames (app folder aside, copy
// in). A journal beside the app records each step, so that a swap cut short (the process ended
// between the renames) is rolled back at the next start and the old folder runs again. The old
// folder stays until the relaunched version confirms the install.
class FolderSwapInstaller final : public os::AppInstaller {
    Q_OBJECT
public:
    struct Options {
        QString installDirectory;  // the app folder
        QString journalDirectory;  // where transaction journals live (private to the user)
        std::optional<os::AppVersionInfo> versionInfo;
        QString executablePath;
        // Starts the app again once this process has exited; the caller quits afterwards.
        std::function<std::optional<os::InstallerError>()> relaunch;
        // Asks the running application to quit (after a successful swap and relaunch request).
        std::function<void()> quit;
        // Test hook: runs between the two renames of the swap.
        std::function<void()> betweenRenames;
    };

    explicit FolderSwapInstaller(Options options);

    QCoro::Task<std::optional<os::InstallerError>> waitIfRelaunched() override;
    std::optional<os::AppVersionInfo> currentVersionInfo() const override;
    std::optional<QString> executablePath() const override;
    QCoro::Task<std::optional<os::InstallerError>> installUpdate(const os::InstallRequest& request) override;
    QCoro::Task<os::InstallTransactionResult> queryInstallTransaction(const QString& transactionId) override;
    QCoro::Task<os::InstallTransactionResult> recoverPendingInstallTransaction(const QString& transactionId) override;
    std::optional<os::InstallerError> relaunchAfterExit() override;
    bool openBackgroundItemsSettings() override;

    // The running version of an app folder whose VERSION file holds `text` ("1.4.0" or
    // "1.4.0+57"): the whole text as the version, and the build number it carries.
    static os::AppVersionInfo versionInfoFromText(const QString& text);

    // Settles every journal at process start, before the app runs: a swap cut short is rolled
    // back (the old folder returns to its place). Synchronous; answers how many were rolled back.
    static int settleInterruptedSwaps(const QString& journalDirectory);

    // Verifies and copies the stage, then swaps it in. Synchronous; throws UpdateError.
    static FolderSwapJournal installNow(const os::InstallRequest& request, const QString& installDirectory,
                                        const QString& journalDirectory,
                                        const std::function<void()>& betweenRenames = {});
    static std::optional<FolderSwapJournal> readJournal(const QString& journalDirectory, const QString& transactionId);

private:
    Options _options;
};

}  // namespace tamvo::update
