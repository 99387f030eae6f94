// The whole update path with the real pieces: a feed signed by tamvo-sign-release with a key that
// is the app's trusted key (a setting), served by tamvo-backend --feed; the controller checks,
// downloads, verifies and stages over HTTP, hands the stage over the "mirevo" channel to the
// native plug-in and the folder-swap installer, which swaps the app folder and relaunches it; the
// relaunched app reports its version, and the next start settles the transaction.
#include "await_task.h"
#include "controller/mirevo_controller.h"
#include "controller_fakes.h"
#include "core/sha256.h"
#include "core/update_errors.h"
#include "installer/folder_swap_installer.h"
#include "mirevo_plugin.h"
#include "test_feed.h"
#include "zip_builder.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <engine/binary_messenger.h>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace test_update_walk_test {

const QByteArray kAppScript = "#!/bin/sh\ncat \"$(dirname \"$0\")/VERSION\" > \"$TAMVO_WALK_REPORT\"\n";

QByteArray appZip(const QByteArray& version) {
    test::ZipPlan plan;
    plan.entries << test::ZipEntryPlan::directory("Tamvo Assistant/")
                 << test::ZipEntryPlan::file("Tamvo Assistant/tamvo-app", kAppScript, 0100755)
                 << test::ZipEntryPlan::file("Tamvo Assistant/VERSION", version + "\n");
    return test::buildZip(plan);
}

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// One run of the app (the "process"): its installer, its native plug-in and its controller.
struct AppRun {
    std::unique_ptr<uiengine::BinaryMessenger> nativeEnd;
    std::unique_ptr<uiengine::BinaryMessenger> uiEnd;
    std::unique_ptr<FolderSwapInstaller> installer;
    std::unique_ptr<MirevoPlugin> plugin;
    std::unique_ptr<MirevoController> controller;
};

class UpdateWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = QDir(rootDir.path()).canonicalPath();
        install = root + QStringLiteral("/opt/Tamvo Assistant");
        feedDir = root + QStringLiteral("/feed");
        QDir().mkpath(feedDir);
        test::writeBytes(install + QStringLiteral("/VERSION"), "1.4.0\n");
        test::writeBytes(install + QStringLiteral("/tamvo-app"), kAppScript);
        QFile::setPermissions(install + QStringLiteral("/tamvo-app"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const ToolRun keygen = runTool(QStringLiteral(TAMVO_SIGN_RELEASE_PATH), {QStringLiteral("keygen"), QStringLiteral("--out"), keyPath()});
        ASSERT_EQ(keygen.exitCode, 0) << keygen.err.toStdString();
        trustedKey = QString::fromLatin1(keygen.out.trimmed());

        backend.setProgram(QStringLiteral(TAMVO_BACKEND_PATH));
        backend.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), root + QStringLiteral("/backend"),
                              QStringLiteral("--feed"), feedDir});
        backend.start();
        ASSERT_TRUE(backend.waitForStarted(10000));
        QByteArray banner;
        while (!banner.contains('\n') && backend.waitForReadyRead(10000)) banner += backend.readAllStandardOutput();
        const auto match = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/")).match(QString::fromUtf8(banner));
        ASSERT_TRUE(match.hasMatch()) << banner.toStdString();
        feedBase = QStringLiteral("http://127.0.0.1:") + match.captured(1) + QStringLiteral("/feed/");
        publish();
    }

    void TearDown() override {
        backend.terminate();
        backend.waitForFinished(5000);
    }

    QString keyPath() const { return root + QStringLiteral("/release-key.pem"); }

    void sign(const Json& document, const QString& kind, const QString& out) {
        const QString input = root + QStringLiteral("/unsigned.json");
        test::writeBytes(input, QByteArray::fromStdString(document.dump(2)));
        const ToolRun run = runTool(QStringLiteral(TAMVO_SIGN_RELEASE_PATH),
                                    {QStringLiteral("sign"), QStringLiteral("--key"), keyPath(), QStringLiteral("--key-id"),
                                     QStringLiteral("release-1"), QStringLiteral("--kind"), kind, QStringLiteral("-o"), out, input});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    }

    // Version 1.5.0 of the app folder as a ZIP release, and the index naming it.
    void publish() {
        const QByteArray zip = appZip("1.5.0+58");
        test::writeBytes(feedDir + QStringLiteral("/tamvo-linux-1.5.0.zip"), zip);
        Json descriptor = Json::object();
        descriptor["schemaVersion"] = 3;
        descriptor["packageId"] = "com.tamvolabs.tamvo";
        descriptor["appName"] = "Tamvo Assistant";
        descriptor["version"] = "1.5.0";
        descriptor["buildNumber"] = 58;
        descriptor["platform"] = "linux";
        descriptor["channel"] = "stable";
        descriptor["artifact"] = {{"kind", "zip"},
                                  {"url", json::toStd(feedBase + QStringLiteral("tamvo-linux-1.5.0.zip"))},
                                  {"sha256", json::toStd(Sha256::hexDigest(zip))},
                                  {"length", zip.size()}};
        descriptor["install"] = {{"strategy", "wholeBundleReplace"}};
        descriptor["generatedAt"] = "2026-12-01T10:00:00Z";
        sign(descriptor, QStringLiteral("descriptor"), feedDir + QStringLiteral("/release-1.5.0.json"));
        Json index = Json::object();
        index["schemaVersion"] = 3;
        index["appName"] = "Tamvo Assistant";
        index["items"] = Json::array({{{"version", "1.5.0"},
                                       {"buildNumber", 58},
                                       {"platform", "linux"},
                                       {"channel", "stable"},
                                       {"release", json::toStd(feedBase + QStringLiteral("release-1.5.0.json"))}}});
        sign(index, QStringLiteral("index"), feedDir + QStringLiteral("/app-archive.json"));
    }

    // Starts the installed app the way a relaunch does and answers the version it reports.
    QString runInstalledApp() {
        const QString report = root + QStringLiteral("/reported-version");
        QFile::remove(report);
        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAMVO_WALK_REPORT"), report);
        app.setProcessEnvironment(environment);
        app.start(install + QStringLiteral("/tamvo-app"), {});
        if (!app.waitForFinished(10000) || app.exitCode() != 0) return QStringLiteral("<did not run>");
        return QString::fromUtf8(test::readBytes(report)).trimmed();
    }

    std::unique_ptr<AppRun> start(const QString& runningVersion, const QString& build, std::function<void()> betweenRenames = {}) {
        auto run = std::make_unique<AppRun>();
        auto [native, ui] = uiengine::BinaryMessenger::createPair();
        run->nativeEnd = std::move(native);
        run->uiEnd = std::move(ui);
        FolderSwapInstaller::settleInterruptedSwaps(journals());
        FolderSwapInstaller::Options o;
        o.installDirectory = install;
        o.journalDirectory = journals();
        // No version given: the installed folder's VERSION, read as the runner reads it.
        o.versionInfo = runningVersion.isEmpty() ? FolderSwapInstaller::versionInfoFromText(QString::fromUtf8(
                                                       test::readBytes(install + QStringLiteral("/VERSION"))))
                                                 : os::AppVersionInfo{runningVersion, build};
        o.executablePath = install + QStringLiteral("/tamvo-app");
        o.relaunch = [this]() -> std::optional<os::InstallerError> {
            relaunchedVersion = runInstalledApp();
            return std::nullopt;
        };
        o.quit = [] {};
        o.betweenRenames = std::move(betweenRenames);
        run->installer = std::make_unique<FolderSwapInstaller>(o);
        run->plugin = std::make_unique<MirevoPlugin>(*run->installer);
        run->plugin->attach(run->nativeEnd.get());

        MirevoControllerOptions c;
        c.appArchiveUrl = QUrl(feedBase + QStringLiteral("app-archive.json"));
        c.expectedPackageId = QStringLiteral("com.tamvolabs.tamvo");
        c.installationId = QStringLiteral("walk");
        c.trustedReleaseKeys = {{QStringLiteral("release-1"), trustedKey}};
        c.preferences = preferences;
        c.recoveryStore = markers;
        c.platform = std::make_shared<MethodChannelMirevo>(run->uiEnd.get());
        c.clientOptions.temporaryParent = root;
        // The backend serves the feed over plain http on this computer.
        c.clientOptions.urlPolicy = ReleaseUrlPolicy::httpsOrLoopbackHttp;
        run->controller = std::make_unique<MirevoController>(std::move(c));
        return run;
    }

    QString journals() const { return root + QStringLiteral("/journals"); }
    QStringList stages() const { return test::entriesWithPrefix(root, QStringLiteral("mirevo_stage_")); }
    static QString failure(const MirevoController& controller) {
        const auto* failed = std::get_if<UpdateFailed>(&controller.state());
        return failed ? errorText(failed->error) : QString();
    }

    QTemporaryDir rootDir;
    QString root;
    QString install;
    QString feedDir;
    QString feedBase;
    QString trustedKey;
    QProcess backend;
    QString relaunchedVersion;
    std::shared_ptr<test::MemoryRecoveryStore> markers = std::make_shared<test::MemoryRecoveryStore>();
    std::shared_ptr<test::MemoryPreferences> preferences = std::make_shared<test::MemoryPreferences>();
};

TEST_F(UpdateWalkTest, InstallsRelaunchesAndConfirmsTheNewVersion) {
    auto first = start(QStringLiteral("1.4.0"), QStringLiteral("57"));
    test::await(first->controller->checkVersion());
    ASSERT_EQ(updateStateName(first->controller->state()), QStringLiteral("UpdateAvailable"));
    test::await(first->controller->downloadUpdate());
    ASSERT_EQ(updateStateName(first->controller->state()), QStringLiteral("UpdateReadyToInstall"));
    test::await(first->controller->restartApp());
    EXPECT_EQ(updateStateName(first->controller->state()), QStringLiteral("UpdateInstalling"));
    EXPECT_EQ(relaunchedVersion, QStringLiteral("1.5.0+58"));
    EXPECT_TRUE(markers->marker.has_value());

    // The relaunched run reads its version from the installed folder, build number included.
    auto next = start({}, {});
    test::await(next->controller->recoverPendingInstall());
    EXPECT_EQ(updateStateName(next->controller->state()), QStringLiteral("UpdateIdle"));
    EXPECT_FALSE(markers->marker.has_value());
    EXPECT_TRUE(stages().isEmpty());
    EXPECT_EQ(QDir(root + QStringLiteral("/opt")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Tamvo Assistant")});
    EXPECT_EQ(runInstalledApp(), QStringLiteral("1.5.0+58"));
    EXPECT_EQ(next->controller->currentVersion(), QStringLiteral("1.5.0+58"));
}

TEST_F(UpdateWalkTest, ATamperedStageIsRefusedBeforeTheSwap) {
    auto run = start(QStringLiteral("1.4.0"), QStringLiteral("57"));
    test::await(run->controller->checkVersion());
    test::await(run->controller->downloadUpdate());
    test::writeBytes(*run->controller->stagingPath() + QStringLiteral("/VERSION"), "9.9.9\n");
    EXPECT_THROW(test::await(run->controller->restartApp()), uiengine::PlatformException);
    EXPECT_TRUE(failure(*run->controller).startsWith(QStringLiteral("PlatformException(stageRejected"))) << failure(*run->controller).toStdString();
    EXPECT_TRUE(relaunchedVersion.isEmpty());
    EXPECT_EQ(runInstalledApp(), QStringLiteral("1.4.0"));
}

TEST_F(UpdateWalkTest, AnInstallKilledBetweenTheRenamesLeavesARunnableApp) {
    auto run = start(QStringLiteral("1.4.0"), QStringLiteral("57"),
                     [] { throw std::runtime_error("the process ended here"); });
    test::await(run->controller->checkVersion());
    test::await(run->controller->downloadUpdate());
    EXPECT_ANY_THROW(test::await(run->controller->restartApp()));
    ASSERT_FALSE(QFileInfo::exists(install));
    run.reset();

    // The next start: the cut swap is rolled back before anything runs, then recovery settles it.
    const QStringList staged = stages();
    auto next = start(QStringLiteral("1.4.0"), QStringLiteral("57"));
    EXPECT_EQ(runInstalledApp(), QStringLiteral("1.4.0"));
    test::await(next->controller->recoverPendingInstall());
    EXPECT_EQ(failure(*next->controller), QStringLiteral("Bad state: Native helper did not confirm a completed install."));
    EXPECT_FALSE(markers->marker.has_value());
    EXPECT_EQ(stages(), staged) << "the stage stays for the check that follows";
    // Which offers the same release again: its download is the stage, and this install goes through.
    test::await(next->controller->checkVersion());
    test::await(next->controller->downloadUpdate());
    EXPECT_EQ(stages(), staged);
    test::await(next->controller->restartApp());
    EXPECT_EQ(relaunchedVersion, QStringLiteral("1.5.0+58"));
}

}  // namespace test_update_walk_test
}  // namespace tamvo::update
