#include "recorder_test_support.h"

#include "capture/pcm_take.h"

#include <cmath>

namespace tamvo::test {
namespace test_pcm_take {

struct WavCase {
    const char* name;
    qsizetype pcmBytes;
    quint32 sampleRate;
    quint16 channels;
    quint32 byteRate;
    quint16 blockAlign;
};

class WavImage : public ::testing::TestWithParam<WavCase> {};

TEST_P(WavImage, HasTheCanonicalHeaderThenTheSamples) {
    const WavCase& c = GetParam();
    QByteArray pcm(c.pcmBytes, Qt::Uninitialized);
    for (qsizetype i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(i * 7);

    const QByteArray wav = makeWAV(pcm, c.sampleRate, c.channels);
    ASSERT_EQ(wav.size(), 44 + c.pcmBytes);
    EXPECT_EQ(wav.mid(0, 4), "RIFF");
    EXPECT_EQ(wavU32(wav, 4), static_cast<quint32>(c.pcmBytes + 36));
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(wav.mid(12, 4), "fmt ");
    EXPECT_EQ(wavU32(wav, 16), 16u);
    EXPECT_EQ(wavU16(wav, 20), 1u);
    EXPECT_EQ(wavU16(wav, 22), c.channels);
    EXPECT_EQ(wavU32(wav, 24), c.sampleRate);
    EXPECT_EQ(wavU32(wav, 28), c.byteRate);
    EXPECT_EQ(wavU16(wav, 32), c.blockAlign);
    EXPECT_EQ(wavU16(wav, 34), 16u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(wavU32(wav, 40), static_cast<quint32>(c.pcmBytes));
    EXPECT_EQ(wav.mid(44), pcm);
}

INSTANTIATE_TEST_SUITE_P(Takes, WavImage,
                         ::testing::Values(WavCase{"oneSecondDictation", 32000, 16000, 1, 32000, 2},
                                           WavCase{"empty", 0, 16000, 1, 32000, 2},
                                           WavCase{"stereo44100", 10, 44100, 2, 176400, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PcmTake, OneSecondDictationWavIs32044Bytes) {
    const QByteArray wav = makeWAV(QByteArray(32000, '\0'), 16000, 1);
    EXPECT_EQ(wav.size(), 32044);
    EXPECT_EQ(wavU32(wav, 4), 32036u);
    EXPECT_EQ(wavU32(wav, 40), 32000u);
}

TEST(PcmAccumulator, TakesEveryChunkInOrderOnce) {
    PCMAccumulator accumulator;
    EXPECT_TRUE(accumulator.takeAll().isEmpty());
    accumulator.append("ab");
    accumulator.append("cde");
    accumulator.append("f");
    EXPECT_EQ(accumulator.takeAll(), "abcdef");
    EXPECT_TRUE(accumulator.takeAll().isEmpty());
    accumulator.append("x");
    accumulator.clear();
    EXPECT_TRUE(accumulator.takeAll().isEmpty());
}

// Chunks of a take, each filled with its own index so that order and trimming show.
QByteArray chunk(int index, qsizetype size = 1366) { return QByteArray(size, static_cast<char>(index)); }

TEST(RecordGate, ANewGateIsCommitted) {
    auto accumulator = std::make_shared<PCMAccumulator>();
    RecordGate gate(accumulator);
    EXPECT_TRUE(gate.isCommitted());
    gate.ingest(chunk(1));
    EXPECT_EQ(accumulator->takeAll(), chunk(1));
    EXPECT_FALSE(gate.commit());
}

TEST(RecordGate, PrerollKeepsExactlyTheLast38400BytesUntilCommitted) {
    auto accumulator = std::make_shared<PCMAccumulator>();
    RecordGate gate(accumulator);
    gate.reset(false);
    QByteArray everything;
    for (int i = 0; i < 50; ++i) {
        gate.ingest(chunk(i));
        everything += chunk(i);
    }
    EXPECT_TRUE(accumulator->takeAll().isEmpty());

    EXPECT_TRUE(gate.commit());
    EXPECT_TRUE(gate.isCommitted());
    const QByteArray taken = accumulator->takeAll();
    ASSERT_EQ(taken.size(), RecordGate::prerollLimit);
    EXPECT_EQ(taken, everything.right(38400));

    // Committed: chunks go straight into the take, and a second commit does nothing.
    gate.ingest(chunk(60));
    EXPECT_FALSE(gate.commit());
    EXPECT_EQ(accumulator->takeAll(), chunk(60));
}

TEST(RecordGate, AShortPrerollCommitsWhole) {
    auto accumulator = std::make_shared<PCMAccumulator>();
    RecordGate gate(accumulator);
    gate.reset(false);
    EXPECT_TRUE(gate.commit());
    EXPECT_TRUE(accumulator->takeAll().isEmpty());

    gate.reset(false);
    gate.ingest(chunk(1, 100));
    gate.ingest(chunk(2, 100));
    EXPECT_TRUE(gate.commit());
    EXPECT_EQ(accumulator->takeAll(), chunk(1, 100) + chunk(2, 100));
}

TEST(RecordGate, ResetDropsThePrerollAndTheTake) {
    auto accumulator = std::make_shared<PCMAccumulator>();
    RecordGate gate(accumulator);
    gate.ingest(chunk(1));
    gate.reset(false);
    EXPECT_TRUE(accumulator->takeAll().isEmpty());
    gate.ingest(chunk(2));
    gate.reset(false);
    EXPECT_TRUE(gate.commit());
    EXPECT_TRUE(accumulator->takeAll().isEmpty());
}

TEST(TapStats, CountsBuffersAndKeepsTheLargestLevels) {
    TapStats stats;
    stats.note(os::AudioBuffer::fromFloat(48000, 2, {0.5f, -0.5f}), true);
    stats.note(os::AudioBuffer::fromFloat(48000, 2, {0.25f, -0.9f}), false);
    stats.note(os::AudioBuffer::fromInt16(44100, 1, {16000}), true);
    const TapStats::Snapshot snapshot = stats.snapshot();
    EXPECT_EQ(snapshot.buffers, 3);
    EXPECT_EQ(snapshot.emptyExtracts, 1);
    EXPECT_FLOAT_EQ(snapshot.rmsMax, std::sqrt((0.25f * 0.25f + 0.9f * 0.9f) / 2));
    EXPECT_FLOAT_EQ(snapshot.inputAbsMax, 0.9f);
    // The format is the last buffer's.
    EXPECT_EQ(snapshot.sampleRate, 44100);
    EXPECT_EQ(snapshot.channels, 1);
    EXPECT_EQ(snapshot.commonFormat, 3);

    stats.zero();
    EXPECT_EQ(stats.snapshot(), TapStats::Snapshot{});
}

}  // namespace test_pcm_take
}  // namespace tamvo::test
