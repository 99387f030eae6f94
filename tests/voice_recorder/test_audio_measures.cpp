#include "recorder_test_support.h"

#include "capture/audio_measures.h"

#include <cmath>
#include <limits>

namespace tamvo::test {
namespace test_audio_measures {

using os::AudioBuffer;

// Frame i carries +0.5 when `picked(i)` and -0.5 otherwise, so every output sample shows whether
// point sampling took the right frame.
AudioBuffer markedFrames(double rate, int frames, const std::function<bool(int)>& picked) {
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = picked(i) ? 0.5f : -0.5f;
    return AudioBuffer::fromFloat(rate, 1, samples);
}

TEST(ExtractInt16Mono16k, FortyEightKilohertzStereoKeepsTheMeanOfEveryThirdFrame) {
    // Channel 0 is 0.5 and channel 1 is 0.25 on every third frame; elsewhere both are far off.
    std::vector<float> left(2048), right(2048);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = i % 3 == 0 ? 0.5f : -0.9f;
        right[i] = i % 3 == 0 ? 0.25f : 0.9f;
    }
    AudioBuffer buffer;
    buffer.format = {48000, 2, os::SampleFormat::float32};
    buffer.floatChannels = {left, right};

    const std::optional<QByteArray> pcm = extractInt16Mono16k(buffer);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->size(), 1366);
    const std::vector<qint16> samples = samplesOf(*pcm);
    ASSERT_EQ(samples.size(), 683u);
    // (0.5 + 0.25) / 2 × 32767 = 12287.6, truncated.
    for (qint16 sample : samples) ASSERT_EQ(sample, 12287);
}

struct StepCase {
    const char* name;
    double rate;
    int frames;
    // Output sample k comes from input frame floor(k × rate / 16000), in exact integers here.
    int numerator;
    int denominator;
};

class PointSampling : public ::testing::TestWithParam<StepCase> {};

TEST_P(PointSampling, TakesFrameFloorOfKTimesTheStep) {
    const StepCase& c = GetParam();
    std::vector<bool> picked(static_cast<size_t>(c.frames), false);
    int expectedCount = 0;
    for (int k = 0;; ++k) {
        const long long frame = static_cast<long long>(k) * c.numerator / c.denominator;
        // Positions at or past the end produce nothing.
        if (static_cast<long long>(k) * c.numerator >= static_cast<long long>(c.frames) * c.denominator) break;
        picked[static_cast<size_t>(frame)] = true;
        ++expectedCount;
    }
    const std::optional<QByteArray> pcm =
        extractInt16Mono16k(markedFrames(c.rate, c.frames, [&](int i) { return picked[static_cast<size_t>(i)]; }));
    ASSERT_TRUE(pcm.has_value());
    const std::vector<qint16> samples = samplesOf(*pcm);
    EXPECT_EQ(static_cast<int>(samples.size()), expectedCount);
    for (size_t k = 0; k < samples.size(); ++k) ASSERT_EQ(samples[k], 16383) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P(Rates, PointSampling,
                         ::testing::Values(StepCase{"r48000", 48000, 2048, 3, 1},
                                           StepCase{"r44100", 44100, 2048, 441, 160},
                                           StepCase{"r32000", 32000, 2047, 2, 1},
                                           StepCase{"r16000", 16000, 1600, 1, 1},
                                           StepCase{"r8000", 8000, 800, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractInt16Mono16k, At44100TheStepIs2point75625) {
    // 744 positions 0, 2.75625, 5.5125, ... fall below 2048.
    const std::optional<QByteArray> pcm = extractInt16Mono16k(AudioBuffer::fromFloat(44100, 1, std::vector<float>(2048, 0.1f)));
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->size(), 744 * 2);
}

struct ValueCase {
    const char* name;
    AudioBuffer buffer;
    std::vector<qint16> expected;
};

class SampleValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SampleValues, AreClampedScaledAndTruncated) {
    const std::optional<QByteArray> pcm = extractInt16Mono16k(GetParam().buffer);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(samplesOf(*pcm), GetParam().expected);
}

AudioBuffer int16Stereo(const std::vector<qint16>& left, const std::vector<qint16>& right) {
    AudioBuffer buffer;
    buffer.format = {16000, 2, os::SampleFormat::int16};
    buffer.int16Channels = {left, right};
    return buffer;
}

INSTANTIATE_TEST_SUITE_P(
    Values, SampleValues,
    ::testing::Values(
        ValueCase{"floatEdges",
                  AudioBuffer::fromFloat(16000, 1, {1.0f, 1.5f, -1.0f, -2.0f, 0.25f, -0.5f, 0.75f, 0.0f}),
                  {32767, 32767, -32767, -32767, 8191, -16383, 24575, 0}},
        ValueCase{"notANumber", AudioBuffer::fromFloat(16000, 1, {std::numeric_limits<float>::quiet_NaN()}), {32767}},
        ValueCase{"int16Mono", AudioBuffer::fromInt16(16000, 1, {32767, -32768, -32767, 0}), {32767, -32767, -32767, 0}},
        ValueCase{"int16StereoMean", int16Stereo({32767, 32767, -32768}, {-32767, 32767, -32768}), {0, 32767, -32767}},
        ValueCase{"eightKilohertzIsNotUpsampled", AudioBuffer::fromFloat(8000, 1, {0.25f, 0.75f, -0.5f}), {8191, 24575, -16383}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractInt16Mono16k, GivesNothingWithoutFramesOrSamples) {
    EXPECT_FALSE(extractInt16Mono16k(AudioBuffer::fromFloat(48000, 1, {})).has_value());
    AudioBuffer noData;
    noData.format = {48000, 1, os::SampleFormat::float32};
    EXPECT_FALSE(extractInt16Mono16k(noData).has_value());
}

TEST(ExtractInt16Mono16k, NeverReadsPastAShortSecondChannel) {
    AudioBuffer buffer;
    buffer.format = {16000, 2, os::SampleFormat::float32};
    buffer.floatChannels = {std::vector<float>(10, 0.5f), std::vector<float>(4, 0.5f)};
    const std::optional<QByteArray> pcm = extractInt16Mono16k(buffer);
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(samplesOf(*pcm), std::vector<qint16>(4, 16383));
}

TEST(Measures, FloatLevelsReadTheFirstChannelOnly) {
    AudioBuffer stereo;
    stereo.format = {48000, 2, os::SampleFormat::float32};
    stereo.floatChannels = {{0.5f, -0.5f, 0.5f, -0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    EXPECT_FLOAT_EQ(rmsPublic(stereo), 0.5f);
    EXPECT_FLOAT_EQ(rms(stereo), 0.5f);
    EXPECT_FLOAT_EQ(inputAbsMaxPublic(stereo), 0.5f);

    const AudioBuffer mixed = AudioBuffer::fromFloat(48000, 1, {0.1f, -0.7f, 0.3f});
    EXPECT_FLOAT_EQ(inputAbsMaxPublic(mixed), 0.7f);
    EXPECT_FLOAT_EQ(rmsPublic(mixed), std::sqrt((0.01f + 0.49f + 0.09f) / 3));

    // 16-bit buffers (what the microphone delivers) are measured too, scaled by 1/32767.
    const AudioBuffer int16 = AudioBuffer::fromInt16(48000, 1, {100, -32768});
    EXPECT_FLOAT_EQ(rmsPublic(int16), std::sqrt((100.0f * 100.0f + 32768.0f * 32768.0f) / 2.0f) / 32767.0f);
    EXPECT_FLOAT_EQ(inputAbsMaxPublic(int16), 32768.0f / 32767.0f);
    AudioBuffer int16Stereo;
    int16Stereo.format = {48000, 2, os::SampleFormat::int16};
    int16Stereo.int16Channels = {{3277, -3277, 3277, -3277}, {0, 0, 0, 0}};
    EXPECT_NEAR(rmsPublic(int16Stereo), 0.1f, 1e-4f) << "the first channel only";
    EXPECT_EQ(rmsPublic(AudioBuffer::fromInt16(48000, 1, {})), 0.0f);

    EXPECT_EQ(rmsPublic(AudioBuffer::fromFloat(48000, 1, {})), 0.0f);
    EXPECT_EQ(inputAbsMaxPublic(AudioBuffer::fromFloat(48000, 1, {})), 0.0f);
}

TEST(Measures, Int16LevelAndPeak) {
    EXPECT_FLOAT_EQ(rmsInt16(pcmOf({32767, -32767})), 1.0f);
    EXPECT_FLOAT_EQ(rmsInt16(pcmOf({32767, 0})), std::sqrt(0.5f));
    EXPECT_EQ(rmsInt16(QByteArray("\x01", 1)), 0.0f);
    EXPECT_EQ(rmsInt16(QByteArray()), 0.0f);

    EXPECT_EQ(peakAbsInt16(pcmOf({5, -32768, 32767})), 32768);
    EXPECT_EQ(peakAbsInt16(pcmOf({100, -200})), 200);
    // A trailing odd byte is not a sample.
    EXPECT_EQ(peakAbsInt16(pcmOf({-7}) + QByteArray("\xff", 1)), 7);
    EXPECT_EQ(peakAbsInt16(QByteArray()), 0);
}

TEST(Compute5Bands, NeedSeventeenSamples) {
    const AudioBuffer unused = AudioBuffer::fromFloat(48000, 1, {});
    std::vector<qint16> alternating;
    for (int i = 0; i < 17; ++i) alternating.push_back(i % 2 ? -16384 : 16384);

    const QByteArray sixteen = pcmOf(std::vector<qint16>(alternating.begin(), alternating.begin() + 16));
    EXPECT_EQ(compute5Bands(unused, &sixteen), AudioBands{});

    const QByteArray seventeen = pcmOf(alternating);
    const AudioBands bands = compute5Bands(unused, &seventeen);
    for (float band : bands) EXPECT_GT(band, 0.0f);
    // A signal that flips every sample lives in the top band.
    EXPECT_GT(bands[4], bands[0]);
}

TEST(Compute5Bands, WithoutConvertedAudioUseTheFirstFloatChannel) {
    // One impulse then silence: after the first sample each filter decays by (1 − c) per sample,
    // so the lowest and highest bands have closed forms.
    std::vector<float> impulse(17, 0.0f);
    impulse[0] = 1.0f;
    const AudioBands bands = compute5Bands(AudioBuffer::fromFloat(48000, 1, impulse), nullptr);
    double low = 0, high = 0.35 * 0.35;
    for (int t = 0; t < 17; ++t) low += std::pow(0.08 * std::pow(0.92, t), 2);
    for (int t = 1; t < 17; ++t) high += std::pow(0.65 * std::pow(0.35, t), 2);
    EXPECT_NEAR(bands[0], std::sqrt(low / 17), 1e-6);
    EXPECT_NEAR(bands[4], std::sqrt(high / 17), 1e-6);

    // Too short, or 16-bit only: nothing to split.
    EXPECT_EQ(compute5Bands(AudioBuffer::fromFloat(48000, 1, std::vector<float>(16, 0.5f)), nullptr), AudioBands{});
    EXPECT_EQ(compute5Bands(AudioBuffer::fromInt16(48000, 1, std::vector<qint16>(64, 1000)), nullptr), AudioBands{});
}

TEST(Compute5Bands, ConvertedAudioIsScaledBy32768) {
    // A constant converted signal of 16384 is x = 0.5 exactly; the lowest band of a constant input
    // follows 0.5 × (1 − 0.92^(t+1)).
    const QByteArray steady = pcmOf(std::vector<qint16>(40, 16384));
    const AudioBands bands = compute5Bands(AudioBuffer::fromFloat(48000, 1, {}), &steady);
    double sum = 0;
    for (int t = 0; t < 40; ++t) sum += std::pow(0.5 * (1 - std::pow(0.92, t + 1)), 2);
    EXPECT_NEAR(bands[0], std::sqrt(sum / 40), 1e-5);
}

TEST(Measures, FormatCodesAndRates) {
    EXPECT_EQ(commonFormatCode(os::SampleFormat::float32), 1);
    EXPECT_EQ(commonFormatCode(os::SampleFormat::int16), 3);
    EXPECT_EQ(wholeSampleRate(44100.7), 44100);
    EXPECT_EQ(wholeSampleRate(-1), 0);
    EXPECT_EQ(wholeSampleRate(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(wholeSampleRate(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace test_audio_measures
}  // namespace tamvo::test
