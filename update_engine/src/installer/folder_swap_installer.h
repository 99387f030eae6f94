#pragma once

#include "os/app_installer.h"

#include <QString>

#include <cstdint>
#include <exception>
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
// in). A journal records each step, so that a swap cut short (the process ended between the
// renames, when no app folder is in place) is rolled back before the next start runs anything from
// the folder: the desktop starts the app through a small launcher outside it
// (update_engine/tools/launch) that settles the journals first, and the app settles them again at
// its own start. The old folder stays until the relaunched version confirms the install.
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
        // Runs between the two renames of the swap (tests stop the swap there).
        std::function<void()> betweenRenames;
    };

    // Names a file that makes the swap stop between its two renames, for the end-to-end test that
    // kills the app there: the hook writes the file and waits while it exists. Inert unless set.
    static inline const char* kPauseBetweenRenamesVariable = "TAMVO_TEST_SWAP_PAUSE_FILE";
    // That hook when the variable is set, else none.
    static std::function<void()> pauseBetweenRenamesHook();

    // The launcher's file name, beside the program in the app folder.
    static inline const char* kLauncherName = "tamvo-launch";
    // Copies the launcher shipped in the app folder to `launcherFolder` (outside the folder a swap
    // replaces), when missing or different, and answers the copy's path; none when it cannot.
    static std::optional<QString> placeLauncher(const QString& launcherInFolder, const QString& launcherFolder);

    // The installer error code of a failed install: "diskFull", "notWritable", "stageRejected"
    // (the stage did not verify) or "installFailed".
    static QString installErrorCode(std::exception_ptr error);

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
    // back (the old folder returns to its place), and a copy beside `installDirectory` that a
    // killed install left half made is removed. Nothing is settled while another process holds
    // the install lock. Synchronous; answers how many were rolled back.
    static int settleInterruptedSwaps(const QString& journalDirectory, const QString& installDirectory = {});

    // Verifies and copies the stage, then swaps it in. Synchronous; throws UpdateError.
    static FolderSwapJournal installNow(const os::InstallRequest& request, const QString& installDirectory,
                                        const QString& journalDirectory,
                                        const std::function<void()>& betweenRenames = {});
    static std::optional<FolderSwapJournal> readJournal(const QString& journalDirectory, const QString& transactionId);

private:
    Options _options;
};

}  // namespace tamvo::update
