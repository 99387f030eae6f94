#include "os/linux/pulse_system_audio_capture.h"
#include "os/linux/qt_audio_input.h"
#include "os/linux/qt_audio_player.h"

#include "support/test_env.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace tamvo::os {
namespace test_qt_audio_without_server {

// The tests' sound server address leads nowhere (see the tests' main), as on a computer without
// one. Without a server the microphone and the player must say so at once, never hang and never
// pretend.
class QtAudioWithoutServerTest : public ::testing::Test {};

TEST_F(QtAudioWithoutServerTest, TheMicrophoneReportsNoDeviceAtOnce) {
    QtAudioInput input;
    EXPECT_FALSE(input.inputFormat().isValid());
    EXPECT_EQ(input.defaultDeviceName(), std::nullopt);

    bool tapped = false;
    QElapsedTimer timer;
    timer.start();
    const auto error = input.start(2048, [&](const AudioBuffer&) { tapped = true; });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, AudioInputError::Code::noInputDevice);
    // Well inside the bounds a hanging server would cost.
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(input.isRunning());

    input.stop();
    input.rebuild();
    input.stop();
    EXPECT_FALSE(input.isRunning());
    EXPECT_FALSE(tapped);
}

TEST_F(QtAudioWithoutServerTest, ThePlayerRefusesAtLoadAndNeverPlays) {
    QtAudioPlayer player;
    const auto notAudio = player.load(QByteArray("just some text"));
    ASSERT_TRUE(notAudio.has_value());
    EXPECT_EQ(notAudio->code, AudioPlayerError::Code::unsupportedFormat);
    EXPECT_FALSE(player.play());

    QByteArray wav("RIFF\x24\x00\x00\x00WAVEfmt ", 16);
    wav.append(QByteArray(64, '\0'));
    const auto noOutput = player.load(wav);
    ASSERT_TRUE(noOutput.has_value());
    EXPECT_EQ(noOutput->code, AudioPlayerError::Code::outputUnavailable);
    EXPECT_FALSE(player.play());
    EXPECT_FALSE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(QtAudioWithoutServerTest, SystemAudioIsUnavailableAtOnce) {
    PulseSystemAudioCapture capture;
    bool delivered = false;
    QElapsedTimer timer;
    timer.start();
    const SystemAudioStart started = test::run(capture.start(44100, 1, [&](const AudioBuffer&) { delivered = true; }));
    EXPECT_EQ(started.outcome, SystemAudioStart::Outcome::failed);
    ASSERT_TRUE(started.error.has_value());
    EXPECT_EQ(started.error->code, SystemAudioError::Code::unavailable);
    EXPECT_LT(timer.elapsed(), 1500);
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(delivered);
    capture.stop();
    EXPECT_FALSE(capture.isCapturing());
}

}  // namespace test_qt_audio_without_server
}  // namespace tamvo::os
