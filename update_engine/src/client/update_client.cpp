#include "client/update_client.h"

#include "archive/safe_zip_extractor.h"
#include "clock/clock.h"
#include "archive/zip_preflight.h"
#include "core/canonical_json.h"
#include "core/json_fields.h"
#include "core/release_selection.h"
#include "core/update_errors.h"
#include "core/utc_instant.h"
#include "os/standard_dirs.h"
#include "staging/staged_update_provenance.h"
#include "staging/stale_staging_cleanup.h"
#include "trust/macos_distribution.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSaveFile>
#include <QTemporaryDir>

namespace tamvo::update {

namespace {

const QString kMacOS = QStringLiteral("macos");

QString normalizeExpectedPackageId(const QString& id) {
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty()) throw ArgumentError(QStringLiteral("expectedPackageId"), QStringLiteral("must not be blank"));
    return trimmed;
}

Json readJsonObject(const QString& path, const QString& label) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw FileSystemException(QStringLiteral("Cannot open file"), path);
    Json json = json::parse(file.readAll());
    if (!json.is_object()) json::throwTypeError(label, QStringLiteral("Map<String, dynamic>"), json);
    return json;
}

QString buildNumberText(const std::optional<int64_t>& number) {
    return number ? QString::number(*number) : QStringLiteral("null");
}

QString artifactFileName(const QString& kind) {
    if (kind == QStringLiteral("dmg")) return QStringLiteral("artifact.dmg");
    if (kind == QStringLiteral("pkgInstaller")) return QStringLiteral("artifact.pkg");
    if (kind == QStringLiteral("innoInstaller")) return QStringLiteral("artifact.exe");
    return QLatin1String(kZipArtifactFileName);
}

void writeReleaseManifest(const QString& stagingDirectory, const ReleaseDescriptor& descriptor) {
    const QString path = QDir(stagingDirectory).filePath(QString::fromLatin1(kReleaseManifestFileName));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw FileSystemException(QStringLiteral("Cannot write file"), path);
    file.write(canonicalJsonBytes(sortJsonValue(descriptor.toJson())));
    if (!file.commit()) throw FileSystemException(QStringLiteral("Cannot write file"), path);
}

void deleteIfPresent(const QString& directory) {
    if (!directory.isEmpty() && QFileInfo::exists(directory)) QDir(directory).removeRecursively();
}

// Kinds other than disk images and installer packages are staged from a ZIP.
bool isZipKind(const QString& kind) {
    return kind != QStringLiteral("dmg") && kind != QStringLiteral("pkgInstaller") && kind != QStringLiteral("innoInstaller");
}

bool isRealDirectory(const QString& path) {
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

void requireAllowedReleaseUrl(const QUrl& url, ReleaseUrlPolicy policy, const QString& what) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https") && !url.host().isEmpty()) return;
    if (policy == ReleaseUrlPolicy::anyScheme) return;
    if (policy == ReleaseUrlPolicy::httpsOrLoopbackHttp && scheme == QStringLiteral("http") && isLoopbackHost(url.host()))
        return;
    throw FormatException(what + QStringLiteral(" must be an https address: ") +
                          url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo));
}

UpdateClient::UpdateClient(UpdateClientOptions options)
    : _options(std::move(options)),
      _expectedPackageId(normalizeExpectedPackageId(_options.expectedPackageId)),
      _keys(normalizeReleasePublicKeys(_options.trustedKeys)),
      _updaterVersion(DesktopVersionInfo::fromParts(_options.updaterVersion, std::nullopt)),
      _transport(_options.transport ? _options.transport : std::make_shared<CompositeUpdateTransport>()),
      _temporaryParent(_options.temporaryParent.isEmpty() ? os::StandardDirs::updateStagingDir() : _options.temporaryParent),
      _ownerToken(UpdateOwnerToken::create()) {}

QCoro::Task<void> UpdateClient::downloadMetadata(QUrl url, QString destination) {
    QCoro::Task<void> download = _transport->downloadBounded(url, destination, kMetadataDownloadLimit);
    co_await std::move(download);
}

QCoro::Task<std::shared_ptr<UpdateCheckResult>> UpdateClient::checkForUpdate() {
    const int64_t generation = ++_generation;
    if (_temporaryParent.isEmpty())
        throw FileSystemException(QStringLiteral("No private temporary directory"), _temporaryParent);
    // Removed with its downloads whatever the outcome.
    QTemporaryDir directory(QDir(_temporaryParent).filePath(QStringLiteral("mirevo_index_XXXXXX")));
    if (!directory.isValid())
        throw FileSystemException(QStringLiteral("Cannot create temporary directory"), directory.path());

    requireAllowedReleaseUrl(_options.appArchiveUrl, _options.urlPolicy, QStringLiteral("The release index"));
    const QString indexFile = directory.filePath(QStringLiteral("app-archive.json"));
    auto pending1 = downloadMetadata(_options.appArchiveUrl, indexFile);
    co_await std::move(pending1);
    ReleaseIndex index = ReleaseIndex::fromJson(readJsonObject(indexFile, QStringLiteral("app-archive.json")));
    const Ed25519ReleaseIndexSignatureVerifier indexVerifier(_keys);
    if (!indexVerifier.verifyNow(index)) throw FormatException(QStringLiteral("app-archive.json signature verification failed."));
    const UtcInstant now = toUtcInstant(tamvo::clock().now());
    // A correctly signed index past its expiry is an old copy someone keeps serving.
    if (index.hasExpired(now))
        throw FormatException(QStringLiteral("app-archive.json expired at %1.").arg(formatIsoUtc(*index.expiresAt())));
    if (!index.expiresAt())
        warn(QStringLiteral("app-archive.json has no expiresAt: it is accepted, but nothing stops an old copy of it "
                            "from being served for ever."));
    requireIndexNotFromTheFuture(index, now);
    acceptIndex(index, now);

    std::optional<ReleaseIndexItem> item = selectReleaseIndexItem(_options.currentVersion, index, _options.installationId,
                                                                 _options.platform, _options.channel);
    if (!item) co_return std::shared_ptr<UpdateCheckResult>();

    requireAllowedReleaseUrl(item->release.url(), _options.urlPolicy, QStringLiteral("The release descriptor"));
    const QString descriptorFile = directory.filePath(QStringLiteral("release.json"));
    auto pending2 = downloadMetadata(item->release.url(), descriptorFile);
    co_await std::move(pending2);
    ReleaseDescriptor descriptor = ReleaseDescriptor::fromJson(readJsonObject(descriptorFile, QStringLiteral("release.json")));
    const ArtifactVerifier verifier(ArtifactVerificationPolicy::requireEd25519Signature(_keys.entries()));
    auto pending3 = verifier.verifyDescriptor(descriptor);
    co_await std::move(pending3);

    if (descriptor.platform() != _options.platform || descriptor.channel() != _options.channel) co_return std::shared_ptr<UpdateCheckResult>();
    if (descriptor.packageId() != _expectedPackageId) {
        throw FormatException(QStringLiteral("release.json packageId does not match expected package identity: expected ") +
                              _expectedPackageId + QStringLiteral(", got ") + descriptor.packageId() + QLatin1Char('.'));
    }
    verifyDescriptorMatchesIndexItem(descriptor, *item);
    requireAllowedReleaseUrl(descriptor.artifact().url.url(), _options.urlPolicy, QStringLiteral("The release artifact"));
    if (!supportsRequiredUpdaterVersion(descriptor) || !supportsMinimumOS(descriptor)) co_return std::shared_ptr<UpdateCheckResult>();

    auto result = std::make_shared<UpdateCheckResult>();
    result->ownerToken = _ownerToken;
    result->generation = generation;
    result->index = std::move(index);
    result->item = std::move(*item);
    result->descriptor = std::move(descriptor);
    co_return result;
}

void UpdateClient::warn(const QString& message) const {
    if (!_options.warn) return;
    try {
        _options.warn(message);
    } catch (...) {
        // A warning never fails the check it describes.
    }
}

void UpdateClient::acceptIndex(const ReleaseIndex& index, UtcInstant now) const {
    if (!_options.indexHistory) return;
    std::optional<AcceptedReleaseIndex> previous;
    try {
        previous = _options.indexHistory->newestAccepted(_options.appArchiveUrl);
    } catch (...) {
        // Refusing every index from here on would leave the app without updates for good.
        warn(QStringLiteral("The record of the last accepted release index could not be read: ") +
             errorText(std::current_exception()));
    }
    const AcceptedReleaseIndex accepted =
        acceptReleaseIndex(index, _options.appArchiveUrl, _options.platform, _options.channel, previous, now);
    if (accepted == previous) return;
    try {
        _options.indexHistory->recordAccepted(accepted);
    } catch (...) {
        warn(QStringLiteral("The accepted release index could not be recorded: ") + errorText(std::current_exception()));
    }
}

void UpdateClient::verifyDescriptorMatchesIndexItem(const ReleaseDescriptor& descriptor, const ReleaseIndexItem& item) const {
    const auto mismatch = [](const char* field, const QString& expected, const QString& got) {
        return FormatException(QStringLiteral("release.json %1 does not match app-archive.json: expected ").arg(QLatin1String(field)) +
                               expected + QStringLiteral(", got ") + got + QLatin1Char('.'));
    };
    if (descriptor.version() != item.version) throw mismatch("version", item.version, descriptor.version());
    if (descriptor.buildNumber() != item.buildNumber)
        throw mismatch("buildNumber", buildNumberText(item.buildNumber), buildNumberText(descriptor.buildNumber()));
    if (descriptor.platform() != item.platform) throw mismatch("platform", item.platform, descriptor.platform());
    if (descriptor.channel() != item.channel) throw mismatch("channel", item.channel, descriptor.channel());
}

bool UpdateClient::supportsRequiredUpdaterVersion(const ReleaseDescriptor& descriptor) const {
    const QString minimum = descriptor.minimumUpdaterVersion().trimmed();
    if (minimum.isEmpty()) return true;
    return compareDesktopVersions(_updaterVersion, DesktopVersionInfo::fromParts(minimum, std::nullopt)) >= 0;
}

bool UpdateClient::supportsMinimumOS(const ReleaseDescriptor& descriptor) const {
    const std::optional<QString> minimum = descriptor.minimumOSForPlatform(_options.platform);
    if (!minimum || !_options.minimumOsCheck) return true;
    return _options.minimumOsCheck(_options.platform, *minimum);
}

void UpdateClient::claimCheckResult(UpdateCheckResult& result) const {
    if (result.ownerToken != _ownerToken) {
        result.claimed = true;
        throw StateError(QStringLiteral("Update check result was created by a different UpdateClient."));
    }
    if (result.generation == _generation) {
        if (result.claimed) throw StateError(QStringLiteral("Update check result has already been used."));
        result.claimed = true;
        return;
    }
    result.claimed = true;
    throw StateError(QStringLiteral("Update check result is stale."));
}

void UpdateClient::ensureDescriptorPolicyAllowsDownload(const ReleaseDescriptor& descriptor) const {
    if (!supportsRequiredUpdaterVersion(descriptor)) {
        throw UnsupportedOperationError(QStringLiteral("release.json requires mirevo ") + descriptor.minimumUpdaterVersion() +
                                        QStringLiteral(" or newer."));
    }
    if (!supportsMinimumOS(descriptor)) {
        throw UnsupportedOperationError(QStringLiteral("release.json requires ") + _options.platform + QLatin1Char(' ') +
                                        descriptor.minimumOSForPlatform(_options.platform).value_or(QString()) +
                                        QStringLiteral(" or newer."));
    }
}

QCoro::Task<std::shared_ptr<UpdateStageResult>> UpdateClient::downloadVerifyAndStage(
    std::shared_ptr<UpdateCheckResult> result, DownloadProgress onProgress) {
    if (!result) throw StateError(QStringLiteral("Update check result is missing."));
    // Claimed before the first suspension, so two downloads of one result cannot both start.
    claimCheckResult(*result);
    const int64_t generation = result->generation;
    const ReleaseDescriptor descriptor = result->descriptor;

    const ArtifactVerifier verifier(ArtifactVerificationPolicy::requireEd25519Signature(_keys.entries()));
    auto pending4 = verifier.verifyDescriptor(descriptor);
    co_await std::move(pending4);
    if (descriptor.packageId() != _expectedPackageId)
        throw StateError(QStringLiteral("Checked release package identity no longer matches this client."));
    ensureDescriptorPolicyAllowsDownload(descriptor);
    requireAllowedReleaseUrl(descriptor.artifact().url.url(), _options.urlPolicy, QStringLiteral("The release artifact"));

    // The same release downloaded and staged before (by an earlier run that was not installed)
    // is used again, once its whole tree is proved unchanged; any other stage goes.
    const QString descriptorSha256 = canonicalJsonSha256(descriptor.toJson());
    if (isZipKind(descriptor.artifact().kind)) {
        auto finding = findReusableMirevoStage(_temporaryParent, _expectedPackageId, descriptorSha256,
                                               descriptor.artifact().sha256);
        const std::optional<ReusableStage> reusable = co_await std::move(finding);
        const QString stagingPath = reusable ? reusable->stageRoot + QLatin1Char('/') + descriptor.appName() : QString();
        if (reusable && isRealDirectory(stagingPath)) {
            auto adopting = adoptSealedStage(descriptor, generation, _ownerToken, stagingPath, reusable->stageRoot,
                                             reusable->state);
            std::shared_ptr<UpdateStageResult> staged = co_await std::move(adopting);
            if (onProgress) onProgress(descriptor.artifact().length, descriptor.artifact().length);
            auto removing = removeStagesBut(reusable->stageRoot);
            co_await std::move(removing);
            co_return staged;
        }
    }

    QCoro::Task<StagingDirectoryCleanupReport> cleanup = cleanupStaleMirevoStagingDirectories(_temporaryParent);
    co_await std::move(cleanup);
    QCoro::Task<QString> creating = createOwnedStagingDirectory(_temporaryParent);
    const QString stagingDirectory = co_await std::move(creating);
    const QString nonce = QFileInfo(stagingDirectory).fileName().mid(int(qstrlen(kOwnedStagePrefix)));
    const QString artifactFile = QDir(stagingDirectory).filePath(artifactFileName(descriptor.artifact().kind));

    std::shared_ptr<UpdateStageResult> staged;
    std::exception_ptr failure;
    try {
        QCoro::Task<void> download = _transport->downloadBounded(descriptor.artifact().url.url(), artifactFile,
                                                                 descriptor.artifact().length, onProgress);
        co_await std::move(download);
        auto pending5 = verifier.verifyArtifactFile(descriptor.artifact(), artifactFile);
        co_await std::move(pending5);
        auto pending6 = stageArtifact(descriptor, stagingDirectory, artifactFile);
        const QString stagingPath = co_await std::move(pending6);
        writeReleaseManifest(stagingDirectory, descriptor);
        QCoro::Task<std::shared_ptr<UpdateStageResult>> finalizing =
            finalizeStage(descriptor, generation, nonce, _ownerToken, stagingPath, stagingDirectory);
        staged = co_await std::move(finalizing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        deleteIfPresent(stagingDirectory);
        std::rethrow_exception(failure);
    }
    auto removing = removeStagesBut(stagingDirectory);
    co_await std::move(removing);
    co_return staged;
}

QCoro::Task<void> UpdateClient::removeStagesBut(QString stagingDirectory) {
    // The stages of other releases will not be used any more; what cannot be removed now is a
    // warning, never a failure of the download that is ready.
    try {
        auto removing = removeUnusedMirevoStagingDirectories(_temporaryParent, {stagingDirectory});
        co_await std::move(removing);
    } catch (...) {
        warn(QStringLiteral("Earlier update stages could not be removed: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> UpdateClient::removeUnusedStages(std::optional<ReleaseDescriptor> keep) {
    const QString keepSha256 = keep ? canonicalJsonSha256(keep->toJson()) : QString();
    auto removing = removeUnusedMirevoStagingDirectories(_temporaryParent, {}, keepSha256);
    co_await std::move(removing);
}

QCoro::Task<QString> UpdateClient::stageArtifact(ReleaseDescriptor descriptor, QString stagingDirectory,
                                                 QString artifactFile) {
    const QString kind = descriptor.artifact().kind;
    const bool macOS = _options.platform == kMacOS;
    if (kind == QStringLiteral("dmg") || kind == QStringLiteral("pkgInstaller")) {
        if (!macOS || !_options.processRunner) macOSTrustToolsUnavailable(QStringLiteral("Installing a ") + kind + QStringLiteral(" release"));
        const MacOSDistributionVerifier verifier(*_options.processRunner);
        if (kind == QStringLiteral("dmg")) {
            const ReleaseMacOSDmgInstall dmg = descriptor.install().macosDmg.value_or(ReleaseMacOSDmgInstall{});
            const QString bundle = dmg.appBundleName;
            std::function<QCoro::Task<QString>(MountedDmg)> copy = [verifier, bundle, stagingDirectory](MountedDmg mounted) {
                return verifier.copyAppFromMountedDmg(bundle, stagingDirectory, mounted);
            };
            auto pending7 = verifier.withMountedVerifiedDmg(artifactFile, dmg.verifyPrimarySignature, copy);
            const QString copied = co_await std::move(pending7);
            rejectTopLevelMacOSAppSymlink(copied);
            co_return copied;
        }
        QStringList expected;
        if (descriptor.install().macosPkg)
            for (const QString& id : descriptor.install().macosPkg->expectedPackageIds) expected << id;
        auto pending8 = verifier.verifyPkgInstaller(expected, artifactFile);
        co_await std::move(pending8);
        const QString installer = QDir(stagingDirectory).filePath(QStringLiteral("installer.pkg"));
        if (!QFile::rename(artifactFile, installer)) throw FileSystemException(QStringLiteral("Cannot move file"), artifactFile);
        co_return stagingDirectory;
    }
    if (kind == QStringLiteral("innoInstaller"))
        throw UnsupportedOperationError(QStringLiteral("Windows installers cannot be installed on this system."));

    const QString stagingPath = stagingDirectory + QLatin1Char('/') + descriptor.appName();
    if (macOS) {
        if (!_options.processRunner) macOSTrustToolsUnavailable(QStringLiteral("Installing a macOS release"));
        auto pending9 = preflightZipArchive(artifactFile, SafeZipExtractor::maximumEntryBytes, SafeZipExtractor::maximumTotalBytes);
        co_await std::move(pending9);
        auto pending10 = runDittoExtractZip(*_options.processRunner, artifactFile, stagingDirectory);
        co_await std::move(pending10);
        rejectTopLevelMacOSAppSymlink(stagingPath);
        auto pending11 = verifyMacOSZipAppTrust(stagingPath);
        co_await std::move(pending11);
    } else {
        // The extractor preflights the archive itself and refuses links.
        const SafeZipExtractor extractor;
        auto pending12 = extractor.extract(artifactFile, stagingDirectory, _options.platform);
        co_await std::move(pending12);
        rejectTopLevelMacOSAppSymlink(stagingPath);
    }
    co_return stagingPath;
}

QCoro::Task<void> UpdateClient::verifyMacOSZipAppTrust(QString stagedApp) {
    if (_options.runningExecutablePath.isEmpty()) co_return;
    const QString installDirectory = currentInstallDirectory(_options.runningExecutablePath);
    if (!installDirectory.endsWith(QStringLiteral(".app"))) co_return;
    auto pending13 = readMacOSAppIdentity(*_options.processRunner, installDirectory);
    const MacOSAppIdentity running = co_await std::move(pending13);
    if (running.bundleIdentifier != _expectedPackageId)
        throw StateError(QStringLiteral("Current macOS app bundle identity does not match the updater client."));
    auto pending14 = verifyMacOSNativeGates(*_options.processRunner, stagedApp, _expectedPackageId, running.teamIdentifier);
    co_await std::move(pending14);
}

}  // namespace tamvo::update
