#include "capture/reply_speech_player.h"
#include "capture_log.h"
#include "os/fake/fake_audio_player.h"
#include "os/linux/qt_audio_player.h"

#include <QFile>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_reply_speech_player {

// Something that starts like a WAV file; the fake player takes any bytes.
const QByteArray kSound = QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(40, '\x01');
const QString kSoundBase64 = QString::fromLatin1(kSound.toBase64());

class ReplySpeechPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureLog::waitUntilWritten();
        QFile::remove(CaptureLog::filePath());
    }

    // The log's lines without their time stamps.
    static QStringList logLines() {
        CaptureLog::waitUntilWritten();
        QFile file(CaptureLog::filePath());
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            const QString text = QString::fromUtf8(line);
            lines.append(text.mid(text.indexOf(QLatin1Char(' ')) + 1));
        }
        return lines;
    }

    // Starts a first reply that plays.
    void playFirst() {
        ASSERT_TRUE(player.playBase64(kSoundBase64, QStringLiteral("audio/wav")));
        ASSERT_TRUE(player.isPlaying());
    }

    os::FakeAudioPlayer audio;
    ReplySpeechPlayer player{audio};
};

TEST_F(ReplySpeechPlayerTest, Base64PaddedWithWhitespaceAndNewlinesPlays) {
    for (const QString& padded : {kSoundBase64, QStringLiteral("  %1  ").arg(kSoundBase64),
                                  QStringLiteral("\n%1\n").arg(kSoundBase64),
                                  QStringLiteral("\t\r\n %1 \r\n\t").arg(kSoundBase64)}) {
        SCOPED_TRACE(padded.left(4).toStdString());
        EXPECT_TRUE(player.playBase64(padded, std::nullopt));
        EXPECT_TRUE(player.isPlaying());
        ASSERT_FALSE(audio.loaded().isEmpty());
        EXPECT_EQ(audio.loaded().last(), kSound);
    }
    EXPECT_EQ(audio.playCount(), 4);
    EXPECT_TRUE(logLines().isEmpty());
}

struct RefusedCase {
    const char* name;
    QString text;
};

class ReplySpeechRefusedTest : public ReplySpeechPlayerTest, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing usable reaches the audio player, and nothing is logged.
TEST_P(ReplySpeechRefusedTest, AnswersFalseWithoutLoadOrLog) {
    EXPECT_FALSE(player.playBase64(GetParam().text, QStringLiteral("audio/mpeg")));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(audio.loaded().isEmpty());
    EXPECT_EQ(audio.playCount(), 0);
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReplySpeechRefusedTest,
    ::testing::Values(RefusedCase{"empty", QString()},
                      RefusedCase{"whitespaceOnly", QStringLiteral(" \n\t\r\n  ")},
                      RefusedCase{"outsideTheAlphabet", QStringLiteral("UklGRi$=")},
                      RefusedCase{"urlSafeAlphabet", QStringLiteral("UklG-_==")},
                      RefusedCase{"innerWhitespace", QStringLiteral("UklG RiQA")},
                      RefusedCase{"innerNewline", QStringLiteral("UklGRiQA\nAABXQVZF")},
                      RefusedCase{"missingPadding", QStringLiteral("UklGRg")},
                      RefusedCase{"paddingInTheMiddle", QStringLiteral("UQ==UQ==")},
                      RefusedCase{"onlyPadding", QStringLiteral("====")},
                      RefusedCase{"nonAscii", QStringLiteral("UklGR\u00e9==")},
                      RefusedCase{"text", QStringLiteral("this is a reply, not audio")}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Second { whitespace, invalidBase64, refusedByDecoder, refusedByPlayer };

class ReplySpeechSecondCallTest : public ReplySpeechPlayerTest, public ::testing::WithParamInterface<Second> {};

// A new reply stops the one playing before anything else, even when the new one is unusable.
TEST_P(ReplySpeechSecondCallTest, StopsTheFirstReplyEvenWhenTheSecondFails) {
    playFirst();
    QString text = kSoundBase64;
    switch (GetParam()) {
    case Second::whitespace: text = QStringLiteral("   "); break;
    case Second::invalidBase64: text = QStringLiteral("@@@@"); break;
    case Second::refusedByDecoder: audio.failLoads(os::AudioPlayerError{}); break;
    case Second::refusedByPlayer: audio.failPlays(true); break;
    }
    EXPECT_FALSE(player.playBase64(text, std::nullopt));
    EXPECT_GE(audio.stopCount(), 1);
    EXPECT_FALSE(audio.isPlaying());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(audio.playCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Failures, ReplySpeechSecondCallTest,
                         ::testing::Values(Second::whitespace, Second::invalidBase64, Second::refusedByDecoder,
                                           Second::refusedByPlayer),
                         [](const auto& info) {
                             switch (info.param) {
                             case Second::whitespace: return std::string("whitespace");
                             case Second::invalidBase64: return std::string("invalidBase64");
                             case Second::refusedByDecoder: return std::string("refusedByDecoder");
                             case Second::refusedByPlayer: return std::string("refusedByPlayer");
                             }
                             return std::string("unknown");
                         });

TEST_F(ReplySpeechPlayerTest, NothingPlaysWhileMuted) {
    bool meetingRecords = false;
    player.muted = [&meetingRecords] { return meetingRecords; };
    playFirst();
    meetingRecords = true;
    EXPECT_FALSE(player.playBase64(kSoundBase64, QStringLiteral("audio/wav")));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(audio.playCount(), 1);
    meetingRecords = false;
    EXPECT_TRUE(player.playBase64(kSoundBase64, QStringLiteral("audio/wav")));
    EXPECT_EQ(audio.playCount(), 2);
}

TEST_F(ReplySpeechPlayerTest, TwoGoodRepliesInARowStopTheFirstAndPlayTheSecond) {
    playFirst();
    const QByteArray second = kSound + QByteArray(8, '\x02');
    EXPECT_TRUE(player.playBase64(QString::fromLatin1(second.toBase64()), QStringLiteral("audio/wav")));
    EXPECT_EQ(audio.stopCount(), 1);
    EXPECT_EQ(audio.playCount(), 2);
    EXPECT_EQ(audio.loaded().last(), second);
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(ReplySpeechPlayerTest, BytesTheDecoderRefusesLogTheErrorAndTheMimeType) {
    audio.failLoads(os::AudioPlayerError{os::AudioPlayerError::Code::unsupportedFormat, {}});
    const QString notAudio = QString::fromLatin1(QByteArray("just some text").toBase64());
    EXPECT_FALSE(player.playBase64(notAudio, QStringLiteral("audio/mpeg")));
    EXPECT_FALSE(player.playBase64(notAudio, std::nullopt));
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(audio.loaded(), (QList<QByteArray>{"just some text", "just some text"}));
    EXPECT_EQ(logLines(), (QStringList{
                              "TamvoCapture W assistant tts-decode-failed err=\"The audio data could not be decoded.\" mime=audio/mpeg",
                              "TamvoCapture W assistant tts-decode-failed err=\"The audio data could not be decoded.\" mime=",
                          }));
}

// The Linux player refuses what is no sound while loading, so the warning comes at once.
TEST_F(ReplySpeechPlayerTest, TheLinuxPlayerRefusesNonAudioBytesWithADecodeWarning) {
    os::QtAudioPlayer linuxAudio;
    ReplySpeechPlayer linuxPlayer(linuxAudio);
    EXPECT_FALSE(linuxPlayer.playBase64(QString::fromLatin1(QByteArray("<html>not a sound</html>").toBase64()),
                                        QStringLiteral("audio/mpeg")));
    EXPECT_FALSE(linuxPlayer.isPlaying());
    EXPECT_EQ(logLines(), QStringList{QStringLiteral(
                              "TamvoCapture W assistant tts-decode-failed err=\"The audio data could not be decoded. It is not "
                              "a WAV, MP3, Ogg, AAC, MP4 or FLAC sound.\" mime=audio/mpeg")});
}

TEST_F(ReplySpeechPlayerTest, APlayerThatDoesNotStartIsLoggedWithTheByteCountAndDropped) {
    audio.failPlays(true);
    EXPECT_FALSE(player.playBase64(kSoundBase64, QStringLiteral("audio/wav")));
    EXPECT_FALSE(player.playBase64(kSoundBase64, std::nullopt));
    EXPECT_EQ(logLines(), (QStringList{
                              QStringLiteral("TamvoCapture W assistant tts-play-failed bytes=%1 mime=audio/wav").arg(kSound.size()),
                              QStringLiteral("TamvoCapture W assistant tts-play-failed bytes=%1 mime=").arg(kSound.size()),
                          }));
    // Dropped: stopping afterwards has nothing left to stop.
    const int stops = audio.stopCount();
    player.stop();
    EXPECT_EQ(audio.stopCount(), stops);
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(ReplySpeechPlayerTest, AReplyThatFinishedStaysUntilStoppedAndReportsNotPlaying) {
    playFirst();
    audio.finishPlayback(true);
    EXPECT_FALSE(player.isPlaying());
    // The finished reply is still the current one: stop() reaches the audio player once.
    player.stop();
    EXPECT_EQ(audio.stopCount(), 1);
    player.stop();
    EXPECT_EQ(audio.stopCount(), 1);
}

TEST_F(ReplySpeechPlayerTest, StopStopsThePlayingReplyAndNothingWhenIdle) {
    player.stop();
    EXPECT_EQ(audio.stopCount(), 0);
    playFirst();
    player.stop();
    EXPECT_EQ(audio.stopCount(), 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_FALSE(audio.isPlaying());
}

}  // namespace test_reply_speech_player
}  // namespace tamvo
