#include "staging/retained_stages.h"

#include "await_task.h"
#include "core/update_errors.h"
#include "feed_fixtures.h"
#include "zip_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace tamvo::update {
namespace retained_stages_test {

class RetainedStagesTest : public ::testing::Test {
protected:
    RetainedStagesTest() : owner(UpdateOwnerToken::create()) {
        parent = QDir(dir.path()).canonicalPath();
        descriptor = ReleaseDescriptor::fromJson(test::validZipDescriptor());
    }

    std::shared_ptr<UpdateStageResult> stage() {
        const QString root = tamvo::update::test::await(createOwnedStagingDirectory(parent));
        const QString app = root + QStringLiteral("/Tamvo Assistant");
        QDir().mkpath(app);
        test::writeFile(app + QStringLiteral("/tamvo"), "binary");
        const QString nonce = QFileInfo(root).fileName().mid(13);
        return tamvo::update::test::await(finalizeStage(descriptor, 7, nonce, owner, app, root));
    }

    QString claim(const std::shared_ptr<UpdateStageResult>& result, const QString& packageId = QStringLiteral("com.tamvolabs.tamvo"),
                  int64_t generation = 7, std::optional<UpdateOwnerToken> token = std::nullopt) {
        try {
            const RetainedVerifiedStage retained = tamvo::update::test::await(
                claimRetainedVerifiedStageForDispatch(packageId, generation, token.value_or(owner), result));
            EXPECT_EQ(retained.realStagingPath, result->stagingPath);
            return {};
        } catch (const StateError& e) {
            return e.message();
        }
    }

    QTemporaryDir dir;
    QString parent;
    UpdateOwnerToken owner;
    ReleaseDescriptor descriptor;
};

TEST_F(RetainedStagesTest, AStageResultIsClaimedOnceWhateverTheFirstOutcome) {
    const auto result = stage();
    EXPECT_FALSE(result->claimedForDispatch);
    EXPECT_EQ(result->provenance.descriptorSha256, canonicalJsonSha256(descriptor.toJson()));
    EXPECT_EQ(claim(result), QString());
    EXPECT_EQ(claim(result), QStringLiteral("Staged update has already been claimed for dispatch."));

    const auto wrongPackage = stage();
    EXPECT_EQ(claim(wrongPackage, QStringLiteral("com.other")),
              QStringLiteral("Staged update package identity does not match the persisted request."));
    EXPECT_EQ(claim(wrongPackage), QStringLiteral("Staged update has already been claimed for dispatch."));

    for (const bool otherOwner : {true, false}) {
        const auto foreign = stage();
        const QString error = otherOwner ? claim(foreign, QStringLiteral("com.tamvolabs.tamvo"), 7, UpdateOwnerToken::create())
                                         : claim(foreign, QStringLiteral("com.tamvolabs.tamvo"), 8);
        EXPECT_EQ(error, QStringLiteral("Staged update belongs to a different update session."));
        EXPECT_TRUE(foreign->claimedForDispatch);
    }
}

TEST_F(RetainedStagesTest, AMovedOrLinkedStagingPathIsRefused) {
    const auto linked = stage();
    const QString moved = linked->stagingPath + QStringLiteral(".moved");
    ASSERT_TRUE(QDir().rename(linked->stagingPath, moved));
    ASSERT_EQ(::symlink(QFile::encodeName(moved).constData(), QFile::encodeName(linked->stagingPath).constData()), 0);
    EXPECT_EQ(claim(linked), QStringLiteral("Staged update path is not a directory."));

    // A parent folder replaced by a link: the path is still a directory but resolves elsewhere.
    const auto relocated = stage();
    const QString root = QFileInfo(relocated->stagingPath).path();
    const QString elsewhere = parent + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().rename(root, elsewhere));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(root).constData()), 0);
    EXPECT_EQ(claim(relocated), QStringLiteral("Retained verified stage provenance is unavailable."));

    // A result whose record was altered after staging does not match the registry.
    const auto altered = stage();
    altered->stageProvenanceSha256 = QString(64, QLatin1Char('0'));
    EXPECT_EQ(claim(altered), QStringLiteral("Retained verified stage provenance is unavailable."));
}

}  // namespace retained_stages_test
}  // namespace tamvo::update
