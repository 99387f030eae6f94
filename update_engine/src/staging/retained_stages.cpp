#include "staging/retained_stages.h"

#include "core/update_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace tamvo::update {

namespace {

// Stages this process verified, by real path. Lives for the process; event-loop thread only.
std::map<QString, RetainedVerifiedStage>& verifiedStages() {
    static std::map<QString, RetainedVerifiedStage> stages;
    return stages;
}

QString realPath(const QString& path) {
    char resolved[PATH_MAX];
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!::realpath(QFile::encodeName(absolute).constData(), resolved)) {
        throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), path);
    }
    return QDir::cleanPath(QFile::decodeName(resolved));
}

}  // namespace

UpdateOwnerToken UpdateOwnerToken::create() {
    UpdateOwnerToken token;
    token._id = std::make_shared<const int>(0);
    return token;
}

QCoro::Task<std::shared_ptr<UpdateStageResult>> finalizeStage(ReleaseDescriptor descriptor, int64_t generation,
                                                              QString nonce, UpdateOwnerToken ownerToken,
                                                              QString stagingPath, QString stagingDirectory) {
    const QString descriptorSha256 = canonicalJsonSha256(descriptor.toJson());
    QCoro::Task<StagedUpdateProvenanceState> writing = writeStagedUpdateProvenance(
        stagingDirectory, nonce, descriptor.packageId(), descriptorSha256, descriptor.artifact().sha256);
    StagedUpdateProvenanceState written = co_await std::move(writing);
    QCoro::Task<std::shared_ptr<UpdateStageResult>> adopting =
        adoptSealedStage(std::move(descriptor), generation, ownerToken, stagingPath, stagingDirectory, std::move(written));
    co_return co_await std::move(adopting);
}

QCoro::Task<std::shared_ptr<UpdateStageResult>> adoptSealedStage(ReleaseDescriptor descriptor, int64_t generation,
                                                                 UpdateOwnerToken ownerToken, QString stagingPath,
                                                                 QString stagingDirectory,
                                                                 StagedUpdateProvenanceState sealed) {
    QCoro::Task<void> retaining = retainVerifiedStage(generation, ownerToken, stagingDirectory, stagingPath, sealed);
    co_await std::move(retaining);
    auto result = std::make_shared<UpdateStageResult>();
    result->ownerToken = ownerToken;
    result->generation = generation;
    result->descriptor = std::move(descriptor);
    result->stagingPath = stagingPath;
    result->stageProvenanceSha256 = sealed.provenanceSha256;
    result->provenance = std::move(sealed.provenance);
    co_return result;
}

QCoro::Task<void> retainVerifiedStage(int64_t generation, UpdateOwnerToken ownerToken, QString stagingDirectory,
                                      QString stagingPath, StagedUpdateProvenanceState writtenProvenance) {
    const QString directoryKey = realPath(stagingDirectory);
    const QString realStagingPath = realPath(stagingPath);
    const RetainedVerifiedStage stage{realStagingPath, std::move(writtenProvenance), ownerToken, generation};
    verifiedStages().insert_or_assign(directoryKey, stage);
    verifiedStages().insert_or_assign(realStagingPath, stage);
    co_return;
}

QCoro::Task<RetainedVerifiedStage> claimRetainedVerifiedStageForDispatch(QString expectedPackageId,
                                                                         int64_t generation,
                                                                         UpdateOwnerToken ownerToken,
                                                                         std::shared_ptr<UpdateStageResult> result) {
    // Everything up to the mark runs before the first suspension, so two claims started back to
    // back cannot both pass.
    if (result->claimedForDispatch) {
        throw StateError(QStringLiteral("Staged update has already been claimed for dispatch."));
    }
    if (ownerToken != result->ownerToken || generation != result->generation) {
        result->claimedForDispatch = true;
        throw StateError(QStringLiteral("Staged update belongs to a different update session."));
    }
    result->claimedForDispatch = true;
    if (result->descriptor.packageId() != expectedPackageId) {
        throw StateError(QStringLiteral("Staged update package identity does not match the persisted request."));
    }
    struct stat info {};
    if (::lstat(QFile::encodeName(result->stagingPath).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw StateError(QStringLiteral("Staged update path is not a directory."));
    }
    const QString key = realPath(result->stagingPath);
    const auto& stages = verifiedStages();
    const auto found = stages.find(key);
    if (found == stages.end() || found->second.ownerToken != ownerToken || found->second.generation != generation ||
        found->second.provenanceState.provenanceSha256 != result->stageProvenanceSha256 ||
        found->second.provenanceState.provenance.canonicalJson() != result->provenance.canonicalJson()) {
        throw StateError(QStringLiteral("Retained verified stage provenance is unavailable."));
    }
    co_return found->second;
}

}  // namespace tamvo::update
