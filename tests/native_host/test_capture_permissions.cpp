#include "capture_log.h"
#include "capture_permissions.h"
#include "desk_chrome.h"
#include "main_host_window.h"
#include "permission_drag_panel.h"
#include "reminder_notifier.h"

#include "os/fake/fake_app_installer.h"
#include "os/fake/fake_notifications.h"
#include "os/fake/fake_permissions.h"
#include "os/fake/fake_user_defaults.h"
#include "support/test_env.h"

#include <QApplication>
#include <QFile>
#include <map>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_capture_permissions {

using uiengine::EncodableMap;

const QString kReopenDesk = QStringLiteral("permissions.reopenDesk");

int statusLines() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return log.readAll().count("TamvoCapture I permissions status ");
}

class CapturePermissionsTest : public ::testing::Test {
protected:
    CapturePermissionsTest() {
        center.setSettings({os::NotificationAuthorization::authorized, true});
        make();
    }

    void make() {
        permissions = std::make_unique<CapturePermissions>(system, center, reminders, defaults, installer, drag);
        permissions->setSignedInProbe([this] { return signedIn; });
        permissions->setReadyChangedHandler([this]() -> QCoro::Task<void> {
            readyChanges.push_back(permissions->ready());
            co_return;
        });
        permissions->setTerminator([this] { ++terminations; });
    }

    EncodableMap snapshot() { return test::run(permissions->snapshot()); }
    void request(const QString& name) { test::run(permissions->request(name)); }

    os::FakePermissions system;
    os::FakeNotifications center;
    ReminderNotifier reminders{center};
    os::FakeUserDefaults defaults;
    os::FakeAppInstaller installer;
    AppBundleDrag drag;
    bool signedIn = true;
    std::vector<bool> readyChanges;
    int terminations = 0;
    std::unique_ptr<CapturePermissions> permissions;
};

TEST_F(CapturePermissionsTest, SnapshotHasItsKeysInOrder) {
    const EncodableMap answer = snapshot();
    QStringList keys;
    for (const auto& [key, value] : answer) keys << key.toString();
    EXPECT_EQ(keys, (QStringList{"permissions", "restart", "canRestart", "canDragApp", "resumeSetup", "help", "settings", "session"}));
    QStringList names;
    for (const auto& [key, value] : answer.getMap("permissions")) {
        names << key.toString();
        EXPECT_EQ(value, uiengine::EncodableValue(true)) << key.toString().toStdString();
    }
    EXPECT_EQ(names, CapturePermissions::names());
    EXPECT_EQ(names, (QStringList{"microphone", "accessibility", "input", "screen", "notifications"}));
    EXPECT_FALSE(answer.getBool("restart", true));
    EXPECT_TRUE(answer.getBool("canRestart"));
    EXPECT_FALSE(answer.getBool("canDragApp", true)) << "no drag tile that cannot succeed";
    EXPECT_FALSE(answer.getBool("resumeSetup", true));

    signedIn = false;
    EXPECT_FALSE(snapshot().getBool("canRestart", true));
}

struct MissingCase {
    const char* name;
    std::function<void(os::FakePermissions&, os::FakeNotifications&)> take;
    QString missing;
};

class MissingPermissionTest : public CapturePermissionsTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingPermissionTest, EachTestFeedsItsOwnKeyAndReady) {
    GetParam().take(system, center);
    const EncodableMap status = snapshot().getMap("permissions");
    for (const QString& name : CapturePermissions::names())
        EXPECT_EQ(status.getBool(name, true), name != GetParam().missing) << name.toStdString();
    EXPECT_FALSE(permissions->ready());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingPermissionTest,
    ::testing::Values(
        MissingCase{"microphone", [](auto& s, auto&) { s.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied); },
                    "microphone"},
        MissingCase{"accessibility", [](auto& s, auto&) { s.setAccessibilityTrusted(false); }, "accessibility"},
        MissingCase{"input", [](auto& s, auto&) { s.setCanListenToEvents(false); }, "input"},
        MissingCase{"screen", [](auto& s, auto&) { s.setCanCaptureScreen(false); }, "screen"},
        MissingCase{"notificationsWithoutAlerts",
                    [](auto&, auto& c) { c.setSettings({os::NotificationAuthorization::authorized, false}); },
                    "notifications"},
        MissingCase{"notificationsDenied",
                    [](auto&, auto& c) { c.setSettings({os::NotificationAuthorization::denied, true}); },
                    "notifications"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapturePermissionsTest, ReadyFollowsTheSnapshotsAndRearmsOnlyOnChange) {
    system.setCanCaptureScreen(false);
    request("screen");
    ASSERT_NE(drag.settingsPanel(), nullptr);
    EXPECT_FALSE(snapshot().getBool("restart", true));
    EXPECT_TRUE(readyChanges.empty());

    system.setCanCaptureScreen(true);
    EXPECT_TRUE(snapshot().getBool("restart"));
    EXPECT_TRUE(permissions->ready());
    EXPECT_EQ(drag.settingsPanel(), nullptr);
    snapshot();
    EXPECT_EQ(readyChanges, std::vector<bool>{true});

    system.setAccessibilityTrusted(false);
    snapshot();
    EXPECT_FALSE(permissions->ready());
    EXPECT_EQ(readyChanges, (std::vector<bool>{true, false}));
}

TEST_F(CapturePermissionsTest, LogsTheStatusOnlyWhenItChanges) {
    const int before = statusLines();
    snapshot();
    snapshot();
    EXPECT_EQ(statusLines(), before + 1);
    system.setCanListenToEvents(false);
    snapshot();
    EXPECT_EQ(statusLines(), before + 2);
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        "TamvoCapture I permissions status accessibility=true bundle= input=false microphone=true notifications=true path="));
}

// What the session lacks, as the screen must tell it: each missing permission that no prompt
// grants carries the one thing that does; granted ones carry nothing.
struct SessionStateCase {
    const char* name;
    std::function<void(os::FakePermissions&)> take;
    std::map<QString, QString> help;
    bool x11;
    bool bus;
    QString reason;
};

class SessionStateTest : public CapturePermissionsTest, public ::testing::WithParamInterface<SessionStateCase> {};

TEST_P(SessionStateTest, SnapshotTellsWhatIsMissingAndHowToGetIt) {
    system.setAccessibilityBusSwitch(QStringLiteral("switch-it-on"));
    system.setHowToGrant(os::PrivacyPane::accessibility, QStringLiteral("use an X11 session"));
    system.setHowToGrant(os::PrivacyPane::inputMonitoring, QStringLiteral("use an X11 session <b>now</b>"));
    system.setHowToGrant(os::PrivacyPane::screenCapture, QStringLiteral("start the sound server"));
    system.setHowToGrant(os::PrivacyPane::notifications, QStringLiteral("start a notification service"));
    GetParam().take(system);
    const EncodableMap answer = snapshot();
    std::map<QString, QString> help;
    for (const auto& [key, value] : answer.getMap("help")) help[key.toString()] = value.toString();
    EXPECT_EQ(help, GetParam().help);
    const EncodableMap& session = answer.getMap("session");
    EXPECT_EQ(session.getBool("x11", !GetParam().x11), GetParam().x11);
    EXPECT_EQ(session.getBool("accessibilityBus", !GetParam().bus), GetParam().bus);
    EXPECT_EQ(session.getString("accessibilityBusSwitch"), QStringLiteral("switch-it-on"));
    EXPECT_EQ(session.getString("unavailableReason"), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionStateTest,
    ::testing::Values(
        SessionStateCase{"allThere", [](os::FakePermissions&) {}, {}, true, true, {}},
        SessionStateCase{"wayland",
                         [](os::FakePermissions& s) {
                             s.setX11Session(false);
                             s.setAccessibilityTrusted(false);
                             s.setCanListenToEvents(false);
                             s.setUnavailableReason(QStringLiteral("Capture needs an X11 session; this is a Wayland session."));
                         },
                         {{"accessibility", "use an X11 session"}, {"input", "use an X11 session <b>now</b>"}},
                         false, true, QStringLiteral("Capture needs an X11 session; this is a Wayland session.")},
        SessionStateCase{"noDisplay",
                         [](os::FakePermissions& s) {
                             s.setX11Session(false);
                             s.setAccessibilityTrusted(false);
                             s.setCanListenToEvents(false);
                             s.setAccessibilityBusEnabled(false);
                             s.setUnavailableReason(QStringLiteral("Capture needs an X11 display, and none is available."));
                         },
                         {{"accessibility", "use an X11 session"}, {"input", "use an X11 session <b>now</b>"}},
                         false, false, QStringLiteral("Capture needs an X11 display, and none is available.")},
        // The bus being off takes no permission away: text still comes from the selection.
        SessionStateCase{"accessibilityBusOff", [](os::FakePermissions& s) { s.setAccessibilityBusEnabled(false); }, {},
                         true, false, {}},
        SessionStateCase{"noSoundServer", [](os::FakePermissions& s) { s.setCanCaptureScreen(false); },
                         {{"screen", "start the sound server"}}, true, true, {}},
        // A missing permission the system prompts for has no help text: "Allow" stays.
        SessionStateCase{"microphonePrompted",
                         [](os::FakePermissions& s) { s.setMicrophoneAuthorization(os::MicrophoneAuthorization::denied); },
                         {}, true, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapturePermissionsTest, NoSettingsDetourWhereNoSettingsPaneGrants) {
    system.setHowToGrant(os::PrivacyPane::accessibility, QStringLiteral("use an X11 session"));
    system.setAccessibilityTrusted(false);
    const int writes = defaults.writeCount();
    request("accessibility");
    EXPECT_TRUE(system.openedPanes().isEmpty());
    EXPECT_EQ(defaults.writeCount(), writes) << "no relaunch promised";
    EXPECT_FALSE(permissions->restartAfterGrant());
    EXPECT_EQ(drag.settingsPanel(), nullptr) << "no panel to drag from";
}

struct SettingsRequestCase {
    const char* name;
    QString permission;
    bool signedIn;
    bool alreadyGranted;
    std::optional<os::PrivacyPane> opened;
};

class SettingsRequestTest : public CapturePermissionsTest, public ::testing::WithParamInterface<SettingsRequestCase> {};

TEST_P(SettingsRequestTest, SendsTheUserToSettingsOnlyWhenNeeded) {
    const SettingsRequestCase& c = GetParam();
    signedIn = c.signedIn;
    system.setAccessibilityTrusted(c.alreadyGranted);
    system.setCanListenToEvents(c.alreadyGranted);
    system.setCanCaptureScreen(c.alreadyGranted);
    const int writes = defaults.writeCount();
    request(c.permission);
    if (c.opened) {
        EXPECT_EQ(system.openedPanes(), QList<os::PrivacyPane>{*c.opened});
        EXPECT_EQ(defaults.boolValue(kReopenDesk), true);
        EXPECT_TRUE(permissions->restartAfterGrant());
        EXPECT_NE(drag.settingsPanel(), nullptr);
        // Written for the next launch; this process does not resume.
        EXPECT_FALSE(permissions->resumeSetup());
    } else {
        EXPECT_TRUE(system.openedPanes().isEmpty());
        EXPECT_EQ(defaults.writeCount(), writes);
        EXPECT_FALSE(permissions->restartAfterGrant());
        EXPECT_EQ(drag.settingsPanel(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsRequestTest,
    ::testing::Values(SettingsRequestCase{"accessibility", "accessibility", true, false, os::PrivacyPane::accessibility},
                      SettingsRequestCase{"input", "input", true, false, os::PrivacyPane::inputMonitoring},
                      SettingsRequestCase{"screen", "screen", true, false, os::PrivacyPane::screenCapture},
                      SettingsRequestCase{"screenAlreadyAllowed", "screen", true, true, std::nullopt},
                      SettingsRequestCase{"signedOut", "accessibility", false, false, std::nullopt},
                      SettingsRequestCase{"unknownName", "camera", true, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CapturePermissionsTest, MicrophoneRequestPromptsThenOpensSettingsWhenRefused) {
    system.setMicrophoneAuthorization(os::MicrophoneAuthorization::notDetermined);
    system.setMicrophonePromptAnswer(false);
    request("microphone");
    EXPECT_EQ(system.microphonePromptCount(), 1);
    EXPECT_EQ(system.openedPanes(), QList<os::PrivacyPane>{os::PrivacyPane::microphone});

    system.setMicrophoneAuthorization(os::MicrophoneAuthorization::authorized);
    request("microphone");
    EXPECT_EQ(system.openedPanes().size(), 1);
}

TEST_F(CapturePermissionsTest, NotificationsPromptOnlyWhileUndetermined) {
    center.setSettings({os::NotificationAuthorization::notDetermined, false});
    request("notifications");
    EXPECT_EQ(center.authorizationRequestCount(), 1);
    EXPECT_EQ(center.openSettingsCount(), 0);

    center.setSettings({os::NotificationAuthorization::denied, false});
    request("notifications");
    EXPECT_EQ(center.authorizationRequestCount(), 1);
    EXPECT_EQ(center.openSettingsCount(), 1);
}

TEST_F(CapturePermissionsTest, RestartRelaunchesAndEndsThisProcess) {
    system.setCanCaptureScreen(false);
    request("screen");
    ASSERT_TRUE(permissions->restartAfterGrant());
    defaults.remove(kReopenDesk);
    EXPECT_EQ(permissions->restart(), std::nullopt);
    EXPECT_EQ(installer.calls(), QList<os::FakeAppInstaller::Call>{os::FakeAppInstaller::Call::relaunch});
    EXPECT_EQ(defaults.boolValue(kReopenDesk), true);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(permissions->restartAfterGrant());
}

TEST_F(CapturePermissionsTest, RestartWhileSignedOutDoesNothing) {
    signedIn = false;
    EXPECT_EQ(permissions->restart(), std::nullopt);
    EXPECT_TRUE(installer.calls().isEmpty());
    EXPECT_FALSE(defaults.contains(kReopenDesk));
    EXPECT_EQ(terminations, 0);
}

TEST_F(CapturePermissionsTest, FailedRelaunchReportsAndKeepsRunning) {
    installer.fail(os::FakeAppInstaller::Call::relaunch, os::InstallerError{"relaunch", "Could not start the app again."});
    system.setCanCaptureScreen(false);
    request("screen");
    EXPECT_EQ(permissions->restart(), QStringLiteral("Could not start the app again."));
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(permissions->restartAfterGrant());
    EXPECT_EQ(defaults.boolValue(kReopenDesk), true);
}

TEST_F(CapturePermissionsTest, ResumeSetupLastsUntilTheDeskIsSeen) {
    defaults.set(kReopenDesk, true);
    make();
    EXPECT_TRUE(snapshot().getBool("resumeSetup"));

    permissions->didOpenDesk();  // no desk window yet
    EXPECT_TRUE(snapshot().getBool("resumeSetup"));

    MainHostWindow desk(defaults);
    permissions->didOpenDesk();  // hidden
    EXPECT_TRUE(snapshot().getBool("resumeSetup"));
    EXPECT_TRUE(defaults.contains(kReopenDesk));

    DeskChrome::showDesk();
    permissions->didOpenDesk();
    EXPECT_FALSE(snapshot().getBool("resumeSetup", true));
    EXPECT_FALSE(defaults.contains(kReopenDesk));
    DeskChrome::hideDesk();
    QApplication::processEvents();
}

}  // namespace
}  // namespace tamvo
