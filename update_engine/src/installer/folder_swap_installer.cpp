#include "installer/folder_swap_installer.h"

#include "client/update_client.h"
#include "core/desktop_version.h"
#include "core/json_fields.h"
#include "core/off_thread.h"
#include "core/sha256.h"
#include "core/update_errors.h"
#include "os/linux/relaunch_installer.h"
#include "os/private_files.h"
#include "installer/swap_journal.h"
#include "staging/staged_update_provenance.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>

namespace tamvo::update {

namespace {


// How long an install waits for a start that settles swaps, and a start for an install.
constexpr std::chrono::seconds kSwapLockWait{10};
constexpr std::chrono::seconds kSettleLockWait{2};

bool isLowercaseUuid(const QString& text) { return swap::isTransactionId(text.toStdString()); }

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString fromNative(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

swap::Journal toSwap(const FolderSwapJournal& journal) {
    swap::Journal out;
    out.transactionId = journal.transactionId.toStdString();
    out.installDirectory = nativePath(journal.installDirectory);
    out.incomingDirectory = nativePath(journal.incomingDirectory);
    out.previousDirectory = nativePath(journal.previousDirectory);
    out.targetVersion = journal.targetVersion.toStdString();
    out.targetBuildNumber = journal.targetBuildNumber;
    out.state = static_cast<int>(journal.state);
    out.resultCode = static_cast<int>(journal.resultCode);
    out.detail = journal.detail.toStdString();
    return out;
}

FolderSwapJournal fromSwap(const swap::Journal& journal) {
    FolderSwapJournal out;
    out.transactionId = QString::fromStdString(journal.transactionId);
    out.installDirectory = fromNative(journal.installDirectory);
    out.incomingDirectory = fromNative(journal.incomingDirectory);
    out.previousDirectory = fromNative(journal.previousDirectory);
    out.targetVersion = QString::fromStdString(journal.targetVersion);
    out.targetBuildNumber = journal.targetBuildNumber;
    out.state = static_cast<os::InstallTransactionState>(journal.state);
    out.resultCode = static_cast<os::InstallResultCode>(journal.resultCode);
    out.detail = QString::fromStdString(journal.detail);
    return out;
}

void writeJournal(const QString& journalDirectory, const FolderSwapJournal& journal) {
    try {
        swap::writeJournal(nativePath(journalDirectory), toSwap(journal));
    } catch (const std::system_error& e) {
        throw FileSystemException(QString::fromLocal8Bit(e.what()), journalDirectory, e.code().value());
    }
}

// Puts the old folder back when a swap was cut short (see swap::settleJournal). True when it did.
bool rollBackIfCutShort(FolderSwapJournal& journal, const QString& journalDirectory) {
    swap::Journal settled = toSwap(journal);
    bool undone = false;
    try {
        undone = swap::settleJournal(settled, nativePath(journalDirectory));
    } catch (const std::system_error& e) {
        throw FileSystemException(QString::fromLocal8Bit(e.what()), journal.installDirectory, e.code().value());
    }
    journal = fromSwap(settled);
    return undone;
}

bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

void renameOrThrow(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw FileSystemException(QStringLiteral("Cannot rename folder"), from);
}

// Copies the payload without following links out of it: files (with their permissions),
// directories, and links recreated as links.
void copyTree(const QString& from, const QString& to) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::copy(fs::path(QFile::encodeName(from).toStdString()), fs::path(QFile::encodeName(to).toStdString()),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error) throw FileSystemException(QStringLiteral("Cannot copy staged update: ") + QString::fromStdString(error.message()), from);
}

// Every file, folder and link of `root` matches the sealed entries under `prefix`, and nothing else
// is there.
void verifyCopyAgainstProvenance(const QString& root, const QString& prefix, const StagedUpdateProvenance& provenance) {
    std::map<QString, const StagedUpdateProvenanceEntry*> expected;
    for (const auto& entry : provenance.entries)
        if (entry.path.startsWith(prefix + QLatin1Char('/'))) expected.emplace(entry.path.mid(prefix.size() + 1), &entry);
    int seen = 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        const auto found = expected.find(relative);
        if (found == expected.end()) throw FormatException(QStringLiteral("Installed copy holds an unexpected entry: ") + relative);
        const QFileInfo info(path);
        const StagedUpdateProvenanceEntry& entry = *found->second;
        const bool matches = info.isSymLink() ? entry.kind == QStringLiteral("symlink")
                             : info.isDir()   ? entry.kind == QStringLiteral("directory")
                                              : entry.kind == QStringLiteral("file") && entry.sha256 &&
                                                    *entry.sha256 == Sha256::hexDigestOfFile(path);
        if (!matches) throw FormatException(QStringLiteral("Installed copy does not match the verified stage: ") + relative);
        ++seen;
    }
    if (seen != int(expected.size())) throw FormatException(QStringLiteral("Installed copy is missing entries of the verified stage."));
}

QString readVersionFile(const QString& appDirectory) {
    QFile file(QDir(appDirectory).filePath(QStringLiteral("VERSION")));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

std::optional<QString> buildText(const std::optional<int64_t>& number) {
    return number ? std::optional<QString>(QString::number(*number)) : std::nullopt;
}

// The release the stage holds, as its sealed copy of the signed descriptor names it.
void readSignedTarget(const QString& stageRoot, QString& version, std::optional<int64_t>& buildNumber) {
    QFile file(QDir(stageRoot).filePath(QString::fromLatin1(kReleaseManifestFileName)));
    if (!file.open(QIODevice::ReadOnly)) throw StateError(QStringLiteral("Staged update has no release manifest."));
    const Json manifest = json::parse(file.readAll());
    version = json::optString(manifest, "version").value_or(QString()).trimmed();
    buildNumber = json::optInt(manifest, "buildNumber");
    if (version.isEmpty()) throw StateError(QStringLiteral("Staged update's release manifest names no version."));
}

// Whether `running` is the signed release `version` (with `buildNumber`); a version that cannot be
// read is not.
bool runsTarget(const std::optional<os::AppVersionInfo>& running, const QString& version,
                const std::optional<int64_t>& buildNumber) {
    if (!running || version.isEmpty()) return false;
    try {
        return isInstalledVersion(DesktopVersionInfo::fromParts(running->version, running->buildNumber),
                                  DesktopVersionInfo::fromParts(version, buildText(buildNumber)));
    } catch (const FormatException&) {
        return false;
    }
}

QString releaseText(const QString& version, const std::optional<int64_t>& buildNumber) {
    return buildNumber ? version + QStringLiteral(", build ") + QString::number(*buildNumber) : version;
}

os::InstallTransactionStatus statusOf(const FolderSwapJournal& journal) {
    return {journal.transactionId, journal.state, journal.resultCode, journal.detail};
}

}  // namespace

FolderSwapInstaller::FolderSwapInstaller(Options options) : _options(std::move(options)) {}

std::optional<FolderSwapJournal> FolderSwapInstaller::readJournal(const QString& journalDirectory,
                                                                  const QString& transactionId) {
    if (!isLowercaseUuid(transactionId)) return std::nullopt;
    const std::optional<swap::Journal> journal =
        swap::readJournalFile(swap::journalPath(nativePath(journalDirectory), transactionId.toStdString()));
    if (!journal) return std::nullopt;
    return fromSwap(*journal);
}

FolderSwapJournal FolderSwapInstaller::installNow(const os::InstallRequest& request, const QString& installDirectory,
                                                  const QString& journalDirectory,
                                                  const std::function<void()>& betweenRenames) {
    if (!isLowercaseUuid(request.transactionId))
        throw ArgumentError(QStringLiteral("transactionId"), QStringLiteral("must be a lowercase UUID"));
    const QString install = QDir::cleanPath(QFileInfo(installDirectory).absoluteFilePath());
    if (!QFileInfo(install).isDir() || QFileInfo(install).isSymLink())
        throw FileSystemException(QStringLiteral("The installed app folder is not a directory"), install);

    // The stage, checked right before use: sealed provenance, owner, and the signed artifact.
    const QFileInfo payload(request.stagingPath);
    const QString stageRoot = payload.absolutePath();
    const StagedUpdateProvenance provenance = verifyStagedUpdateProvenanceNow(request.stageProvenanceSha256, stageRoot);
    if (provenance.packageId != request.expectedPackageId || provenance.artifactSha256 != request.expectedArtifactSha256)
        throw StateError(QStringLiteral("Staged update does not match the install request."));
    const QString artifact = QDir(stageRoot).filePath(QLatin1String(kZipArtifactFileName));
    if (Sha256::hexDigestOfFile(artifact) != request.expectedArtifactSha256)
        throw StateError(QStringLiteral("Staged artifact does not match the signed digest."));
    // The folder must report the signed release as its version once it runs, or the install could
    // never be confirmed: refused here, while nothing has changed.
    QString targetVersion;
    std::optional<int64_t> targetBuildNumber;
    readSignedTarget(stageRoot, targetVersion, targetBuildNumber);
    const QString payloadVersion = readVersionFile(payload.absoluteFilePath());
    if (!runsTarget(versionInfoFromText(payloadVersion), targetVersion, targetBuildNumber))
        throw StateError(QStringLiteral("The staged app folder's VERSION (%1) does not name the signed release (%2).")
                             .arg(payloadVersion.isEmpty() ? QStringLiteral("missing") : payloadVersion,
                                  releaseText(targetVersion, targetBuildNumber)));

    // Held until the swap is made or undone: a start of the app meanwhile (through the launcher)
    // waits instead of taking this swap for one cut short.
    const std::optional<swap::SwapLock> lock = swap::SwapLock::acquire(nativePath(journalDirectory), kSwapLockWait);
    if (!lock) throw UpdateError(QStringLiteral("Another install or start of the app holds the install lock."));

    FolderSwapJournal journal;
    journal.transactionId = request.transactionId;
    journal.installDirectory = install;
    journal.incomingDirectory = install + QStringLiteral(".incoming-") + request.transactionId;
    journal.previousDirectory = install + QStringLiteral(".previous-") + request.transactionId;
    journal.state = os::InstallTransactionState::prepared;
    journal.resultCode = os::InstallResultCode::none;

    // Our own copy beside the app (same file system, so the swap is two renames), checked again.
    if (exists(journal.incomingDirectory)) QDir(journal.incomingDirectory).removeRecursively();
    try {
        copyTree(payload.absoluteFilePath(), journal.incomingDirectory);
        verifyCopyAgainstProvenance(journal.incomingDirectory, payload.fileName(), provenance);
    } catch (...) {
        QDir(journal.incomingDirectory).removeRecursively();
        throw;
    }
    journal.targetVersion = targetVersion;
    journal.targetBuildNumber = targetBuildNumber;
    writeJournal(journalDirectory, journal);

    renameOrThrow(install, journal.previousDirectory);
    if (betweenRenames) betweenRenames();
    try {
        renameOrThrow(journal.incomingDirectory, install);
    } catch (...) {
        renameOrThrow(journal.previousDirectory, install);
        journal.state = os::InstallTransactionState::rolledBack;
        journal.resultCode = os::InstallResultCode::succeeded;
        writeJournal(journalDirectory, journal);
        throw;
    }
    journal.state = os::InstallTransactionState::commitAccepted;
    journal.resultCode = os::InstallResultCode::accepted;
    writeJournal(journalDirectory, journal);
    return journal;
}

int FolderSwapInstaller::settleInterruptedSwaps(const QString& journalDirectory, const QString& installDirectory) {
    // A swap another process is making (a running copy of the app installing) is not cut short.
    const std::optional<swap::SwapLock> lock = swap::SwapLock::acquire(nativePath(journalDirectory), kSettleLockWait);
    if (!lock) return 0;
    return swap::settleInterruptedSwaps(nativePath(journalDirectory), installDirectory.isEmpty() ? std::string() : nativePath(installDirectory));
}

QCoro::Task<std::optional<os::InstallerError>> FolderSwapInstaller::waitIfRelaunched() {
    if (os::RelaunchInstaller::awaitRestartParentExitIfRequested()) co_return std::nullopt;
    co_return os::InstallerError{QStringLiteral("relaunchFailure"), QStringLiteral("The previous process did not exit.")};
}

os::AppVersionInfo FolderSwapInstaller::versionInfoFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    try {
        const DesktopVersionInfo parsed = DesktopVersionInfo::fromParts(trimmed, std::nullopt);
        return {trimmed, buildText(parsed.buildNumber())};
    } catch (const FormatException&) {
        return {trimmed, std::nullopt};
    }
}

std::optional<os::AppVersionInfo> FolderSwapInstaller::currentVersionInfo() const { return _options.versionInfo; }

std::optional<QString> FolderSwapInstaller::executablePath() const {
    if (_options.executablePath.isEmpty()) return std::nullopt;
    return _options.executablePath;
}

QCoro::Task<std::optional<os::InstallerError>> FolderSwapInstaller::installUpdate(const os::InstallRequest& request) {
    const os::InstallRequest copy = request;
    const QString install = _options.installDirectory;
    const QString journals = _options.journalDirectory;
    const std::function<void()> between = _options.betweenRenames;
    std::optional<os::InstallerError> failure;
    try {
        auto work = runOffThread([copy, install, journals, between] { installNow(copy, install, journals, between); });
        co_await std::move(work);
    } catch (const std::exception&) {
        failure = os::InstallerError{installErrorCode(std::current_exception()), errorText(std::current_exception())};
    }
    if (failure) co_return failure;
    if (_options.relaunch) {
        if (auto error = _options.relaunch()) co_return error;
    }
    if (_options.quit) _options.quit();
    co_return std::nullopt;
}

QString FolderSwapInstaller::installErrorCode(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemException& e) {
        if (e.diskFull()) return QStringLiteral("diskFull");
        if (e.osError() == EACCES || e.osError() == EPERM || e.osError() == EROFS) return QStringLiteral("notWritable");
        return QStringLiteral("installFailed");
    } catch (const FormatException&) {
        return QStringLiteral("stageRejected");
    } catch (const StateError&) {
        return QStringLiteral("stageRejected");
    } catch (...) {
        return QStringLiteral("installFailed");
    }
}

std::function<void()> FolderSwapInstaller::pauseBetweenRenamesHook() {
    const QString pauseFile = qEnvironmentVariable(kPauseBetweenRenamesVariable);
    if (pauseFile.isEmpty()) return {};
    return [pauseFile] {
        // Says where the swap stands, then holds it there until the file goes (or the process does).
        QFile marker(pauseFile);
        if (marker.open(QIODevice::WriteOnly)) marker.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        marker.close();
        while (QFileInfo::exists(pauseFile)) QThread::msleep(20);
    };
}

std::optional<QString> FolderSwapInstaller::placeLauncher(const QString& launcherInFolder, const QString& launcherFolder) {
    QFile source(launcherInFolder);
    if (!source.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = source.readAll();
    const QString target = QDir(launcherFolder).filePath(QFileInfo(launcherInFolder).fileName());
    QFile existing(target);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes && QFileInfo(target).isExecutable()) return target;
    existing.close();
    if (!QDir().mkpath(launcherFolder)) return std::nullopt;
    // Replaced whole, by a rename: a start through it meanwhile runs the old or the new one.
    const QString temporary = target + QStringLiteral(".new");
    QFile file(temporary);
    // On disk before the rename, and the rename on disk before the desktop entry names it: a crash
    // leaves the old launcher or the new one, never an empty file.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
                         file.flush() && ::fsync(file.handle()) == 0 &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    file.close();
    if (!written || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0 ||
        !os::PrivateFiles::syncFolder(launcherFolder)) {
        QFile::remove(temporary);
        return std::nullopt;
    }
    return target;
}

QCoro::Task<os::InstallTransactionResult> FolderSwapInstaller::queryInstallTransaction(const QString& transactionId) {
    const std::optional<FolderSwapJournal> journal = readJournal(_options.journalDirectory, transactionId);
    if (!journal) {
        co_return os::InstallTransactionResult{
            os::InstallTransactionStatus{transactionId, os::InstallTransactionState::unknown, os::InstallResultCode::none, {}},
            std::nullopt};
    }
    co_return os::InstallTransactionResult{statusOf(*journal), std::nullopt};
}

QCoro::Task<os::InstallTransactionResult> FolderSwapInstaller::recoverPendingInstallTransaction(const QString& transactionId) {
    std::optional<FolderSwapJournal> journal = readJournal(_options.journalDirectory, transactionId);
    if (!journal) {
        co_return os::InstallTransactionResult{
            os::InstallTransactionStatus{transactionId, os::InstallTransactionState::unknown, os::InstallResultCode::none, {}},
            std::nullopt};
    }
    try {
        rollBackIfCutShort(*journal, _options.journalDirectory);
        if (journal->state == os::InstallTransactionState::commitAccepted) {
            // The relaunched process confirms the swap when it runs the target version from the
            // installed folder; the kept old folder then goes.
            const QString runningFrom = QDir::cleanPath(QFileInfo(_options.executablePath).absolutePath());
            const bool fromInstall = runningFrom == journal->installDirectory ||
                                     runningFrom.startsWith(journal->installDirectory + QLatin1Char('/'));
            if (fromInstall && runsTarget(_options.versionInfo, journal->targetVersion, journal->targetBuildNumber)) {
                QDir(journal->previousDirectory).removeRecursively();
                journal->state = os::InstallTransactionState::completed;
                journal->resultCode = os::InstallResultCode::succeeded;
            } else {
                journal->state = os::InstallTransactionState::manualActionRequired;
                journal->resultCode = os::InstallResultCode::relaunchFailure;
                journal->detail = QStringLiteral("The relaunched app does not run the installed version.");
            }
            writeJournal(_options.journalDirectory, *journal);
        }
    } catch (const std::exception&) {
        co_return os::InstallTransactionResult{
            std::nullopt, os::InstallerError{QStringLiteral("recoveryFailed"), errorText(std::current_exception())}};
    }
    co_return os::InstallTransactionResult{statusOf(*journal), std::nullopt};
}

std::optional<os::InstallerError> FolderSwapInstaller::relaunchAfterExit() {
    if (_options.relaunch) return _options.relaunch();
    return os::InstallerError{QStringLiteral("relaunchFailure"), QStringLiteral("No relaunch is configured.")};
}

bool FolderSwapInstaller::openBackgroundItemsSettings() { return false; }

}  // namespace tamvo::update
