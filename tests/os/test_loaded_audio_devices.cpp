#include "os/linux/loaded_audio_devices.h"

#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_loaded_audio_devices {

const QString kUnavailable = QStringLiteral("The audio module could not be loaded");

QByteArray wavHeader() {
    QByteArray wav("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    wav.append(QByteArray(64, '\0'));
    return wav;
}

// The start-up makes its microphones, player and system audio long before anyone records or
// plays: until then nothing may load the module, whatever is asked that needs no device.
TEST(LoadedAudioDevices, CallsThatNeedNoDeviceLoadNothing) {
    QTemporaryDir dir;
    const auto devices = std::make_shared<LoadedAudioDevices>(dir.filePath(QStringLiteral("libabsent.so")));
    const std::unique_ptr<AudioInput> input = devices->makeAudioInput();
    const std::unique_ptr<AudioPlayer> player = devices->makeAudioPlayer();
    const std::unique_ptr<SystemAudioCapture> capture = devices->makeSystemAudioCapture();
    EXPECT_FALSE(input->isRunning());
    input->stop();
    input->rebuild();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->play());
    player->stop();
    EXPECT_FALSE(capture->isCapturing());
    capture->stop();
    EXPECT_TRUE(devices->loadError().isEmpty()) << devices->loadError().toStdString();

    // The first call that needs the device tries the module, and the failure says why.
    EXPECT_FALSE(input->inputFormat().isValid());
    EXPECT_TRUE(devices->loadError().contains(QStringLiteral("libabsent.so"))) << devices->loadError().toStdString();
}

TEST(LoadedAudioDevices, AMissingModuleFailsEachUseWithItsReason) {
    QTemporaryDir dir;
    const auto devices = std::make_shared<LoadedAudioDevices>(dir.filePath(QStringLiteral("libabsent.so")));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::unique_ptr<AudioInput> input = devices->makeAudioInput();
        EXPECT_FALSE(input->inputFormat().isValid());
        EXPECT_EQ(input->defaultDeviceName(), std::nullopt);
        bool tapped = false;
        const std::optional<AudioInputError> refused = input->start(1024, [&](const AudioBuffer&) { tapped = true; });
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->code, AudioInputError::Code::startFailed);
        EXPECT_TRUE(refused->description().contains(kUnavailable)) << refused->description().toStdString();
        EXPECT_FALSE(input->isRunning());
        EXPECT_FALSE(tapped);

        const std::unique_ptr<AudioPlayer> player = devices->makeAudioPlayer();
        const std::optional<AudioPlayerError> unplayable = player->load(wavHeader());
        ASSERT_TRUE(unplayable.has_value());
        EXPECT_EQ(unplayable->code, AudioPlayerError::Code::outputUnavailable);
        EXPECT_TRUE(unplayable->description().contains(kUnavailable)) << unplayable->description().toStdString();
        EXPECT_FALSE(player->play());

        const std::unique_ptr<SystemAudioCapture> capture = devices->makeSystemAudioCapture();
        bool delivered = false;
        const SystemAudioStart started = test::run(capture->start(48000, 2, [&](const AudioBuffer&) { delivered = true; }));
        EXPECT_EQ(started.outcome, SystemAudioStart::Outcome::failed);
        ASSERT_TRUE(started.error.has_value());
        EXPECT_EQ(started.error->code, SystemAudioError::Code::unavailable);
        EXPECT_TRUE(started.error->description().contains(kUnavailable)) << started.error->description().toStdString();
        EXPECT_FALSE(capture->isCapturing());
        EXPECT_FALSE(capture->excludesOwnAudio());
        EXPECT_FALSE(delivered);

        EXPECT_EQ(devices->soundServerInputs(), 0);
    }
}

TEST(LoadedAudioDevices, AFileThatIsNoModuleIsRefusedWithItsReason) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("libnot-a-module.so"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><not-an-elf/>\n\xe2\x80\xae");
    file.close();
    const auto devices = std::make_shared<LoadedAudioDevices>(path);
    EXPECT_EQ(devices->module(), nullptr);
    EXPECT_FALSE(devices->loadError().isEmpty());
    const std::optional<AudioInputError> refused = devices->makeAudioInput()->start(1024, [](const AudioBuffer&) {});
    ASSERT_TRUE(refused.has_value());
    EXPECT_TRUE(refused->description().contains(kUnavailable)) << refused->description().toStdString();
}

// The tests' sound server address leads nowhere (see the tests' main): what the module's own
// objects answer without a server must come through the stand-ins unchanged.
TEST(LoadedAudioDevices, TheModuleBesideTheExecutableAnswersThroughTheStandIns) {
    // The tests are built beside the module, as the app is.
    const auto devices = std::make_shared<LoadedAudioDevices>(LoadedAudioDevices::defaultModulePath());
    ASSERT_NE(devices->module(), nullptr) << devices->loadError().toStdString();

    const std::unique_ptr<AudioInput> input = devices->makeAudioInput();
    const std::optional<AudioInputError> refused = input->start(2048, [](const AudioBuffer&) {});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, AudioInputError::Code::noInputDevice);
    EXPECT_FALSE(refused->description().contains(kUnavailable));

    const std::unique_ptr<AudioPlayer> player = devices->makeAudioPlayer();
    const std::optional<AudioPlayerError> notAudio = player->load(QByteArray("<b>just</b> some text \xf0\x9f\x8e\xb5"));
    ASSERT_TRUE(notAudio.has_value());
    EXPECT_EQ(notAudio->code, AudioPlayerError::Code::unsupportedFormat);

    const std::unique_ptr<SystemAudioCapture> capture = devices->makeSystemAudioCapture();
    const SystemAudioStart started = test::run(capture->start(44100, 1, [](const AudioBuffer&) {}));
    EXPECT_EQ(started.outcome, SystemAudioStart::Outcome::failed);
    ASSERT_TRUE(started.error.has_value());
    EXPECT_FALSE(started.error->description().contains(kUnavailable));
    EXPECT_EQ(devices->soundServerInputs(), 0);
}

}  // namespace test_loaded_audio_devices
}  // namespace tamvo::os
