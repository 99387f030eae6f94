#include "installer/folder_swap_installer.h"

#include "await_task.h"
#include "client/update_client.h"
#include "core/update_errors.h"
#include "test_feed.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace test_folder_swap_installer_test {

// The process "ends" here: nothing after it runs.
struct ProcessEnded {};

class FolderSwapInstallerTest : public ::testing::Test {
protected:
    FolderSwapInstallerTest() : feed(feedDir.path()) {
        root = QDir(rootDir.path()).canonicalPath();
        install = root + QStringLiteral("/opt/Tamvo Assistant");
        journals = root + QStringLiteral("/journals");
        test::writeBytes(install + QStringLiteral("/VERSION"), "1.4.0\n");
        test::writeBytes(install + QStringLiteral("/tamvo-app"), "old");
    }

    // A release 1.5.0 downloaded, verified and staged by the update client.
    std::shared_ptr<UpdateStageResult> stage(const test::TestRelease& release = {}) {
        feed.writeIndex({feed.addRelease(release)});
        client = std::make_unique<UpdateClient>(
            feed.clientOptions(root, DesktopVersionInfo::fromParts(QStringLiteral("1.4.0"), QStringLiteral("57"))));
        auto checked = test::await(client->checkForUpdate());
        return test::await(client->downloadVerifyAndStage(checked));
    }

    static os::InstallRequest requestFor(const UpdateStageResult& stage,
                                         QString transactionId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")) {
        return {stage.stagingPath, stage.descriptor.packageId(), stage.descriptor.artifact().sha256,
                stage.stageProvenanceSha256, std::move(transactionId)};
    }

    QString installedVersion() const { return QString::fromUtf8(test::readBytes(install + QStringLiteral("/VERSION"))).trimmed(); }
    QStringList besideInstall() const {
        return QDir(root + QStringLiteral("/opt")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    FolderSwapInstaller installer(std::optional<os::AppVersionInfo> running, QString executable) {
        FolderSwapInstaller::Options o;
        o.installDirectory = install;
        o.journalDirectory = journals;
        o.versionInfo = std::move(running);
        o.executablePath = std::move(executable);
        o.relaunch = [this]() -> std::optional<os::InstallerError> {
            ++relaunches;
            return std::nullopt;
        };
        o.quit = [this] { ++quits; };
        return FolderSwapInstaller(o);
    }

    QTemporaryDir feedDir;
    QTemporaryDir rootDir;
    test::TestFeed feed;
    QString root;
    QString install;
    QString journals;
    std::unique_ptr<UpdateClient> client;
    int relaunches = 0;
    int quits = 0;
};

TEST_F(FolderSwapInstallerTest, SwapsInTheVerifiedStageAndConfirmsAfterTheRelaunch) {
    const auto staged = stage();
    const os::InstallRequest request = requestFor(*staged);
    FolderSwapInstaller before = installer(os::AppVersionInfo{QStringLiteral("1.4.0"), QStringLiteral("57")},
                                           install + QStringLiteral("/tamvo-app"));
    EXPECT_EQ(test::await(before.installUpdate(request)), std::nullopt);
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(installedVersion(), QStringLiteral("1.5.0"));
    EXPECT_TRUE(QFileInfo(install + QStringLiteral("/tamvo-app")).isExecutable());
    EXPECT_EQ(besideInstall(), (QStringList{QStringLiteral("Tamvo Assistant"),
                                            QStringLiteral("Tamvo Assistant.previous-") + request.transactionId}));
    const auto accepted = test::await(before.queryInstallTransaction(request.transactionId));
    ASSERT_TRUE(accepted.status);
    EXPECT_EQ(accepted.status->state, os::InstallTransactionState::commitAccepted);
    // The stage itself is untouched: the installer worked on its own copy.
    EXPECT_TRUE(QFileInfo(staged->stagingPath + QStringLiteral("/VERSION")).isFile());

    // The relaunched process runs the new folder: the install completes and the old folder goes.
    FolderSwapInstaller after = installer(os::AppVersionInfo{QStringLiteral("1.5.0"), QStringLiteral("58")},
                                          install + QStringLiteral("/tamvo-app"));
    const auto recovered = test::await(after.recoverPendingInstallTransaction(request.transactionId));
    ASSERT_TRUE(recovered.status);
    EXPECT_EQ(recovered.status->state, os::InstallTransactionState::completed);
    EXPECT_EQ(recovered.status->resultCode, os::InstallResultCode::succeeded);
    EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")});
}

TEST_F(FolderSwapInstallerTest, ARelaunchOfTheOldVersionIsNotConfirmed) {
    // The old version, or the new version started from the kept old folder, does not confirm.
    const struct {
        const char* name;
        QString transactionId;
        QString version;
        QString executable;
    } cases[] = {
        {"old version", QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("1.4.0"),
         install + QStringLiteral("/tamvo-app")},
        {"from the kept folder", QStringLiteral("1b4e28ba-2fa1-41d2-883f-0016d3cca427"), QStringLiteral("1.5.0"),
         install + QStringLiteral(".previous-1b4e28ba-2fa1-41d2-883f-0016d3cca427/tamvo-app")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = stage();
        const os::InstallRequest request = requestFor(*staged, c.transactionId);
        FolderSwapInstaller::installNow(request, install, journals);
        FolderSwapInstaller stale = installer(os::AppVersionInfo{c.version, QStringLiteral("57")}, c.executable);
        const auto recovered = test::await(stale.recoverPendingInstallTransaction(request.transactionId));
        ASSERT_TRUE(recovered.status);
        EXPECT_EQ(recovered.status->state, os::InstallTransactionState::manualActionRequired);
        EXPECT_EQ(recovered.status->resultCode, os::InstallResultCode::relaunchFailure);
        // Nothing was thrown away while the install is unconfirmed.
        EXPECT_TRUE(QFileInfo::exists(install + QStringLiteral(".previous-") + c.transactionId));
    }
}

TEST(FolderSwapVersionTest, TheRunningVersionIsTheWholeVersionText) {
    EXPECT_EQ(FolderSwapInstaller::versionInfoFromText(QStringLiteral("1.5.0+58\n")),
              (os::AppVersionInfo{QStringLiteral("1.5.0+58"), QStringLiteral("58")}));
    EXPECT_EQ(FolderSwapInstaller::versionInfoFromText(QStringLiteral("1.5.0")), (os::AppVersionInfo{QStringLiteral("1.5.0"), std::nullopt}));
    EXPECT_EQ(FolderSwapInstaller::versionInfoFromText(QStringLiteral("1.5.0+abc")),
              (os::AppVersionInfo{QStringLiteral("1.5.0+abc"), std::nullopt}));
    EXPECT_EQ(FolderSwapInstaller::versionInfoFromText(QStringLiteral("nightly")), (os::AppVersionInfo{QStringLiteral("nightly"), std::nullopt}));
    EXPECT_EQ(FolderSwapInstaller::versionInfoFromText(QStringLiteral(" ")), os::AppVersionInfo{});
}

// The relaunched app reads its folder's VERSION as the runner does; the installer and the
// controller then agree on whether the install completed.
TEST_F(FolderSwapInstallerTest, TheInstallIsConfirmedByTheVersionTheNewFolderReports) {
    const struct {
        const char* name;
        test::TestRelease release;
        bool confirmed;
    } cases[] = {
        {"build in the folder and the release", {.buildNumber = 58, .artifact = test::appFolderZip(QStringLiteral("1.5.0+58"))}, true},
        {"no build anywhere", {.buildNumber = std::nullopt, .artifact = test::appFolderZip(QStringLiteral("1.5.0"))}, true},
        {"build only in the release", {.buildNumber = 58, .artifact = test::appFolderZip(QStringLiteral("1.5.0"))}, true},
        {"build metadata in the release's version", {.version = QStringLiteral("1.5.0+58"), .buildNumber = std::nullopt,
                                                     .artifact = test::appFolderZip(QStringLiteral("1.5.0+58"))}, true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(root + QStringLiteral("/opt")).removeRecursively();
        test::writeBytes(install + QStringLiteral("/VERSION"), "1.4.0+57\n");
        test::writeBytes(install + QStringLiteral("/tamvo-app"), "old");
        const auto staged = stage(c.release);
        const QString transaction = QStringLiteral("0f8fad5b-d9cb-469f-a165-7086772895%1").arg(10 + round++);
        const os::InstallRequest request = requestFor(*staged, transaction);
        FolderSwapInstaller before = installer(FolderSwapInstaller::versionInfoFromText(QStringLiteral("1.4.0+57")),
                                               install + QStringLiteral("/tamvo-app"));
        ASSERT_EQ(test::await(before.installUpdate(request)), std::nullopt);

        FolderSwapInstaller after = installer(FolderSwapInstaller::versionInfoFromText(installedVersion()),
                                              install + QStringLiteral("/tamvo-app"));
        const auto recovered = test::await(after.recoverPendingInstallTransaction(transaction));
        ASSERT_TRUE(recovered.status);
        EXPECT_EQ(recovered.status->state, os::InstallTransactionState::completed);
        EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")}) << "the kept folder goes once confirmed";
    }
}

TEST_F(FolderSwapInstallerTest, AFolderThatWouldNotReportTheSignedReleaseIsRefusedBeforeTheSwap) {
    const struct {
        const char* name;
        QByteArray artifact;
        QString message;
    } cases[] = {
        {"another version", test::appFolderZip(QStringLiteral("1.5.1+58")),
         QStringLiteral("Bad state: The staged app folder's VERSION (1.5.1+58) does not name the signed release (1.5.0, build 58).")},
        {"another build", test::appFolderZip(QStringLiteral("1.5.0+57")),
         QStringLiteral("Bad state: The staged app folder's VERSION (1.5.0+57) does not name the signed release (1.5.0, build 58).")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = stage({.artifact = c.artifact});
        FolderSwapInstaller target = installer(std::nullopt, QString());
        const std::optional<os::InstallerError> error = test::await(target.installUpdate(requestFor(*staged)));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, QStringLiteral("stageRejected"));
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(installedVersion(), QStringLiteral("1.4.0"));
        EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")});
        EXPECT_EQ(relaunches, 0);
    }
}

TEST_F(FolderSwapInstallerTest, ATamperedStageIsRefusedBeforeTheSwap) {
    const struct {
        const char* name;
        std::function<void(const UpdateStageResult&, os::InstallRequest&)> tamper;
    } cases[] = {
        {"payload file changed", [](const UpdateStageResult& s, os::InstallRequest&) {
             test::writeBytes(s.stagingPath + QStringLiteral("/tamvo-app"), "#!/bin/sh\necho evil\n");
         }},
        {"file added to the payload", [](const UpdateStageResult& s, os::InstallRequest&) {
             test::writeBytes(s.stagingPath + QStringLiteral("/extra"), "x");
         }},
        {"artifact digest not the signed one", [](const UpdateStageResult&, os::InstallRequest& r) {
             r.expectedArtifactSha256 = QString(64, QLatin1Char('e'));
         }},
        {"another provenance", [](const UpdateStageResult&, os::InstallRequest& r) {
             r.stageProvenanceSha256 = QString(64, QLatin1Char('f'));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto staged = stage();
        os::InstallRequest request = requestFor(*staged);
        c.tamper(*staged, request);
        FolderSwapInstaller target = installer(std::nullopt, QString());
        const std::optional<os::InstallerError> error = test::await(target.installUpdate(request));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code, QStringLiteral("stageRejected"));
        EXPECT_EQ(installedVersion(), QStringLiteral("1.4.0"));
        EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")});
        EXPECT_EQ(relaunches, 0);
    }
}

TEST_F(FolderSwapInstallerTest, AnInstallKilledBetweenTheRenamesIsRolledBackAtTheNextStart) {
    const auto staged = stage();
    const os::InstallRequest request = requestFor(*staged);
    EXPECT_THROW(FolderSwapInstaller::installNow(request, install, journals, [] { throw ProcessEnded{}; }), ProcessEnded);
    ASSERT_FALSE(QFileInfo::exists(install));

    EXPECT_EQ(FolderSwapInstaller::settleInterruptedSwaps(journals), 1);
    EXPECT_EQ(installedVersion(), QStringLiteral("1.4.0"));
    EXPECT_EQ(besideInstall(), QStringList{QStringLiteral("Tamvo Assistant")});
    EXPECT_EQ(FolderSwapInstaller::settleInterruptedSwaps(journals), 0);

    // The controller's recovery learns that nothing was installed.
    FolderSwapInstaller next = installer(os::AppVersionInfo{QStringLiteral("1.4.0"), QStringLiteral("57")},
                                         install + QStringLiteral("/tamvo-app"));
    const auto status = test::await(next.queryInstallTransaction(request.transactionId));
    ASSERT_TRUE(status.status);
    EXPECT_EQ(status.status->state, os::InstallTransactionState::rolledBack);
    EXPECT_EQ(status.status->resultCode, os::InstallResultCode::succeeded);
}

TEST_F(FolderSwapInstallerTest, UnknownTransactionsAnswerUnknown) {
    FolderSwapInstaller target = installer(std::nullopt, QString());
    for (const QString& id : {QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QStringLiteral("../../etc/passwd")}) {
        const auto status = test::await(target.queryInstallTransaction(id));
        ASSERT_TRUE(status.status);
        EXPECT_EQ(status.status->state, os::InstallTransactionState::unknown);
    }
}

}  // namespace test_folder_swap_installer_test
}  // namespace tamvo::update
