#include "staging/stale_staging_cleanup.h"

#include "await_task.h"
#include "clock/virtual_clock.h"
#include "staging/staged_update_provenance.h"
#include "support/test_env.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamvo::update {
namespace stale_cleanup_test {

class StaleCleanupTest : public ::testing::Test {
protected:
    StaleCleanupTest() : clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)), scoped(clock) {
        parent = QDir(dir.path()).canonicalPath() + QStringLiteral("/staging");
        QDir().mkpath(parent);
    }

    // A sealed stage last modified `ageSeconds` before the clock's now.
    QString sealedStage(qint64 ageSeconds) {
        const QString stage = tamvo::update::test::await(createOwnedStagingDirectory(parent));
        test::writeFile(stage + QStringLiteral("/payload"), "data");
        const QString nonce = QFileInfo(stage).fileName().mid(13);
        tamvo::update::test::await(writeStagedUpdateProvenance(stage, nonce, QStringLiteral("p"),
                                                               QString(64, QLatin1Char('d')), QString(64, QLatin1Char('a'))));
        age(stage, ageSeconds);
        return stage;
    }
    void age(const QString& path, qint64 ageSeconds) {
        const qint64 when = clock.now().toSecsSinceEpoch() - ageSeconds;
        const struct timespec times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
    StagingDirectoryCleanupReport cleanup() {
        return tamvo::update::test::await(cleanupStaleMirevoStagingDirectories(parent));
    }
    static bool exists(const QString& path) { return QFileInfo::exists(path) || QFileInfo(path).isSymLink(); }

    VirtualClock clock;
    ScopedClock scoped;
    QTemporaryDir dir;
    QString parent;
};

TEST_F(StaleCleanupTest, AMissingParentGivesAnEmptyReport) {
    const auto report =
        tamvo::update::test::await(cleanupStaleMirevoStagingDirectories(dir.filePath(QStringLiteral("absent"))));
    EXPECT_EQ(report.scannedCount, 0);
    EXPECT_EQ(report.deletedCount, 0);
    EXPECT_TRUE(report.failedPaths.isEmpty());
}

TEST_F(StaleCleanupTest, OnlySealedUnchangedStaleStagesGo) {
    for (const char* name : {"a.txt", "b.txt", "mirevo_stage_file"}) test::writeFile(parent + QLatin1Char('/') + QLatin1String(name), "x");
    const QString stale = sealedStage(604801);
    const QString fresh = sealedStage(6 * 86400);
    const QString link = parent + QStringLiteral("/mirevo_stage_link");
    ASSERT_EQ(::symlink(QFile::encodeName(stale).constData(), QFile::encodeName(link).constData()), 0);

    const auto report = cleanup();
    EXPECT_EQ(report.scannedCount, 6);
    EXPECT_EQ(report.deletedCount, 1);
    EXPECT_TRUE(report.failedPaths.isEmpty());
    EXPECT_FALSE(exists(stale));
    EXPECT_TRUE(exists(fresh));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(StaleCleanupTest, StagesThatCannotBeProvedOursStayWithoutAReportLine) {
    const QString unsealed = tamvo::update::test::await(createOwnedStagingDirectory(parent));
    age(unsealed, 800000);
    const QString tampered = sealedStage(0);
    test::writeFile(tampered + QStringLiteral("/added"), "late");
    age(tampered, 800000);
    // A stage renamed to another nonce: its marker names the old one.
    const QString renamedFrom = sealedStage(0);
    const QString renamed = parent + QStringLiteral("/mirevo_stage_") + createOwnedStageNonce();
    ASSERT_TRUE(QDir().rename(renamedFrom, renamed));
    age(renamed, 800000);

    const auto report = cleanup();
    EXPECT_EQ(report.scannedCount, 3);
    EXPECT_EQ(report.deletedCount, 0);
    EXPECT_TRUE(report.failedPaths.isEmpty());
    for (const QString& path : {unsealed, tampered, renamed}) EXPECT_TRUE(exists(path)) << path.toStdString();
}

// A stage holds a file that cannot be removed. Permissions do not bind the superuser, a mount point
// binds everyone: the test runs again in a namespace of its own, where it may mount.
TEST_F(StaleCleanupTest, AStageThatCannotBeDeletedIsListedAndTheWalkGoesOn) {
    if (!tamvo::test::inOwnNamespace()) {
        const tamvo::test::NamespaceRun run = tamvo::test::runCurrentTestInOwnNamespace();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }
    const QString locked = sealedStage(800000);
    const QString other = sealedStage(800000);
    // The same bytes bound over the stage's payload: the stage is still the one sealed, and the
    // payload cannot go while the mount holds it.
    const QString twin = dir.filePath(QStringLiteral("twin"));
    test::writeFile(twin, "data");
    const tamvo::test::BindMount held(twin, locked + QStringLiteral("/payload"));
    ASSERT_EQ(held.error(), QString());
    age(locked, 800000);
    const auto report = cleanup();
    EXPECT_EQ(report.deletedCount, 1);
    EXPECT_EQ(report.failedPaths, QStringList{locked});
    EXPECT_FALSE(exists(other));
}

// What a run killed during a download leaves: an unsealed stage with its partial artifact, and
// the folder of a check. The next start removes those and nothing else.
TEST_F(StaleCleanupTest, StartUpRemovesUnfinishedDownloadsAndKeepsEverythingElse) {
    const QString unfinished = tamvo::update::test::await(createOwnedStagingDirectory(parent));
    test::writeFile(unfinished + QStringLiteral("/.mirevo_artifact.zip.part"), QByteArray(4096, 'p'));
    QDir().mkpath(parent + QStringLiteral("/mirevo_index_AbC123"));
    test::writeFile(parent + QStringLiteral("/mirevo_index_AbC123/app-archive.json"), "{}");
    const QString sealed = sealedStage(60);  // fresh: a pending install may still name it
    QDir().mkpath(parent + QStringLiteral("/mirevo_stage_not-a-nonce"));
    QDir().mkpath(parent + QStringLiteral("/someone-else"));
    const QString outside = QDir(dir.path()).canonicalPath() + QStringLiteral("/outside");
    const QString outsideStage = outside + QStringLiteral("/mirevo_stage_0f8fad5b-d9cb-469f-a165-70867728950e");
    QDir().mkpath(outsideStage);
    test::writeFile(outsideStage + QStringLiteral("/keep"), "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(outsideStage).constData(),
                        QFile::encodeName(parent + QStringLiteral("/mirevo_stage_1b4e28ba-2fa1-41d2-883f-0016d3cca427")).constData()),
              0);

    EXPECT_EQ(tamvo::update::test::await(cleanupUnfinishedMirevoStagingDirectories(parent)), 2);
    EXPECT_FALSE(exists(unfinished));
    EXPECT_FALSE(exists(parent + QStringLiteral("/mirevo_index_AbC123")));
    EXPECT_TRUE(exists(sealed + QStringLiteral("/payload")));
    EXPECT_TRUE(exists(parent + QStringLiteral("/mirevo_stage_not-a-nonce")));
    EXPECT_TRUE(exists(parent + QStringLiteral("/someone-else")));
    EXPECT_TRUE(exists(parent + QStringLiteral("/mirevo_stage_1b4e28ba-2fa1-41d2-883f-0016d3cca427")));
    EXPECT_TRUE(exists(outsideStage + QStringLiteral("/keep"))) << "a link is never followed";

    EXPECT_EQ(tamvo::update::test::await(cleanupUnfinishedMirevoStagingDirectories(dir.filePath(QStringLiteral("absent")))), 0);
}

}  // namespace stale_cleanup_test
}  // namespace tamvo::update
