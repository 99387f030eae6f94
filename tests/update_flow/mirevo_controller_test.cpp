#include "controller/mirevo_controller.h"

#include "await_task.h"
#include "controller_fakes.h"
#include "core/update_errors.h"
#include "os/fake/fake_url_opener.h"
#include "staging/staged_update_provenance.h"
#include "test_feed.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <engine/method_channel.h>
#include <gtest/gtest.h>

namespace tamvo::update {
namespace test_mirevo_controller_test {

using test::TestRelease;

// The file transport, except that it never reports a total.
class TotalLessTransport final : public BoundedUpdateTransport {
public:
    QCoro::Task<void> downloadBounded(QUrl uri, QString destination, qint64 maximumBytes,
                                      DownloadProgress onProgress) override {
        DownloadProgress withoutTotal = [onProgress](qint64 received, std::optional<qint64>) {
            if (onProgress) onProgress(received, std::nullopt);
        };
        auto copying = _file.downloadBounded(uri, destination, maximumBytes, withoutTotal);
        co_await std::move(copying);
    }

private:
    FileUpdateTransport _file;
};

class MirevoControllerTest : public ::testing::Test {
public:
    MirevoControllerTest() : feed(feedDir.path()) { tempParent = QDir(tempDir.path()).canonicalPath(); }

    std::unique_ptr<MirevoController> make(bool withUrl = true) {
        MirevoControllerOptions o;
        if (withUrl) o.appArchiveUrl = feed.indexUrl();
        o.expectedPackageId = QStringLiteral("com.tamvolabs.tamvo");
        o.installationId = QStringLiteral("install-1");
        o.trustedReleaseKeys = feed.trustedKeys();
        o.preferences = preferences;
        o.recoveryStore = store;
        o.diagnostics = std::make_shared<UpdateDiagnosticsRecorder>(nullptr);
        o.platform = mirevo;
        o.urlLauncher = [this](const QUrl& url) { defaultExternalUrlLauncher(url, opener); };
        o.clientOptions.temporaryParent = tempParent;
        o.clientOptions.urlPolicy = ReleaseUrlPolicy::anyScheme;  // a file: feed
        o.clientOptions.transport = transport;
        auto controller = std::make_unique<MirevoController>(std::move(o));
        QObject::connect(controller.get(), &MirevoController::changed, controller.get(),
                         [this, c = controller.get()] { seen << updateStateName(c->state()); });
        return controller;
    }

    void publish(TestRelease release, std::optional<Json> policy = std::nullopt) {
        feed.writeIndex({feed.addRelease(release)}, policy);
    }

    template <typename F>
    QString errorOf(F&& run) {
        try {
            run();
        } catch (...) {
            return errorText(std::current_exception());
        }
        return {};
    }

    static bool mandatoryOf(const UpdateState& state) {
        if (const auto* s = std::get_if<UpdateAvailable>(&state)) return s->mandatory;
        if (const auto* s = std::get_if<UpdateFreshInstallRequired>(&state)) return s->mandatory;
        if (const auto* s = std::get_if<UpdateReadyToInstall>(&state)) return s->mandatory;
        return std::holds_alternative<UpdateBlockedBySupportPolicy>(state);
    }

    static QString failureText(const UpdateState& state) {
        const auto* failed = std::get_if<UpdateFailed>(&state);
        return failed ? errorText(failed->error) : QString();
    }

    // A controller whose update is downloaded, verified and staged.
    std::unique_ptr<MirevoController> staged() {
        publish({});
        auto controller = make();
        test::await(controller->checkVersion());
        test::await(controller->downloadUpdate());
        EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateReadyToInstall"));
        return controller;
    }

    QTemporaryDir feedDir;
    QTemporaryDir tempDir;
    QString tempParent;
    test::TestFeed feed;
    std::shared_ptr<test::FakeMirevoPlatform> mirevo = std::make_shared<test::FakeMirevoPlatform>();
    std::shared_ptr<test::MemoryRecoveryStore> store = std::make_shared<test::MemoryRecoveryStore>();
    std::shared_ptr<test::MemoryPreferences> preferences = std::make_shared<test::MemoryPreferences>();
    std::shared_ptr<BoundedUpdateTransport> transport = std::make_shared<CompositeUpdateTransport>();
    os::FakeUrlOpener opener;
    QStringList seen;
};

const Json kEnforcedPolicy = {{"minimumSupportedVersion", "1.5.0"}, {"enforcedAfter", "2020-01-01T00:00:00Z"}};
const Json kFuturePolicy = {{"minimumSupportedVersion", "1.5.0"}, {"enforcedAfter", "2999-01-01T00:00:00Z"}};
const Json kFreshInstall = {{"freshInstall", {{"downloadUrl", "https://tamvo.example/download"}}}};

TEST_F(MirevoControllerTest, ChecksEndInTheStateTheirReleaseCallsFor) {
    const struct {
        const char* name;
        std::optional<TestRelease> release;  // none: only an older one
        std::optional<Json> policy;
        std::optional<QString> storedSkip;
        QString state;
        bool mandatory;
        QString manual;
    } cases[] = {
        {"nothing newer", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("UpdateIdle"), false,
         QStringLiteral("ManualUpdateCheckUpToDate")},
        {"newer", TestRelease{}, std::nullopt, std::nullopt, QStringLiteral("UpdateAvailable"), false,
         QStringLiteral("ManualUpdateCheckAvailable")},
        {"newer and mandatory", TestRelease{.mandatory = true}, std::nullopt, std::nullopt, QStringLiteral("UpdateAvailable"),
         true, QStringLiteral("ManualUpdateCheckAvailable")},
        {"skipped", TestRelease{}, std::nullopt, QStringLiteral("1.5.0"), QStringLiteral("UpdateIdle"), false,
         QStringLiteral("ManualUpdateCheckUpToDate")},
        {"skip names another version", TestRelease{}, std::nullopt, QStringLiteral("1.5"), QStringLiteral("UpdateAvailable"),
         false, QStringLiteral("ManualUpdateCheckAvailable")},
        {"mandatory is never skipped", TestRelease{.mandatory = true}, std::nullopt, QStringLiteral("1.5.0"),
         QStringLiteral("UpdateAvailable"), true, QStringLiteral("ManualUpdateCheckAvailable")},
        {"enforced policy is never skipped", TestRelease{}, kEnforcedPolicy, QStringLiteral("1.5.0"),
         QStringLiteral("UpdateBlockedBySupportPolicy"), true, QStringLiteral("ManualUpdateCheckBlockedBySupportPolicy")},
        {"policy before its deadline", TestRelease{}, kFuturePolicy, std::nullopt, QStringLiteral("UpdateAvailable"), false,
         QStringLiteral("ManualUpdateCheckAvailable")},
        {"fresh install", TestRelease{.itemPatch = kFreshInstall}, std::nullopt, std::nullopt,
         QStringLiteral("UpdateFreshInstallRequired"), false, QStringLiteral("ManualUpdateCheckFreshInstallRequired")},
        {"fresh install under an enforced policy", TestRelease{.itemPatch = kFreshInstall}, kEnforcedPolicy, std::nullopt,
         QStringLiteral("UpdateFreshInstallRequired"), true, QStringLiteral("ManualUpdateCheckFreshInstallRequired")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.release.value_or(TestRelease{.version = QStringLiteral("1.3.0"), .buildNumber = 40}), c.policy);
        preferences->skipped = c.storedSkip;
        for (const bool manual : {false, true}) {
            auto controller = make();
            seen.clear();
            if (manual) {
                EXPECT_EQ(manualUpdateCheckResultName(test::await(controller->checkForUpdates())), c.manual);
            } else {
                test::await(controller->checkVersion());
            }
            EXPECT_EQ(seen, (QStringList{QStringLiteral("UpdateChecking"), c.state}));
            EXPECT_EQ(mandatoryOf(controller->state()), c.mandatory);
            EXPECT_EQ(controller->descriptor().has_value(), c.state != QStringLiteral("UpdateIdle"));
            EXPECT_EQ(controller->currentVersion(), QStringLiteral("1.4.0+57"));
        }
    }
}

TEST_F(MirevoControllerTest, AFailedCheckIsRecordedReportedAndRethrown) {
    const Ed25519PrivateKey stranger = Ed25519PrivateKey::generate();
    feed.writeIndex({feed.addRelease({})}, std::nullopt, &stranger);
    auto controller = make();
    EXPECT_EQ(errorOf([&] { test::await(controller->checkVersion()); }),
              QStringLiteral("FormatException: app-archive.json signature verification failed."));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("UpdateChecking"), QStringLiteral("UpdateFailed")}));
    const auto& failed = std::get<UpdateFailed>(controller->state());
    EXPECT_EQ(failed.report->fields().appVersion, QStringLiteral("1.4.0+57"));
    EXPECT_EQ(controller->diagnostics().entries().back().message, QStringLiteral("Update check failed."));

    // The user's check answers the failure as a value and keeps that report.
    const std::shared_ptr<const UpdateProblemReport> first = failed.report;
    std::vector<std::shared_ptr<const UpdateProblemReport>> reports;
    QObject::connect(controller.get(), &MirevoController::changed, controller.get(), [&, c = controller.get()] {
        if (const auto* f = std::get_if<UpdateFailed>(&c->state())) reports.push_back(f->report);
    });
    const ManualUpdateCheckResult manual = test::await(controller->checkForUpdates());
    EXPECT_EQ(manualUpdateCheckResultName(manual), QStringLiteral("ManualUpdateCheckFailed"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0], first);
    EXPECT_EQ(reports[1], reports[0]);

    mirevo->versionInfo = CurrentVersionAnswer{};
    auto noVersion = make();
    EXPECT_EQ(errorOf([&] { test::await(noVersion->checkVersion()); }), QStringLiteral("Bad state: Current app version is unavailable."));
}

TEST_F(MirevoControllerTest, PreconditionFailuresChangeNeitherStateNorDiagnostics) {
    auto noUrl = make(false);
    seen.clear();
    EXPECT_EQ(errorOf([&] { test::await(noUrl->checkVersion()); }), QStringLiteral("Bad state: App archive URL is not set."));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(updateStateName(noUrl->state()), QStringLiteral("UpdateIdle"));
    EXPECT_EQ(errorOf([&] { test::await(noUrl->downloadUpdate()); }), QStringLiteral("Bad state: No zip-first update is available."));
    EXPECT_EQ(errorOf([&] { test::await(noUrl->restartApp()); }),
              QStringLiteral("Bad state: No downloaded update is ready to install."));
    EXPECT_EQ(errorOf([&] { noUrl->openFreshInstallDownload(); }),
              QStringLiteral("Bad state: No fresh-install download URL is available."));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(noUrl->diagnostics().entries().empty());

    // The user's check without a URL fails with a report of its own, recording nothing.
    EXPECT_EQ(manualUpdateCheckResultName(test::await(noUrl->checkForUpdates())), QStringLiteral("ManualUpdateCheckFailed"));
    EXPECT_EQ(failureText(noUrl->state()), QStringLiteral("Bad state: App archive URL is not set."));
    EXPECT_TRUE(noUrl->diagnostics().entries().empty());

    publish({.itemPatch = kFreshInstall});
    auto fresh = make();
    test::await(fresh->checkVersion());
    seen.clear();
    EXPECT_EQ(errorOf([&] { test::await(fresh->downloadUpdate()); }),
              QStringLiteral("Bad state: This update must be installed from a fresh download."));
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(MirevoControllerTest, DownloadsCarryTheMandatoryFlagOfTheirState) {
    transport = std::make_shared<TotalLessTransport>();
    const struct {
        const char* name;
        TestRelease release;
        std::optional<Json> policy;
        bool mandatory;
    } cases[] = {
        {"available", TestRelease{}, std::nullopt, false},
        {"available and mandatory", TestRelease{.mandatory = true}, std::nullopt, true},
        {"blocked by the support policy", TestRelease{}, kEnforcedPolicy, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.release, c.policy);
        auto controller = make();
        test::await(controller->checkVersion());
        std::vector<std::pair<qint64, qint64>> progress;
        QObject::connect(controller.get(), &MirevoController::changed, controller.get(), [&, c = controller.get()] {
            if (const auto* d = std::get_if<UpdateDownloading>(&c->state())) progress.emplace_back(d->receivedBytes, d->totalBytes);
        });
        test::await(controller->downloadUpdate());
        const qint64 length = controller->descriptor()->artifact().length;
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.front(), std::make_pair(qint64(0), length));
        // Progress without a total shows the artifact's length as the total.
        EXPECT_EQ(progress.back().second, length);
        EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateReadyToInstall"));
        EXPECT_EQ(mandatoryOf(controller->state()), c.mandatory);
        EXPECT_TRUE(controller->stagingPath()->endsWith(QStringLiteral("/Tamvo Assistant")));

        // The check result was consumed: a second download needs a new check.
        EXPECT_EQ(errorOf([&] { test::await(controller->downloadUpdate()); }),
                  QStringLiteral("Bad state: Update check result has already been used."));
        const auto& failed = std::get<UpdateFailed>(controller->state());
        EXPECT_EQ(failed.report->fields().updateVersion, QStringLiteral("1.5.0"));
        EXPECT_FALSE(failed.report->fields().stagingPath.has_value());
    }
}

TEST_F(MirevoControllerTest, SkippingKeepsTheStateAndDecidesTheNextCheck) {
    publish({});
    auto controller = make();
    test::await(controller->checkVersion());
    seen.clear();
    test::await(controller->makeSkipUpdate());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("UpdateAvailable")}));
    EXPECT_EQ(preferences->skipped, QStringLiteral("1.5.0"));
    test::await(controller->checkVersion());
    EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateIdle"));

    // With nothing stored (the write failed), the in-memory skip decides, for any version.
    preferences->skipped.reset();
    preferences->failWrite = true;
    auto forgetful = make();
    test::await(forgetful->checkVersion());
    test::await(forgetful->makeSkipUpdate());
    publish({.version = QStringLiteral("1.6.0"), .buildNumber = 60});
    test::await(forgetful->checkVersion());
    EXPECT_EQ(updateStateName(forgetful->state()), QStringLiteral("UpdateIdle"));
    // A stored skip that cannot be read falls back to the version skipped in this run.
    preferences->failRead = true;
    auto unreadable = make();
    test::await(unreadable->checkVersion());
    EXPECT_EQ(updateStateName(unreadable->state()), QStringLiteral("UpdateAvailable"));
}

TEST_F(MirevoControllerTest, OnlyWebPagesOpenForAFreshInstall) {
    for (const auto& [url, expected] : {std::pair{"https://tamvo.example/download", QString()},
                                        std::pair{"file:///tmp/tamvo.zip",
                                                  QStringLiteral("Invalid argument(s) (url): Only http(s) URLs can be opened.")}}) {
        opener = os::FakeUrlOpener();
        publish({.itemPatch = {{"freshInstall", {{"downloadUrl", url}}}}});
        auto controller = make();
        test::await(controller->checkVersion());
        EXPECT_EQ(errorOf([&] { controller->openFreshInstallDownload(); }), expected);
        EXPECT_EQ(opener.requested().size(), expected.isEmpty() ? 1 : 0);
    }
}

TEST_F(MirevoControllerTest, ARequiredFreshInstallOpensItsDownloadThroughTheLauncher) {
    publish({.mandatory = true, .itemPatch = kFreshInstall});
    auto controller = make();
    test::await(controller->checkVersion());
    ASSERT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateFreshInstallRequired"));
    EXPECT_TRUE(mandatoryOf(controller->state()));
    seen.clear();
    EXPECT_EQ(errorOf([&] { controller->openFreshInstallDownload(); }), QString());
    EXPECT_EQ(opener.opened(), QList<QUrl>{QUrl(QStringLiteral("https://tamvo.example/download"))});
    EXPECT_TRUE(seen.isEmpty()) << "opening the page changes no state";

    // A desktop that refuses says so; the release stays required.
    opener.setFails(true);
    EXPECT_EQ(errorOf([&] { controller->openFreshInstallDownload(); }),
              QStringLiteral("Exception: The desktop did not open https://tamvo.example/download."));
    EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateFreshInstallRequired"));
}

TEST_F(MirevoControllerTest, HandOffWritesAVerifiedMarkerAndSendsTheStage) {
    auto controller = staged();
    seen.clear();
    test::await(controller->restartApp());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("UpdateInstalling"), QStringLiteral("UpdateInstalling")}));
    ASSERT_EQ(mirevo->installRequests.size(), 1);
    ASSERT_TRUE(store->marker.has_value());
    const VerifiedNativeInstallRequest& request = mirevo->installRequests.front();
    const UpdateInstallRecoveryMarker& marker = *store->marker;
    EXPECT_EQ(request.stagingPath, *controller->stagingPath());
    EXPECT_EQ(marker.stagingPath, request.stagingPath);
    EXPECT_EQ(request.expectedPackageId, QStringLiteral("com.tamvolabs.tamvo"));
    EXPECT_EQ(request.expectedArtifactSha256, controller->descriptor()->artifact().sha256);
    EXPECT_EQ(marker.stageProvenanceSha256, request.stageProvenanceSha256);
    EXPECT_EQ(marker.transactionId, request.transactionId);
    EXPECT_TRUE(request.transactionId.contains(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab]"))));
    EXPECT_EQ(marker.updateVersion, QStringLiteral("1.5.0"));
    EXPECT_EQ(marker.updateBuildNumber, 58);
    EXPECT_EQ(marker.appVersion, QStringLiteral("1.4.0+57"));
    EXPECT_TRUE(marker.diagnosticsText->contains(QStringLiteral("Install handoff pending.")));

    // The stage is claimed once: a second hand-off cannot dispatch it again.
    EXPECT_EQ(errorOf([&] { test::await(controller->restartApp()); }),
              QStringLiteral("Bad state: Staged update has already been claimed for dispatch."));
    EXPECT_EQ(mirevo->installRequests.size(), 1);
}

TEST_F(MirevoControllerTest, HandOffFailuresBeforeDispatchClearTheMarkerAndAfterKeepIt) {
    const struct {
        const char* name;
        std::function<void(MirevoControllerTest&)> arrange;
        QString error;
        bool markerKept;
    } cases[] = {
        {"read-back differs", [](MirevoControllerTest& t) {
             t.store->bendRead = [](std::optional<UpdateInstallRecoveryMarker> m) {
                 if (m) m->diagnosticsText = *m->diagnosticsText + QStringLiteral(" ");
                 return m;
             };
         }, QStringLiteral("Bad state: Recovery marker readback did not match the write."), false},
        {"read-back empty", [](MirevoControllerTest& t) {
             t.store->bendRead = [](std::optional<UpdateInstallRecoveryMarker>) { return std::nullopt; };
         }, QStringLiteral("Bad state: Recovery marker readback did not match the write."), false},
        {"marker not written", [](MirevoControllerTest& t) { t.store->failWrite = true; },
         QStringLiteral("FileSystemException: Cannot write marker"), false},
        {"installer waits for approval", [](MirevoControllerTest& t) {
             t.mirevo->installError = std::make_exception_ptr(uiengine::PlatformException(
                 QString::fromLatin1(kPrivilegedHelperApprovalRequired), QStringLiteral("Approve the helper")));
         }, QStringLiteral("PlatformException(PrivilegedHelperApprovalRequired"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<test::MemoryRecoveryStore>();
        mirevo = std::make_shared<test::FakeMirevoPlatform>();
        // An earlier hand-off's marker is cleared too when this one fails before dispatch.
        store->marker = UpdateInstallRecoveryMarker{};
        auto controller = staged();
        c.arrange(*this);
        const QString error = errorOf([&] { test::await(controller->restartApp()); });
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateFailed"));
        EXPECT_EQ(store->marker.has_value(), c.markerKept);
        EXPECT_EQ(isMacOSPrivilegedHelperApprovalRequiredError(std::get<UpdateFailed>(controller->state()).error), c.markerKept);
        EXPECT_EQ(std::get<UpdateFailed>(controller->state()).report->fields().stagingPath, controller->stagingPath());
    }
}

// Start-up settles a marker left by an earlier hand-off.
class RecoveryTest : public MirevoControllerTest {
protected:
    // A sealed, owned stage holding "Tamvo Assistant/", and a marker naming it.
    UpdateInstallRecoveryMarker pendingMarker(bool withTransaction = true) {
        stageRoot = test::await(createOwnedStagingDirectory(tempParent));
        test::writeBytes(stageRoot + QStringLiteral("/Tamvo Assistant/VERSION"), "1.5.0\n");
        const QString nonce = QFileInfo(stageRoot).fileName().mid(13);
        const auto sealed = test::await(writeStagedUpdateProvenance(stageRoot, nonce, QStringLiteral("com.tamvolabs.tamvo"),
                                                                    QString(64, QLatin1Char('d')), QString(64, QLatin1Char('a'))));
        UpdateInstallRecoveryMarker marker = UpdateInstallRecoveryMarker::pendingV3(
            QStringLiteral("1.4.0+57"), UtcInstant{}, QStringLiteral("report"), QStringLiteral("com.tamvolabs.tamvo"),
            sealed.provenanceSha256, stageRoot + QStringLiteral("/Tamvo Assistant"), createInstallTransactionId(), 58,
            QStringLiteral("1.5.0"));
        if (!withTransaction) marker.transactionId.reset();
        return marker;
    }

    static NativeInstallTransactionStatus status(NativeInstallTransactionState state, NativeInstallTransactionResultCode code) {
        return {QString(), state, code};
    }

    QString stageRoot;
};

using S = NativeInstallTransactionState;
using R = NativeInstallTransactionResultCode;

TEST_F(RecoveryTest, OutcomesFollowTheNativeAnswerAndTheRunningVersion) {
    const CurrentVersionAnswer installed{{QStringLiteral("version"), QStringLiteral("1.5.0")}, {QStringLiteral("buildNumber"), QStringLiteral("58")}};
    const CurrentVersionAnswer old{{QStringLiteral("version"), QStringLiteral("1.4.0")}, {QStringLiteral("buildNumber"), QStringLiteral("57")}};
    const CurrentVersionAnswer wrongBuild{{QStringLiteral("version"), QStringLiteral("1.5.0")}, {QStringLiteral("buildNumber"), QStringLiteral("56")}};
    const CurrentVersionAnswer fromText{{QStringLiteral("version"), QStringLiteral("1.5.0+58")}, {QStringLiteral("buildNumber"), QStringLiteral("58")}};
    const CurrentVersionAnswer noBuild{{QStringLiteral("version"), QStringLiteral("1.5.0")}, {QStringLiteral("buildNumber"), std::nullopt}};
    const CurrentVersionAnswer otherBuildText{{QStringLiteral("version"), QStringLiteral("1.5.0+59")}, {QStringLiteral("buildNumber"), std::nullopt}};
    const struct {
        const char* name;
        std::deque<NativeInstallTransactionStatus> query;
        std::deque<NativeInstallTransactionStatus> recover;
        CurrentVersionAnswer running;
        bool withTransaction;
        QString state;
        QString failure;
        bool markerKept;
        bool stageKept;
        int recoverCalls;
    } cases[] = {
        {"completed and relaunched", {status(S::completed, R::succeeded)}, {}, installed, true, QStringLiteral("UpdateIdle"),
         QString(), false, false, 0},
        {"accepted, then completed by recovery", {status(S::commitAccepted, R::accepted)}, {status(S::completed, R::succeeded)},
         installed, true, QStringLiteral("UpdateIdle"), QString(), false, false, 1},
        {"still being installed", {status(S::prepared, R::recoveryRequired)}, {status(S::prepared, R::recoveryRequired)},
         installed, true, QStringLiteral("UpdateInstalling"), QString(), true, true, 6},
        {"completed but the old version runs", {status(S::completed, R::succeeded)}, {}, old, true,
         QStringLiteral("UpdateFailed"), QStringLiteral("Bad state: Pending install did not complete after relaunch."), true, true, 0},
        {"completed but another build runs", {status(S::completed, R::succeeded)}, {}, wrongBuild, true,
         QStringLiteral("UpdateFailed"), QStringLiteral("Bad state: Pending install did not complete after relaunch."), true, true, 0},
        // Over without an install: the marker goes, the stage stays for the next check to use again.
        {"rolled back", {status(S::rolledBack, R::succeeded)}, {}, installed, true, QStringLiteral("UpdateFailed"),
         QStringLiteral("Bad state: Native helper did not confirm a completed install."), false, true, 0},
        {"rejected", {status(S::completed, R::rejected)}, {}, installed, true, QStringLiteral("UpdateFailed"),
         QStringLiteral("Bad state: Native helper did not confirm a completed install."), true, true, 0},
        {"answer about another transaction", {NativeInstallTransactionStatus{QStringLiteral("other"), S::completed, R::succeeded}},
         {}, installed, true, QStringLiteral("UpdateFailed"),
         QStringLiteral("Bad state: Could not verify native install transaction status."), true, true, 0},
        {"no transaction: the version decides", {}, {}, installed, false, QStringLiteral("UpdateIdle"), QString(), false, false, 0},
        // The runner reports the installed folder's VERSION text whole, build metadata included.
        {"relaunched with the build in its version text", {status(S::commitAccepted, R::accepted)},
         {status(S::completed, R::succeeded)}, fromText, true, QStringLiteral("UpdateIdle"), QString(), false, false, 1},
        // A folder that names no build is the release when its version is: builds are compared
        // only when both sides have one, as everywhere versions are compared.
        {"relaunched from a folder that names no build", {status(S::completed, R::succeeded)}, {}, noBuild, true,
         QStringLiteral("UpdateIdle"), QString(), false, false, 0},
        {"another build in the version text", {status(S::completed, R::succeeded)}, {}, otherBuildText, true,
         QStringLiteral("UpdateFailed"), QStringLiteral("Bad state: Pending install did not complete after relaunch."), true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mirevo = std::make_shared<test::FakeMirevoPlatform>();
        mirevo->queryAnswers = c.query;
        mirevo->recoverAnswers = c.recover;
        mirevo->versionInfo = c.running;
        const UpdateInstallRecoveryMarker marker = pendingMarker(c.withTransaction);
        store->marker = marker;
        auto controller = make();
        test::await(controller->recoverPendingInstall());
        EXPECT_EQ(updateStateName(controller->state()), c.state);
        EXPECT_EQ(failureText(controller->state()), c.failure);
        EXPECT_EQ(store->marker.has_value(), c.markerKept);
        EXPECT_EQ(QFileInfo::exists(stageRoot), c.stageKept);
        EXPECT_EQ(mirevo->recoverCalls, c.recoverCalls);
        EXPECT_EQ(mirevo->queryCalls, c.withTransaction ? 1 : 0);
        if (const auto* failed = std::get_if<UpdateFailed>(&controller->state())) {
            EXPECT_EQ(failed->report->fields().updateVersion, QStringLiteral("1.5.0"));
            EXPECT_EQ(failed->report->fields().stagingPath, marker.stagingPath);
            // The running version once it was read, else the marker's.
            EXPECT_EQ(failed->report->fields().appVersion,
                      controller->currentVersion() ? controller->currentVersion() : marker.appVersion);
        }
    }
}

TEST_F(RecoveryTest, NoMarkerOrAnUnreadableOneLeavesTheStateAlone) {
    auto controller = make();
    seen.clear();
    test::await(controller->recoverPendingInstall());
    EXPECT_TRUE(seen.isEmpty());

    store->marker = pendingMarker();
    store->failRead = true;
    test::await(controller->recoverPendingInstall());
    EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateIdle"));
    EXPECT_TRUE(store->marker.has_value());
    EXPECT_EQ(mirevo->queryCalls, 0);

    store->failRead = false;
    mirevo->queryError = std::make_exception_ptr(uiengine::PlatformException(QStringLiteral("unavailable")));
    test::await(controller->recoverPendingInstall());
    EXPECT_EQ(failureText(controller->state()), QStringLiteral("Bad state: Could not verify native install transaction status."));
    EXPECT_TRUE(store->marker.has_value());
}

TEST(UpdateInstallRecoveryMarker, PendingMarkersAreValidatedInOrder) {
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString sha = QString(64, QLatin1Char('a'));
    const struct {
        QString transactionId, packageId, version, path, sha;
        QString error;
    } cases[] = {
        {uuid, QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("/s"), sha, QString()},
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral(" "), QStringLiteral(""), QStringLiteral(""), QStringLiteral("x"),
         QStringLiteral("Invalid argument(s) (transactionId): must be a lowercase UUID")},
        {uuid, QStringLiteral(" "), QStringLiteral(""), QStringLiteral(""), QStringLiteral("x"),
         QStringLiteral("Invalid argument(s) (expectedPackageId): must not be blank")},
        {uuid, QStringLiteral("p"), QStringLiteral(" "), QStringLiteral(""), QStringLiteral("x"),
         QStringLiteral("Invalid argument(s) (updateVersion): must not be blank")},
        {uuid, QStringLiteral("p"), QStringLiteral("1"), QStringLiteral(" "), QStringLiteral("x"),
         QStringLiteral("Invalid argument(s) (stagingPath): must not be blank")},
        {uuid, QStringLiteral("p"), QStringLiteral("1"), QStringLiteral("/s"), sha.toUpper(),
         QStringLiteral("Invalid argument(s) (stageProvenanceSha256): must be lowercase 64-hex SHA-256")},
    };
    for (const auto& c : cases) {
        QString error;
        try {
            UpdateInstallRecoveryMarker::pendingV3(std::nullopt, UtcInstant{}, QString(), c.packageId, c.sha, c.path,
                                                   c.transactionId, std::nullopt, c.version);
        } catch (const ArgumentError& e) {
            error = e.message();
        }
        EXPECT_EQ(error, c.error);
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_NO_THROW(UpdateInstallRecoveryMarker::pendingV3(std::nullopt, UtcInstant{}, QString(), QStringLiteral("p"), sha,
                                                               QStringLiteral("/s"), createInstallTransactionId(),
                                                               std::nullopt, QStringLiteral("1")));
    }
}

}  // namespace test_mirevo_controller_test
}  // namespace tamvo::update
