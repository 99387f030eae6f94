#include "recorder_test_support.h"

#include "desk_chrome.h"

#include "support/test_env.h"
#include <QGuiApplication>

namespace tamvo::test {
namespace test_voice_recorder {

// The log's "bundle" field: the desktop file name that stands for the app, "?" without one.
QString recorderBundleField() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

using Code = VoiceRecorderError::Code;
using namespace std::chrono_literals;

// The error code a call throws, or none.
template <typename F>
std::optional<Code> thrownBy(F&& call) {
    try {
        call();
    } catch (const VoiceRecorderError& error) {
        return error.code();
    }
    return std::nullopt;
}

class VoiceRecorderTest : public RecorderFixture {
protected:
    VoiceRecorderTest() {
        recorder->onInterrupted = [this] { ++interruptions; };
    }
    // One second of 48 kHz input in buffers whose length is a multiple of three: 32000 bytes.
    void feedOneSecond(float amplitude = 0.4f) { feedTone(48000, 1920, amplitude); }
    qsizetype resets(const QString& reason) {
        const QString quoted = reason.contains(' ') ? '"' + reason + '"' : reason;
        return captureLogCount("TamvoCapture I recorder hard-reset reason=" + quoted + "\n");
    }

    int interruptions = 0;
    SystemLogLines systemLog;
};

TEST_F(VoiceRecorderTest, AOneSecondTakeBecomesA32044ByteWav) {
    const QString startedLine = QStringLiteral(
        "TamvoCapture I recorder started ch=1 device=\"Fake Microphone\" fmt=1 interleaved=n mic=authorized sr=48000\n");
    const qsizetype startedBefore = captureLogCount(startedLine);
    recorder->start(true);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(recorder->isCommittedRecording());
    EXPECT_EQ(microphone->lastFramesPerBuffer(), VoiceRecorder::tapFrames);
    EXPECT_EQ(captureLogCount(startedLine), startedBefore + 1);

    feedOneSecond(0.5f);
    const QByteArray wav = recorder->stop();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(microphone->isRunning());
    ASSERT_EQ(wav.size(), 32044);
    EXPECT_EQ(wavU32(wav, 4), 32036u);
    EXPECT_EQ(wavU32(wav, 24), 16000u);
    EXPECT_EQ(wavU32(wav, 40), 32000u);

    ASSERT_TRUE(recorder->lastDiagnostics().has_value());
    const RecorderDiagnostics& diagnostics = *recorder->lastDiagnostics();
    EXPECT_EQ(diagnostics.pcmBytes, 32000);
    EXPECT_EQ(diagnostics.durationMs, 1000);
    EXPECT_EQ(diagnostics.peak, peakAbsInt16(wav.mid(44)));
    EXPECT_GT(diagnostics.peak, 16000);
    EXPECT_LE(diagnostics.peak, 16383);
    EXPECT_EQ(diagnostics.tap.buffers, 25);
    EXPECT_EQ(diagnostics.tap.emptyExtracts, 0);
    EXPECT_EQ(diagnostics.tap.sampleRate, 48000);
    EXPECT_EQ(diagnostics.tap.channels, 1);
    EXPECT_EQ(diagnostics.tap.commonFormat, 1);
    EXPECT_NEAR(diagnostics.tap.inputAbsMax, 0.5f, 0.001f);

    const QString log = captureLogText();
    const QString wavLine = log.mid(log.lastIndexOf("TamvoCapture I recorder wav "));
    EXPECT_TRUE(wavLine.startsWith(QStringLiteral("TamvoCapture I recorder wav bufs=25 ch=1 empty=0 fmt=1 inPeak=0.50000 ")))
        << wavLine.toStdString();
    EXPECT_TRUE(wavLine.contains(QStringLiteral(" ms=1000 pcm=32000 peak=%1 ").arg(diagnostics.peak)));
    EXPECT_TRUE(wavLine.contains(QStringLiteral(" sr=48000 ")));
}

TEST_F(VoiceRecorderTest, StopRightAfterStartHasNoAudio) {
    recorder->start(true);
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::emptyAudio);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(microphone->isRunning());
}

TEST_F(VoiceRecorderTest, TakesBelow1601BytesGiveNoWav) {
    // 800 samples are exactly 1600 bytes: too short. One more sample is enough.
    microphone->setInputFormat({16000, 1, os::SampleFormat::float32});
    recorder->start(true);
    feedTone(800, 800, 0.3f);
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::emptyAudio);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: PCM too small (1600 bytes)")));

    recorder->start(true);
    feedTone(801, 801, 0.3f);
    EXPECT_EQ(recorder->stop().size(), 44 + 1602);
}

TEST_F(VoiceRecorderTest, StopWhileIdleResetsAndThrowsNotRecording) {
    const qsizetype before = resets("stop while idle");
    const int rebuilds = microphone->rebuildCount();
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::notRecording);
    EXPECT_EQ(resets("stop while idle"), before + 1);
    EXPECT_EQ(microphone->rebuildCount(), rebuilds + 1);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: hard reset (stop while idle)")));
}

TEST_F(VoiceRecorderTest, AConfigurationChangeMidTakeSalvagesIt) {
    recorder->start(true);
    feedOneSecond();
    microphone->changeConfiguration({44100, 2, os::SampleFormat::float32});
    settle();
    EXPECT_TRUE(recorder->wasInterrupted());
    EXPECT_EQ(interruptions, 1);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->isCommittedRecording());
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: audio input configuration change (recording=y running=n)")));
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: hard reset (config change mid-record)")));

    // The silence poll finds nothing more to do.
    clock.advance(200ms);
    EXPECT_EQ(interruptions, 1);

    const QByteArray wav = recorder->stop();
    EXPECT_EQ(wav.size(), 32044);
    EXPECT_FALSE(recorder->wasInterrupted());
    // The salvage is handed out once.
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::notRecording);
}

TEST_F(VoiceRecorderTest, SalvageIsAlsoReadDirectlyAfterAFailedStop) {
    recorder->start(true);
    feedOneSecond();
    microphone->changeConfiguration({48000, 1, os::SampleFormat::float32});
    settle();
    const std::optional<QByteArray> wav = recorder->takePCMAsWAV();
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->size(), 32044);
    EXPECT_FALSE(recorder->takePCMAsWAV().has_value());
}

TEST_F(VoiceRecorderTest, AConfigurationChangeWhileIdleOnlyResets) {
    const int rebuilds = microphone->rebuildCount();
    const qsizetype before = resets("config change idle");
    microphone->changeConfiguration({44100, 1, os::SampleFormat::float32});
    settle();
    EXPECT_EQ(interruptions, 0);
    EXPECT_FALSE(recorder->wasInterrupted());
    EXPECT_EQ(microphone->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(resets("config change idle"), before + 1);
}

TEST_F(VoiceRecorderTest, AChangeReportedBeforeAResetConcernsTheDroppedConnection) {
    recorder->start(true);
    microphone->changeConfiguration({48000, 1, os::SampleFormat::float32});
    // Before the change is handled, the take is cancelled: the input was rebuilt since.
    recorder->hardResetEngine(QStringLiteral("cancel"));
    const int rebuilds = microphone->rebuildCount();
    settle();
    EXPECT_EQ(interruptions, 0);
    EXPECT_EQ(microphone->rebuildCount(), rebuilds);
}

TEST_F(VoiceRecorderTest, AFailedStartIsRetriedOnceOnARebuiltInput) {
    const QString failedLine =
        QStringLiteral("TamvoCapture E recorder engine.start failed err=\"The microphone could not be started. busy\"\n");
    const qsizetype failedBefore = captureLogCount(failedLine);
    const qsizetype rebuiltBefore = captureLogCount("TamvoCapture I recorder started-rebuild ");
    microphone->failStarts(1, os::AudioInputError{os::AudioInputError::Code::startFailed, QStringLiteral("busy")});
    recorder->start(true);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(microphone->startCount(), 2);
    EXPECT_EQ(microphone->rebuildCount(), 1);
    EXPECT_EQ(captureLogCount(failedLine), failedBefore + 1);
    EXPECT_EQ(captureLogCount("TamvoCapture I recorder started-rebuild "), rebuiltBefore + 1);
    feedOneSecond();
    EXPECT_EQ(recorder->stop().size(), 32044);
}

TEST_F(VoiceRecorderTest, TwoFailedStartsThrowTheInputsOwnReason) {
    const os::AudioInputError refusal{os::AudioInputError::Code::startFailed, QStringLiteral("held by another app")};
    microphone->failStarts(2, refusal);
    try {
        recorder->start(true);
        FAIL() << "the take started";
    } catch (const VoiceRecorderError& error) {
        EXPECT_EQ(error.code(), Code::engineStartFailed);
        EXPECT_EQ(error.description(), refusal.description());
    }
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(microphone->isRunning());
    EXPECT_EQ(microphone->startCount(), 2);
    EXPECT_EQ(microphone->rebuildCount(), 1);

    // The owners' own retry then works on the same recorder.
    recorder->recoverAfterDeviceChange();
    recorder->start(true);
    EXPECT_TRUE(recorder->isRecording());
}

struct NoFormatCase {
    const char* name;
    os::AudioFormat afterRebuild;
    bool starts;
};

class NoInputFormat : public VoiceRecorderTest, public ::testing::WithParamInterface<NoFormatCase> {};

TEST_P(NoInputFormat, IsRetriedOnceOnARebuiltInput) {
    const NoFormatCase& c = GetParam();
    microphone->setInputFormat({});
    microphone->setFormatAfterRebuild(c.afterRebuild);
    const qsizetype before = resets("no input format");
    const std::optional<Code> thrown = thrownBy([&] { recorder->start(true); });
    EXPECT_EQ(resets("no input format"), before + 1);
    EXPECT_EQ(recorder->isRecording(), c.starts);
    if (c.starts) EXPECT_FALSE(thrown.has_value());
    else EXPECT_EQ(thrown, Code::noInputDevice);
}

INSTANTIATE_TEST_SUITE_P(Devices, NoInputFormat,
                         ::testing::Values(NoFormatCase{"deviceAppears", {16000, 1, os::SampleFormat::int16}, true},
                                           NoFormatCase{"stillNoDevice", {}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VoiceRecorderTest, AnInputThatStopsByItselfIsNoticedByTheSilencePoll) {
    recorder->start(true);
    feedOneSecond();
    microphone->stopBySelf();
    clock.advance(49ms);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(interruptions, 0);
    clock.advance(1ms);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->wasInterrupted());
    EXPECT_EQ(interruptions, 1);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: engine stopped under us — marking interrupted")));
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: hard reset (engine died mid-session)")));

    clock.advance(500ms);
    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(recorder->stop().size(), 32044);
}

TEST_F(VoiceRecorderTest, ASecondStartDropsTheFirstTake) {
    recorder->start(true);
    feedOneSecond();
    recorder->start(true);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: recovering before start (recording=y running=y interrupted=n)")));
    EXPECT_TRUE(recorder->isRecording());
    // Half a second in the second take only.
    feedTone(24000, 1920, 0.4f);
    EXPECT_EQ(recorder->stop().size(), 44 + 16000);
}

TEST_F(VoiceRecorderTest, AStartAfterAnInterruptionDropsTheSalvage) {
    recorder->start(true);
    feedOneSecond();
    microphone->stopBySelf();
    clock.advance(50ms);
    ASSERT_TRUE(recorder->wasInterrupted());
    recorder->start(true);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: recovering before start (recording=n running=n interrupted=y)")));
    EXPECT_FALSE(recorder->wasInterrupted());
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::emptyAudio);
}

TEST_F(VoiceRecorderTest, AGatedTakeWithoutSpeechHasNoAudio) {
    recorder->start(false);
    EXPECT_FALSE(recorder->isCommittedRecording());
    feedTone(48000 * 2, 1920, 0.0f);
    EXPECT_FALSE(recorder->hasDetectedSpeech());
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::emptyAudio);
}

TEST_F(VoiceRecorderTest, AGatedTakeBeginsWithThePrerollAtTheFirstSpeech) {
    int speechCalls = 0;
    recorder->onSpeechDetected = [&] { ++speechCalls; };
    recorder->start(false);
    // Two seconds of near silence fill the preroll past its 1.2 s.
    feedLevels(std::vector<float>(48, 0.002f));
    EXPECT_FALSE(recorder->isCommittedRecording());

    // Voice: the gate commits on the buffer that starts speech.
    int voiceBuffers = 0;
    while (!recorder->isCommittedRecording() && voiceBuffers < 10) {
        feedLevels({0.05f});
        ++voiceBuffers;
    }
    ASSERT_TRUE(recorder->isCommittedRecording());
    EXPECT_EQ(speechCalls, 1);
    EXPECT_TRUE(recorder->hasDetectedSpeech());
    // More voice goes straight into the take and commits nothing again.
    feedLevels({0.05f, 0.05f, 0.05f});
    EXPECT_EQ(speechCalls, 1);
    const QByteArray wav = recorder->stop();
    // The full preroll (which ends with the buffer that committed), then the three buffers after.
    EXPECT_EQ(wav.size(), 44 + RecordGate::prerollLimit + 3 * 1366);
}

TEST_F(VoiceRecorderTest, ImmediateTakesNeverCallTheSpeechCallback) {
    int speechCalls = 0;
    recorder->onSpeechDetected = [&] { ++speechCalls; };
    recorder->start(true);
    feedLevels(std::vector<float>(8, 0.002f));
    feedLevels({0.05f, 0.05f, 0.05f});
    EXPECT_TRUE(recorder->hasDetectedSpeech());
    EXPECT_EQ(speechCalls, 0);
}

TEST_F(VoiceRecorderTest, HardResetClearsTheTakeButKeepsMetersAndCallbacks) {
    bool chunkSeen = false;
    recorder->onPCMChunk = [&](const QByteArray&) { chunkSeen = true; };
    recorder->start(true);
    feedLevels(std::vector<float>(8, 0.001f));
    feedLevels({0.05f, 0.05f, 0.05f});
    ASSERT_TRUE(recorder->hasDetectedSpeech());
    const AudioBands bands = recorder->audioBands();
    const float floor = recorder->noiseFloor();
    ASSERT_NE(bands, AudioBands{});
    ASSERT_NE(floor, 0.002f);

    recorder->hardResetEngine(QStringLiteral("cancel"));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->hasDetectedSpeech());
    EXPECT_FALSE(recorder->isCommittedRecording());
    EXPECT_EQ(recorder->level(), 0.0f);
    EXPECT_EQ(recorder->displayLevel(), 0.0f);
    EXPECT_EQ(recorder->silenceDuration(), 0.0);
    EXPECT_EQ(recorder->audioBands(), bands);
    EXPECT_EQ(recorder->noiseFloor(), floor);
    EXPECT_TRUE(recorder->onInterrupted);
    EXPECT_TRUE(recorder->onPCMChunk);
    EXPECT_TRUE(chunkSeen);
    EXPECT_FALSE(microphone->isRunning());

    // The next take starts the meters afresh.
    recorder->start(true);
    EXPECT_EQ(recorder->audioBands(), AudioBands{});
    EXPECT_EQ(recorder->noiseFloor(), 0.002f);
}

TEST_F(VoiceRecorderTest, StopKeepsTheTakesSpeechStateAndBands) {
    recorder->start(true);
    feedLevels(std::vector<float>(8, 0.002f));
    feedLevels({0.05f, 0.05f, 0.05f});
    const AudioBands bands = recorder->audioBands();
    ASSERT_GT(recorder->level(), 0.0f);
    recorder->stop();
    EXPECT_EQ(recorder->level(), 0.0f);
    EXPECT_EQ(recorder->displayLevel(), 0.0f);
    EXPECT_EQ(recorder->audioBands(), bands);
    EXPECT_TRUE(recorder->hasDetectedSpeech());
    EXPECT_TRUE(recorder->isCommittedRecording());
}

TEST_F(VoiceRecorderTest, LevelUpdatesArrivingAfterStopAreIgnored) {
    recorder->start(true);
    // The buffer's update is still queued when the take stops.
    microphone->feedTone(440, 0.8f, 2048);
    try {
        recorder->stop();
    } catch (const VoiceRecorderError&) {
    }
    settle();
    EXPECT_EQ(recorder->level(), 0.0f);
    EXPECT_EQ(recorder->audioBands(), AudioBands{});

    // Nor does an update of an earlier take reach the next one.
    recorder->start(true);
    microphone->feedTone(440, 0.8f, 2048);
    recorder->start(true);
    settle();
    EXPECT_EQ(recorder->audioBands(), AudioBands{});
}

TEST_F(VoiceRecorderTest, TheChunkCallbackIsTheOneSetAtStart) {
    QStringList seen;
    recorder->onPCMChunk = [&](const QByteArray& pcm) { seen << QStringLiteral("first:%1").arg(pcm.size()); };
    recorder->start(true);
    recorder->onPCMChunk = [&](const QByteArray& pcm) { seen << QStringLiteral("second:%1").arg(pcm.size()); };
    feedTone(1920, 1920, 0.3f);
    EXPECT_EQ(thrownBy([&] { recorder->stop(); }), Code::emptyAudio);
    recorder->start(true);
    feedTone(1920, 1920, 0.3f);
    EXPECT_EQ(seen, (QStringList{"first:1280", "second:1280"}));
}

TEST_F(VoiceRecorderTest, RecoveryLeavesALiveTakeAlone) {
    recorder->start(true);
    const qsizetype skips = captureLogCount("TamvoCapture I recorder recover-skip-live interrupted=n running=y\n");
    const int rebuilds = microphone->rebuildCount();
    recorder->recoverAfterDeviceChange();
    EXPECT_EQ(captureLogCount("TamvoCapture I recorder recover-skip-live interrupted=n running=y\n"), skips + 1);
    EXPECT_EQ(microphone->rebuildCount(), rebuilds);
    EXPECT_TRUE(recorder->isRecording());
}

TEST_F(VoiceRecorderTest, RecoveryRebuildsOnlyAStaleInput) {
    // Idle and clean: nothing to do.
    int rebuilds = microphone->rebuildCount();
    recorder->recoverAfterDeviceChange();
    EXPECT_EQ(microphone->rebuildCount(), rebuilds);

    // Interrupted: rebuilt.
    recorder->start(true);
    microphone->stopBySelf();
    clock.advance(50ms);
    ASSERT_TRUE(recorder->wasInterrupted());
    rebuilds = microphone->rebuildCount();
    const qsizetype before = resets("device recovery");
    recorder->recoverAfterDeviceChange();
    EXPECT_EQ(microphone->rebuildCount(), rebuilds + 1);
    EXPECT_EQ(resets("device recovery"), before + 1);
    EXPECT_TRUE(systemLog.contains(QStringLiteral("VoiceRecorder: recoverAfterDeviceChange")));
}

TEST_F(VoiceRecorderTest, SilenceGrowsInPollStepsAfterTheLastSpeech) {
    recorder->start(true);
    feedLevels(std::vector<float>(8, 0.002f));
    feedLevels({0.05f, 0.05f});
    ASSERT_TRUE(recorder->hasDetectedSpeech());
    EXPECT_EQ(recorder->silenceDuration(), 0.0);
    // The next poll (within 50 ms) measures from the last speech; every later one adds 50 ms.
    clock.advance(50ms);
    const double first = recorder->silenceDuration();
    EXPECT_GT(first, 0.0);
    EXPECT_LE(first, 0.05);
    clock.advance(50ms);
    EXPECT_NEAR(recorder->silenceDuration(), first + 0.05, 1e-9);
    clock.advance(100ms);
    EXPECT_NEAR(recorder->silenceDuration(), first + 0.15, 1e-9);
    // New speech brings it back to zero.
    feedLevels({0.05f});
    EXPECT_EQ(recorder->silenceDuration(), 0.0);
}

TEST_F(VoiceRecorderTest, APreflightWithAccessLogsAndReturns) {
    const qsizetype before = captureLogCount(QStringLiteral("TamvoCapture I recorder mic-preflight app=authorized bundle=%1 "
                                                            "capture=authorized device=\"Fake Microphone\"\n")
                                                 .arg(recorderBundleField()));
    EXPECT_NO_THROW(run(recorder->ensureMicrophoneReady()));
    EXPECT_EQ(captureLogCount(QStringLiteral("TamvoCapture I recorder mic-preflight app=authorized bundle=%1 "
                                             "capture=authorized device=\"Fake Microphone\"\n")
                                  .arg(recorderBundleField())),
              before + 1);
}

struct PreflightCase {
    const char* name;
    os::MicrophoneAuthorization status;
    const char* text;
};

class RefusedPreflight : public VoiceRecorderTest, public ::testing::WithParamInterface<PreflightCase> {};

TEST_P(RefusedPreflight, ShowsTheDeskAndThrowsWithoutPrompting) {
    const PreflightCase& c = GetParam();
    permissions.setMicrophoneAuthorization(c.status);
    microphone->setDeviceName(std::nullopt);
    DeskChrome::hideDesk();
    const QString line = QStringLiteral("TamvoCapture I recorder mic-preflight app=%1 bundle=%2 capture=%1 device=none\n")
                             .arg(QString::fromLatin1(c.text), recorderBundleField());
    const qsizetype before = captureLogCount(line);
    try {
        run(recorder->ensureMicrophoneReady());
        FAIL() << "the preflight passed";
    } catch (const VoiceRecorderError& error) {
        EXPECT_EQ(error.code(), Code::microphonePermissionDenied);
        EXPECT_EQ(error.description(), VoiceRecorderError::description(Code::microphonePermissionDenied));
    }
    EXPECT_TRUE(DeskChrome::wantsDesk());
    EXPECT_EQ(permissions.microphonePromptCount(), 0);
    EXPECT_EQ(captureLogCount(line), before + 1);
    DeskChrome::hideDesk();
}

INSTANTIATE_TEST_SUITE_P(Statuses, RefusedPreflight,
                         ::testing::Values(PreflightCase{"undetermined", os::MicrophoneAuthorization::notDetermined, "undetermined"},
                                           PreflightCase{"restricted", os::MicrophoneAuthorization::restricted, "restricted"},
                                           PreflightCase{"denied", os::MicrophoneAuthorization::denied, "denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceRecorderErrors, DescriptionsReachTheUser) {
    EXPECT_EQ(VoiceRecorderError(Code::engineStartFailed).description(),
              "Couldn't start the microphone. Quit the meeting app if it still holds the mic, then try again.");
    EXPECT_EQ(VoiceRecorderError(Code::noInputDevice).description(),
              "No microphone is available (device busy or disconnected after a call).");
    EXPECT_EQ(VoiceRecorderError(Code::notRecording).description(), "Not currently recording.");
    EXPECT_EQ(VoiceRecorderError(Code::emptyAudio).description(), "No audio was captured. Try speaking a little longer.");
    EXPECT_TRUE(VoiceRecorderError(Code::microphonePermissionDenied).description().startsWith(
        "Microphone access is required for voice dictation."));
    EXPECT_STREQ(VoiceRecorderError(Code::emptyAudio).what(), "No audio was captured. Try speaking a little longer.");
}

}  // namespace test_voice_recorder
}  // namespace tamvo::test
