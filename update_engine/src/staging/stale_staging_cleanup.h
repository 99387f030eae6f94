#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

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

// Removes what a run that ended mid-way left in `stagingParent`: stages never sealed (a download
// or extraction cut off, with its partial artifact) and the folders of checks. Only real folders
// of ours with our names are touched, never a link. Meant for start-up, before any download of
// this process; answers how many folders went. Fails only when the parent cannot be listed.
QCoro::Task<int> cleanupUnfinishedMirevoStagingDirectories(QString stagingParent);

}  // namespace tamvo::update
