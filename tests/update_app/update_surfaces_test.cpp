// What the update overlays, the sign-in banner and the Updates pane show in each state, as models
// and as drawn widgets.
#include "await_task.h"
#include "core/update_errors.h"
#include "screens/boards/reminders_composer.h"
#include "screens/boards/tasks_composer.h"
#include "screens/settings/updates_page.h"
#include "screens/sign_in/updater_soft_banner.h"
#include "support/test_env.h"
#include "update_app_fixture.h"
#include "updater/desk_save_coordinator.h"
#include "updater/update_card_widget.h"
#include "updater/update_failure_text.h"
#include "updater/update_surfaces.h"
#include "updater/updater_blocking_overlay.h"
#include "widgets/desk/desk_message.h"
#include "widgets/desk/details_section.h"
#include "widgets/desk/primary_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QTimer>
#include <QToolButton>
#include <QTimeZone>
#include <QImage>
#include <gtest/gtest.h>

#include <cerrno>

namespace tamvo {
namespace test_update_surfaces {

using namespace update;

ReleaseDescriptor descriptor(const QString& version) {
    Json json = Json::object();
    json["schemaVersion"] = 3;
    json["packageId"] = "com.tamvolabs.tamvo";
    json["appName"] = "Tamvo Assistant";
    json["generatedAt"] = "2026-12-01T10:00:00Z";
    json["version"] = json::toStd(version);
    json["buildNumber"] = 60;
    json["platform"] = "linux";
    json["channel"] = "stable";
    json["artifact"] = {{"kind", "zip"}, {"url", "https://f.example/a.zip"}, {"sha256", std::string(64, 'a')}, {"length", 10}};
    json["install"] = {{"strategy", "wholeBundleReplace"}};
    return ReleaseDescriptor::fromJson(json);
}

// The words the update surfaces say, as the user reads them: written out here rather than taken
// from the code's own constants, so that a constant changed or emptied by mistake is seen.
namespace words {
const QString kNotVerified = QStringLiteral(
    "The update could not be verified and was not installed. Your current version is unchanged.");
const QString kDiskFull = QStringLiteral(
    "The disk is full. Free some space, then try again. Your current version is unchanged.");
const QString kNotEnoughSpace = QStringLiteral(
    "There is not enough free disk space to unpack the update. Free some space, then try again. Your "
    "current version is unchanged.");
const QString kUnreachable = QStringLiteral(
    "Cannot reach the update server. Check your connection, then try again. Your current version is "
    "unchanged.");
const QString kServerTrouble = QStringLiteral(
    "The update server did not answer as expected. Try again later. Your current version is unchanged.");
const QString kCannotSave = QStringLiteral(
    "The update could not be saved on this computer. Your current version is unchanged.");
const QString kNotForThisComputer = QStringLiteral(
    "This update cannot be installed on this computer. Your current version is unchanged.");
const QString kCannotInstallHere = QStringLiteral(
    "This copy of Tamvo Assistant cannot install updates: it does not run from an installed folder. Your "
    "current version is unchanged.");
const QString kInstallFailed = QStringLiteral(
    "The update could not be installed. Your current version is unchanged. Try again, or copy the update "
    "report for details.");
const QString kRestartFailed = QStringLiteral(
    "The update was installed, but Tamvo Assistant could not start again. Quit it from the tray and open "
    "it again.");
const QString kInterrupted = QStringLiteral(
    "The last update was interrupted and was not installed. Your current version is unchanged.");
const QString kUnconfirmed = QStringLiteral(
    "Tamvo Assistant could not tell whether the last update was installed. Check for updates to try "
    "again.");
const QString kGeneric = QStringLiteral(
    "The update did not work. Your current version is unchanged. Copy the update report for details.");
const QString kApprovalAdvice = QStringLiteral(
    "Allow Tamvo updates to run in the background in the desktop settings, then retry.");
const QString kNotWritableAdvice = QStringLiteral(
    "This install location is not writable. Move Tamvo Assistant to a folder you own (~/Applications), "
    "reopen it, then update again. Or download the installer from the official link.");
const QString kCaptureBusy = QStringLiteral("Finish or cancel capture before restarting.");
const QString kSaveCancelled = QStringLiteral("Save cancelled — update not installed yet.");
const QString kNotWired = QStringLiteral("Updater is not wired into this window yet.");
const QString kDisabled = QStringLiteral("In-app updates are disabled in this build.");
const QString kNotStarted = QStringLiteral("Updater did not start (see desktop.log).");
}  // namespace words

std::exception_ptr approvalError() {
    return std::make_exception_ptr(uiengine::PlatformException(QString::fromLatin1(kPrivilegedHelperApprovalRequired)));
}

UpdateView viewOf(UpdateState state, UpdaterUiPhase phase = UpdaterUiPhase::available, std::optional<QString> version = {},
                  bool mandatory = false) {
    UpdateView v;
    v.hasController = true;
    v.state = std::move(state);
    v.phase = phase;
    v.version = std::move(version);
    v.mandatory = mandatory;
    v.channel = QStringLiteral("stable");
    v.packageId = QStringLiteral("com.tamvolabs.tamvo");
    return v;
}

QStringList labels(const UpdateCardModel& model) {
    QStringList out;
    for (const UpdateButton& b : model.buttons) out << (b.enabled ? b.label : b.label + QStringLiteral(" (off)"));
    return out;
}

TEST(UpdatesPaneModelTest, HeadlinesAndButtonsFollowTheState) {
    const ReleaseDescriptor v21 = descriptor(QStringLiteral("2.1.0"));
    struct Case {
        const char* name;
        UpdateView view;
        QString headline;
        QStringList buttons;
    };
    auto withVersion = [](UpdateView v) {
        v.descriptorVersion = QStringLiteral("2.1.0");
        return v;
    };
    const std::vector<Case> cases = {
        {"idle", viewOf(UpdateIdle{}, UpdaterUiPhase::idle), QStringLiteral("Tamvo Assistant is up to date"),
         {"Check for updates", "Copy update report"}},
        {"checking", viewOf(UpdateChecking{}), QStringLiteral("Checking for updates…"), {"Check for updates", "Copy update report"}},
        {"optional", withVersion(viewOf(UpdateAvailable{v21, false})), QStringLiteral("Update 2.1.0 available"),
         {"Check for updates", "Download", "Skip this version", "Copy update report"}},
        {"mandatory", withVersion(viewOf(UpdateAvailable{v21, true})), QStringLiteral("Required update 2.1.0"),
         {"Check for updates", "Download", "Copy update report"}},
        {"no version", viewOf(UpdateAvailable{v21, false}), QStringLiteral("Update  available"),
         {"Check for updates", "Download", "Skip this version", "Copy update report"}},
        {"blocked", viewOf(UpdateBlockedBySupportPolicy{v21, {}}), QStringLiteral("Support update required"),
         {"Check for updates", "Download", "Copy update report"}},
        {"fresh", withVersion(viewOf(UpdateFreshInstallRequired{v21, {}, false})), QStringLiteral("Fresh install required (2.1.0)"),
         {"Check for updates", "Open download", "Copy update report"}},
        {"downloading", viewOf(UpdateDownloading{0, 0}), QStringLiteral("Downloading update…"), {"Check for updates", "Copy update report"}},
        {"ready", viewOf(UpdateReadyToInstall{}), QStringLiteral("Ready to install"),
         {"Check for updates", "Restart & install", "Copy update report"}},
        {"installing", viewOf(UpdateInstalling{}), QStringLiteral("Installing…"), {"Check for updates", "Copy update report"}},
        {"failed", viewOf(UpdateFailed{std::make_exception_ptr(StateError(QStringLiteral("x"))), nullptr}),
         QStringLiteral("Update failed"), {"Check for updates", "Copy update report"}},
        {"approval", viewOf(UpdateFailed{approvalError(), nullptr}), QStringLiteral("Update failed"),
         {"Check for updates", "Allow updates in the desktop settings", "Prepare update again", "Copy update report"}},
    };
    for (const Case& c : cases) {
        const UpdateCardModel model = updatesPaneModel(c.view, false, std::nullopt);
        EXPECT_EQ(model.title, c.headline.trimmed()) << c.name;
        EXPECT_EQ(labels(model), c.buttons) << c.name;
    }
    const UpdateCardModel busy = updatesPaneModel(viewOf(UpdateReadyToInstall{}), true, std::nullopt);
    for (const UpdateButton& b : busy.buttons) EXPECT_FALSE(b.enabled) << b.label.toStdString() << " while busy";
    // What failed shows in words; the error's text, its path and the phase's internal name do not.
    const UpdateCardModel failed = updatesPaneModel(
        viewOf(UpdateFailed{std::make_exception_ptr(FileSystemException(QStringLiteral("No space left on device"),
                                                                        QStringLiteral("/home/u/.cache/x/mirevo_stage_1/a.zip.part"), ENOSPC)),
                            nullptr},
               UpdaterUiPhase::failed),
        false, QStringLiteral("Check failed."));
    EXPECT_EQ(failed.failure, words::kDiskFull);
    EXPECT_EQ(failed.status, QStringLiteral("Check failed."));
    // The updater's settings are for whoever looks into it: behind Details, not in the card's words.
    EXPECT_TRUE(failed.body.isEmpty());
    EXPECT_EQ(failed.details, QStringLiteral("Channel: stable\nPackage: com.tamvolabs.tamvo\nPhase: failed"));
    // The same words as a failed action's message are not said twice.
    EXPECT_EQ(updatesPaneModel(viewOf(UpdateFailed{std::make_exception_ptr(FileSystemException(QStringLiteral("x"), QStringLiteral("/p"), ENOSPC)), nullptr}),
                               false, words::kDiskFull)
                  .status,
              std::nullopt);
}

// The phase line never contradicts the headline: a staged release reads "ready to install", not the
// desk's "available"; the installed and offered versions show once known.
TEST(UpdatesPaneModelTest, ThePhaseAgreesWithTheHeadlineAndTheVersionsShow) {
    const ReleaseDescriptor v21 = descriptor(QStringLiteral("2.1.0"));
    const struct {
        UpdateState state;
        UpdaterUiPhase phase;
        const char* headline;
        const char* words;
    } cases[] = {
        {UpdateIdle{}, UpdaterUiPhase::idle, "Tamvo Assistant is up to date", "up to date"},
        {UpdateChecking{}, UpdaterUiPhase::available, "Checking for updates…", "checking"},
        {UpdateAvailable{v21, false}, UpdaterUiPhase::available, "Update 2.1.0+60 available", "update available"},
        {UpdateAvailable{v21, true}, UpdaterUiPhase::mandatory, "Required update 2.1.0+60", "required update"},
        {UpdateDownloading{5, 10}, UpdaterUiPhase::available, "Downloading update…", "downloading"},
        {UpdateReadyToInstall{false}, UpdaterUiPhase::available, "Ready to install", "ready to install"},
        {UpdateInstalling{}, UpdaterUiPhase::available, "Installing…", "installing"},
        {UpdateFailed{std::make_exception_ptr(StateError(QStringLiteral("x"))), nullptr}, UpdaterUiPhase::failed, "Update failed",
         "failed"},
    };
    for (const auto& c : cases) {
        UpdateView v = viewOf(c.state, c.phase, QStringLiteral("2.1.0+60"));
        v.installedVersion = QStringLiteral("1.4.0+57");
        v.offeredVersion = QStringLiteral("2.1.0+60");
        const UpdateCardModel model = updatesPaneModel(v, false, std::nullopt);
        EXPECT_EQ(model.title, QString::fromUtf8(c.headline));
        EXPECT_TRUE(model.details.endsWith(QStringLiteral("\nPhase: ") + QString::fromUtf8(c.words))) << model.details.toStdString();
        EXPECT_EQ(model.versions, QStringLiteral("Installed version: 1.4.0+57\nOffered version: 2.1.0+60")) << c.headline;
    }
    UpdateView unknown = viewOf(UpdateIdle{}, UpdaterUiPhase::idle);
    EXPECT_EQ(updatesPaneModel(unknown, false, std::nullopt).versions, std::nullopt);
    unknown.installedVersion = QStringLiteral("1.4.0");
    EXPECT_EQ(updatesPaneModel(unknown, false, std::nullopt).versions, QStringLiteral("Installed version: 1.4.0"));
    unknown.settingNotice = QStringLiteral("refused");
    EXPECT_EQ(updatesPaneModel(unknown, false, std::nullopt).notice, QStringLiteral("refused"));
}

TEST(UpdatesPaneModelTest, CheckResultsReadAsStatusLines) {
    const ReleaseDescriptor v21 = descriptor(QStringLiteral("2.1.0"));
    EXPECT_EQ(checkResultLine(ManualUpdateCheckAvailable{v21, false}), QStringLiteral("Update 2.1.0 available."));
    EXPECT_EQ(checkResultLine(ManualUpdateCheckAvailable{v21, true}), QStringLiteral("Update 2.1.0 available (required)."));
    EXPECT_EQ(checkResultLine(ManualUpdateCheckBlockedBySupportPolicy{v21}), QStringLiteral("Support policy requires 2.1.0."));
    EXPECT_EQ(checkResultLine(ManualUpdateCheckFreshInstallRequired{v21}), QStringLiteral("Fresh install required for 2.1.0."));
    EXPECT_EQ(checkResultLine(ManualUpdateCheckUpToDate{}), QStringLiteral("You are up to date."));
    // What failed is said under the headline, in words; the status line only says the check failed.
    EXPECT_EQ(checkResultLine(ManualUpdateCheckFailed{std::make_exception_ptr(FormatException(QStringLiteral("bad")))}),
              QStringLiteral("Check failed."));
}

TEST(UpdateOverlayModelTest, WhichSurfaceShows) {
    struct Case {
        const char* name;
        UpdaterUiPhase phase;
        bool mandatory;
        bool signedIn;
        std::optional<std::optional<QString>> dismissed;
        OverlayKind kind;
        bool banner;
    };
    const std::optional<QString> v2 = QStringLiteral("2.0.0");
    const std::vector<Case> cases = {
        {"idle", UpdaterUiPhase::idle, false, true, {}, OverlayKind::none, false},
        {"available signed in", UpdaterUiPhase::available, false, true, {}, OverlayKind::soft, true},
        {"available signed out", UpdaterUiPhase::available, false, false, {}, OverlayKind::none, true},
        {"put off", UpdaterUiPhase::available, false, true, v2, OverlayKind::none, false},
        {"put off, other version", UpdaterUiPhase::available, false, true, std::optional<QString>(QStringLiteral("1.9.0")),
         OverlayKind::soft, true},
        {"mandatory", UpdaterUiPhase::mandatory, true, false, {}, OverlayKind::hard, false},
        {"blocked", UpdaterUiPhase::blockedSupport, true, true, {}, OverlayKind::hard, false},
        {"failed optional", UpdaterUiPhase::failed, false, true, {}, OverlayKind::soft, false},
        {"failed mandatory", UpdaterUiPhase::failed, true, true, {}, OverlayKind::hard, false},
    };
    for (const Case& c : cases) {
        const UpdateView view = viewOf(UpdateIdle{}, c.phase, v2, c.mandatory);
        EXPECT_EQ(overlayKind(view, true, c.signedIn, c.dismissed), c.kind) << c.name;
        EXPECT_EQ(bannerShows(view, true, c.dismissed), c.banner) << c.name;
        EXPECT_EQ(overlayKind(view, false, c.signedIn, c.dismissed), OverlayKind::none) << c.name << " without a holder";
    }
}

TEST(UpdateOverlayModelTest, SurfacesTextsButtonsAndProgress) {
    const ReleaseDescriptor v21 = descriptor(QStringLiteral("2.1.0"));
    const UpdateCardModel blocked = hardSurfaceModel(
        viewOf(UpdateDownloading{150, 100}, UpdaterUiPhase::blockedSupport, std::nullopt, true), false, std::nullopt);
    EXPECT_EQ(blocked.title, QStringLiteral("Update required"));
    EXPECT_EQ(blocked.body, QStringLiteral("This version of Tamvo Assistant is past the support deadline. Install — to continue."));
    EXPECT_EQ(blocked.progress, UpdateCardModel::Progress::determinate);
    EXPECT_DOUBLE_EQ(blocked.fraction, 1.0) << "150 of 100 is a full bar";
    EXPECT_EQ(labels(blocked), (QStringList{"Downloading… (off)", "Copy report", "Cancel capture"}));
    const UpdateCardModel zero = hardSurfaceModel(viewOf(UpdateDownloading{0, 0}, UpdaterUiPhase::mandatory), false, std::nullopt);
    EXPECT_EQ(zero.progress, UpdateCardModel::Progress::running) << "0 of 0 runs without a value";

    const UpdateCardModel mandatory = hardSurfaceModel(
        viewOf(UpdateReadyToInstall{true}, UpdaterUiPhase::mandatory, QStringLiteral("2.1.0"), true), true, QStringLiteral("Bad state: x"));
    EXPECT_EQ(mandatory.body, QStringLiteral("Tamvo Assistant 2.1.0 must be installed before you continue."));
    EXPECT_EQ(labels(mandatory), (QStringList{"Restart & install (off)", "Copy report (off)", "Cancel capture (off)"}));
    EXPECT_EQ(mandatory.message, QStringLiteral("Bad state: x"));

    // An accepted hand-off keeps the card up; it must not offer a download that would replace
    // the install's state.
    const UpdateCardModel installing = softCardModel(viewOf(UpdateInstalling{}, UpdaterUiPhase::available), false, std::nullopt);
    EXPECT_EQ(labels(installing), (QStringList{"Installing… (off)", "Later"}));
    const UpdateCardModel soft = softCardModel(viewOf(UpdateAvailable{v21, false}), false, std::nullopt);
    EXPECT_EQ(soft.body, QStringLiteral("Tamvo Assistant a new version is ready. You can update now or later."));
    EXPECT_EQ(labels(soft), (QStringList{"Download", "Later"}));

    // The surfaces say what happened and what to do; the report (its header included) and the
    // error's own text stay out of them.
    struct Repair {
        const char* name;
        std::exception_ptr error;
        QString advice;
    };
    auto report = std::make_shared<UpdateProblemReport>(UpdateDiagnosticsRecorder(nullptr).buildReport(
        QStringLiteral("1.4.0"), QStringLiteral("2.1.0"), std::make_exception_ptr(StateError(QStringLiteral("boom")))));
    const auto platformError = [](const char* code) {
        return std::make_exception_ptr(uiengine::PlatformException(QString::fromLatin1(code), QStringLiteral("detail /opt/x")));
    };
    const std::vector<Repair> repairs = {
        {"approval", approvalError(), words::kApprovalAdvice},
        {"permission in the text", std::make_exception_ptr(FileSystemException(QStringLiteral("rename failed: EACCES"), QStringLiteral("/opt"))),
         words::kNotWritableAdvice},
        {"permission by number", std::make_exception_ptr(FileSystemException(QStringLiteral("cannot"), QStringLiteral("/opt"), EROFS)),
         words::kNotWritableAdvice},
        {"permission in a state", std::make_exception_ptr(StateError(QStringLiteral("Permission denied"))), words::kNotWritableAdvice},
        {"signature", std::make_exception_ptr(FormatException(QStringLiteral("app-archive.json signature verification failed."))),
         words::kNotVerified},
        {"digest", std::make_exception_ptr(ArtifactMismatchException(QStringLiteral("Artifact SHA-256 mismatch: expected 00, got 11"),
                                                                     QStringLiteral("/s/a.zip"))),
         words::kNotVerified},
        {"a JSON value of another type", std::make_exception_ptr(JsonTypeError(QStringLiteral("x"))), words::kNotVerified},
        {"oversized", std::make_exception_ptr(UpdateDownloadSizeLimitException(QStringLiteral("https://u"), 10, 11)),
         words::kNotVerified},
        {"disk full", std::make_exception_ptr(FileSystemException(QStringLiteral("Unknown error"), QStringLiteral("/s"), ENOSPC)),
         words::kDiskFull},
        {"no room to unpack", std::make_exception_ptr(InsufficientDiskSpaceException(QStringLiteral("/s"), 10, 5)),
         words::kNotEnoughSpace},
        {"another file error", std::make_exception_ptr(FileSystemException(QStringLiteral("I/O error"), QStringLiteral("/s"), EIO)),
         words::kCannotSave},
        {"unreachable", std::make_exception_ptr(HttpClientException(QStringLiteral("Connection refused"), QStringLiteral("https://u"))),
         words::kUnreachable},
        {"stalled", std::make_exception_ptr(UpdateTimeoutException(QStringLiteral("idle"))), words::kUnreachable},
        {"server error", std::make_exception_ptr(HttpException(QStringLiteral("HTTP 500"), QStringLiteral("https://u"))),
         words::kServerTrouble},
        {"newer system needed", std::make_exception_ptr(UnsupportedOperationError(QStringLiteral("release.json requires linux 7"))),
         words::kNotForThisComputer},
        {"stage tampered", std::make_exception_ptr(StateError(QStringLiteral("Staged update path is not a directory."))),
         words::kNotVerified},
        {"interrupted", std::make_exception_ptr(StateError(QStringLiteral("Native helper did not confirm a completed install."))),
         words::kInterrupted},
        {"unconfirmed", std::make_exception_ptr(StateError(QStringLiteral("Could not verify native install transaction status."))),
         words::kUnconfirmed},
        {"installer: stage rejected", platformError("stageRejected"), words::kNotVerified},
        {"installer: disk full", platformError("diskFull"), words::kDiskFull},
        {"installer: not writable", platformError("notWritable"), words::kNotWritableAdvice},
        {"installer: not installed", platformError("unsupported"), words::kCannotInstallHere},
        {"installer: restart", platformError("relaunchFailure"), words::kRestartFailed},
        {"installer: other", platformError("installFailed"), words::kInstallFailed},
        {"anything else", std::make_exception_ptr(StateError(QStringLiteral("boom"))), words::kGeneric},
    };
    for (const Repair& r : repairs) {
        const QString advice = repairCopy(UpdateFailed{r.error, report});
        EXPECT_EQ(advice, r.advice) << r.name;
        EXPECT_FALSE(advice.contains(QStringLiteral("Update Problem Report")) || advice.contains(QStringLiteral("Exception")) ||
                     advice.contains(QStringLiteral("Bad state")) || advice.contains(errorText(r.error)))
            << r.name;
    }
    // The guards' own words come as they are, without their kind.
    EXPECT_EQ(updateFailureText(std::make_exception_ptr(StateError(updatetext::kCaptureBusy))), words::kCaptureBusy);
    EXPECT_EQ(updateFailureText(std::make_exception_ptr(StateError(updatetext::kSaveCancelled))), words::kSaveCancelled);
}

// --- drawn ---

class SurfaceWidgetTest : public tamvo::test::UpdateAppTest {
protected:
    // Saves the picture where TAMVO_SHOT_DIR points, to be looked at.
    static QImage shot(QWidget& widget, const QString& name, bool fit = true) {
        if (fit) widget.adjustSize();
        QApplication::processEvents();
        const QImage image = widget.grab().toImage();
        const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
        return image;
    }
    static QStringList buttonTexts(const UpdateCardWidget& card) {
        QStringList out;
        for (QWidget* w : card.buttons())
            if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        return out;
    }
    static QAbstractButton* button(const UpdateCardWidget& card, const QString& text) {
        for (QWidget* w : card.buttons())
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == text) return b;
        return nullptr;
    }
};

TEST_F(SurfaceWidgetTest, ThePaneWalksFromCheckToInstall) {
    publish({QStringLiteral("2.1.0")});
    auto controller = makeController();
    UpdaterControllerHolder holder;
    holder.attach(controller.get());

    UpdatesPage none(nullptr, config());
    EXPECT_EQ(none.notice(), words::kNotWired);
    UpdatesPage disabled(nullptr, UpdaterConfig{});
    UpdaterControllerHolder empty;
    disabled.setHolder(&empty);
    EXPECT_EQ(disabled.notice(), words::kDisabled);
    // The card never calls the updater disabled and enabled at once.
    auto* disabledLines = disabled.findChild<QLabel*>(QStringLiteral("updatesConfiguration"));
    ASSERT_NE(disabledLines, nullptr);
    EXPECT_TRUE(disabledLines->text().contains(QStringLiteral("\nEnabled: false\n"))) << disabledLines->text().toStdString();
    const QImage disabledShot = shot(disabled, QStringLiteral("pane-disabled"));
    EXPECT_GT(disabledShot.height(), 100);
    UpdatesPage notStarted(nullptr, config());
    notStarted.setHolder(&empty);
    EXPECT_EQ(notStarted.notice(), words::kNotStarted) << "keys configured, yet no controller";
    auto* lines = notStarted.findChild<QLabel*>(QStringLiteral("updatesConfiguration"));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->text(), QStringLiteral("Channel: stable\nPackage: com.tamvolabs.tamvo\nEnabled: true\nBase URL: ") +
                                 config().baseUrl);
    // An updater that should run and does not is said as a failure; its settings wait behind Details.
    auto* failure = notStarted.findChild<DeskMessage*>(QStringLiteral("updatesError"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->error());
    EXPECT_TRUE(failure->isVisibleTo(&notStarted));
    EXPECT_FALSE(lines->isVisibleTo(&notStarted));
    auto* details = notStarted.findChild<DetailsSection*>(QStringLiteral("updatesConfigurationDetails"));
    ASSERT_NE(details, nullptr);
    details->toggle()->click();
    EXPECT_TRUE(lines->isVisibleTo(&notStarted));
    EXPECT_FALSE(disabled.findChild<DeskMessage*>(QStringLiteral("updatesError"))->isVisibleTo(&disabled))
        << "a build without updates is no failure";

    UpdatesPage page(nullptr, config());
    page.resize(640, 480);
    page.setHolder(&holder);
    page.show();
    EXPECT_EQ(page.card()->titleLabel()->text(), QStringLiteral("Tamvo Assistant is up to date"));
    auto* cardDetails = page.card()->findChild<DetailsSection*>(QStringLiteral("updateCardDetailsDetails"));
    ASSERT_NE(cardDetails, nullptr);
    EXPECT_TRUE(cardDetails->isVisible());
    EXPECT_FALSE(cardDetails->textLabel()->isVisible()) << "the package and channel wait behind Details";
    EXPECT_TRUE(cardDetails->text().contains(QStringLiteral("Package: ")));
    const QImage idle = shot(page, QStringLiteral("pane-idle"));

    button(*page.card(), QStringLiteral("Check for updates"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    EXPECT_EQ(page.card()->titleLabel()->text(), QStringLiteral("Update 2.1.0 available"));
    EXPECT_EQ(page.card()->model().status, QStringLiteral("Update 2.1.0 available."));
    EXPECT_EQ(page.card()->model().versions, QStringLiteral("Installed version: 1.4.0+57\nOffered version: 2.1.0+58"));
    EXPECT_EQ(buttonTexts(*page.card()),
              (QStringList{"Check for updates", "Download", "Skip this version", "Copy update report"}));
    const QImage available = shot(page, QStringLiteral("pane-available"));
    EXPECT_GT(available.height(), idle.height()) << "the status line and more buttons take room";

    button(*page.card(), QStringLiteral("Download"))->click();
    // A second click lands on a disabled button: every button is off while the download runs.
    ASSERT_FALSE(page.card()->buttons().isEmpty());
    for (QWidget* b : page.card()->buttons()) EXPECT_FALSE(b->isEnabled()) << qobject_cast<QAbstractButton*>(b)->text().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    EXPECT_EQ(page.card()->titleLabel()->text(), QStringLiteral("Ready to install"));
    EXPECT_TRUE(page.card()->model().details.endsWith(QStringLiteral("\nPhase: ready to install"))) << page.card()->model().details.toStdString();
    EXPECT_EQ(holder.phase(), QStringLiteral("available")) << "the desk's phase is another thing";
    shot(page, QStringLiteral("pane-ready"));

    button(*page.card(), QStringLiteral("Copy update report"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    EXPECT_EQ(page.card()->model().status, QStringLiteral("Report copied to clipboard."));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("2.1.0")));

    setBusy(true);
    button(*page.card(), QStringLiteral("Restart & install"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    EXPECT_EQ(page.card()->model().status, QStringLiteral("Finish or cancel capture before restarting."));
    EXPECT_TRUE(mirevo->installRequests.isEmpty());
    setBusy(false);
    button(*page.card(), QStringLiteral("Restart & install"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    EXPECT_EQ(mirevo->installRequests.size(), 1);
    EXPECT_EQ(page.card()->titleLabel()->text(), QStringLiteral("Installing…"));
    shot(page, QStringLiteral("pane-installing"));
}

// What failed is said in words the user can act on, on the pane and on the desk's card; the
// error's text, paths and digests are in the report that "Copy update report" copies.
TEST_F(SurfaceWidgetTest, AFailedDownloadIsSaidInWordsOnThePaneAndTheCard) {
    publish({QStringLiteral("2.1.0")});
    // The artifact served is not the one the descriptor signs: same length, other bytes.
    const QString artifact = feed.releaseDirectory(QStringLiteral("2.1.0")) + QStringLiteral("/tamvo-linux.zip");
    QByteArray bytes = update::test::readBytes(artifact);
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    update::test::writeBytes(artifact, bytes);
    auto controller = makeController();
    UpdaterControllerHolder holder;
    holder.attach(controller.get());
    UpdatesPage page(nullptr, config());
    page.resize(640, 480);
    page.setHolder(&holder);
    page.show();
    UpdaterBlockingOverlay overlay(new QWidget, true, &holder);
    overlay.resize(900, 640);
    overlay.show();

    update::test::await(controller->checkVersion());
    button(*page.card(), QStringLiteral("Download"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    EXPECT_EQ(page.card()->titleLabel()->text(), QStringLiteral("Update failed"));
    EXPECT_EQ(page.card()->model().failure, words::kNotVerified);
    EXPECT_EQ(page.card()->model().status, std::nullopt) << "said once";
    ASSERT_EQ(overlay.kind(), OverlayKind::soft);
    EXPECT_EQ(overlay.softCard()->titleLabel()->text(), QStringLiteral("Update failed"));
    EXPECT_EQ(overlay.softCard()->model().body, words::kNotVerified);
    QStringList shown;
    for (QWidget* surface : {static_cast<QWidget*>(&page), static_cast<QWidget*>(&overlay)})
        for (QLabel* label : surface->findChildren<QLabel*>())
            if (label->isVisibleTo(surface)) shown << label->text();
    for (const QString& text : shown) {
        for (const char* detail : {"Exception", "Bad state", "sha256", "mirevo_stage", "Problem Report", "3.2.0"})
            EXPECT_FALSE(text.contains(QLatin1String(detail))) << text.toStdString();
    }
    shot(page, QStringLiteral("pane-failed"));
    shot(overlay, QStringLiteral("overlay-failed"), false);

    button(*page.card(), QStringLiteral("Copy update report"))->click();
    ASSERT_TRUE(waitUntil([&] { return !page.runner().busy(); }));
    const QString report = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(report.startsWith(QStringLiteral("Update Problem Report\nGenerated: "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nApp version: 1.4.0+57\nUpdater version: 3.2.0\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("\nFailure: FileSystemException: Artifact SHA-256 mismatch: "))) << report.toStdString();
}

TEST_F(SurfaceWidgetTest, TheOverlayDimsTheDeskForARequiredUpdateAndCardsAnOptionalOne) {
    update::test::TestRelease release{QStringLiteral("2.1.0")};
    release.mandatory = true;
    publish(release);
    auto controller = makeController();
    UpdaterControllerHolder holder;
    holder.attach(controller.get());

    auto* desk = new QWidget;
    desk->setAutoFillBackground(true);
    QPalette white = desk->palette();
    white.setColor(QPalette::Window, Qt::white);
    desk->setPalette(white);
    UpdaterBlockingOverlay overlay(desk, true, &holder);
    overlay.resize(900, 640);
    overlay.show();
    EXPECT_EQ(overlay.kind(), OverlayKind::none);

    update::test::await(controller->checkVersion());
    ASSERT_EQ(overlay.kind(), OverlayKind::hard);
    const QImage hard = shot(overlay, QStringLiteral("overlay-hard"), false);
    ASSERT_EQ(hard.size(), QSize(900, 640));
    const QColor corner = hard.pixelColor(5, 5);
    EXPECT_LT(corner.red(), 180) << "white dimmed by the ink at 45 %";
    EXPECT_GT(corner.red(), 110);
    EXPECT_LE(overlay.hardCard()->width(), 480);
    EXPECT_EQ(overlay.hardCard()->titleLabel()->text(), QStringLiteral("Update required"));
    EXPECT_EQ(buttonTexts(*overlay.hardCard()), (QStringList{"Download update", "Copy report", "Cancel capture"}));
    // Inside the card's left padding, halfway down.
    const QPoint inside = overlay.hardCard()->mapTo(&overlay, QPoint(10, overlay.hardCard()->height() / 2));
    EXPECT_GT(hard.pixelColor(inside).lightness(), 200) << "the card itself is not dimmed";

    // An optional release: the card along the bottom, the desk undimmed; "Later" puts it off.
    publish({QStringLiteral("2.2.0")});
    update::test::await(controller->checkVersion());
    ASSERT_EQ(overlay.kind(), OverlayKind::soft);
    const QImage soft = shot(overlay, QStringLiteral("overlay-soft"), false);
    EXPECT_EQ(soft.pixelColor(5, 5), QColor(Qt::white));
    const QRect card = overlay.softCard()->geometry();
    EXPECT_EQ(card.left(), 24);
    EXPECT_EQ(overlay.height() - card.bottom() - 1, 24);
    EXPECT_EQ(buttonTexts(*overlay.softCard()), (QStringList{"Download", "Later"}));
    button(*overlay.softCard(), QStringLiteral("Later"))->click();
    EXPECT_EQ(overlay.kind(), OverlayKind::none);
    ASSERT_TRUE(waitUntil([&] { return !overlay.runner().busy(); }));
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/mirevo/skipped-stable.json"))) << "2.2.0 stored as skipped";

    overlay.setSignedIn(false);
    publish({QStringLiteral("2.3.0")});
    update::test::await(controller->checkVersion());
    EXPECT_EQ(holder.phase(), QStringLiteral("available"));
    EXPECT_EQ(overlay.kind(), OverlayKind::none) << "signed out: the sign-in screen's banner offers it";
}

// The dimmed layer and the cards are made only when an update first shows one, each its own.
TEST_F(SurfaceWidgetTest, TheOverlayMakesNoCardUntilAnUpdateShowsOne) {
    update::test::TestRelease release{QStringLiteral("2.1.0")};
    release.mandatory = true;
    publish(release);
    auto controller = makeController();
    UpdaterControllerHolder holder;
    holder.attach(controller.get());
    UpdaterBlockingOverlay overlay(new QWidget, true, &holder);
    overlay.resize(900, 640);
    overlay.show();
    QApplication::processEvents();
    ASSERT_EQ(overlay.kind(), OverlayKind::none);
    EXPECT_EQ(overlay.hardLayer(), nullptr);
    EXPECT_EQ(overlay.hardCard(), nullptr);
    EXPECT_EQ(overlay.softCard(), nullptr);
    EXPECT_TRUE(overlay.findChildren<UpdateCardWidget*>().isEmpty());
    overlay.resize(700, 500);
    QApplication::processEvents();
    EXPECT_TRUE(overlay.findChildren<UpdateCardWidget*>().isEmpty()) << "a resize makes none either";

    update::test::await(controller->checkVersion());
    ASSERT_EQ(overlay.kind(), OverlayKind::hard);
    ASSERT_NE(overlay.hardCard(), nullptr);
    EXPECT_TRUE(overlay.hardLayer()->isVisible());
    EXPECT_EQ(overlay.hardLayer()->geometry(), overlay.rect());
    EXPECT_EQ(overlay.softCard(), nullptr) << "the bottom card waits for an optional update";
    EXPECT_EQ(overlay.findChildren<UpdateCardWidget*>().size(), 1);
}

TEST_F(SurfaceWidgetTest, ARequiredFreshInstallOpensItsDownloadFromTheBlockingCard) {
    update::test::TestRelease release{QStringLiteral("3.0.0")};
    release.mandatory = true;
    release.itemPatch = {{"freshInstall", {{"downloadUrl", "https://tamvo.example/download/3.0.0"}}}};
    publish(release);
    auto controller = makeController();
    UpdaterControllerHolder holder;
    holder.attach(controller.get());
    UpdaterBlockingOverlay overlay(new QWidget, true, &holder);  // the overlay owns the desk it covers
    overlay.resize(900, 640);
    overlay.show();
    update::test::await(controller->checkVersion());
    ASSERT_EQ(overlay.kind(), OverlayKind::hard);
    QApplication::processEvents();
    // The message wraps; the card grows with it and keeps its buttons whole.
    for (QWidget* b : overlay.hardCard()->buttons()) {
        EXPECT_TRUE(overlay.hardCard()->rect().contains(b->mapTo(overlay.hardCard(), b->rect().bottomRight())))
            << qobject_cast<QAbstractButton*>(b)->text().toStdString();
    }
    QAbstractButton* open = button(*overlay.hardCard(), QStringLiteral("Open download"));
    ASSERT_NE(open, nullptr) << buttonTexts(*overlay.hardCard()).join(QLatin1Char(',')).toStdString();
    open->click();
    ASSERT_TRUE(waitUntil([&] { return !overlay.runner().busy(); }));
    EXPECT_EQ(urlOpener.requested(), QList<QUrl>{QUrl(QStringLiteral("https://tamvo.example/download/3.0.0"))});
    EXPECT_EQ(overlay.runner().message(), std::nullopt) << overlay.runner().message().value_or(QString()).toStdString();
    shot(overlay, QStringLiteral("overlay-fresh-install"), false);
}

}  // namespace test_update_surfaces
}  // namespace tamvo

namespace tamvo {
namespace test_update_surfaces {

// The boards' composers hold drafts that cannot be saved: a restart asks to discard them.
TEST(ComposerRestartTest, AnUnsentDraftHoldsTheRestartUntilDiscarded) {
    QWidget root;
    DeskSaveCoordinator saves;
    root.setProperty(DeskSaveCoordinator::kProperty, QVariant::fromValue<QObject*>(&saves));
    auto* tasks = new TasksComposer(
        [](QString, CreateTaskOptions) -> QCoro::Task<std::optional<SendRefusal>> { co_return std::nullopt; }, std::nullopt,
        QTimeZone::utc(), &root);
    auto* reminders = new RemindersComposer([](QString, QString) {}, QTimeZone::utc(), &root);
    root.show();
    ASSERT_EQ(saves.participants().size(), 2u) << "both registered once shown below the coordinator";
    EXPECT_EQ(tamvo::test::run(saves.flushForRestart()), DeskSaveDisposition::ready) << "no drafts";

    tasks->state().setTitle(QStringLiteral("Paint the <b>shed</b> ✓"));
    reminders->state().setMessage(QStringLiteral("Call Ana"));
    // Answers every open discard dialog (they open over the composers' window) with `button`.
    QTimer answerer;
    const char* button = "discardDraftCancel";
    QObject::connect(&answerer, &QTimer::timeout, &root, [&] {
        for (QDialog* dialog : root.findChildren<QDialog*>(QStringLiteral("discardDraftDialog"))) {
            if (!dialog->isVisible()) continue;
            if (auto* b = dialog->findChild<QAbstractButton*>(QString::fromLatin1(button))) b->click();
        }
    });
    answerer.start(5);
    // The first dialog is cancelled: nothing is discarded and the restart stops there.
    EXPECT_EQ(tamvo::test::run(saves.flushForRestart()), DeskSaveDisposition::aborted);
    EXPECT_EQ(tasks->state().title(), QStringLiteral("Paint the <b>shed</b> ✓"));
    EXPECT_EQ(reminders->state().message(), QStringLiteral("Call Ana"));

    // Discarding both lets the restart go on, and the drafts are gone.
    button = "discardDraftDiscard";
    EXPECT_EQ(tamvo::test::run(saves.flushForRestart()), DeskSaveDisposition::ready);
    EXPECT_TRUE(tasks->state().title().isEmpty());
    EXPECT_FALSE(reminders->state().hasPending());

    delete tasks;
    EXPECT_EQ(saves.participants().size(), 1u) << "a composer that goes leaves the coordinator";
}

// The sign-in screen's banner drives the controller through its own runner.
TEST_F(SurfaceWidgetTest, TheSignInBannerDownloadsAndPutsOff) {
    publish({QStringLiteral("2.1.0")});
    auto controller = makeController();
    UpdaterControllerHolder holder;
    holder.attach(controller.get());
    QWidget screen;
    auto& banner = *new UpdaterSoftBanner(&screen);
    banner.setHolder(&holder);
    screen.show();
    EXPECT_FALSE(banner.cardShown());
    update::test::await(controller->checkVersion());
    ASSERT_TRUE(banner.cardShown());
    // The banner builds its buttons anew with each change of the controller: the one to press is
    // the shown, enabled one of the latest build.
    const auto shownDownload = [&]() -> QAbstractButton* {
        for (QAbstractButton* button : banner.findChildren<QAbstractButton*>(QStringLiteral("updaterSoftBannerDownload")))
            if (button->isVisibleTo(&banner) && button->isEnabled()) return button;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return shownDownload() != nullptr; }));
    shownDownload()->click();
    ASSERT_TRUE(waitUntil([&] { return !banner.runner().busy(); }));
    EXPECT_EQ(updateStateName(controller->state()), QStringLiteral("UpdateReadyToInstall"));
    QStringList texts;
    for (auto* b : banner.buttons()) texts << b->text();
    EXPECT_EQ(texts, (QStringList{"Restart & install", "Later"}));
    shot(banner, QStringLiteral("banner-ready"));
    banner.findChild<QAbstractButton*>(QStringLiteral("updaterSoftBannerLater"))->click();
    EXPECT_FALSE(banner.cardShown());
}

}  // namespace test_update_surfaces
}  // namespace tamvo
