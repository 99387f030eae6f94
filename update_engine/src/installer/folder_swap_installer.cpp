#include "installer/folder_swap_installer.h"

#include "client/update_client.h"
#include "core/desktop_version.h"
#include "core/json_fields.h"
#include "core/off_thread.h"
#include "core/sha256.h"
#include "core/update_errors.h"
#include "os/linux/relaunch_installer.h"
#include "staging/staged_update_provenance.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cstdio>
#include <filesystem>

namespace tamvo::update {

namespace {

const QString kArtifactName = QStringLiteral(".mirevo_artifact.zip");

bool isLowercaseUuid(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

QString journalPath(const QString& journalDirectory, const QString& transactionId) {
    return QDir(journalDirectory).filePath(QStringLiteral("install-") + transactionId + QStringLiteral(".json"));
}

void writeJournal(const QString& journalDirectory, const FolderSwapJournal& journal) {
    Json json = Json::object();
    json["transactionId"] = json::toStd(journal.transactionId);
    json["installDirectory"] = json::toStd(journal.installDirectory);
    json["incomingDirectory"] = json::toStd(journal.incomingDirectory);
    json["previousDirectory"] = json::toStd(journal.previousDirectory);
    json["targetVersion"] = json::toStd(journal.targetVersion);
    if (journal.targetBuildNumber) json["targetBuildNumber"] = *journal.targetBuildNumber;
    json["state"] = static_cast<int>(journal.state);
    json["resultCode"] = static_cast<int>(journal.resultCode);
    json["detail"] = json::toStd(journal.detail);
    QDir().mkpath(journalDirectory);
    QFile::setPermissions(journalDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = journalPath(journalDirectory, journal.transactionId);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw FileSystemException(QStringLiteral("Cannot write install journal"), path);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QByteArray::fromStdString(json.dump()));
    if (!file.commit()) throw FileSystemException(QStringLiteral("Cannot write install journal"), path);
}

FolderSwapJournal parseJournal(const QByteArray& bytes) {
    const Json json = json::parse(bytes);
    FolderSwapJournal journal;
    journal.transactionId = json::optString(json, "transactionId").value_or(QString());
    journal.installDirectory = json::optString(json, "installDirectory").value_or(QString());
    journal.incomingDirectory = json::optString(json, "incomingDirectory").value_or(QString());
    journal.previousDirectory = json::optString(json, "previousDirectory").value_or(QString());
    journal.targetVersion = json::optString(json, "targetVersion").value_or(QString());
    journal.targetBuildNumber = json::optInt(json, "targetBuildNumber");
    journal.state = static_cast<os::InstallTransactionState>(json::optInt(json, "state").value_or(0));
    journal.resultCode = static_cast<os::InstallResultCode>(json::optInt(json, "resultCode").value_or(0));
    journal.detail = json::optString(json, "detail").value_or(QString());
    return journal;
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

// Puts the old folder back when a swap was cut short. True when it did.
bool rollBackIfCutShort(FolderSwapJournal& journal, const QString& journalDirectory) {
    const bool cutShort = journal.state == os::InstallTransactionState::prepared ||
                          journal.state == os::InstallTransactionState::unknown;
    if (!cutShort) return false;
    if (!exists(journal.installDirectory) && exists(journal.previousDirectory)) {
        renameOrThrow(journal.previousDirectory, journal.installDirectory);
    } else if (exists(journal.installDirectory) && exists(journal.previousDirectory) && !exists(journal.incomingDirectory)) {
        // Both renames happened; only the journal's last word was lost.
        journal.state = os::InstallTransactionState::commitAccepted;
        journal.resultCode = os::InstallResultCode::accepted;
        writeJournal(journalDirectory, journal);
        return false;
    }
    if (exists(journal.incomingDirectory)) QDir(journal.incomingDirectory).removeRecursively();
    journal.state = os::InstallTransactionState::rolledBack;
    journal.resultCode = os::InstallResultCode::succeeded;
    journal.detail = QStringLiteral("The install was interrupted; the previous version was restored.");
    writeJournal(journalDirectory, journal);
    return true;
}

}  // namespace

FolderSwapInstaller::FolderSwapInstaller(Options options) : _options(std::move(options)) {}

std::optional<FolderSwapJournal> FolderSwapInstaller::readJournal(const QString& journalDirectory,
                                                                  const QString& transactionId) {
    if (!isLowercaseUuid(transactionId)) return std::nullopt;
    QFile file(journalPath(journalDirectory, transactionId));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseJournal(file.readAll());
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
    const QString artifact = QDir(stageRoot).filePath(kArtifactName);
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

int FolderSwapInstaller::settleInterruptedSwaps(const QString& journalDirectory) {
    int rolledBack = 0;
    const QStringList names = QDir(journalDirectory).entryList({QStringLiteral("install-*.json")}, QDir::Files);
    for (const QString& name : names) {
        QFile file(QDir(journalDirectory).filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        try {
            FolderSwapJournal journal = parseJournal(file.readAll());
            if (rollBackIfCutShort(journal, journalDirectory)) ++rolledBack;
        } catch (const std::exception&) {
            // A journal we cannot read or act on stays for the transaction query to report.
        }
    }
    return rolledBack;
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
        failure = os::InstallerError{QStringLiteral("stageRejected"), errorText(std::current_exception())};
    }
    if (failure) co_return failure;
    if (_options.relaunch) {
        if (auto error = _options.relaunch()) co_return error;
    }
    if (_options.quit) _options.quit();
    co_return std::nullopt;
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
