// A release downloaded and staged by one start is used again by the next instead of being fetched
// and unpacked once more, and the stages the app will not use go.
#include "client/update_client.h"

#include "await_task.h"
#include "controller/mirevo_controller.h"
#include "controller_fakes.h"
#include "staging/retained_stages.h"
#include "test_feed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace stage_reuse_test {

using test::TestRelease;

// The file transport, counting what it fetched.
class CountingTransport final : public BoundedUpdateTransport {
public:
    QCoro::Task<void> downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                      DownloadProgress onProgress) override {
        fetched << QFileInfo(uri.toLocalFile()).fileName();
        auto copying = _file.downloadBounded(uri, destination, maximumBytes, onProgress);
        co_await std::move(copying);
    }

    QStringList fetched;

private:
    FileUpdateTransport _file;
};

class StageReuseTest : public ::testing::Test {
protected:
    StageReuseTest() : feed(feedDir.path()) { parent = QDir(parentDir.path()).canonicalPath(); }

    UpdateClientOptions options() {
        UpdateClientOptions o =
            feed.clientOptions(parent, DesktopVersionInfo::fromParts(QStringLiteral("1.4.0"), QStringLiteral("57")));
        o.transport = transport;
        return o;
    }

    // One start of the app: a new client checks and downloads.
    std::shared_ptr<UpdateStageResult> startAndDownload(std::vector<qint64>* progress = nullptr) {
        client = std::make_unique<UpdateClient>(options());
        const auto checked = test::await(client->checkForUpdate());
        if (!checked) return nullptr;
        return test::await(client->downloadVerifyAndStage(checked, [progress](qint64 received, std::optional<qint64>) {
            if (progress) progress->push_back(received);
        }));
    }

    QStringList stages() const { return test::entriesWithPrefix(parent, QStringLiteral("mirevo_stage_")); }
    int artifactFetches() const { return int(transport->fetched.filter(QStringLiteral(".zip")).size()); }

    QTemporaryDir feedDir;
    QTemporaryDir parentDir;
    QString parent;
    test::TestFeed feed;
    std::shared_ptr<CountingTransport> transport = std::make_shared<CountingTransport>();
    std::unique_ptr<UpdateClient> client;
};

TEST_F(StageReuseTest, TheNextStartUsesTheStagedReleaseAgain) {
    feed.writeIndex({feed.addRelease({})});
    const auto first = startAndDownload();
    ASSERT_TRUE(first);
    ASSERT_EQ(artifactFetches(), 1);

    std::vector<qint64> progress;
    const auto again = startAndDownload(&progress);
    ASSERT_TRUE(again);
    EXPECT_EQ(artifactFetches(), 1) << "the artifact was fetched again";
    EXPECT_EQ(again->stagingPath, first->stagingPath);
    EXPECT_EQ(again->stageProvenanceSha256, first->stageProvenanceSha256);
    EXPECT_EQ(stages().size(), 1);
    // Reported as whole, and ready for this start's install hand-off.
    EXPECT_EQ(progress, std::vector<qint64>{first->descriptor.artifact().length});
    const RetainedVerifiedStage claimed = test::await(claimRetainedVerifiedStageForDispatch(
        QStringLiteral("com.tamvolabs.tamvo"), again->generation, client->ownerToken(), again));
    EXPECT_EQ(claimed.provenanceState.provenanceSha256, again->stageProvenanceSha256);
}

TEST_F(StageReuseTest, AStageThatChangedOrHoldsAnotherReleaseIsNotUsed) {
    const struct {
        const char* name;
        std::function<void(const UpdateStageResult&)> change;
        bool republish;  // the same version, signed again with another artifact
    } cases[] = {
        {"a staged file changed", [](const UpdateStageResult& s) {
             QFile file(s.stagingPath + QStringLiteral("/tamvo-app"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("#");
         }, false},
        {"the kept artifact changed", [](const UpdateStageResult& s) {
             QFile file(QFileInfo(s.stagingPath).absolutePath() + QStringLiteral("/.mirevo_artifact.zip"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("#");
         }, false},
        {"the provenance changed", [](const UpdateStageResult& s) {
             QFile file(QFileInfo(s.stagingPath).absolutePath() + QStringLiteral("/.mirevo_stage_provenance.json"));
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write(" ");
         }, false},
        {"the release was signed again with another artifact", [](const UpdateStageResult&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(parent).removeRecursively();
        QDir().mkpath(parent);
        transport->fetched.clear();
        feed.writeIndex({feed.addRelease({})});
        const auto first = startAndDownload();
        ASSERT_TRUE(first);
        c.change(*first);
        if (c.republish) feed.writeIndex({feed.addRelease({.artifact = test::appFolderZip(QStringLiteral("1.5.0+58"))})});
        const auto again = startAndDownload();
        ASSERT_TRUE(again);
        EXPECT_EQ(artifactFetches(), 2) << "a stage that does not hold the signed release whole was used";
        EXPECT_NE(again->stagingPath, first->stagingPath);
        EXPECT_EQ(test::readBytes(again->stagingPath + QStringLiteral("/tamvo-app")), QByteArray("#!/bin/sh\nexit 0\n"));
    }
}

TEST_F(StageReuseTest, StagesOfOtherReleasesGoOnceANewOneIsStaged) {
    feed.writeIndex({feed.addRelease({})});
    const auto older = startAndDownload();
    ASSERT_TRUE(older);
    // Not ours: no provenance; it is never touched.
    QDir().mkpath(parent + QStringLiteral("/mirevo_stage_0f8fad5b-d9cb-469f-a165-70867728950e"));

    feed.writeIndex({feed.addRelease({.version = QStringLiteral("1.6.0"), .buildNumber = 60})});
    const auto newer = startAndDownload();
    ASSERT_TRUE(newer);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(older->stagingPath).absolutePath()));
    QStringList left = stages();
    QStringList expected{QFileInfo(QFileInfo(newer->stagingPath).absolutePath()).fileName(),
                         QStringLiteral("mirevo_stage_0f8fad5b-d9cb-469f-a165-70867728950e")};
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(StageReuseTest, RemovingUnusedStagesKeepsOnlyTheReleaseAskedFor) {
    feed.writeIndex({feed.addRelease({})});
    const auto staged = startAndDownload();
    ASSERT_TRUE(staged);
    test::await(client->removeUnusedStages(staged->descriptor));
    EXPECT_EQ(stages().size(), 1);
    test::await(client->removeUnusedStages(std::nullopt));
    EXPECT_TRUE(stages().isEmpty());
}

// At a start that finds nothing to install (the release was installed by other means, or
// withdrawn), the stage left by an earlier start goes, without holding the check back.
TEST_F(StageReuseTest, ACheckThatOffersNothingRemovesTheStagesLeftBehind) {
    feed.writeIndex({feed.addRelease({})});
    ASSERT_TRUE(startAndDownload());
    ASSERT_EQ(stages().size(), 1);

    feed.writeIndex({});
    MirevoControllerOptions o;
    o.appArchiveUrl = feed.indexUrl();
    o.expectedPackageId = QStringLiteral("com.tamvolabs.tamvo");
    o.installationId = QStringLiteral("install-1");
    o.trustedReleaseKeys = feed.trustedKeys();
    o.platform = std::make_shared<test::FakeMirevoPlatform>();
    o.clientOptions.temporaryParent = parent;
    o.clientOptions.urlPolicy = ReleaseUrlPolicy::anyScheme;
    o.clientOptions.transport = transport;
    MirevoController controller(std::move(o));
    const ManualUpdateCheckResult result = test::await(controller.checkForUpdates());
    EXPECT_TRUE(std::holds_alternative<ManualUpdateCheckUpToDate>(result));
    EXPECT_TRUE(QTest::qWaitFor([this] { return stages().isEmpty(); }, 10000)) << stages().join(QLatin1Char(' ')).toStdString();
}

}  // namespace stage_reuse_test
}  // namespace tamvo::update
