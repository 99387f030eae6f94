#include "recorder_test_support.h"

#include "capture_permissions.h"
#include "permission_drag_panel.h"
#include "reminder_notifier.h"

#include "os/fake/fake_app_installer.h"
#include "os/fake/fake_notifications.h"
#include "os/fake/fake_user_defaults.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace tamvo::test {
namespace test_microphone_permission {

// The log's "bundle" field: the desktop file name that stands for the app, "?" without one.
QString recorderBundleField() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

using namespace std::chrono_literals;
using os::MicrophoneAuthorization;

struct Outcome {
    bool finished = false;
    bool granted = false;
};

QCoro::Task<void> awaitInto(QCoro::Task<bool> request, Outcome* outcome) {
    outcome->granted = co_await std::move(request);
    outcome->finished = true;
}

class MicrophonePermission : public ::testing::Test {
protected:
    // Makes probe inputs as `prepare` scripts them; the last one stays readable while it lives.
    std::function<std::unique_ptr<os::AudioInput>()> probes() {
        return [this] {
            auto input = std::make_unique<os::FakeAudioInput>();
            if (prepare) prepare(*input);
            probe = input.get();
            ++probesMade;
            return input;
        };
    }
    QCoro::Task<void> request(Outcome* outcome) {
        return awaitInto(VoiceRecorder::requestMicrophonePermission(permissions, probes()), outcome);
    }
    static QString requestLine(const char* after, bool granted) {
        return QStringLiteral("TamvoCapture I recorder mic-request after=%1 bundle=%2 granted=%3\n")
            .arg(QString::fromLatin1(after), recorderBundleField(), granted ? "y" : "n");
    }

    VirtualClock clock;
    ScopedClock scopedClock{clock};
    os::FakePermissions permissions;
    std::function<void(os::FakeAudioInput&)> prepare;
    os::FakeAudioInput* probe = nullptr;
    int probesMade = 0;
};

struct DecidedCase {
    const char* name;
    MicrophoneAuthorization status;
    bool granted;
};

class DecidedPermission : public MicrophonePermission, public ::testing::WithParamInterface<DecidedCase> {};

TEST_P(DecidedPermission, AnswersAtOnceWithoutPromptProbeOrLog) {
    permissions.setMicrophoneAuthorization(GetParam().status);
    const qsizetype lines = captureLogCount("TamvoCapture I recorder mic-request ");
    Outcome outcome;
    auto task = request(&outcome);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.granted, GetParam().granted);
    EXPECT_EQ(permissions.microphonePromptCount(), 0);
    EXPECT_EQ(probesMade, 0);
    EXPECT_EQ(captureLogCount("TamvoCapture I recorder mic-request "), lines);
}

INSTANTIATE_TEST_SUITE_P(Statuses, DecidedPermission,
                         ::testing::Values(DecidedCase{"authorized", MicrophoneAuthorization::authorized, true},
                                           DecidedCase{"denied", MicrophoneAuthorization::denied, false},
                                           DecidedCase{"restricted", MicrophoneAuthorization::restricted, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MicrophonePermission, AGrantWaitsForAQuarterSecondProbe) {
    permissions.setMicrophoneAuthorization(MicrophoneAuthorization::notDetermined);
    permissions.setMicrophonePromptAnswer(true);
    const qsizetype lines = captureLogCount(requestLine("authorized", true));
    Outcome outcome;
    auto task = request(&outcome);

    // The probe input runs with a 1024-frame tap while the request waits.
    EXPECT_EQ(permissions.microphonePromptCount(), 1);
    ASSERT_EQ(probesMade, 1);
    EXPECT_TRUE(probe->isRunning());
    EXPECT_EQ(probe->lastFramesPerBuffer(), 1024);
    clock.advance(249ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_TRUE(probe->isRunning());
    clock.advance(1ms);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.granted);
    EXPECT_EQ(captureLogCount(requestLine("authorized", true)), lines + 1);
}

TEST_F(MicrophonePermission, ARefusalIsLoggedAndNotProbed) {
    permissions.setMicrophoneAuthorization(MicrophoneAuthorization::notDetermined);
    permissions.setMicrophonePromptAnswer(false);
    const qsizetype lines = captureLogCount(requestLine("denied", false));
    Outcome outcome;
    auto task = request(&outcome);
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.granted);
    EXPECT_EQ(probesMade, 0);
    EXPECT_EQ(captureLogCount(requestLine("denied", false)), lines + 1);
}

struct ProbeCase {
    const char* name;
    std::function<void(os::FakeAudioInput&)> prepare;
    const char* systemLogLine;  // or empty
};

class ProbeWithoutAWorkingDevice : public MicrophonePermission, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeWithoutAWorkingDevice, NeverFailsTheGrant) {
    SystemLogLines systemLog;
    permissions.setMicrophoneAuthorization(MicrophoneAuthorization::notDetermined);
    prepare = GetParam().prepare;
    Outcome outcome;
    auto task = request(&outcome);
    // Nothing to wait for.
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.granted);
    EXPECT_EQ(probesMade, 1);
    if (*GetParam().systemLogLine) EXPECT_TRUE(systemLog.contains(QString::fromUtf8(GetParam().systemLogLine)));
    else EXPECT_TRUE(systemLog.lines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ProbeWithoutAWorkingDevice,
    ::testing::Values(ProbeCase{"noDevice", [](os::FakeAudioInput& input) { input.setInputFormat({}); }, ""},
                      ProbeCase{"refusesToStart", [](os::FakeAudioInput& input) { input.failStarts(1); },
                                "VoiceRecorder: probe input failed The microphone could not be started."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MicrophonePermission, WithoutAProbeFactoryAGrantIsNotProbed) {
    permissions.setMicrophoneAuthorization(MicrophoneAuthorization::notDetermined);
    Outcome outcome;
    auto task = awaitInto(VoiceRecorder::requestMicrophonePermission(permissions, {}), &outcome);
    EXPECT_TRUE(outcome.finished);
    EXPECT_TRUE(outcome.granted);
}

TEST_F(MicrophonePermission, SettingsOpenTheMicrophonePaneOnce) {
    for (const bool openable : {true, false}) {
        os::FakePermissions system;
        system.setSettingsOpenable(openable);
        VoiceRecorder::openMicrophoneSettings(system);
        EXPECT_EQ(system.openedPanes(), QList<os::PrivacyPane>{os::PrivacyPane::microphone}) << openable;
    }
}

TEST_F(MicrophonePermission, StatusTexts) {
    EXPECT_EQ(VoiceRecorder::authorizationText(MicrophoneAuthorization::notDetermined), "undetermined");
    EXPECT_EQ(VoiceRecorder::authorizationText(MicrophoneAuthorization::restricted), "restricted");
    EXPECT_EQ(VoiceRecorder::authorizationText(MicrophoneAuthorization::denied), "denied");
    EXPECT_EQ(VoiceRecorder::authorizationText(MicrophoneAuthorization::authorized), "authorized");
    EXPECT_EQ(VoiceRecorder::authorizationText(static_cast<MicrophoneAuthorization>(7)), "unknown");
}

// The capture permissions service asks through the recorder's request, probe included.
TEST_F(MicrophonePermission, TheCapturePermissionsRequestProbesAfterAGrant) {
    os::FakeNotifications center;
    ReminderNotifier reminders{center};
    os::FakeUserDefaults defaults;
    os::FakeAppInstaller installer;
    AppBundleDrag drag;
    CapturePermissions service(permissions, center, reminders, defaults, installer, drag);
    service.setSignedInProbe([] { return true; });
    service.setMicrophoneProbe(probes());
    permissions.setMicrophoneAuthorization(MicrophoneAuthorization::notDetermined);

    bool finished = false;
    auto task = [](CapturePermissions* s, bool* done) -> QCoro::Task<void> {
        co_await s->request(QStringLiteral("microphone"));
        *done = true;
    }(&service, &finished);
    EXPECT_EQ(probesMade, 1);
    EXPECT_FALSE(finished);
    clock.advance(250ms);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(permissions.openedPanes().isEmpty());
}

}  // namespace test_microphone_permission
}  // namespace tamvo::test
