#include "clock/virtual_clock.h"
#include "os/fake/fake_app_installer.h"
#include "os/fake/fake_keychain.h"
#include "os/fake/fake_notifications.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_status_item.h"
#include "os/fake/fake_workspace.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_desktop_fakes {

using namespace std::chrono_literals;

class FakeNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override { setClock(&clock); }
    void TearDown() override { setClock(nullptr); }

    NotificationRequest request(const QString& id, NotificationTrigger trigger) {
        return NotificationRequest{id, NotificationContent{"Tamvo", id, true, "tamvo.reminder", {{"id", id}}}, trigger};
    }
    NotificationTrigger after(std::chrono::milliseconds delay) {
        return NotificationTrigger{NotificationTrigger::Kind::afterInterval, delay, {}};
    }
    NotificationTrigger at(const QDateTime& date) { return NotificationTrigger{NotificationTrigger::Kind::atDate, 0ms, date}; }

    VirtualClock clock{QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC)};
    FakeNotifications center;
};

TEST_F(FakeNotificationsTest, PendingRequestsAreReplacedByIdentifierAndDeliveredWhenDue) {
    QStringList presented;
    QObject::connect(&center, &Notifications::willPresent, [&](const QString& id) { presented.append(id); });

    EXPECT_FALSE(test::run(center.add(request("a", at(clock.now().addSecs(60))))));
    EXPECT_FALSE(test::run(center.add(request("b", after(400ms)))));
    EXPECT_FALSE(test::run(center.add(request("a", at(clock.now().addSecs(10))))));
    ASSERT_EQ(test::run(center.pendingRequests()).size(), 2);

    EXPECT_TRUE(center.deliverDue().isEmpty());
    clock.advance(400ms);
    EXPECT_EQ(center.deliverDue(), QStringList{"b"});
    clock.advance(60s);
    EXPECT_EQ(center.deliverDue(), QStringList{"a"});  // only the replacement, at its new time
    EXPECT_EQ(presented, (QStringList{"b", "a"}));
    EXPECT_TRUE(center.pending().empty());
    EXPECT_EQ(center.delivered().size(), 2);
}

TEST_F(FakeNotificationsTest, DueRequestsAreShownEarliestFirst) {
    for (const auto& [id, seconds] : {std::pair{"late", 30}, std::pair{"early", 5}, std::pair{"middle", 20}})
        ASSERT_FALSE(test::run(center.add(request(id, at(clock.now().addSecs(seconds))))));
    EXPECT_EQ(center.deliverDue(clock.now().addSecs(25)), (QStringList{"early", "middle"}));
    EXPECT_EQ(center.pending().size(), 1u);
}

TEST_F(FakeNotificationsTest, RemovalAndResponses) {
    QList<std::pair<QString, QString>> responses;
    QObject::connect(&center, &Notifications::responded,
                     [&](const QString& id, const QString& action) { responses.append({id, action}); });
    ASSERT_FALSE(test::run(center.add(request("shown", after(0ms)))));
    ASSERT_FALSE(test::run(center.add(request("future", after(1h)))));
    ASSERT_FALSE(test::run(center.add(request("other", after(1h)))));
    center.deliverDue();

    EXPECT_FALSE(center.respond("future", "tamvo.reminder.done"));  // not shown yet
    EXPECT_TRUE(center.respond("shown", "tamvo.reminder.snooze1h"));
    center.removeDeliveredNotifications({"shown"});
    EXPECT_FALSE(center.respond("shown", Notifications::defaultActionIdentifier));
    EXPECT_EQ(responses, (QList<std::pair<QString, QString>>{{"shown", "tamvo.reminder.snooze1h"}}));

    center.removePendingRequests({"future"});
    ASSERT_EQ(center.pending().size(), 1u);
    EXPECT_EQ(center.pending().front().request.identifier, "other");
    center.removeAllPendingRequests();
    clock.advance(2h);
    EXPECT_TRUE(center.deliverDue().isEmpty());
}

TEST_F(FakeNotificationsTest, RefusedAddsLeaveNothingPending) {
    center.failAdds(NotificationError{NotificationError::Code::notAuthorized, {}});
    const auto error = test::run(center.add(request("x", after(0ms))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NotificationError::Code::notAuthorized);
    EXPECT_TRUE(center.pending().empty());
    EXPECT_TRUE(center.added().isEmpty());
}

TEST_F(FakeNotificationsTest, AuthorizationAnswersUpdateTheSettings) {
    struct Case {
        bool grant;
        std::optional<NotificationError> error;
        bool expectedGranted;
        NotificationSettings expectedSettings;
    };
    const Case cases[] = {
        {true, std::nullopt, true, {NotificationAuthorization::authorized, true}},
        {false, std::nullopt, false, {NotificationAuthorization::denied, false}},
        {true, NotificationError{NotificationError::Code::serviceUnavailable, {}}, false, {}},
    };
    for (const Case& c : cases) {
        FakeNotifications fresh;
        fresh.setAuthorizationAnswer(c.grant, c.error);
        const auto answer = test::run(fresh.requestAuthorization());
        EXPECT_EQ(answer.granted, c.expectedGranted);
        EXPECT_EQ(answer.error.has_value(), c.error.has_value());
        EXPECT_EQ(test::run(fresh.settings()), c.expectedSettings);
    }
}

TEST(FakeKeychain, GenericPasswordItemRules) {
    FakeKeychain keychain;
    const QString service = "com.tamvolabs.tamvo.dev";
    const QString account = "desktop-device-token";

    EXPECT_EQ(test::run(keychain.readGenericPassword(service, account)).error->code, KeychainError::Code::itemNotFound);
    EXPECT_EQ(test::run(keychain.deleteGenericPassword(service, account))->code, KeychainError::Code::itemNotFound);
    EXPECT_FALSE(test::run(keychain.addGenericPassword(service, account, "token-1")));
    EXPECT_EQ(test::run(keychain.addGenericPassword(service, account, "token-2"))->code, KeychainError::Code::duplicateItem);
    EXPECT_EQ(test::run(keychain.readGenericPassword(service, account)).data, QByteArray("token-1"));

    // Items are keyed by both service and account.
    EXPECT_FALSE(test::run(keychain.addGenericPassword("other.service", account, "x")));
    EXPECT_FALSE(test::run(keychain.addGenericPassword(service, "other-account", "y")));
    EXPECT_EQ(keychain.itemCount(), 3u);

    // A save is delete then add.
    EXPECT_FALSE(test::run(keychain.deleteGenericPassword(service, account)));
    EXPECT_FALSE(test::run(keychain.addGenericPassword(service, account, "token-2")));
    EXPECT_EQ(keychain.stored(service, account), QByteArray("token-2"));
    EXPECT_EQ(keychain.stored("other.service", account), QByteArray("x"));
}

TEST(FakeKeychain, ScriptedFailuresLeaveTheItemsAlone) {
    FakeKeychain keychain;
    ASSERT_FALSE(test::run(keychain.addGenericPassword("s", "a", "kept")));
    keychain.fail(FakeKeychain::Operation::remove, KeychainError{KeychainError::Code::interactionNotAllowed, {}});
    keychain.fail(FakeKeychain::Operation::add, KeychainError{KeychainError::Code::unavailable, {}});
    EXPECT_EQ(test::run(keychain.deleteGenericPassword("s", "a"))->code, KeychainError::Code::interactionNotAllowed);
    EXPECT_EQ(test::run(keychain.addGenericPassword("s", "b", "lost"))->code, KeychainError::Code::unavailable);
    EXPECT_EQ(keychain.stored("s", "a"), QByteArray("kept"));
    EXPECT_FALSE(keychain.stored("s", "b"));
    keychain.fail(FakeKeychain::Operation::read, KeychainError{KeychainError::Code::failed, "bus"});
    const KeychainReadResult read = test::run(keychain.readGenericPassword("s", "a"));
    EXPECT_FALSE(read.data);
    EXPECT_TRUE(read.error->description().contains("bus"));
    EXPECT_EQ(keychain.calls().size(), 4);
}

TEST(FakeWorkspace, ActivationBehaviours) {
    using Behaviour = FakeWorkspace::ActivationBehaviour;
    struct Case {
        Behaviour behaviour;
        bool accepted;
        bool inFront;
    };
    const Case cases[] = {
        {Behaviour::comesToFront, true, true},
        {Behaviour::acceptedButStaysBehind, true, false},
        {Behaviour::refused, false, false},
    };
    for (const Case& c : cases) {
        FakeWorkspace workspace;
        workspace.addApplication({100, "org.mozilla.firefox", "Firefox"});
        workspace.bringToFront(workspace.currentApplication().pid);
        workspace.setActivationBehaviour(100, c.behaviour);
        QList<qint64> activated;
        QObject::connect(&workspace, &Workspace::applicationActivated,
                         [&](const RunningApplication& app) { activated.append(app.pid); });
        EXPECT_EQ(workspace.activate(100, true), c.accepted);
        EXPECT_EQ(workspace.frontmostApplication()->pid == 100, c.inFront);
        EXPECT_EQ(activated.size(), c.inFront ? 1 : 0);
        EXPECT_EQ(workspace.activations(), (QList<FakeWorkspace::Activation>{{100, true}}));
    }
}

TEST(FakeWorkspace, TerminationEmptiesTheFrontAndFailsActivation) {
    FakeWorkspace workspace;
    workspace.addApplication({100, "code", "Code"});
    workspace.bringToFront(100);
    workspace.terminate(100);
    EXPECT_TRUE(workspace.isTerminated(100));
    EXPECT_FALSE(workspace.frontmostApplication());
    EXPECT_FALSE(workspace.runningApplication(100));
    EXPECT_FALSE(workspace.activate(100, true));
    EXPECT_FALSE(workspace.isTerminated(workspace.currentApplication().pid));
}

Menu statusMenu() {
    MenuItem open{MenuItem::Kind::item, "Open Desk…", "openDeskMenu"};
    MenuItem status{MenuItem::Kind::item, "Ready · Std"};
    MenuItem preset{MenuItem::Kind::item, "Active preset · Std"};
    preset.submenu = {MenuItem{MenuItem::Kind::item, "Standard", "presetMenu", QVariant("p1")},
                      MenuItem{MenuItem::Kind::item, "Formal", "presetMenu", QVariant("p2")}};
    MenuItem off{MenuItem::Kind::item, "Improve selected text", "refineMenu"};
    off.enabled = false;
    return {open, MenuItem::separator(), status, preset, off};
}

TEST(FakeStatusItem, ChoosingFollowsSubmenusAndRefusesRowsThatCannotBeChosen) {
    FakeStatusItem item;
    item.install("Tamvo Assistant");
    item.install("ignored");
    EXPECT_EQ(item.installCount(), 1);
    EXPECT_EQ(item.toolTip(), "Tamvo Assistant");
    item.setMenu(statusMenu());

    QList<MenuItem> chosen;
    QObject::connect(&item, &StatusItem::triggered, [&](const MenuItem& row) { chosen.append(row); });
    struct Case {
        QStringList path;
        bool choosable;
    };
    const Case cases[] = {
        {{"Open Desk…"}, true},
        {{"Active preset · Std", "Formal"}, true},
        {{"Active preset · Std"}, false},  // opens its submenu
        {{"Ready · Std"}, false},          // no action
        {{"Improve selected text"}, false},
        {{"Formal"}, false},  // not at the top level
        {{"Missing"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(item.choose(c.path), c.choosable) << c.path.join(" > ").toStdString();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[1].representedObject, QVariant("p2"));
}

TEST(FakeStatusItem, ChoosingUsesTheLatestMenuEvenWhenASlotReplacesIt) {
    FakeStatusItem item;
    item.setMenu({MenuItem{MenuItem::Kind::item, "Old", "old"}});
    item.setMenu(statusMenu());
    QString action;
    QObject::connect(&item, &StatusItem::triggered, [&](const MenuItem& row) {
        for (int i = 0; i < 20; ++i) item.setMenu(statusMenu());  // rebuild while the choice is delivered
        action = row.action;
    });
    EXPECT_FALSE(item.choose({"Old"}));
    EXPECT_TRUE(item.choose({"Open Desk…"}));
    EXPECT_EQ(action, "openDeskMenu");
}

TEST(FakeContextMenu, OneChoicePerPopUp) {
    FakeContextMenu menu;
    int triggered = 0;
    int dismissed = 0;
    QObject::connect(&menu, &ContextMenu::triggered, [&](const MenuItem&) { ++triggered; });
    QObject::connect(&menu, &ContextMenu::dismissed, [&] { ++dismissed; });
    EXPECT_FALSE(menu.choose({"Open Desk…"}));
    menu.popUp(statusMenu(), {10, 20});
    EXPECT_FALSE(menu.choose({"Improve selected text"}));
    EXPECT_TRUE(menu.isOpen());
    EXPECT_TRUE(menu.choose({"Open Desk…"}));
    EXPECT_FALSE(menu.choose({"Open Desk…"}));
    menu.dismiss();
    menu.popUp(statusMenu(), {0, 0});
    menu.dismiss();
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(menu.popUps().size(), 2);
}

TEST(FakePermissions, MicrophonePromptsOnlyWhileUndetermined) {
    struct Case {
        MicrophoneAuthorization before;
        bool userGrants;
        bool expectedGranted;
        int expectedPrompts;
        MicrophoneAuthorization after;
    };
    using MA = MicrophoneAuthorization;
    const Case cases[] = {
        {MA::notDetermined, true, true, 1, MA::authorized},
        {MA::notDetermined, false, false, 1, MA::denied},
        {MA::denied, true, false, 0, MA::denied},
        {MA::authorized, false, true, 0, MA::authorized},
        {MA::restricted, true, false, 0, MA::restricted},
    };
    for (const Case& c : cases) {
        FakePermissions permissions;
        permissions.setMicrophoneAuthorization(c.before);
        permissions.setMicrophonePromptAnswer(c.userGrants);
        EXPECT_EQ(test::run(permissions.requestMicrophoneAccess()), c.expectedGranted);
        EXPECT_EQ(permissions.microphonePromptCount(), c.expectedPrompts);
        EXPECT_EQ(permissions.microphoneAuthorization(), c.after);
    }
}

InstallRequest installRequest(const QString& transactionId) {
    return InstallRequest{"/run/stage", "com.tamvo.desktop", "aa", "bb", transactionId};
}

TEST(FakeAppInstaller, AcceptedInstallIsJournalledAndQueriesFollowTheJournal) {
    FakeAppInstaller installer;
    EXPECT_FALSE(test::run(installer.installUpdate(installRequest("t1"))));
    const auto accepted = test::run(installer.queryInstallTransaction("t1"));
    ASSERT_TRUE(accepted.status);
    EXPECT_EQ(accepted.status->state, InstallTransactionState::commitAccepted);
    EXPECT_EQ(accepted.status->resultCode, InstallResultCode::accepted);

    installer.setTransaction({"t1", InstallTransactionState::completed, InstallResultCode::succeeded, {}});
    EXPECT_EQ(test::run(installer.recoverPendingInstallTransaction("t1")).status->state, InstallTransactionState::completed);

    const auto unknown = test::run(installer.queryInstallTransaction("nope"));
    EXPECT_EQ(unknown.status, (InstallTransactionStatus{"nope", InstallTransactionState::unknown, InstallResultCode::none, {}}));

    const auto incomplete = test::run(installer.installUpdate(installRequest("")));
    ASSERT_TRUE(incomplete);
    EXPECT_FALSE(incomplete->description().isEmpty());
    EXPECT_EQ(installer.installRequests().size(), 2);
}

TEST(FakeAppInstaller, ScriptedStatusesAreTakenInOrderAndTheLastRepeats) {
    FakeAppInstaller installer;
    installer.scriptRecoveries("t2", {{"t2", InstallTransactionState::prepared, InstallResultCode::none, {}},
                                      {"t2", InstallTransactionState::rolledBack, InstallResultCode::relaunchFailure, {}}});
    QList<InstallTransactionState> states;
    for (int i = 0; i < 4; ++i) states.append(test::run(installer.recoverPendingInstallTransaction("t2")).status->state);
    EXPECT_EQ(states, (QList<InstallTransactionState>{InstallTransactionState::prepared, InstallTransactionState::rolledBack,
                                                     InstallTransactionState::rolledBack, InstallTransactionState::rolledBack}));
    // The last answer is what the journal holds, so a plain query agrees.
    EXPECT_EQ(test::run(installer.queryInstallTransaction("t2")).status->resultCode, InstallResultCode::relaunchFailure);
}

TEST(FakeAppInstaller, ScriptedFailures) {
    FakeAppInstaller installer;
    const InstallerError approval{"PrivilegedHelperApprovalRequired", "Approve the helper."};
    installer.fail(FakeAppInstaller::Call::installUpdate, approval);
    installer.fail(FakeAppInstaller::Call::waitIfRelaunched, InstallerError{"relaunch", "The previous version did not exit."});
    EXPECT_EQ(test::run(installer.installUpdate(installRequest("t3"))), approval);
    EXPECT_FALSE(installer.transaction("t3"));
    EXPECT_TRUE(test::run(installer.waitIfRelaunched()));
    installer.fail(FakeAppInstaller::Call::query, InstallerError{"unavailable", "No installer."});
    const auto failed = test::run(installer.queryInstallTransaction("t3"));
    EXPECT_FALSE(failed.status);
    EXPECT_EQ(failed.error->code, "unavailable");
}

}  // namespace
}  // namespace tamvo::os
