#include "os/linux/loaded_audio_devices.h"
#include "os/linux/sound_inputs_helper.h"
#include "os/linux/sound_server_inputs.h"

#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_sound_server_inputs {

// A sound server of its own for the test, reachable only through PULSE_SERVER, which the test
// points at it.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const QStringList& modules) {
        _socket = _folder.filePath(QStringLiteral("native"));
        QStringList arguments{QStringLiteral("-n"),
                              QStringLiteral("--daemonize=no"),
                              QStringLiteral("--exit-idle-time=-1"),
                              QStringLiteral("--disallow-exit"),
                              QStringLiteral("--use-pid-file=no"),
                              QStringLiteral("-L"),
                              QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + _socket};
        for (const QString& module : modules) arguments << QStringLiteral("-L") << module;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), _folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _folder.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _folder.filePath(QStringLiteral("config")));
        _server.setProcessEnvironment(environment);
        _server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _server.start(QStringLiteral("pulseaudio"), arguments);
        qputenv("PULSE_SERVER", ("unix:" + _socket).toUtf8());
    }
    ~PrivateSoundServer() {
        _server.terminate();
        if (!_server.waitForFinished(5000)) _server.kill();
        _server.waitForFinished(5000);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool waitUntilListening() {
        return QTest::qWaitFor([this] { return QFile::exists(_socket) || _server.state() == QProcess::NotRunning; },
                               20000) &&
               _server.state() == QProcess::Running;
    }

    // Runs pactl against this server; true when it succeeded.
    bool control(const QStringList& arguments) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), arguments);
        return pactl.waitForFinished(20000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }

private:
    QTemporaryDir _folder;
    QString _socket;
    QProcess _server;
};

bool hasTools() {
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
}

// Where no server answers, the count is 0 without waiting, and no server is started for it.
TEST(SoundServerInputs, NoServerCountsNone) {
    QTemporaryDir folder;
    const QString socket = folder.filePath(QStringLiteral("native"));
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    EXPECT_EQ(soundServerInputCount(), 0);
    EXPECT_FALSE(QFile::exists(socket));
}

// A socket that takes the connection and then says nothing holds the caller only until the
// time-out.
TEST(SoundServerInputs, AServerThatNeverAnswersCountsNoneAfterTheTimeOut) {
    QTemporaryDir folder;
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(folder.filePath(QStringLiteral("native"))));
    qputenv("PULSE_SERVER", ("unix:" + silent.fullServerName()).toUtf8());
    EXPECT_EQ(soundServerInputCount(std::chrono::milliseconds(300)), 0);
}

// The count is the one Qt Multimedia's device list gives (the audio devices module's answer),
// as inputs come and go: the outputs' monitors are no inputs.
TEST(SoundServerInputs, CountsWhatQtMultimediaLists) {
    TAMVO_NEEDS(hasTools(), "pulseaudio and pactl (pulseaudio, pulseaudio-utils)");
    PrivateSoundServer server({QStringLiteral("module-null-sink sink_name=speakers")});
    ASSERT_TRUE(server.waitUntilListening());
    const auto devices = std::make_shared<LoadedAudioDevices>(LoadedAudioDevices::defaultModulePath());
    ASSERT_NE(devices->module(), nullptr) << devices->loadError().toStdString();

    const QString helper = soundInputsHelperPath();
    ASSERT_TRUE(QFile::exists(helper)) << helper.toStdString();

    // Only the speakers' monitor.
    EXPECT_EQ(soundServerInputCount(), 0);
    EXPECT_EQ(soundServerInputCountFrom(helper), 0);
    EXPECT_EQ(devices->soundServerInputs(), 0);

    const int expected[] = {1, 2};
    for (const int inputs : expected) {
        ASSERT_TRUE(server.control({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                    QStringLiteral("source_name=microphone%1").arg(inputs)}));
        EXPECT_EQ(soundServerInputCount(), inputs);
        EXPECT_EQ(soundServerInputCountFrom(helper), inputs);
        // Qt's list follows the server's announcements.
        EXPECT_TRUE(QTest::qWaitFor([&] { return devices->soundServerInputs() == inputs; }, 20000))
            << "Qt Multimedia lists " << devices->soundServerInputs() << ", expected " << inputs;
    }
}

// Without the helper the count is asked in this process; a helper that says nothing, or something
// that is no count, counts none, and one that never ends is ended at the time-out.
TEST(SoundServerInputs, AHelperThatFailsCountsNone) {
    TAMVO_NEEDS(hasTools(), "pulseaudio and pactl (pulseaudio, pulseaudio-utils)");
    PrivateSoundServer server({QStringLiteral("module-null-source")});
    ASSERT_TRUE(server.waitUntilListening());
    QTemporaryDir folder;
    EXPECT_EQ(soundServerInputCountFrom(folder.filePath(QStringLiteral("absent"))), 1);
    EXPECT_EQ(soundServerInputCountFrom(QString()), 1);

    const auto script = [&folder](const char* name, const QByteArray& body) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {{"silent", "exit 0"},
                          {"failing", "echo 3; exit 1"},
                          {"markup", "echo '<b>3</b>'"},
                          {"negative", "echo -2"},
                          {"endless", "echo 3; exec sleep 30"},
                          {"mute-forever", "exec sleep 30"}};
    for (const Case& c : cases) {
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(soundServerInputCountFrom(script(c.name, c.body), std::chrono::milliseconds(500)), 0) << c.name;
        EXPECT_LT(elapsed.elapsed(), 20000) << c.name << " was not ended";
    }
}

}  // namespace test_sound_server_inputs
}  // namespace tamvo::os
