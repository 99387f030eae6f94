#include "os/linux/qt_audio_player.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tamvo::os {
namespace test_audio_sniff {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

QByteArray padded(QByteArray head, qsizetype size) {
    head.append(QByteArray(size - head.size(), '\0'));
    return head;
}

struct SniffCase {
    const char* name;
    QByteArray data;
    AudioContainer expected;
};

const QByteArray kWav = QByteArray("RIFF") + bytes({0x24, 0x7D, 0x00, 0x00}) + "WAVEfmt ";
const QByteArray kId3 = QByteArray("ID3") + bytes({0x04, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01});
// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz.
const QByteArray kMpegFrame = bytes({0xFF, 0xFB, 0x90, 0x64});
// ADTS, AAC LC, 44.1 kHz, stereo, a 371-byte frame.
const QByteArray kAdts = bytes({0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC});
const QByteArray kOgg = padded(QByteArray("OggS") + bytes({0x00, 0x02}), 27);
const QByteArray kMp4 = bytes({0x00, 0x00, 0x00, 0x20}) + "ftypM4A " + bytes({0, 0, 0, 0});
const QByteArray kFlac = QByteArray("fLaC") + bytes({0x00, 0x00, 0x00, 0x22});

class AudioSniffTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(AudioSniffTest, RecognisesWholeHeadersOnly) {
    EXPECT_EQ(sniffAudioContainer(GetParam().data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, AudioSniffTest,
    ::testing::Values(
        SniffCase{"wav", kWav, AudioContainer::wav},
        SniffCase{"id3Mp3", kId3, AudioContainer::mp3},
        SniffCase{"id3v2_2", QByteArray("ID3") + bytes({0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}), AudioContainer::mp3},
        SniffCase{"mpegFrame", kMpegFrame, AudioContainer::mp3},
        SniffCase{"mpeg2Layer2", bytes({0xFF, 0xF4, 0x80, 0x00}), AudioContainer::mp3},
        SniffCase{"adts", kAdts, AudioContainer::aac},
        SniffCase{"ogg", kOgg, AudioContainer::ogg},
        SniffCase{"mp4", kMp4, AudioContainer::mp4},
        SniffCase{"flac", kFlac, AudioContainer::flac},
        // Hostile and truncated input.
        SniffCase{"empty", QByteArray(), AudioContainer::none},
        SniffCase{"riffAlone", QByteArray("RIFF"), AudioContainer::none},
        SniffCase{"riffWithoutWave", QByteArray("RIFF") + bytes({0x24, 0, 0, 0}) + "AVI LIST", AudioContainer::none},
        SniffCase{"waveCutShort", kWav.left(11), AudioContainer::none},
        SniffCase{"id3Alone", QByteArray("ID3"), AudioContainer::none},
        SniffCase{"id3CutShort", kId3.left(9), AudioContainer::none},
        SniffCase{"id3UnknownVersion", QByteArray("ID3") + bytes({0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}), AudioContainer::none},
        SniffCase{"id3SizeNotSyncSafe", QByteArray("ID3") + bytes({0x03, 0x00, 0x00, 0x00, 0x00, 0x80, 0x10}), AudioContainer::none},
        SniffCase{"mpegCutShort", kMpegFrame.left(3), AudioContainer::none},
        SniffCase{"mpegReservedVersion", bytes({0xFF, 0xEB, 0x90, 0x64}), AudioContainer::none},
        SniffCase{"mpegBadBitRate", bytes({0xFF, 0xFB, 0xF0, 0x64}), AudioContainer::none},
        SniffCase{"mpegFreeBitRate", bytes({0xFF, 0xFB, 0x00, 0x64}), AudioContainer::none},
        SniffCase{"mpegReservedSampleRate", bytes({0xFF, 0xFB, 0x9C, 0x64}), AudioContainer::none},
        SniffCase{"syncOnly", bytes({0xFF, 0xFF}), AudioContainer::none},
        SniffCase{"adtsCutShort", kAdts.left(6), AudioContainer::none},
        SniffCase{"adtsReservedSampleRate", bytes({0xFF, 0xF1, 0x7C, 0x80, 0x2E, 0x7F, 0xFC}), AudioContainer::none},
        SniffCase{"adtsEmptyFrame", bytes({0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC}), AudioContainer::none},
        SniffCase{"oggCapturePatternOnly", QByteArray("OggS"), AudioContainer::none},
        SniffCase{"oggCutShort", kOgg.left(26), AudioContainer::none},
        SniffCase{"oggUnknownVersion", padded(QByteArray("OggS") + bytes({0x01}), 27), AudioContainer::none},
        SniffCase{"mp4CutShort", kMp4.left(15), AudioContainer::none},
        SniffCase{"mp4BoxTooSmall", bytes({0x00, 0x00, 0x00, 0x08}) + "ftypM4A " + bytes({0, 0, 0, 0}), AudioContainer::none},
        SniffCase{"moovFirst", bytes({0x00, 0x00, 0x00, 0x20}) + "moovM4A " + bytes({0, 0, 0, 0}), AudioContainer::none},
        SniffCase{"flacMarkerOnly", QByteArray("fLaC"), AudioContainer::none},
        SniffCase{"text", QByteArray("hello, this is not a sound at all"), AudioContainer::none},
        SniffCase{"json", QByteArray("{\"audio\":\"UklGRg==\"}"), AudioContainer::none},
        SniffCase{"zeros", QByteArray(64, '\0'), AudioContainer::none},
        SniffCase{"pngImage", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D}), AudioContainer::none},
        // A container header further in is no header.
        SniffCase{"wavAfterGarbage", QByteArray("xx") + kWav, AudioContainer::none}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace test_audio_sniff
}  // namespace tamvo::os
