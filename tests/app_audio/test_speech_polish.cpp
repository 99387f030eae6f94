#include "audio/speech_polish.h"
#include "audio/wav_pcm.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

namespace tamvo {
namespace test_speech_polish {

// A square wave of the given amplitude: its level is exactly amplitude / 32768.
void fill(std::vector<int16_t>& samples, int64_t from, int64_t to, int16_t amplitude) {
    for (int64_t i = from; i < to; ++i) samples[static_cast<size_t>(i)] = (i % 2 == 0) ? amplitude : static_cast<int16_t>(-amplitude);
}

std::vector<int16_t> take(int64_t n, int16_t background) {
    std::vector<int16_t> samples(static_cast<size_t>(n));
    fill(samples, 0, n, background);
    return samples;
}

std::vector<int16_t> samplesOf(const QByteArray& wav) {
    const std::optional<WavPcm> parsed = WavPcm::parse(wav);
    return parsed ? parsed->samples : std::vector<int16_t>{};
}

// --- islands --------------------------------------------------------------------------------

struct RateCase {
    int64_t rate;
    int64_t frame;    // samples per 20 ms
    int64_t padding;  // 240 ms
};

class IslandRateTest : public ::testing::TestWithParam<RateCase> {};

// One loud frame in silence: the island is that frame widened by the padding on both sides.
TEST_P(IslandRateTest, OneLoudFrameIsPaddedByTheRatesPadding) {
    const auto [rate, frame, padding] = GetParam();
    const int64_t n = rate * 3;
    std::vector<int16_t> samples = take(n, 0);
    const int64_t loudFrame = 50;
    fill(samples, loudFrame * frame, loudFrame * frame + frame, 3000);
    const std::vector<SpeechIsland> islands = SpeechPolish::findIslands(samples, rate);
    ASSERT_EQ(islands.size(), 1u);
    EXPECT_EQ(islands[0], (SpeechIsland{loudFrame * frame - padding, loudFrame * frame + frame + padding}));
}

INSTANTIATE_TEST_SUITE_P(Rates, IslandRateTest,
                         ::testing::Values(RateCase{16000, 320, 3840}, RateCase{44100, 882, 10584},
                                           RateCase{8000, 160, 1920}));

TEST(SpeechIslands, PaddingStopsAtTheEdgesAndTheLastFrameRunsToTheEnd) {
    const int64_t n = 16000 + 100;  // a short last frame
    std::vector<int16_t> samples = take(n, 0);
    fill(samples, 0, 320, 3000);
    fill(samples, n - 100, n, 3000);
    const std::vector<SpeechIsland> islands = SpeechPolish::findIslands(samples, 16000);
    ASSERT_EQ(islands.size(), 2u);
    EXPECT_EQ(islands[0], (SpeechIsland{0, 320 + 3840}));
    EXPECT_EQ(islands[1], (SpeechIsland{n - 100 - 3840, n}));
}

// Padded islands 6720 samples apart (the 420 ms merge gap at 16 kHz) merge; 320 more do not.
TEST(SpeechIslands, MergeGapIsExclusive) {
    const int64_t n = 16000 * 4;
    for (const auto& [framesApart, expectedIslands] : {std::pair{46, 1u}, std::pair{47, 2u}}) {
        std::vector<int16_t> samples = take(n, 0);
        fill(samples, 20 * 320, 21 * 320, 3000);
        fill(samples, (20 + framesApart) * 320, (21 + framesApart) * 320, 3000);
        const std::vector<SpeechIsland> islands = SpeechPolish::findIslands(samples, 16000);
        ASSERT_EQ(islands.size(), expectedIslands) << framesApart;
        EXPECT_EQ(islands.front().start, 20 * 320 - 3840);
        EXPECT_EQ(islands.back().end, (21 + framesApart) * 320 + 3840);
    }
}

TEST(SpeechIslands, WordsCloseTogetherFormOneIslandAndFarApartTwo) {
    const int64_t n = 16000 * 5;
    std::vector<int16_t> close = take(n, 20);
    fill(close, 16000, 16000 + 3200, 4000);                // 200 ms word
    fill(close, 16000 + 3200 + 4800, 16000 + 9600, 4000);  // 300 ms later
    EXPECT_EQ(SpeechPolish::findIslands(close, 16000).size(), 1u);

    std::vector<int16_t> apart = take(n, 20);
    fill(apart, 8000, 8000 + 3200, 4000);
    fill(apart, 8000 + 3200 + 32000, 8000 + 6400 + 32000, 4000);  // 2 s later
    const std::vector<SpeechIsland> islands = SpeechPolish::findIslands(apart, 16000);
    ASSERT_EQ(islands.size(), 2u);
    EXPECT_EQ(islands[0], (SpeechIsland{8000 - 3840, 8000 + 3200 + 3840}));
    EXPECT_EQ(islands[1], (SpeechIsland{43200 - 3840, 46400 + 3840}));
}

// Against steady noise at level 0.006 the threshold is 0.0168, so speech at 0.015 is not
// voiced; the take then becomes one island because its peak is above 80.
TEST(SpeechIslands, NoiseFloorRaisesTheThreshold) {
    const int64_t n = 16000 * 2;
    std::vector<int16_t> quietSpeech = take(n, 197);
    fill(quietSpeech, 16000, 16000 + 3200, 492);
    EXPECT_EQ(SpeechPolish::findIslands(quietSpeech, 16000), (std::vector<SpeechIsland>{{0, n}}));

    std::vector<int16_t> clearSpeech = take(n, 197);
    fill(clearSpeech, 16000, 16000 + 3200, 656);
    EXPECT_EQ(SpeechPolish::findIslands(clearSpeech, 16000),
              (std::vector<SpeechIsland>{{16000 - 3840, 16000 + 3200 + 3840}}));
}

// A loud steady background clamps the floor at 0.008, threshold 0.0224: a frame at 0.021 is
// not voiced although it is twice the minimum threshold.
TEST(SpeechIslands, NoiseFloorIsClampedAtItsMaximum) {
    const int64_t n = 16000 * 2;
    std::vector<int16_t> samples = take(n, 688);  // level 0.021 everywhere
    fill(samples, 16000, 16320, 800);             // 0.0244: voiced
    EXPECT_EQ(SpeechPolish::findIslands(samples, 16000), (std::vector<SpeechIsland>{{16000 - 3840, 16320 + 3840}}));
}

struct QuietCase {
    const char* name;
    int16_t amplitude;
    bool wholeTake;
};
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }


class QuietTakeTest : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietTakeTest, NoVoicedFrameGivesTheWholeTakeOnlyFromPeak80) {
    const std::vector<int16_t> samples = take(16000, GetParam().amplitude);
    const std::vector<SpeechIsland> islands = SpeechPolish::findIslands(samples, 16000);
    if (GetParam().wholeTake) {
        EXPECT_EQ(islands, (std::vector<SpeechIsland>{{0, 16000}}));
    } else {
        EXPECT_TRUE(islands.empty());
    }
    const std::optional<QByteArray> polished = SpeechPolish::apply(WavPcm::write(samples, 1, 16000), false);
    EXPECT_EQ(polished.has_value(), GetParam().wholeTake);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, QuietTakeTest,
                         ::testing::Values(QuietCase{"silence", 0, false}, QuietCase{"amplitude_60", 60, false},
                                           QuietCase{"amplitude_79", 79, false}, QuietCase{"amplitude_80", 80, true},
                                           QuietCase{"amplitude_200", 200, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechIslands, EmptyInputAndZeroRateAreHandled) {
    EXPECT_TRUE(SpeechPolish::findIslands({}, 16000).empty());
    std::vector<int16_t> samples = take(10, 0);
    samples[4] = 5000;
    // Rate 0: one-sample frames, no padding and no merge gap.
    EXPECT_EQ(SpeechPolish::findIslands(samples, 0), (std::vector<SpeechIsland>{{4, 5}}));
}

// --- peak, concat, normalise ----------------------------------------------------------------

TEST(SpeechPolishParts, PeakCountsOnlyIslandSamplesAndHandlesMinusFullScale) {
    const std::vector<int16_t> samples = {5000, 0, 100, -300, 0, -32768};
    EXPECT_EQ(SpeechPolish::peakAbs(samples, {{2, 4}}), 300);
    EXPECT_EQ(SpeechPolish::peakAbs(samples, {{2, 4}, {5, 6}}), 32768);
    EXPECT_EQ(SpeechPolish::peakAbs(samples, {}), 0);
    EXPECT_EQ(SpeechPolish::concatIslands(samples, {{0, 1}, {3, 5}}), (std::vector<int16_t>{5000, -300, 0}));
    // Ranges outside the samples are cut to them.
    EXPECT_EQ(SpeechPolish::concatIslands(samples, {{4, 99}}), (std::vector<int16_t>{0, -32768}));
}

struct ScaleCase {
    const char* name;
    int32_t peak;
    int16_t in;
    int16_t out;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }


class NormalizeTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(NormalizeTest, ScalesRoundsHalfAwayFromZeroAndClamps) {
    std::vector<int16_t> samples = {GetParam().in};
    SpeechPolish::normalize(samples, GetParam().peak);
    EXPECT_EQ(samples[0], GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeTest,
    ::testing::Values(
        ScaleCase{"gain_capped_at_12", 1000, 1000, 12000}, ScaleCase{"gain_capped_negative", 1000, -500, -6000},
        ScaleCase{"peak_reaches_target", 15000, 15000, 22937},
        ScaleCase{"gain_22937_over_15000", 15000, 1000, 1529},  // 1529.13
        ScaleCase{"rounds_up_past_half", 15000, 3, 5},            // 4.587
        // 22937 / 2048 is exact in binary, so 1024 scales to exactly 11468.5.
        ScaleCase{"half_away_from_zero", 2048, 1024, 11469}, ScaleCase{"half_away_from_zero_negative", 2048, -1024, -11469},
        ScaleCase{"clamp_high", 1000, 3000, 32767}, ScaleCase{"clamp_low_not_minus_32768", 1000, -3000, -32767},
        ScaleCase{"clamp_low_just_past", 1000, -2731, -32767}, ScaleCase{"just_inside", 1000, -2730, -32760},
        ScaleCase{"loud_enough_unchanged", 21102, 21102, 21102}, ScaleCase{"just_below_loud_enough", 21101, 21101, 22937},
        ScaleCase{"peak_25000_unchanged", 25000, -32768, -32768}, ScaleCase{"zero_peak_unchanged", 0, 77, 77},
        ScaleCase{"negative_peak_unchanged", -5, 77, 77}),
    [](const auto& info) { return std::string(info.param.name); });

// --- apply ----------------------------------------------------------------------------------

TEST(SpeechPolishApply, ClickInSilenceKeepsAboutHalfASecondWhenStripped) {
    const int64_t n = 16000 * 3;
    std::vector<int16_t> samples = take(n, 20);
    fill(samples, 32000, 32160, 3000);  // 10 ms inside frame 100
    const QByteArray wav = WavPcm::write(samples, 1, 16000);

    const std::vector<int16_t> stripped = samplesOf(SpeechPolish::apply(wav, true).value_or(QByteArray()));
    ASSERT_EQ(stripped.size(), 8000u);  // 20 ms + 2 × 240 ms
    const double gain = 22937.0 / 3000;
    EXPECT_EQ(stripped[3840], 22937);
    EXPECT_EQ(stripped[3841], -22937);
    EXPECT_EQ(stripped[0], static_cast<int16_t>(std::round(20 * gain)));

    const std::vector<int16_t> whole = samplesOf(SpeechPolish::apply(wav, false).value_or(QByteArray()));
    ASSERT_EQ(whole.size(), samples.size());
    EXPECT_EQ(whole[32000], 22937);
    EXPECT_EQ(whole[0], 153);  // 20 × 7.6457 = 152.9
}

TEST(SpeechPolishApply, StrippingKeepsOnlyThePaddedWordsInOrder) {
    const int64_t n = 16000 * 5;
    std::vector<int16_t> samples = take(n, 0);
    fill(samples, 8000, 11200, 1000);
    fill(samples, 43200, 46400, -1000);  // starts on the negative half
    const std::optional<QByteArray> out = SpeechPolish::apply(WavPcm::write(samples, 1, 16000), true);
    ASSERT_TRUE(out);
    const std::vector<int16_t> polished = samplesOf(*out);
    ASSERT_EQ(polished.size(), 2u * (3200 + 2 * 3840));
    EXPECT_EQ(polished[3840], 12000);                  // first word, gain 12
    EXPECT_EQ(polished[10880 + 3840], -12000);         // second word follows directly
    EXPECT_EQ(polished[0], 0);
}

TEST(SpeechPolishApply, KeepsRateAndChannelsOfTheInput) {
    std::vector<int16_t> samples = take(8000 * 2, 0);
    fill(samples, 4000, 4400, 5000);
    const std::optional<QByteArray> out = SpeechPolish::apply(WavPcm::write(samples, 2, 8000), false);
    ASSERT_TRUE(out);
    const std::optional<WavPcm> parsed = WavPcm::parse(*out);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sampleRate, 8000);
    EXPECT_EQ(parsed->channels, 2);
    EXPECT_EQ(parsed->samples.size(), samples.size());
}

TEST(SpeechPolishApply, LoudTakeIsWrittenBackUnscaledAndInputIsUntouched) {
    std::vector<int16_t> samples = take(16000, 0);
    fill(samples, 8000, 8320, 25000);
    const QByteArray wav = WavPcm::write(samples, 1, 16000);
    const QByteArray copy = wav;
    const std::optional<QByteArray> out = SpeechPolish::apply(wav, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, wav);  // same samples, same canonical header
    EXPECT_EQ(wav, copy);
}

TEST(SpeechPolishApply, UnreadableOrEmptyInputGivesNothing) {
    EXPECT_FALSE(SpeechPolish::apply(QByteArray(), true));
    EXPECT_FALSE(SpeechPolish::apply(QByteArray(100, 'x'), true));
    EXPECT_FALSE(SpeechPolish::apply(WavPcm::write({}, 1, 16000), false));
}

}  // namespace
}  // namespace tamvo
