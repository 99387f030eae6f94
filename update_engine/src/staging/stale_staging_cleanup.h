#pragma once

#include "staging/staged_update_provenance.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamvo::update {

struct StagingDirectoryCleanupReport {
    int scannedCount = 0;  // every entity directly in the parent
    int deletedCount = 0;
    QStringList failedPaths;  // stages whose removal met a file-system error
};

// Stages older than this, before the cleanup starts, are stale.
inline constexpr qint64 kStaleStageAgeSeconds = 604800;

// Removes the stages in `stagingParent` that are provably ours, unchanged since sealing and stale
// (by the clock layer's time). Never follows a link out of the parent; stages it cannot prove are
// left alone without a report line. Fails only when listing fails or on an unexpected error.
QCoro::Task<StagingDirectoryCleanupReport> cleanupStaleMirevoStagingDirectories(QString stagingParent,
                                                                                QStringList protectedPaths = {});

// Removes every sealed stage of ours in `stagingParent`, whatever its age, but those in
// `protectedPaths` and those holding the release whose descriptor hash is `keepDescriptorSha256`:
// stages the app will not use. Each is removed only after proving it ours and unchanged, as above.
QCoro::Task<StagingDirectoryCleanupReport> removeUnusedMirevoStagingDirectories(QString stagingParent,
                                                                               QStringList protectedPaths = {},
                                                                               QString keepDescriptorSha256 = {});

// A sealed stage of ours in `stagingParent` whose provenance names `packageId`, the descriptor
// hash and the artifact digest given, and whose whole tree (the downloaded artifact included) is
// unchanged since sealing: an earlier download of the same release, ready to use again.
struct ReusableStage {
    QString stageRoot;
    StagedUpdateProvenanceState state;
};
QCoro::Task<std::optional<ReusableStage>> findReusableMirevoStage(QString stagingParent, QString packageId,
                                                                  QString descriptorSha256, QString artifactSha256);

// Removes what a run that ended mid-way left in `stagingParent`: stages never sealed (a download
// or extraction cut off, with its partial artifact) and the folders of checks. Only real folders
// of ours with our names are touched, never a link. Meant for start-up, before any download of
// this process; answers how many folders went. Fails only when the parent cannot be listed.
QCoro::Task<int> cleanupUnfinishedMirevoStagingDirectories(QString stagingParent);

}  // namespace tamvo::update
