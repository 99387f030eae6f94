#include "os/linux/linux_permissions.h"

#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

namespace tamvo {
namespace test_linux_permissions {

using os::LinuxPermissions;

LinuxPermissions::Environment environment(const QString& display, const QString& sessionType) {
    LinuxPermissions::Environment env;
    env.display = display;
    env.sessionType = sessionType;
    env.soundDeviceDir = QStringLiteral("/nonexistent");
    return env;
}

struct SessionCase {
    const char* name;
    QString display;
    QString sessionType;
    QString reasonPart;
};

class SessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionTest, WithoutAnX11DisplayCaptureIsUnavailable) {
    const LinuxPermissions permissions(environment(GetParam().display, GetParam().sessionType));
    EXPECT_FALSE(permissions.canListenToEvents());
    EXPECT_FALSE(permissions.isAccessibilityTrusted());
    EXPECT_TRUE(permissions.unavailableReason().contains(GetParam().reasonPart))
        << permissions.unavailableReason().toStdString();
    EXPECT_FALSE(permissions.hasX11Session());
    // No prompt grants these: the text names the session to use.
    for (const os::PrivacyPane pane : {os::PrivacyPane::accessibility, os::PrivacyPane::inputMonitoring})
        EXPECT_TRUE(permissions.howToGrant(pane).contains(QStringLiteral("X11 (Xorg) session")))
            << permissions.howToGrant(pane).toStdString();
}

TEST(LinuxPermissions, EveryPermissionSaysHowToGetIt) {
    const LinuxPermissions permissions(environment({}, {}));
    for (const os::PrivacyPane pane : {os::PrivacyPane::microphone, os::PrivacyPane::accessibility,
                                       os::PrivacyPane::inputMonitoring, os::PrivacyPane::screenCapture,
                                       os::PrivacyPane::notifications})
        EXPECT_FALSE(permissions.howToGrant(pane).isEmpty()) << int(pane);
    EXPECT_EQ(permissions.accessibilityBusSwitch(),
              QStringLiteral("gsettings set org.gnome.desktop.interface toolkit-accessibility true"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionTest,
                         ::testing::Values(SessionCase{"noDisplay", "", "x11", "X11 display"},
                                           SessionCase{"unreachableDisplay", ":987", "x11", "X11 display"},
                                           SessionCase{"wayland", ":0", "wayland", "Wayland"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxPermissions, MicrophoneNeedsACaptureDevice) {
    QTemporaryDir devices;
    auto env = environment({}, {});
    env.soundDeviceDir = devices.path();
    LinuxPermissions permissions(env);
    QFile playback(devices.filePath("pcmC0D0p"));
    ASSERT_TRUE(playback.open(QIODevice::WriteOnly));
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::denied);
    EXPECT_FALSE(test::run(permissions.requestMicrophoneAccess()));

    QFile capture(devices.filePath("pcmC1D0c"));
    ASSERT_TRUE(capture.open(QIODevice::WriteOnly));
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::authorized);
    EXPECT_TRUE(test::run(permissions.requestMicrophoneAccess()));
    EXPECT_FALSE(permissions.openPrivacySettings(os::PrivacyPane::microphone));
}

TEST(LinuxPermissions, MicrophoneFromTheSoundServer) {
    // A headset behind the sound server has no ALSA capture node; its input still counts.
    int inputs = 0;
    auto env = environment({}, {});
    env.soundServerInputs = [&inputs] { return inputs; };
    LinuxPermissions permissions(env);
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::denied);
    inputs = 1;
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::authorized);
    EXPECT_TRUE(test::run(permissions.requestMicrophoneAccess()));
}

// A take asks whether a microphone is there each time; a yes from the sound server (a helper
// process away) is kept a few seconds and then asked again on a thread of its own, so that the
// asking never waits for the server. A no is asked at once, each time.
TEST(LinuxPermissions, TheSoundServersYesIsKeptAndAskedAgainBesideTheCaller) {
    VirtualClock virtualClock;
    ScopedClock scoped(virtualClock);
    std::atomic<int> inputs = 1;
    std::atomic<int> asked = 0;
    auto env = environment({}, {});
    env.soundServerInputs = [&] {
        ++asked;
        return inputs.load();
    };
    LinuxPermissions permissions(env);
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::authorized);
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::authorized);
    EXPECT_EQ(asked, 1);

    // The headset went: the kept yes still answers, and the server is asked beside the caller.
    inputs = 0;
    virtualClock.advance(std::chrono::seconds(5));
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::authorized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 2; }, 5000));
    // Its no is not kept: from now on each asking asks the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return permissions.microphoneAuthorization() == os::MicrophoneAuthorization::denied; }, 5000));
    const int before = asked;
    EXPECT_EQ(permissions.microphoneAuthorization(), os::MicrophoneAuthorization::denied);
    EXPECT_EQ(asked, before + 1);
}

// The microphone's one settings place is the desktop's sound settings: opened where a known one
// is installed (the desktops' own first), and not offered anywhere else.
TEST(LinuxPermissions, MicrophoneSettingsAreTheDesktopsSoundSettingsWhereKnown) {
    struct Case {
        const char* what;
        QStringList installed;
        QString program;
        QStringList arguments;
    };
    const std::vector<Case> cases{
        {"nothing known", {}, {}, {}},
        {"GNOME", {"gnome-control-center", "pavucontrol"}, "/usr/bin/gnome-control-center", {"sound"}},
        {"KDE", {"systemsettings"}, "/usr/bin/systemsettings", {"kcm_pulseaudio"}},
        {"the mixer alone", {"pavucontrol"}, "/usr/bin/pavucontrol", {"--tab=4"}},
    };
    for (const Case& c : cases) {
        auto env = environment({}, {});
        env.findProgram = [&c](const QString& name) {
            return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
        QStringList launched;
        env.launch = [&launched](const QString& program, const QStringList& arguments) {
            launched << program << arguments;
            return true;
        };
        LinuxPermissions permissions(env);
        const bool known = !c.program.isEmpty();
        EXPECT_EQ(permissions.hasPrivacySettings(os::PrivacyPane::microphone), known) << c.what;
        EXPECT_EQ(permissions.openPrivacySettings(os::PrivacyPane::microphone), known) << c.what;
        EXPECT_EQ(launched, known ? QStringList{c.program} + c.arguments : QStringList{}) << c.what;
        // No other pane has a settings place here.
        launched.clear();
        for (const os::PrivacyPane pane : {os::PrivacyPane::accessibility, os::PrivacyPane::inputMonitoring,
                                           os::PrivacyPane::screenCapture, os::PrivacyPane::notifications}) {
            EXPECT_FALSE(permissions.hasPrivacySettings(pane)) << c.what;
            EXPECT_FALSE(permissions.openPrivacySettings(pane)) << c.what;
        }
        EXPECT_TRUE(launched.isEmpty()) << c.what;
    }
    // What the row says names what is really checked.
    LinuxPermissions permissions(environment({}, {}));
    const QString help = permissions.howToGrant(os::PrivacyPane::microphone);
    EXPECT_TRUE(help.contains(QStringLiteral("input device"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral("sound server"))) << help.toStdString();
}

TEST(LinuxPermissions, SystemAudioNeedsASoundServerThatAnswers) {
    QTemporaryDir runtime;
    auto env = environment({}, {});
    env.pulseSocket = runtime.filePath("native");
    EXPECT_FALSE(LinuxPermissions(env).canCaptureScreen());

    QLocalServer server;
    ASSERT_TRUE(server.listen(env.pulseSocket));
    EXPECT_TRUE(LinuxPermissions(env).canCaptureScreen());
    server.close();
    EXPECT_FALSE(LinuxPermissions(env).canCaptureScreen());
}

TEST(LinuxPermissions, ReadsThePulseServerFromTheEnvironment) {
    qputenv("PULSE_SERVER", "unix:/run/user/1/pulse/native");
    EXPECT_EQ(LinuxPermissions::Environment::fromProcess().pulseSocket, QStringLiteral("/run/user/1/pulse/native"));
    qunsetenv("PULSE_SERVER");
    EXPECT_EQ(LinuxPermissions::Environment::fromProcess().pulseSocket,
              qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native"));
}

}  // namespace
using namespace test_linux_permissions;
}  // namespace tamvo

namespace tamvo {
namespace test_linux_permissions {

// The probes against a real X server: Xvfb offers XTEST, XInput2 and RECORD.
TEST(LinuxPermissionsOnX11, SeesTheExtensionsOfARealDisplay) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    TAMVO_NEEDS(!xvfb.isEmpty(), "Xvfb is not installed");
    QProcess server;
    // -noreset: each probe connects and leaves; a server that reset whenever its last client left
    // would turn the next probe's connection away while it starts over.
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                        QStringLiteral("0"), QStringLiteral("640x480x24")});
    TAMVO_NEEDS(server.waitForStarted(5000) && server.waitForReadyRead(10000), "Xvfb did not start");
    const QString display = QLatin1Char(':') + QString::fromUtf8(server.readLine()).trimmed();

    const LinuxPermissions permissions(environment(display, QStringLiteral("x11")));
    EXPECT_TRUE(permissions.canListenToEvents());
    EXPECT_TRUE(permissions.unavailableReason().isEmpty());

    server.terminate();
    server.waitForFinished(5000);
}

}  // namespace
}  // namespace tamvo
