#include "recorder_test_support.h"

#include "capture/speech_detector.h"

#include <chrono>

namespace tamvo::test {
namespace test_speech_detector {

using namespace std::chrono;

// One 2048-frame buffer at 48 kHz: about 42.7 ms, so the first four buffers fall inside the
// 0.15 s calibration.
constexpr nanoseconds kBuffer = duration_cast<nanoseconds>(duration<double>(2048.0 / 48000.0));
constexpr float kQuiet = 0.002f;
constexpr float kVoice = 0.05f;

// A detector fed one buffer level at a time, starting at an arbitrary moment.
struct Feed {
    EnergySpeechDetector detector;
    nanoseconds now = hours(5);

    SpeechFrame push(float level) {
        const SpeechFrame frame = detector.push(level, now);
        now += kBuffer;
        return frame;
    }
    std::vector<SpeechFrame> push(float level, int count) {
        std::vector<SpeechFrame> frames;
        for (int i = 0; i < count; ++i) frames.push_back(push(level));
        return frames;
    }
    // Calibrates on quiet input and goes on with quiet for a few buffers.
    void settleQuiet(int buffers = 8) { push(kQuiet, buffers); }
    // Quiet, then two voice buffers: speaking.
    void startSpeaking() {
        settleQuiet();
        push(kVoice);
        ASSERT_TRUE(push(kVoice).speaking);
    }
};

TEST(EnergySpeechDetector, SilenceHasNoSnrAndTheFloorFallsToItsMinimum) {
    Feed feed;
    // Calibrating: the floor moves 30 % of the way to the level on every buffer.
    float floor = EnergySpeechDetector::initialFloor;
    for (int i = 0; i < 4; ++i) {
        const SpeechFrame frame = feed.push(0.0f);
        floor = std::max(0.7f * floor, EnergySpeechDetector::minFloor);
        EXPECT_FLOAT_EQ(frame.noiseFloor, floor) << "buffer " << i;
        EXPECT_EQ(frame.snr, 0.0f);
        EXPECT_EQ(frame.probability, 0.0f);
        EXPECT_FALSE(frame.speechLike);
    }
    EXPECT_FLOAT_EQ(floor, EnergySpeechDetector::minFloor);

    // After calibration on a louder room, silence lowers the floor by a quarter per buffer.
    Feed room;
    room.push(0.01f, 4);
    float last = room.push(0.01f).noiseFloor;
    for (int i = 0; i < 20; ++i) {
        const SpeechFrame frame = room.push(0.0f);
        EXPECT_FLOAT_EQ(frame.noiseFloor, std::max(0.75f * last, EnergySpeechDetector::minFloor)) << "buffer " << i;
        last = frame.noiseFloor;
    }
    EXPECT_FLOAT_EQ(last, EnergySpeechDetector::minFloor);
}

struct CalibrationCase {
    const char* name;
    std::vector<float> levels;
    std::vector<bool> speechLike;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, OnlyAVeryLoudStartIsSpeechLike) {
    Feed feed;
    const CalibrationCase& c = GetParam();
    for (size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(feed.push(c.levels[i]).speechLike, c.speechLike[i]) << "buffer " << i;
}

// While calibrating the floor follows the level so fast that only a level that pins it at its
// ceiling (0.08) reaches a ratio of 6.5.
INSTANTIATE_TEST_SUITE_P(FirstBuffers, Calibration,
                         ::testing::Values(CalibrationCase{"loud", {0.6f, 0.6f}, {true, true}},
                                           CalibrationCase{"quieterAndVarying", {0.01f, 0.2f, 0.01f, 0.2f}, {false, false, false, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnergySpeechDetector, ExactlyTwoSpeechLikeBuffersStartSpeech) {
    Feed feed;
    feed.settleQuiet();
    SpeechFrame frame = feed.push(kVoice);
    EXPECT_TRUE(frame.speechLike);
    EXPECT_FALSE(frame.speaking);
    // A quiet buffer in between starts the count again.
    EXPECT_FALSE(feed.push(kQuiet).speaking);
    frame = feed.push(kVoice);
    EXPECT_TRUE(frame.speechLike);
    EXPECT_FALSE(frame.speaking);
    EXPECT_TRUE(feed.push(kVoice).speaking);
}

TEST(EnergySpeechDetector, ThirteenQuietBuffersKeepSpeechTheFourteenthEndsIt) {
    Feed feed;
    feed.startSpeaking();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(feed.push(kQuiet).speaking) << "quiet buffer " << i;
    // Speech again: the quiet count starts over.
    EXPECT_TRUE(feed.push(kVoice).speaking);
    for (int i = 1; i <= 13; ++i) {
        const SpeechFrame frame = feed.push(kQuiet);
        ASSERT_FALSE(frame.speechLike);
        ASSERT_TRUE(frame.speaking) << "quiet buffer " << i;
    }
    EXPECT_FALSE(feed.push(kQuiet).speaking);
}

struct DroneCase {
    const char* name;
    float hum;
    float liftedFloor;
};

class Drone : public ::testing::TestWithParam<DroneCase> {};

TEST_P(Drone, EndsSpeechAfter28SteadyBuffersAndLiftsTheFloor) {
    const DroneCase& c = GetParam();
    Feed feed;
    feed.settleQuiet();
    // The hum itself starts speech on its second buffer, while the recent levels still vary.
    EXPECT_FALSE(feed.push(c.hum).speaking);
    EXPECT_TRUE(feed.push(c.hum).speaking);
    // From the 12th hum buffer the twelve recent levels are all the hum: a drone. It may last 27
    // buffers; the 28th (hum buffer 39) ends speech.
    for (int hum = 3; hum <= 38; ++hum) ASSERT_TRUE(feed.push(c.hum).speaking) << "hum buffer " << hum;
    const SpeechFrame last = feed.push(c.hum);
    EXPECT_FALSE(last.speaking);
    EXPECT_FLOAT_EQ(last.noiseFloor, c.liftedFloor);
    // The hum is now the floor: it no longer looks like speech.
    const SpeechFrame after = feed.push(c.hum);
    EXPECT_FALSE(after.speechLike);
    EXPECT_FALSE(after.speaking);
}

INSTANTIATE_TEST_SUITE_P(Hums, Drone,
                         ::testing::Values(DroneCase{"moderate", 0.02f, 0.95f * 0.02f},
                                           DroneCase{"loudCappedAtTheCeiling", 0.1f, EnergySpeechDetector::maxFloor}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnergySpeechDetector, ProbabilityFollowsSnrAndVariation) {
    Feed feed;
    feed.settleQuiet(12);
    // Steady quiet: ratio about 1, no variation.
    const SpeechFrame steady = feed.push(kQuiet);
    EXPECT_NEAR(steady.probability, 0.7f * (steady.snr - 1) / 10, 1e-6);
    EXPECT_LT(steady.probability, 0.01f);

    // A loud buffer after quiet: the levels vary, so 0.3 is added (at most 1 in all).
    const SpeechFrame loud = feed.push(0.01f);
    EXPECT_GT(loud.snr, 1.0f);
    EXPECT_FLOAT_EQ(loud.probability, std::min(0.7f * (loud.snr - 1) / 10 + 0.3f, 1.0f));

    // Below the floor while the levels still vary: 0.3 alone.
    const SpeechFrame below = feed.push(0.0f);
    EXPECT_LT(below.snr, 1.0f);
    EXPECT_FLOAT_EQ(below.probability, 0.3f);
}

TEST(EnergySpeechDetector, CalibrationStartsAtTheFirstPushAfterAReset) {
    Feed feed;
    feed.startSpeaking();
    feed.detector.reset();
    feed.now += hours(1);

    // Calibrating again: the floor moves 30 % of the way from its reset value.
    SpeechFrame frame = feed.push(0.01f);
    EXPECT_FALSE(frame.speaking);
    EXPECT_FLOAT_EQ(frame.noiseFloor, 0.7f * EnergySpeechDetector::initialFloor + 0.3f * 0.01f);
    const float calibrated = feed.push(0.01f, 3).back().noiseFloor;
    // 0.15 s after that first push, the floor rises only 4 % of the way.
    frame = feed.push(0.1f);
    EXPECT_FLOAT_EQ(frame.noiseFloor, calibrated + (0.1f - calibrated) * 0.04f);
}

}  // namespace test_speech_detector
}  // namespace tamvo::test
