#include "meeting_fixture.h"

#include "capture/voice_recorder.h"
#include "channels_product/channel_fakes.h"
#include "support/test_env.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <cmath>
#include <cstring>

namespace tamvo {
namespace test_dual_audio_recorder {

using test::RecorderFixture;

mode_t modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

qint64 framesOf(const test::RecorderFixture& f, const QString& path) {
    const auto record = f.writer->record(path);
    return record ? record->framesWritten : -1;
}

// The raw samples the fake writer put in the file.
std::vector<float> samplesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> out(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

float sampleAt(const std::vector<float>& samples, double seconds) {
    const auto index = static_cast<size_t>(seconds * 44100);
    return index < samples.size() ? std::abs(samples[index]) : -1.0f;
}

class DualAudioRecorderTest : public RecorderFixture {};

TEST_F(DualAudioRecorderTest, StartCreatesTwoPrivateFilesNamedForTheSecond) {
    start();
    ASSERT_TRUE(recorder->isRecording());
    const QString stem = QStringLiteral("meeting_%1").arg(clock.now().toSecsSinceEpoch());
    ASSERT_TRUE(recorder->micPath() && recorder->systemPath());
    EXPECT_EQ(QFileInfo(*recorder->micPath()).fileName(), stem + QStringLiteral("_mic.m4a"));
    EXPECT_EQ(QFileInfo(*recorder->systemPath()).fileName(), stem + QStringLiteral("_system.m4a"));
    EXPECT_EQ(QFileInfo(*recorder->micPath()).absolutePath(), QFileInfo(folderPath()).absoluteFilePath());
    EXPECT_EQ(modeOf(*recorder->micPath()), 0600u);
    EXPECT_EQ(modeOf(*recorder->systemPath()), 0600u);
    EXPECT_TRUE(recorder->systemAudioAvailable());
    EXPECT_EQ(systemAudio->requestedSampleRate(), 44100);
    EXPECT_EQ(systemAudio->requestedChannelCount(), 1);
    EXPECT_EQ(microphone->lastFramesPerBuffer(), DualAudioRecorder::micFramesPerBuffer);
}

TEST_F(DualAudioRecorderTest, AFileAlreadyThereIsNeverOpenedOrReplaced) {
    // Somebody placed a file (or a link) under the name of this second: the recording takes
    // another name and leaves it alone.
    const QString stem = QStringLiteral("meeting_%1").arg(clock.now().toSecsSinceEpoch());
    const QString planted = QDir(folderPath()).filePath(stem + QStringLiteral("_mic.m4a"));
    {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("planted");
    }
    start();
    ASSERT_TRUE(recorder->micPath());
    EXPECT_NE(*recorder->micPath(), planted);
    QFile file(planted);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("planted"));
}

TEST_F(DualAudioRecorderTest, PausedTimeIsMissingFromBothFilesAndTheDuration) {
    start();
    record(25000);
    recorder->pauseRecording();
    EXPECT_TRUE(recorder->isPaused());
    record(5000);
    recorder->addBookmark();
    record(5000);
    recorder->resumeRecording();
    record(25000);
    EXPECT_EQ(recorder->durationSeconds(), 50);
    EXPECT_EQ(recorder->bookmarks(), (QList<double>{25.0}));

    const QString mic = *recorder->micPath();
    const QString system = *recorder->systemPath();
    const MeetingTake take = recorder->stopRecording();
    EXPECT_EQ(take.micPath, mic);
    ASSERT_EQ(take.systemPath, system);
    // 50 s at 44.1 kHz in each file, give or take a buffer at the edges.
    EXPECT_NEAR(static_cast<double>(framesOf(*this, mic)), 50 * 44100.0, 882);
    EXPECT_NEAR(static_cast<double>(framesOf(*this, system)), 50 * 44100.0, 882);
    EXPECT_TRUE(writer->record(mic)->finished);
    EXPECT_TRUE(writer->record(system)->finished);
    EXPECT_FALSE(recorder->isRecording());
    // The values stay until the next start.
    EXPECT_EQ(recorder->durationSeconds(), 50);
}

TEST_F(DualAudioRecorderTest, PauseAndResumeActOnlyOnARunningRecording) {
    recorder->pauseRecording();
    EXPECT_FALSE(recorder->isPaused());
    recorder->addBookmark();
    EXPECT_TRUE(recorder->bookmarks().isEmpty());
    start();
    recorder->resumeRecording();
    EXPECT_FALSE(recorder->isPaused());
    recorder->pauseRecording();
    recorder->pauseRecording();
    EXPECT_TRUE(recorder->isPaused());
    recorder->resumeRecording();
    EXPECT_FALSE(recorder->isPaused());
}

TEST_F(DualAudioRecorderTest, TheSystemTrackKeepsTheMicrophonesTimeLine) {
    // The computer's output delivers nothing at first (a monitor's first block), then plays, then
    // stops delivering (an idle output the sound server suspended), plays again, and the end is
    // still on its way at the stop. Silence stands in for each gap, so the system track lines up
    // with the microphone's and ends with it.
    start();
    record(1500, 0.1f, 0.0f);
    record(2000, 0.1f, 0.1f);
    record(3000, 0.1f, 0.0f);
    record(1000, 0.1f, 0.1f);
    record(500, 0.1f, 0.0f);
    const QString mic = *recorder->micPath();
    const QString system = *recorder->systemPath();
    ASSERT_TRUE(recorder->stopRecording().systemPath);
    EXPECT_NEAR(static_cast<double>(framesOf(*this, mic)), 8 * 44100.0, 882);
    EXPECT_EQ(framesOf(*this, system), framesOf(*this, mic));

    const std::vector<float> samples = samplesOf(system);
    ASSERT_EQ(static_cast<qint64>(samples.size()), framesOf(*this, system));
    const struct {
        double at;
        bool sounds;
    } expected[] = {{0.1, false}, {1.4, false}, {1.6, true}, {3.4, true}, {3.6, false},
                    {6.4, false}, {6.6, true},  {7.4, true}, {7.6, false}, {7.95, false}};
    for (const auto& point : expected)
        EXPECT_NEAR(sampleAt(samples, point.at), point.sounds ? 0.1f : 0.0f, 1e-6) << "at " << point.at << " s";
}

TEST_F(DualAudioRecorderTest, SystemAudioThatIsOnlyLateIsNotPushedBackBySilence) {
    start();
    record(600, 0.1f, 0.0f);
    // The 600 ms arrive at once, as a busy machine hands them over.
    for (int i = 0; i < 60; ++i) systemAudio->feed(os::AudioBuffer::fromFloat(44100, 1, std::vector<float>(441, 0.1f)));
    settle();
    record(1000, 0.1f, 0.1f);
    const QString system = *recorder->systemPath();
    const QString mic = *recorder->micPath();
    ASSERT_TRUE(recorder->stopRecording().systemPath);
    const std::vector<float> samples = samplesOf(system);
    EXPECT_NEAR(static_cast<double>(samples.size()), static_cast<double>(framesOf(*this, mic)), 882);
    const auto silent = std::count(samples.begin(), samples.end(), 0.0f);
    EXPECT_EQ(silent, 0) << "of " << samples.size();
}

struct SystemCase {
    const char* name;
    os::SystemAudioStart::Outcome outcome;
    float systemLevel;  // 0: the system plays nothing
    bool available;
    bool keepsSystemFile;
    bool logsUnavailable;
};

class SystemAudioCases : public RecorderFixture, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(SystemAudioCases, TheSystemFileSurvivesOnlyWithAudio) {
    const SystemCase& c = GetParam();
    const test::LogTail log;
    os::SystemAudioStart outcome{c.outcome, std::nullopt};
    if (c.outcome == os::SystemAudioStart::Outcome::failed)
        outcome.error = os::SystemAudioError{os::SystemAudioError::Code::notPermitted, {}};
    systemAudio->setStartOutcome(outcome);
    start();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->systemAudioAvailable(), c.available);
    record(2000, 0.1f, c.systemLevel);
    const QString system = *recorder->systemPath();
    const MeetingTake take = recorder->stopRecording();
    EXPECT_EQ(take.systemPath.has_value(), c.keepsSystemFile);
    EXPECT_EQ(QFileInfo::exists(system), c.keepsSystemFile);
    EXPECT_TRUE(QFileInfo::exists(take.micPath));
    EXPECT_EQ(log.matching(QStringLiteral("system-audio-unavailable")).size(), c.logsUnavailable ? 1 : 0);
    const QStringList stopped = log.matching(QStringLiteral("meeting-recorder stopped"));
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_TRUE(stopped.front().contains(c.keepsSystemFile ? QStringLiteral("systemFile=y") : QStringLiteral("systemFile=n")))
        << stopped.front().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SystemAudioCases,
    ::testing::Values(SystemCase{"playing", os::SystemAudioStart::Outcome::started, 0.1f, true, true, false},
                      SystemCase{"silentComputer", os::SystemAudioStart::Outcome::started, 0.0f, true, false, false},
                      SystemCase{"noSource", os::SystemAudioStart::Outcome::noSource, 0.1f, true, false, false},
                      SystemCase{"refused", os::SystemAudioStart::Outcome::failed, 0.1f, false, false, true}),
    [](const ::testing::TestParamInfo<SystemCase>& info) { return std::string(info.param.name); });

TEST_F(DualAudioRecorderTest, LevelsAreFiveTimesTheRootMeanSquareUpToOne) {
    start();
    const std::vector<std::pair<float, float>> cases{{0.1f, 0.5f}, {0.3f, 1.0f}, {0.02f, 0.1f}};
    for (const auto& [rms, shown] : cases) {
        record(20, rms, rms);
        EXPECT_NEAR(recorder->micLevel(), shown, 1e-4) << rms;
        EXPECT_NEAR(recorder->systemLevel(), shown, 1e-4) << rms;
    }
    // Paused: the levels stand still.
    recorder->pauseRecording();
    record(20, 0.3f, 0.3f);
    EXPECT_NEAR(recorder->micLevel(), 0.1f, 1e-4);
    recorder->stopAndCleanUp();
    EXPECT_EQ(recorder->micLevel(), 0.0f);
    EXPECT_EQ(recorder->systemLevel(), 0.0f);
}

// The desktop's microphone and sound server deliver 16-bit samples: both meters follow them.
TEST_F(DualAudioRecorderTest, SixteenBitInputMovesBothMeters) {
    microphone->setInputFormat(os::AudioFormat{micRate, 1, os::SampleFormat::int16});
    start();
    const std::vector<std::pair<qint16, float>> cases{{3277, 0.5f}, {0, 0.0f}, {16384, 1.0f}};
    for (const auto& [amplitude, shown] : cases) {
        for (int step = 0; step < 2; ++step) {
            std::vector<qint16> mic(static_cast<size_t>(micRate / 100));
            for (size_t i = 0; i < mic.size(); ++i) mic[i] = i % 2 == 0 ? amplitude : qint16(-amplitude);
            microphone->feed(os::AudioBuffer::fromInt16(micRate, 1, mic));
            std::vector<qint16> system(441);
            for (size_t i = 0; i < system.size(); ++i) system[i] = i % 2 == 0 ? amplitude : qint16(-amplitude);
            systemAudio->feed(os::AudioBuffer::fromInt16(44100, 2, system));
            clock.advance(std::chrono::milliseconds(10));
            settle();
        }
        EXPECT_NEAR(recorder->micLevel(), shown, 1e-3) << amplitude;
        EXPECT_NEAR(recorder->systemLevel(), shown, 1e-3) << amplitude;
    }
}

// The capture replaces a dead monitor stream by itself and the recording goes on with the new
// one; a capture that gives up leaves the microphone recording and says so.
TEST_F(DualAudioRecorderTest, ANewSystemStreamCarriesOnAndALostOneLeavesTheMicrophone) {
    start();
    const test::LogTail log;
    record(1000);
    systemAudio->switchSource(QStringLiteral("other.monitor"), QStringLiteral("the stream ended"));
    settle();
    EXPECT_EQ(log.matching(QStringLiteral("system-audio-reconnected")).size(), 1);
    EXPECT_TRUE(recorder->systemAudioLive());
    record(1000);
    EXPECT_NEAR(recorder->systemLevel(), 0.5f, 1e-4);

    QStringList lost;
    QObject::connect(recorder.get(), &DualAudioRecorder::systemAudioLost, recorder.get(), [&lost](const QString& why) { lost << why; });
    systemAudio->breakOff(QStringLiteral("gone for good"));
    settle();
    EXPECT_EQ(lost, QStringList{"gone for good"});
    EXPECT_EQ(log.matching(QStringLiteral("system-audio-lost")).size(), 1);
    EXPECT_FALSE(recorder->systemAudioLive());
    EXPECT_EQ(recorder->systemLevel(), 0.0f);
    EXPECT_TRUE(recorder->isRecording());
    record(1000, 0.1f, 0.0f);
    EXPECT_NEAR(recorder->micLevel(), 0.5f, 1e-4);
    // What was captured of the system audio before the loss is kept.
    const MeetingTake take = recorder->stopRecording();
    EXPECT_TRUE(take.systemPath.has_value());
}

TEST_F(DualAudioRecorderTest, StopWithoutARecordingIsNotRecording) {
    try {
        recorder->stopRecording();
        ADD_FAILURE() << "stopped without a recording";
    } catch (const VoiceRecorderError& error) {
        EXPECT_EQ(error.code(), VoiceRecorderError::Code::notRecording);
    }
}

TEST_F(DualAudioRecorderTest, AStartDuringARecordingLeavesTheOldFilesAndMakesNewOnes) {
    start();
    record(1000);
    const QString firstMic = *recorder->micPath();
    start();
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_NE(*recorder->micPath(), firstMic);
    EXPECT_TRUE(QFileInfo::exists(firstMic));
    EXPECT_EQ(recorder->durationSeconds(), 0);
}

TEST_F(DualAudioRecorderTest, StartFailuresAreThrown) {
    microphone->failStarts(1, os::AudioInputError{os::AudioInputError::Code::startFailed, QStringLiteral("busy")});
    EXPECT_THROW(test::run(recorder->startRecording()), DualRecorderError);
    EXPECT_FALSE(recorder->isRecording());

    writer->failCreation(os::AudioFileError{os::AudioFileError::Code::createFailed, {}});
    EXPECT_THROW(test::run(recorder->startRecording()), DualRecorderError);
    EXPECT_FALSE(recorder->isRecording());
}

TEST_F(DualAudioRecorderTest, AWriteFailureIsLoggedOncePerRecording) {
    const test::LogTail log;
    writer->failWritesAfter(3);
    start();
    record(500);
    EXPECT_TRUE(recorder->isRecording());
    recorder->stopRecording();
    EXPECT_EQ(log.matching(QStringLiteral("write-failed")).size(), 1);
    const QStringList stopped = log.matching(QStringLiteral("meeting-recorder stopped"));
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_TRUE(stopped.front().contains(QStringLiteral("writeFailed=y"))) << stopped.front().toStdString();
}

TEST_F(DualAudioRecorderTest, DiscardDeletesTheLastRecordingsFiles) {
    start();
    record(100);
    const QString mic = *recorder->micPath();
    const QString system = *recorder->systemPath();
    recorder->stopAndCleanUp();
    recorder->dropFiles();
    recorder->discardOutputFile();
    EXPECT_FALSE(QFileInfo::exists(mic));
    EXPECT_FALSE(QFileInfo::exists(system));
    EXPECT_FALSE(recorder->micPath());
}

TEST(AudioMix, CapacityIsTheIntegerPartOfTheRatioAndAtLeastOne) {
    struct Case {
        double source;
        int frames;
        int expected;
    };
    for (const Case& c : {Case{48000, 2048, 1881}, Case{44100, 2048, 2048}, Case{16000, 160, 441},
                          Case{192000, 1, 1}, Case{0, 100, 0}})
        EXPECT_EQ(AudioMix::capacity(c.source, 44100, c.frames), c.expected) << c.source << " " << c.frames;
}

TEST(AudioMix, FortyEightKilohertzStereoBecomesMonoWithoutDrift) {
    AudioMix::MonoConverter converter(os::AudioFormat{48000, 2, os::SampleFormat::float32});
    qint64 total = 0;
    const int buffers = 100;
    for (int i = 0; i < buffers; ++i) {
        os::AudioBuffer stereo = os::AudioBuffer::fromFloat(48000, 2, std::vector<float>(2048, 0.0f));
        // Left +0.5, right -0.1: the mean is 0.2.
        std::fill(stereo.floatChannels[0].begin(), stereo.floatChannels[0].end(), 0.5f);
        std::fill(stereo.floatChannels[1].begin(), stereo.floatChannels[1].end(), -0.1f);
        const std::optional<os::AudioBuffer> mono = converter.convert(stereo);
        ASSERT_TRUE(mono);
        EXPECT_EQ(mono->format, (os::AudioFormat{44100, 1, os::SampleFormat::float32}));
        EXPECT_LE(mono->frameLength(), 1881);
        EXPECT_NEAR(mono->floatChannels[0][100], 0.2f, 1e-6);
        total += mono->frameLength();
    }
    EXPECT_NEAR(static_cast<double>(total), buffers * 2048 * 44100.0 / 48000.0, buffers);
}

TEST(AudioMix, SixteenBitInputAndTheTargetFormat) {
    const os::AudioBuffer int16 = os::AudioBuffer::fromInt16(22050, 1, std::vector<qint16>(100, 16384));
    const std::optional<os::AudioBuffer> converted = AudioMix::toMono44100(int16);
    ASSERT_TRUE(converted);
    // 100 frames at half the rate: one output between every two inputs, the last pending.
    EXPECT_EQ(converted->frameLength(), 199);
    EXPECT_NEAR(converted->floatChannels[0][50], 0.5f, 1e-6);

    const os::AudioBuffer already = os::AudioBuffer::fromFloat(44100, 1, {0.25f, -0.25f, 0.5f});
    const std::optional<os::AudioBuffer> same = AudioMix::toMono44100(already);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->floatChannels, already.floatChannels);

    EXPECT_FALSE(AudioMix::toMono44100(os::AudioBuffer::fromFloat(44100, 1, {})));
    AudioMix::MonoConverter converter(os::AudioFormat{48000, 1, os::SampleFormat::float32});
    EXPECT_FALSE(converter.convert(os::AudioBuffer::fromFloat(44100, 1, {0.1f})));
}

}  // namespace test_dual_audio_recorder
}  // namespace tamvo
