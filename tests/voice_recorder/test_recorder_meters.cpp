#include "recorder_test_support.h"

#include <QSignalSpy>

#include <cmath>

namespace tamvo::test {
namespace test_recorder_meters {

constexpr float kGains[5] = {38, 48, 52, 56, 64};

// A frame that says nothing about speech.
SpeechFrame quietFrame() { return SpeechFrame{false, false, 0, 0.002f, 1}; }
SpeechFrame speakingFrame() { return SpeechFrame{true, true, 0.9f, 0.002f, 20}; }

class RecorderMeters : public RecorderFixture {
protected:
    void SetUp() override { recorder->start(true); }
};

TEST_F(RecorderMeters, OneBufferAboveTheFloor) {
    // Meter floor 0.002: a level of 0.01 is above 1.35 × floor, so the floor stays.
    const AudioBands raw{0.01f, 0.02f, 0.0f, 0.001f, 0.05f};
    recorder->updateLevel(0.01f, raw, quietFrame());

    const float gated = 0.01f - 1.15f * 0.002f;
    EXPECT_FLOAT_EQ(recorder->noiseFloor(), 0.002f);
    EXPECT_FLOAT_EQ(recorder->level(), 6 * 0.45f * gated);
    EXPECT_FLOAT_EQ(recorder->displayLevel(), 0.55f * (1 - std::exp(-55 * gated)));
    for (size_t i = 0; i < 5; ++i) {
        const float target = 1 - std::exp(-kGains[i] * std::max(raw[i] - 0.8f * 0.002f, 0.0f));
        EXPECT_FLOAT_EQ(recorder->audioBands()[i], 0.65f * target) << "band " << i;
    }
}

TEST_F(RecorderMeters, SilenceDecaysEveryMeter) {
    recorder->updateLevel(0.3f, AudioBands{0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, quietFrame());
    ASSERT_GT(recorder->level(), 0.5f);

    AudioBands bands = recorder->audioBands();
    float floor = recorder->noiseFloor();
    // Release: the smoother keeps 88 % per buffer (level is six times it, capped at 1), bands keep
    // 0.8 × 0.75 = 0.6, the meter floor 98 % down to 0.0004.
    float levelSmoothed = 0.45f * (0.3f - 1.15f * 0.002f);
    for (int i = 0; i < 300; ++i) {
        recorder->updateLevel(0.0f, AudioBands{}, quietFrame());
        levelSmoothed *= 0.88f;
        floor = std::max(0.98f * floor, 0.0004f);
        for (float& band : bands) band *= 0.6f;
        ASSERT_NEAR(recorder->level(), std::min(levelSmoothed * 6, 1.0f), 1e-6f) << "buffer " << i;
        ASSERT_NEAR(recorder->noiseFloor(), floor, 1e-9f) << "buffer " << i;
        for (size_t b = 0; b < 5; ++b) ASSERT_NEAR(recorder->audioBands()[b], bands[b], 1e-6f) << "buffer " << i;
    }
    EXPECT_EQ(recorder->noiseFloor(), 0.0004f);
    EXPECT_LT(recorder->level(), 1e-6f);
}

struct FloorCase {
    const char* name;
    float level;
    float expectedFloor;
};

class MeterFloor : public RecorderMeters, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(MeterFloor, DriftsOnlyBelow135TimesItself) {
    recorder->updateLevel(GetParam().level, AudioBands{}, quietFrame());
    EXPECT_FLOAT_EQ(recorder->noiseFloor(), GetParam().expectedFloor);
}

// 1.35 × 0.002 = 0.0027.
INSTANTIATE_TEST_SUITE_P(Levels, MeterFloor,
                         ::testing::Values(FloorCase{"below", 0.0025f, 0.98f * 0.002f + 0.02f * 0.0025f},
                                           FloorCase{"above", 0.003f, 0.002f},
                                           FloorCase{"loud", 0.5f, 0.002f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderMeters, TheFloorCreepsUpNoHigherThan004) {
    // Levels just above the floor (below 1.35 × it) pull it up 2 % of the way per buffer.
    for (int i = 0; i < 1000; ++i) recorder->updateLevel(1.3f * recorder->noiseFloor(), AudioBands{}, quietFrame());
    EXPECT_EQ(recorder->noiseFloor(), 0.04f);
}

TEST_F(RecorderMeters, BandsDecayFasterWhileTheLevelIsGatedOut) {
    recorder->updateLevel(0.05f, AudioBands{0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, quietFrame());
    const AudioBands before = recorder->audioBands();
    // A level at the floor gates to 0: after the usual smoothing the bands lose another quarter.
    const AudioBands raw{0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    recorder->updateLevel(0.002f, raw, quietFrame());
    for (size_t i = 0; i < 5; ++i) {
        const float floor = recorder->noiseFloor();
        const float target = 1 - std::exp(-kGains[i] * (raw[i] - 0.8f * floor));
        const float s = before[i];
        const float moved = s + (target - s) * (s < target ? 0.65f : 0.2f);
        EXPECT_FLOAT_EQ(recorder->audioBands()[i], 0.75f * moved) << "band " << i;
    }
}

TEST_F(RecorderMeters, BandsArePublishedOncePerBuffer) {
    QSignalSpy bands(recorder.get(), &VoiceRecorder::audioBandsChanged);
    QSignalSpy levels(recorder.get(), &VoiceRecorder::levelChanged);
    recorder->updateLevel(0.05f, AudioBands{0.1f, 0.2f, 0.3f, 0.2f, 0.1f}, quietFrame());
    recorder->updateLevel(0.06f, AudioBands{0.2f, 0.2f, 0.3f, 0.2f, 0.1f}, quietFrame());
    EXPECT_EQ(bands.count(), 2);
    EXPECT_EQ(levels.count(), 2);
}

TEST_F(RecorderMeters, NothingMovesWhileNotRecording) {
    recorder->hardResetEngine(QStringLiteral("cancel"));
    QSignalSpy bands(recorder.get(), &VoiceRecorder::audioBandsChanged);
    recorder->updateLevel(0.3f, AudioBands{0.2f, 0.2f, 0.2f, 0.2f, 0.2f}, speakingFrame());
    EXPECT_EQ(recorder->level(), 0.0f);
    EXPECT_EQ(bands.count(), 0);
    EXPECT_FALSE(recorder->hasDetectedSpeech());
}

TEST_F(RecorderMeters, SpeechMarksTheTake) {
    QSignalSpy speech(recorder.get(), &VoiceRecorder::hasDetectedSpeechChanged);
    recorder->updateLevel(0.01f, AudioBands{}, quietFrame());
    EXPECT_FALSE(recorder->hasDetectedSpeech());
    recorder->updateLevel(0.05f, AudioBands{}, speakingFrame());
    recorder->updateLevel(0.05f, AudioBands{}, speakingFrame());
    EXPECT_TRUE(recorder->hasDetectedSpeech());
    EXPECT_EQ(speech.count(), 1);
    EXPECT_EQ(recorder->silenceDuration(), 0.0);
    // An immediate take is committed from the start and never commits again.
    EXPECT_TRUE(recorder->isCommittedRecording());
}

TEST_F(RecorderMeters, TheFirstSpeechCommitsAGatedTakeOnce) {
    recorder->start(false);
    int calls = 0;
    recorder->onSpeechDetected = [&] { ++calls; };
    recorder->updateLevel(0.05f, AudioBands{}, quietFrame());
    EXPECT_FALSE(recorder->isCommittedRecording());
    recorder->updateLevel(0.05f, AudioBands{}, speakingFrame());
    EXPECT_TRUE(recorder->isCommittedRecording());
    recorder->updateLevel(0.05f, AudioBands{}, speakingFrame());
    EXPECT_EQ(calls, 1);
}

}  // namespace test_recorder_meters
}  // namespace tamvo::test
