#include "os/fake/fake_audio_file_writer.h"
#include "os/fake/fake_audio_input.h"
#include "os/fake/fake_audio_player.h"
#include "os/fake/fake_system_audio_capture.h"
#include "support/test_env.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tamvo::os {
namespace test_audio_fakes {

TEST(FakeAudioInput, StartNeedsADeviceAndHonoursScriptedFailures) {
    FakeAudioInput input;
    int delivered = 0;
    const auto tap = [&](const AudioBuffer&) { ++delivered; };

    input.setInputFormat({});
    const auto noDevice = input.start(2048, tap);
    ASSERT_TRUE(noDevice);
    EXPECT_EQ(noDevice->code, AudioInputError::Code::noInputDevice);

    input.setInputFormat({44100, 2, SampleFormat::float32});
    input.failStarts(1, AudioInputError{AudioInputError::Code::startFailed, "busy"});
    EXPECT_TRUE(input.start(2048, tap));
    EXPECT_FALSE(input.isRunning());
    EXPECT_FALSE(input.feedSilence(128));

    EXPECT_FALSE(input.start(2048, tap));
    EXPECT_TRUE(input.isRunning());
    EXPECT_EQ(input.lastFramesPerBuffer(), 2048);
    EXPECT_TRUE(input.feedSilence(128));
    input.stop();
    EXPECT_FALSE(input.feedSilence(128));
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(input.startCount(), 3);
}

TEST(FakeAudioInput, TonesComeInTheDeviceFormat) {
    struct Case {
        AudioFormat format;
    };
    const Case cases[] = {
        {{48000, 1, SampleFormat::float32}},
        {{44100, 2, SampleFormat::float32}},
        {{16000, 2, SampleFormat::int16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.sampleRate);
        FakeAudioInput input;
        input.setInputFormat(c.format);
        std::optional<AudioBuffer> got;
        ASSERT_FALSE(input.start(1024, [&](const AudioBuffer& b) { got = b; }));
        ASSERT_TRUE(input.feedTone(1000, 0.5f, 480));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->format, c.format);
        EXPECT_EQ(got->frameLength(), 480);
        if (c.format.sampleFormat == SampleFormat::float32) {
            ASSERT_EQ(got->floatChannels.size(), size_t(c.format.channelCount));
            EXPECT_TRUE(got->int16Channels.empty());
            const float peak = *std::max_element(got->floatChannels[0].begin(), got->floatChannels[0].end());
            EXPECT_NEAR(peak, 0.5f, 0.01f);
        } else {
            ASSERT_EQ(got->int16Channels.size(), size_t(c.format.channelCount));
            EXPECT_TRUE(got->floatChannels.empty());
            const qint16 peak = *std::max_element(got->int16Channels[1].begin(), got->int16Channels[1].end());
            EXPECT_NEAR(peak, 16384, 200);
        }
    }
}

TEST(FakeAudioInput, ConfigurationChangeStopsCaptureAndRebuildTakesTheNewFormat) {
    FakeAudioInput input;
    int changes = 0;
    QObject::connect(&input, &AudioInput::configurationChanged, [&] { ++changes; });
    ASSERT_FALSE(input.start(2048, [](const AudioBuffer&) {}));

    input.changeConfiguration({});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(input.isRunning());
    EXPECT_FALSE(input.inputFormat().isValid());

    input.setFormatAfterRebuild({24000, 1, SampleFormat::int16});
    input.rebuild();
    EXPECT_EQ(input.inputFormat(), (AudioFormat{24000, 1, SampleFormat::int16}));
    EXPECT_EQ(input.rebuildCount(), 1);
    // The tap went with the old connection.
    EXPECT_FALSE(input.feedSilence(10));
}

TEST(FakeAudioInput, BuffersFedFromAnotherThreadReachTheTapOnThatThread) {
    FakeAudioInput input;
    std::atomic<int> frames{0};
    std::atomic<bool> onMainThread{false};
    const auto mainThread = std::this_thread::get_id();
    ASSERT_FALSE(input.start(256, [&](const AudioBuffer& b) {
        frames += b.frameLength();
        if (std::this_thread::get_id() == mainThread) onMainThread = true;
    }));
    std::thread feeder([&] {
        for (int i = 0; i < 50; ++i) input.feedSilence(256);
    });
    feeder.join();
    EXPECT_EQ(frames.load(), 50 * 256);
    EXPECT_FALSE(onMainThread.load());
}

TEST(FakeSystemAudioCapture, OnlyAStartedStreamDeliversBuffers) {
    struct Case {
        SystemAudioStart script;
        bool delivers;
    };
    const Case cases[] = {
        {{SystemAudioStart::Outcome::started, std::nullopt}, true},
        {{SystemAudioStart::Outcome::noSource, std::nullopt}, false},
        {{SystemAudioStart::Outcome::failed, SystemAudioError{SystemAudioError::Code::notPermitted, {}}}, false},
    };
    for (const Case& c : cases) {
        FakeSystemAudioCapture capture;
        capture.setStartOutcome(c.script);
        int received = 0;
        const SystemAudioStart result =
            test::run(capture.start(44100, 1, [&](const AudioBuffer&) { ++received; }));
        EXPECT_EQ(result.outcome, c.script.outcome);
        EXPECT_EQ(capture.isCapturing(), c.delivers);
        EXPECT_EQ(capture.feed(AudioBuffer::fromFloat(44100, 1, std::vector<float>(64, 0.1f))), c.delivers);
        EXPECT_EQ(received, c.delivers ? 1 : 0);
        EXPECT_EQ(capture.requestedSampleRate(), 44100);
    }
}

TEST(FakeAudioPlayer, PlaysOnlyWhatLoadedAndReportsTheEndOnce) {
    FakeAudioPlayer player;
    std::vector<bool> ends;
    QObject::connect(&player, &AudioPlayer::finished, [&](bool ok) { ends.push_back(ok); });

    EXPECT_FALSE(player.play());
    player.failLoads(AudioPlayerError{AudioPlayerError::Code::unsupportedFormat, {}});
    EXPECT_TRUE(player.load("not audio"));
    EXPECT_FALSE(player.play());

    player.failLoads(std::nullopt);
    EXPECT_FALSE(player.load("RIFF....WAVE"));
    EXPECT_TRUE(player.play());
    EXPECT_TRUE(player.isPlaying());
    player.finishPlayback(true);
    player.finishPlayback(true);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(ends, std::vector<bool>{true});
    EXPECT_EQ(player.loaded().size(), 2);

    // Loading a new sound stops the old one without an end report.
    ASSERT_TRUE(player.play());
    EXPECT_FALSE(player.load("RIFF....WAVE"));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(ends.size(), 1u);
}

TEST(FakeAudioFileWriter, FilesOnDiskGrowWithTheAudioAndFailuresAreScripted) {
    QTemporaryDir dir;
    FakeAudioFileWriter writer;
    const QString path = dir.filePath("meeting_1_mic.m4a");
    AudioFileCreation created = writer.create(path, AudioFileSettings{});
    ASSERT_TRUE(created.file);
    const AudioBuffer second = AudioBuffer::fromFloat(44100, 1, std::vector<float>(44100, 0.2f));
    EXPECT_FALSE(created.file->write(second));
    EXPECT_FALSE(created.file->write(second));

    const auto mismatch = created.file->write(AudioBuffer::fromFloat(48000, 1, std::vector<float>(10, 0.f)));
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->code, AudioFileError::Code::unsupportedFormat);

    EXPECT_FALSE(created.file->finish());
    EXPECT_TRUE(created.file->write(second));
    EXPECT_EQ(QFileInfo(path).size(), qint64(2 * 44100 * sizeof(float)));
    const auto record = writer.record(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->framesWritten, 2 * 44100);
    EXPECT_TRUE(record->finished);

    writer.failWritesAfter(1);
    AudioFileCreation flaky = writer.create(dir.filePath("flaky.m4a"), AudioFileSettings{});
    ASSERT_TRUE(flaky.file);
    EXPECT_FALSE(flaky.file->write(second));
    EXPECT_TRUE(flaky.file->write(second));

    writer.failCreation(AudioFileError{AudioFileError::Code::createFailed, {}});
    EXPECT_FALSE(writer.create(dir.filePath("never.m4a"), AudioFileSettings{}).file);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("never.m4a")));
}

TEST(FakeAudioFileWriter, DestroyingAFileFinishesIt) {
    QTemporaryDir dir;
    FakeAudioFileWriter writer;
    const QString path = dir.filePath("system.m4a");
    {
        AudioFileCreation created = writer.create(path, AudioFileSettings{});
        ASSERT_TRUE(created.file);
    }
    ASSERT_TRUE(writer.record(path));
    EXPECT_TRUE(writer.record(path)->finished);
}

}  // namespace
}  // namespace tamvo::os
