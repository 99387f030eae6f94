#include "staging/stale_staging_cleanup.h"

#include "clock/clock.h"
#include "core/off_thread.h"
#include "core/update_errors.h"
#include "staging/staged_update_provenance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <algorithm>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::update {

namespace {

std::optional<QString> resolved(const QString& path) {
    char buffer[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), buffer)) return std::nullopt;
    return QDir::cleanPath(QFile::decodeName(buffer));
}

// The sealed stages of ours directly in `stagingParent` older than `cutoffMs`, not protected and not
// holding the release `keepDescriptorSha256`, are removed.
StagingDirectoryCleanupReport cleanupNow(const QString& stagingParent, const QStringList& protectedPaths,
                                         qint64 cutoffMs, const QString& keepDescriptorSha256 = {}) {
    StagingDirectoryCleanupReport report;
    struct stat parentInfo {};
    if (::stat(QFile::encodeName(stagingParent).constData(), &parentInfo) != 0) return report;

    std::set<QString> protectedSet;
    for (const QString& path : protectedPaths) {
        protectedSet.insert(resolved(path).value_or(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));
    }

    DIR* dir = ::opendir(QFile::encodeName(stagingParent).constData());
    if (!dir) throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), stagingParent);
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const QString prefix = QLatin1String(kOwnedStagePrefix);
    while (const dirent* item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (name == QLatin1String(".") || name == QLatin1String("..")) continue;
        ++report.scannedCount;
        const QString entity = QDir::cleanPath(stagingParent + QLatin1Char('/') + name);
        struct stat info {};
        if (::lstat(QFile::encodeName(entity).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (!name.startsWith(prefix)) continue;
        const auto canonical = resolved(entity);
        if (!canonical) continue;
        if (protectedSet.count(*canonical)) continue;
        try {
            struct stat followed {};
            if (::stat(QFile::encodeName(entity).constData(), &followed) != 0) {
                throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), entity);
            }
            const qint64 modifiedMs = qint64(followed.st_mtim.tv_sec) * 1000 + followed.st_mtim.tv_nsec / 1000000;
            if (modifiedMs >= cutoffMs) continue;
            const QString canonicalName = QFileInfo(*canonical).fileName();
            if (!canonicalName.startsWith(prefix)) continue;
            const QString nonce = canonicalName.mid(prefix.size());
            const StagedUpdateProvenanceState state = readStagedUpdateProvenanceNow(entity);
            if (state.provenance.nonce != nonce) continue;
            if (!keepDescriptorSha256.isEmpty() && state.provenance.descriptorSha256 == keepDescriptorSha256) continue;
            // The ownership and integrity checks run again inside, right before the deletion.
            deleteOwnedStagingDirectoryNow(nonce, stagingParent, entity);
            ++report.deletedCount;
        } catch (const FormatException&) {
            continue;
        } catch (const FileSystemException&) {
            report.failedPaths.append(entity);
            continue;
        }
    }
    return report;
}

std::optional<ReusableStage> findReusableNow(const QString& stagingParent, const QString& packageId,
                                             const QString& descriptorSha256, const QString& artifactSha256) {
    DIR* dir = ::opendir(QFile::encodeName(stagingParent).constData());
    if (!dir) return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const QString prefix = QLatin1String(kOwnedStagePrefix);
    QStringList candidates;
    while (const dirent* item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (!name.startsWith(prefix) || !isOwnedStageNonce(name.mid(prefix.size()))) continue;
        const QString entity = QDir::cleanPath(stagingParent + QLatin1Char('/') + name);
        struct stat info {};
        if (::lstat(QFile::encodeName(entity).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        candidates.append(entity);
    }
    for (const QString& entity : candidates) {
        try {
            const StagedUpdateProvenanceState state = readStagedUpdateProvenanceNow(entity);
            const StagedUpdateProvenance& p = state.provenance;
            if (p.packageId != packageId || p.descriptorSha256 != descriptorSha256 || p.artifactSha256 != artifactSha256 ||
                QFileInfo(entity).fileName() != prefix + p.nonce) {
                continue;
            }
            // The artifact the stage was unpacked from is part of the sealed tree, with its digest.
            const auto artifact = std::find_if(p.entries.begin(), p.entries.end(), [](const StagedUpdateProvenanceEntry& e) {
                return e.path == QLatin1String(kZipArtifactFileName);
            });
            if (artifact == p.entries.end() || artifact->kind != QLatin1String("file") || artifact->sha256 != artifactSha256)
                continue;
            // Every file hashed again: nothing changed since sealing.
            verifyStagedUpdateProvenanceNow(state.provenanceSha256, entity);
            return ReusableStage{entity, state};
        } catch (const UpdateError&) {
            continue;  // not ours, not whole, or changed: never reused
        }
    }
    return std::nullopt;
}

int cleanupUnfinishedNow(const QString& stagingParent) {
    struct stat parentInfo {};
    if (::stat(QFile::encodeName(stagingParent).constData(), &parentInfo) != 0) return 0;
    DIR* dir = ::opendir(QFile::encodeName(stagingParent).constData());
    if (!dir) throw FileSystemException(QString::fromLocal8Bit(std::strerror(errno)), stagingParent);
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const QString stagePrefix = QLatin1String(kOwnedStagePrefix);
    const QString checkPrefix = QStringLiteral("mirevo_index_");
    QStringList doomed;
    while (const dirent* item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        const bool stage = name.startsWith(stagePrefix) && isOwnedStageNonce(name.mid(stagePrefix.size()));
        const bool check = name.startsWith(checkPrefix);
        if (!stage && !check) continue;
        const QString entity = QDir::cleanPath(stagingParent + QLatin1Char('/') + name);
        struct stat info {};
        if (::lstat(QFile::encodeName(entity).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        if (stage) {
            // A sealed stage may still be the one a pending install names; the stale cleanup
            // takes it once it is old.
            struct stat sealed {};
            const QString provenance = entity + QLatin1Char('/') + QLatin1String(kStageProvenanceFileName);
            if (::lstat(QFile::encodeName(provenance).constData(), &sealed) == 0 || errno != ENOENT) continue;
        }
        doomed.append(entity);
    }
    int removed = 0;
    for (const QString& path : doomed) {
        if (QDir(path).removeRecursively()) ++removed;
    }
    return removed;
}

}  // namespace

QCoro::Task<int> cleanupUnfinishedMirevoStagingDirectories(QString stagingParent) {
    auto removed = std::make_shared<int>(0);
    QCoro::Task<void> work = runOffThread([stagingParent, removed] { *removed = cleanupUnfinishedNow(stagingParent); });
    co_await std::move(work);
    co_return *removed;
}

QCoro::Task<StagingDirectoryCleanupReport> removeUnusedMirevoStagingDirectories(QString stagingParent,
                                                                               QStringList protectedPaths,
                                                                               QString keepDescriptorSha256) {
    auto report = std::make_shared<StagingDirectoryCleanupReport>();
    QCoro::Task<void> work = runOffThread([stagingParent, protectedPaths, keepDescriptorSha256, report] {
        *report = cleanupNow(stagingParent, protectedPaths, std::numeric_limits<qint64>::max(), keepDescriptorSha256);
    });
    co_await std::move(work);
    co_return *report;
}

QCoro::Task<std::optional<ReusableStage>> findReusableMirevoStage(QString stagingParent, QString packageId,
                                                                  QString descriptorSha256, QString artifactSha256) {
    auto found = std::make_shared<std::optional<ReusableStage>>();
    QCoro::Task<void> work = runOffThread([=] {
        *found = findReusableNow(stagingParent, packageId, descriptorSha256, artifactSha256);
    });
    co_await std::move(work);
    co_return *found;
}

QCoro::Task<StagingDirectoryCleanupReport> cleanupStaleMirevoStagingDirectories(QString stagingParent,
                                                                                QStringList protectedPaths) {
    const qint64 cutoff = tamvo::clock().now().toMSecsSinceEpoch() - kStaleStageAgeSeconds * 1000;
    auto report = std::make_shared<StagingDirectoryCleanupReport>();
    QCoro::Task<void> work = runOffThread([stagingParent, protectedPaths, cutoff, report] {
        *report = cleanupNow(stagingParent, protectedPaths, cutoff);
    });
    co_await std::move(work);
    co_return *report;
}

}  // namespace tamvo::update
