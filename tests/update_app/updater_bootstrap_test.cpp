// The bootstrap, the holder and the restart guards, over a real controller, a signed feed and the
// capture channel's native end.
#include "await_task.h"
#include "core/update_errors.h"
#include "support/test_env.h"
#include "update_app_fixture.h"
#include "updater/desk_save_coordinator.h"
#include "updater/update_surfaces.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_updater_bootstrap {

using update::test::TestRelease;
using namespace update;

QString stateOf(const MirevoController* controller) { return controller ? updateStateName(controller->state()) : QString(); }

class BootstrapTest : public tamvo::test::UpdateAppTest {
protected:
    // A timer factory over the virtual clock that counts the timers made.
    UpdaterBootstrap::TimerFactory timers() {
        return [this](Millis period, std::function<void()> callback) {
            ++timersMade;
            lastPeriod = period;
            return virtualClock.periodic(period, std::move(callback));
        };
    }
    bool settleTo(const MirevoController* controller, const QString& state) {
        return waitUntil([&] { return stateOf(controller) == state; });
    }

    int timersMade = 0;
    Millis lastPeriod{0};
};

TEST_F(BootstrapTest, WithoutKeysTheUpdaterStaysOffAndSaysWhy) {
    tamvo::test::LogTail log;
    UpdaterControllerHolder holder;
    UpdaterConfig noKeys = config();
    noKeys.trustedReleasePublicKeys.clear();
    UpdaterBootstrap bootstrap(timers(), noKeys, factory());
    update::test::await(bootstrap.start(holder));
    settle();
    EXPECT_EQ(holder.controller(), nullptr);
    EXPECT_EQ(holder.phase(), QStringLiteral("idle"));
    EXPECT_EQ(timersMade, 0);
    EXPECT_EQ(log.matching(QStringLiteral("canStart=false enabled=true baseEmpty=false keysEmpty=true")).size(), 1);
    EXPECT_EQ(pushes(), QStringList{QStringLiteral("idle null false")}) << "attaching none is told";
}

TEST_F(BootstrapTest, StartChecksOnceAndTheDownloadRunsAfterItReturns) {
    publish({});
    UpdaterControllerHolder holder;
    UpdaterBootstrap bootstrap(timers(), config(), factory());
    update::test::await(bootstrap.start(holder));
    update::test::await(bootstrap.start(holder));
    MirevoController* controller = holder.controller();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(bootstrap.controller(), controller) << "one controller";
    EXPECT_EQ(timersMade, 1) << "one timer";
    EXPECT_EQ(lastPeriod, std::chrono::hours(6));
    // start returned with the check done; the download was left running behind it.
    EXPECT_NE(stateOf(controller), QStringLiteral("UpdateIdle"));
    ASSERT_TRUE(settleTo(controller, QStringLiteral("UpdateReadyToInstall"))) << stateOf(controller).toStdString();
    settle();
    EXPECT_EQ(holder.phase(), QStringLiteral("available"));
    EXPECT_EQ(holder.version(), QStringLiteral("1.5.0"));
    EXPECT_EQ(pushes(), QStringList{QStringLiteral("available 1.5.0 false")}) << "told once, not on progress";
    EXPECT_FALSE(bootstrap.announced());
    EXPECT_TRUE(capture.argumentsOf(QStringLiteral("openDesk")).empty());
}

TEST_F(BootstrapTest, AStalledDownloadNeverHoldsUpTheStart) {
    // The artifact is not there yet: the check succeeds, the download fails later, and start has
    // returned regardless.
    TestRelease release;
    release.artifactUrl = QUrl::fromLocalFile(root + QStringLiteral("/missing.zip")).toString();
    publish(release);
    UpdaterControllerHolder holder;
    UpdaterBootstrap bootstrap(timers(), config(), factory());
    update::test::await(bootstrap.start(holder));
    ASSERT_TRUE(settleTo(holder.controller(), QStringLiteral("UpdateFailed")));
    settle();
    EXPECT_EQ(holder.phase(), QStringLiteral("failed"));
    EXPECT_EQ(holder.version(), QStringLiteral("1.5.0")) << "the version shown before is kept";
    EXPECT_FALSE(holder.mandatory());
}

TEST_F(BootstrapTest, AMandatoryReleaseIsAnnouncedOncePerEntry) {
    tamvo::test::LogTail log;
    TestRelease release;
    release.mandatory = true;
    publish(release);
    UpdaterControllerHolder holder;
    UpdaterBootstrap bootstrap(timers(), config(), factory());
    update::test::await(bootstrap.start(holder));
    ASSERT_TRUE(settleTo(holder.controller(), QStringLiteral("UpdateReadyToInstall")));
    settle();
    EXPECT_EQ(holder.phase(), QStringLiteral("mandatory"));
    EXPECT_TRUE(holder.mandatory());
    EXPECT_EQ(log.matching(QStringLiteral("phase=mandatory version=1.5.0")).size(), 1);
    const QStringList methods = capture.methods().filter(QRegularExpression(QStringLiteral("^(setCaptureArmed|openDesk)$")));
    EXPECT_EQ(methods, (QStringList{QStringLiteral("setCaptureArmed"), QStringLiteral("openDesk")}));
    const auto armed = capture.argumentsOf(QStringLiteral("setCaptureArmed"));
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_FALSE(armed[0].toMap().find(QStringLiteral("armed"))->toBool());
}

TEST_F(BootstrapTest, AFailedAnnouncementIsTriedAgainOnTheNextChange) {
    TestRelease release;
    release.mandatory = true;
    publish(release);
    int openDeskCalls = 0;
    capture.answer([&](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        if (call.method == QLatin1String("captureBusy")) {
            result.success(uiengine::EncodableMap{{QStringLiteral("busy"), false}});
        } else if (call.method == QLatin1String("openDesk") && ++openDeskCalls == 1) {
            result.error(QStringLiteral("noWindow"), QStringLiteral("the desk cannot open"));
        } else {
            result.success();
        }
    });
    UpdaterControllerHolder holder;
    UpdaterBootstrap bootstrap(timers(), config(), factory());
    update::test::await(bootstrap.start(holder));
    ASSERT_TRUE(settleTo(holder.controller(), QStringLiteral("UpdateReadyToInstall")));
    // The refusal comes back over the channel, before or after the controller's last change; when
    // after, the holder's next change is the one that tries again.
    ASSERT_TRUE(waitUntil([&] { return openDeskCalls >= 2 || (openDeskCalls == 1 && !bootstrap.announced()); }));
    if (openDeskCalls < 2) emit holder.changed();
    EXPECT_TRUE(waitUntil([&] { return openDeskCalls >= 2; })) << "the failed announcement was repeated";
    EXPECT_TRUE(waitUntil([&] { return bootstrap.announced(); }));
}

TEST_F(BootstrapTest, TheSixHourCheckSkipsWhileCapturingAndOtherwiseChecksAgain) {
    UpdaterControllerHolder holder;
    UpdaterBootstrap bootstrap(timers(), config(), factory());
    feed.writeIndex({});
    update::test::await(bootstrap.start(holder));
    MirevoController* controller = holder.controller();
    EXPECT_EQ(stateOf(controller), QStringLiteral("UpdateIdle"));

    publish({});
    setBusy(true);
    tamvo::test::LogTail log;
    virtualClock.advance(std::chrono::hours(6));
    settle();
    EXPECT_EQ(log.matching(QStringLiteral("skipped captureBusy")).size(), 1);
    EXPECT_EQ(stateOf(controller), QStringLiteral("UpdateIdle")) << "nothing else happened";

    setBusy(false);
    virtualClock.advance(std::chrono::hours(5));
    settle();
    EXPECT_EQ(stateOf(controller), QStringLiteral("UpdateIdle")) << "not before the next tick";
    virtualClock.advance(std::chrono::hours(1));
    ASSERT_TRUE(settleTo(controller, QStringLiteral("UpdateReadyToInstall")));
}

TEST_F(BootstrapTest, OpeningTheDeskChecksOnlyWhenIdleOrOfferingAnOptionalRelease) {
    UpdaterControllerHolder holder;
    UpdaterBootstrap bootstrap(timers(), config(), factory());
    feed.writeIndex({});
    update::test::await(bootstrap.start(holder));
    MirevoController* controller = holder.controller();
    TestRelease mandatory;
    mandatory.mandatory = true;
    publish(mandatory);
    update::test::await(controller->checkVersion());
    ASSERT_EQ(stateOf(controller), QStringLiteral("UpdateAvailable"));
    update::test::await(bootstrap.checkOnDeskOpen());
    EXPECT_EQ(stateOf(controller), QStringLiteral("UpdateAvailable")) << "a mandatory offer is left as it is";

    TestRelease optional;
    optional.version = QStringLiteral("1.6.0");
    optional.buildNumber = 60;
    publish(optional);
    update::test::await(controller->checkVersion());
    update::test::await(bootstrap.checkOnDeskOpen());
    EXPECT_EQ(stateOf(controller), QStringLiteral("UpdateReadyToInstall")) << "checked again and downloaded";
    update::test::await(bootstrap.checkOnDeskOpen());
    EXPECT_EQ(stateOf(controller), QStringLiteral("UpdateReadyToInstall")) << "a staged update is kept";
    EXPECT_EQ(bootstrap.deskOpenChecks(), 3);
}

// --- restart guards ---

// An editor whose flush may save its edits (nothing is left pending) or not (the edit stays).
class Participant final : public DeskSaveParticipant {
public:
    Participant(QString name, bool pending, DeskSaveDisposition answer, QStringList& journal, bool saves = false)
        : _name(std::move(name)), _pending(pending), _saves(saves), _answer(answer), _journal(journal) {}
    bool hasPending() const override { return _pending; }
    QCoro::Task<void> flush() override {
        _journal << _name + QStringLiteral(" flush");
        if (_saves) _pending = false;
        co_return;
    }
    QCoro::Task<DeskSaveDisposition> resolveForRestart() override {
        _journal << _name + QStringLiteral(" resolve");
        co_return _answer;
    }
    QCoro::Task<DeskSaveDisposition> resolveForQuit() override {
        _journal << _name + QStringLiteral(" ask");
        co_return _answer;
    }

private:
    QString _name;
    bool _pending;
    bool _saves;
    DeskSaveDisposition _answer;
    QStringList& _journal;
};

TEST(DeskSaveCoordinatorTest, PendingEditorsAreSettledInOrderUntilOneCancels) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, bool, DeskSaveDisposition>> participants;
        DeskSaveDisposition result;
        QStringList journal;
    };
    const auto ready = DeskSaveDisposition::ready;
    const auto aborted = DeskSaveDisposition::aborted;
    const std::vector<Case> cases = {
        {"none", {}, ready, {}},
        {"nothing pending", {{"note", false, aborted}}, ready, {}},
        {"both ready", {{"note", true, ready}, {"task", true, ready}}, ready,
         {"note flush", "note resolve", "task flush", "task resolve"}},
        {"first cancels", {{"note", true, aborted}, {"task", true, ready}}, aborted, {"note flush", "note resolve"}},
        {"clean one skipped", {{"note", false, ready}, {"task", true, aborted}}, aborted, {"task flush", "task resolve"}},
    };
    for (const Case& c : cases) {
        QStringList journal;
        DeskSaveCoordinator coordinator;
        std::vector<std::unique_ptr<Participant>> owned;
        for (const auto& [name, pending, answer] : c.participants) {
            owned.push_back(std::make_unique<Participant>(QString::fromLatin1(name), pending, answer, journal));
            coordinator.registerParticipant(owned.back().get());
        }
        EXPECT_EQ(update::test::await(coordinator.flushForRestart()), c.result) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
    }
}

QCoro::Task<void> noteBroughtForward(QStringList& journal) {
    journal << QStringLiteral("front");
    co_return;
}

TEST(DeskSaveCoordinatorTest, QuittingSavesEveryEditAndAsksOnlyAboutWhatStaysUnsaved) {
    struct Editor {
        const char* name;
        bool pending;
        bool saves;
        DeskSaveDisposition answer;
    };
    struct Case {
        const char* name;
        std::vector<Editor> editors;
        bool mayAsk;
        DeskSaveDisposition result;
        QStringList journal;
    };
    const auto ready = DeskSaveDisposition::ready;
    const auto aborted = DeskSaveDisposition::aborted;
    const std::vector<Case> cases = {
        {"none", {}, true, ready, {}},
        {"clean editors are left alone", {{"note", false, false, aborted}}, true, ready, {}},
        {"saved edits ask nothing", {{"note", true, true, aborted}, {"task", true, true, aborted}}, true, ready,
         {"note flush", "task flush"}},
        {"a failed save asks, in front", {{"note", true, false, ready}, {"task", true, true, aborted}}, true, ready,
         {"note flush", "front", "note ask", "task flush"}},
        {"the desk comes forward once", {{"note", true, false, ready}, {"task", true, false, ready}}, true, ready,
         {"note flush", "front", "note ask", "task flush", "task ask"}},
        {"keeping the edit keeps the app", {{"note", true, false, aborted}, {"task", true, true, ready}}, true,
         aborted, {"note flush", "front", "note ask"}},
        {"a session that ends asks nothing", {{"note", true, false, aborted}, {"task", true, false, aborted}}, false,
         ready, {"note flush", "task flush"}},
    };
    for (const Case& c : cases) {
        QStringList journal;
        DeskSaveCoordinator coordinator;
        std::vector<std::unique_ptr<Participant>> owned;
        for (const Editor& e : c.editors) {
            owned.push_back(
                std::make_unique<Participant>(QString::fromLatin1(e.name), e.pending, e.answer, journal, e.saves));
            coordinator.registerParticipant(owned.back().get());
        }
        const auto front = [&journal] { return noteBroughtForward(journal); };
        EXPECT_EQ(update::test::await(coordinator.flushForQuit(c.mayAsk, front)), c.result) << c.name;
        EXPECT_EQ(journal, c.journal) << c.name;
    }
}

TEST(DeskSaveCoordinatorTest, RegisteringTwiceKeepsOneEntryAndLeavingNotifiesLater) {
    QStringList journal;
    DeskSaveCoordinator coordinator;
    Participant one(QStringLiteral("one"), true, DeskSaveDisposition::ready, journal);
    int notices = 0;
    QObject::connect(&coordinator, &DeskSaveCoordinator::changed, [&] { ++notices; });
    coordinator.registerParticipant(&one);
    coordinator.registerParticipant(&one);
    EXPECT_EQ(coordinator.participants().size(), 1u);
    EXPECT_EQ(notices, 1);
    coordinator.unregisterParticipant(&one);
    EXPECT_EQ(notices, 1) << "not while the screen is torn down";
    tamvo::test::settle();
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(coordinator.participants().empty());
}

class RestartTest : public tamvo::test::UpdateAppTest {
protected:
    std::unique_ptr<MirevoController> staged() {
        publish({});
        auto controller = makeController();
        update::test::await(controller->checkVersion());
        update::test::await(controller->downloadUpdate());
        return controller;
    }
    static QString failureOf(QCoro::Task<void>&& task) {
        try {
            update::test::await(std::move(task));
        } catch (...) {
            return errorText(std::current_exception());
        }
        return {};
    }
};

TEST_F(RestartTest, ARestartWaitsForTheCaptureAndTheDesksEditsBeforeInstalling) {
    auto controller = staged();
    ASSERT_EQ(stateOf(controller.get()), QStringLiteral("UpdateReadyToInstall"));
    QStringList journal;
    DeskSaveCoordinator saves;
    Participant note(QStringLiteral("note"), true, DeskSaveDisposition::aborted, journal);

    setBusy(true);
    EXPECT_EQ(failureOf(updateactions::restart(controller.get(), &saves)),
              QStringLiteral("Bad state: Finish or cancel capture before restarting."));
    EXPECT_TRUE(journal.isEmpty()) << "the capture is asked first";

    setBusy(false);
    saves.registerParticipant(&note);
    EXPECT_EQ(failureOf(updateactions::restart(controller.get(), &saves)),
              QStringLiteral("Bad state: Save cancelled — update not installed yet."));
    EXPECT_TRUE(mirevo->installRequests.isEmpty());
    EXPECT_EQ(stateOf(controller.get()), QStringLiteral("UpdateReadyToInstall")) << "the update is unchanged";

    saves.unregisterParticipant(&note);
    EXPECT_EQ(failureOf(updateactions::restart(controller.get(), &saves)), QString());
    EXPECT_EQ(mirevo->installRequests.size(), 1);
    EXPECT_EQ(stateOf(controller.get()), QStringLiteral("UpdateInstalling"));
}

TEST_F(RestartTest, ANativeSideThatCannotSayWhetherItCapturesCountsAsBusy) {
    auto controller = staged();
    capture.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
        result.error(QStringLiteral("engineDown"), QStringLiteral("no answer"));
    });
    EXPECT_EQ(failureOf(updateactions::restart(controller.get(), nullptr)),
              QStringLiteral("Bad state: Finish or cancel capture before restarting."));
    EXPECT_TRUE(mirevo->installRequests.isEmpty());
}

TEST_F(RestartTest, PreparingAgainAfterAFailedHandOffChecksAfreshBeforeDownloading) {
    auto controller = staged();
    mirevo->installError = std::make_exception_ptr(
        uiengine::PlatformException(QString::fromLatin1(kPrivilegedHelperApprovalRequired), QStringLiteral("approve")));
    EXPECT_FALSE(failureOf(updateactions::restart(controller.get(), nullptr)).isEmpty());
    ASSERT_TRUE(isApprovalError(controller->state())) << stateOf(controller.get()).toStdString();

    // A plain download would reuse the used-up check result and fail.
    EXPECT_EQ(failureOf(updateactions::prepareAgain(controller.get())), QString());
    EXPECT_EQ(stateOf(controller.get()), QStringLiteral("UpdateReadyToInstall"));
}

TEST_F(BootstrapTest, TheHolderTellsTheNativeSideOnlyRealChanges) {
    UpdaterControllerHolder holder;
    auto controller = makeController();
    feed.writeIndex({});
    holder.attach(controller.get());
    settle();
    EXPECT_TRUE(pushes().isEmpty()) << "an idle controller changes nothing";
    update::test::await(controller->checkVersion());
    publish({});
    update::test::await(controller->checkVersion());
    update::test::await(controller->downloadUpdate());
    settle();
    EXPECT_EQ(pushes(), QStringList{QStringLiteral("available 1.5.0 false")});
    holder.attach(nullptr);
    settle();
    EXPECT_EQ(pushes().last(), QStringLiteral("idle null false"));
    EXPECT_EQ(holder.phase(), QStringLiteral("idle"));
}

}  // namespace test_updater_bootstrap
}  // namespace tamvo
