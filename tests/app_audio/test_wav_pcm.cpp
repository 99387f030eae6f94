#include "audio/wav_pcm.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tamvo {
namespace test_wav_pcm {

using test::chunk;
using test::fmtBody;
using test::le16;
using test::le32;
using test::pcm;
using test::riff;

std::vector<int16_t> samplesOf(std::initializer_list<int16_t> s) { return s; }

TEST(WavPcmWrite, HeaderFieldsAreExactAndLittleEndian) {
    const std::vector<int16_t> samples = {1, -2, 0x1234};
    const QByteArray wav = WavPcm::write(samples, 1, 16000);
    const QByteArray expected = "RIFF" + le32(36 + 6) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) +
                                le32(32000) + le16(2) + le16(16) + "data" + le32(6) +
                                QByteArray::fromHex("0100feff3412");
    EXPECT_EQ(wav.toHex(), expected.toHex());
}

TEST(WavPcmWrite, StereoRatesAndAlignmentFollowTheChannelCount) {
    const std::vector<int16_t> samples = {1, 2, 3, 4};
    const QByteArray wav = WavPcm::write(samples, 2, 44100);
    EXPECT_EQ(wav.mid(22, 2), le16(2));
    EXPECT_EQ(wav.mid(24, 4), le32(44100));
    EXPECT_EQ(wav.mid(28, 4), le32(44100 * 4));
    EXPECT_EQ(wav.mid(32, 2), le16(4));
    const std::optional<WavPcm> back = WavPcm::parse(wav);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channels, 2);
    EXPECT_EQ(back->sampleRate, 44100);
    EXPECT_EQ(back->samples, samples);
}

TEST(WavPcmParse, RoundTripKeepsExtremes) {
    const std::vector<int16_t> samples = {-32768, 32767, 0, -1, 1};
    const std::optional<WavPcm> back = WavPcm::parse(WavPcm::write(samples, 1, 16000));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples, samples);
    EXPECT_EQ(back->sampleRate, 16000);
    EXPECT_EQ(back->channels, 1);
}

struct LayoutCase {
    const char* name;
    QByteArray bytes;
    int64_t rate;
    int64_t channels;
    std::vector<int16_t> samples;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }


class WavLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WavLayoutTest, ChunkWalkReadsTheRightSamplesAndFormat) {
    QString why;
    const std::optional<WavPcm> wav = WavPcm::parse(GetParam().bytes, &why);
    ASSERT_TRUE(wav) << why.toStdString();
    EXPECT_EQ(wav->sampleRate, GetParam().rate);
    EXPECT_EQ(wav->channels, GetParam().channels);
    EXPECT_EQ(wav->samples, GetParam().samples);
}

// A data chunk whose bytes also look like a chunk header, for walks that land in the wrong place.
const QByteArray kDecoy = chunk("data", pcm({7, 7, 7, 7}));

INSTANTIATE_TEST_SUITE_P(
    Layouts, WavLayoutTest,
    ::testing::Values(
        // An odd-sized chunk is followed by one pad byte; skipping it misaligns every later chunk.
        LayoutCase{"odd_chunk_padded", riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 8000, 16)) +
                                            chunk("data", pcm({5, -5}))),
                   8000, 1, samplesOf({5, -5})},
        // Odd data: the last byte is dropped and the pad byte is stepped over before the fmt chunk.
        LayoutCase{"odd_data_then_fmt", riff(chunk("data", pcm({9, 8}) + QByteArray(1, 'x')) +
                                             chunk("fmt ", fmtBody(2, 22050, 16))),
                   22050, 2, samplesOf({9, 8})},
        LayoutCase{"later_data_wins", riff(chunk("fmt ", fmtBody(1, 16000, 16)) + chunk("data", pcm({1, 2, 3})) +
                                           chunk("data", pcm({4}))),
                   16000, 1, samplesOf({4})},
        LayoutCase{"fmt_after_data_applies", riff(chunk("data", pcm({1, 2})) + chunk("fmt ", fmtBody(2, 8000, 16))),
                   8000, 2, samplesOf({1, 2})},
        // Too short to be read: its zero channel count must not refuse the file.
        LayoutCase{"short_fmt_skipped", riff(chunk("fmt ", le16(1) + le16(0) + le32(8000) + le32(0) + le16(0)) +
                                             chunk("data", pcm({3, 4}))),
                   16000, 1, samplesOf({3, 4})},
        LayoutCase{"no_fmt_defaults", riff(chunk("LIST", QByteArray(16, 'a')) + chunk("data", pcm({1}))), 16000, 1,
                   samplesOf({1})},
        LayoutCase{"format_tag_not_checked", riff(chunk("fmt ", le16(3) + fmtBody(1, 12000, 16).mid(2)) +
                                                  chunk("data", pcm({6}))),
                   12000, 1, samplesOf({6})},
        // The data chunk claims more than the file holds: what is there is read.
        LayoutCase{"truncated_data", riff(chunk("fmt ", fmtBody(1, 16000, 16)) + chunk("data", pcm({1, 2, 3}), 1000)),
                   16000, 1, samplesOf({1, 2, 3})},
        // A size near 4 GiB ends the walk; 32-bit offsets would wrap onto the decoy.
        LayoutCase{"huge_chunk_ends_walk", riff(chunk("data", pcm({1, 2})) + chunk("junk", kDecoy, 0xFFFFFFFF)),
                   16000, 1, samplesOf({1, 2})},
        LayoutCase{"huge_even_chunk_ends_walk", riff(chunk("data", pcm({1, 2})) + chunk("junk", kDecoy, 0xFFFFFFF0)),
                   16000, 1, samplesOf({1, 2})}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    QByteArray bytes;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }


class WavRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WavRefusalTest, GivesNothingWithAReason) {
    QString why;
    EXPECT_FALSE(WavPcm::parse(GetParam().bytes, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(WavPcm::parse(GetParam().bytes));
}

const QByteArray kGood = WavPcm::write(samplesOf({100, 200, 300, 400}), 1, 16000);

INSTANTIATE_TEST_SUITE_P(
    Refusals, WavRefusalTest,
    ::testing::Values(
        RefusalCase{"empty", QByteArray()},
        RefusalCase{"shorter_than_header", kGood.left(43)},
        RefusalCase{"not_riff", "RIFX" + kGood.mid(4)},
        RefusalCase{"not_wave", kGood.left(8) + "AVI " + kGood.mid(12)},
        RefusalCase{"eight_bit", riff(chunk("fmt ", fmtBody(1, 16000, 8)) + chunk("data", pcm({1, 2, 3, 4})))},
        RefusalCase{"zero_channels", riff(chunk("fmt ", fmtBody(0, 16000, 16)) + chunk("data", pcm({1, 2, 3, 4})))},
        // A bad fmt after the data still refuses the file.
        RefusalCase{"eight_bit_after_data", riff(chunk("data", pcm({1, 2, 3, 4})) + chunk("fmt ", fmtBody(1, 16000, 8)))},
        RefusalCase{"empty_data", riff(chunk("fmt ", fmtBody(1, 16000, 16)) + chunk("data", QByteArray()))},
        RefusalCase{"one_byte_data", riff(chunk("fmt ", fmtBody(1, 16000, 16)) + chunk("data", "x") + chunk("pad ", "12345678"))},
        RefusalCase{"no_data", riff(chunk("fmt ", fmtBody(1, 16000, 16)) + chunk("LIST", QByteArray(20, 'a')))},
        // The file ends inside a fmt chunk that claims 16 bytes: its fields cannot be read.
        RefusalCase{"truncated_fmt", riff(chunk("LIST", QByteArray(16, 'a')) + chunk("fmt ", fmtBody(1, 16000, 16).left(6), 16))},
        RefusalCase{"header_only_truncated", kGood.left(44 - 4) + QByteArray(4, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WavPcmParse, EveryPrefixOfAFileIsHandledWithoutACrash) {
    const QByteArray full = riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(2, 8000, 16)) + chunk("data", pcm({1, 2, 3, 4})));
    for (qsizetype n = 0; n <= full.size(); ++n) {
        const std::optional<WavPcm> wav = WavPcm::parse(full.left(n));
        if (wav) {
            EXPECT_LE(wav->samples.size(), 4u);
            EXPECT_EQ(wav->channels, 2) << n;
        }
    }
    EXPECT_TRUE(WavPcm::parse(full));
}

}  // namespace
}  // namespace tamvo
