#include "backend_fixture.h"

#include "speech/recording_audio.h"
#include "speech/speech.h"

#include "os/linux/ffmpeg_audio_file.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <cmath>

namespace tamvo::backend::test {
namespace test_meeting_audio {

// A tone of `seconds` at 44.1 kHz written as the app writes its meeting files: AAC in ".m4a".
void writeMeetingFile(const QString& path, double seconds, float amplitude) {
    os::FfmpegAudioFileWriter writer;
    os::AudioFileCreation created = writer.create(path, os::AudioFileSettings{});
    ASSERT_TRUE(created.file) << (created.error ? created.error->description().toStdString() : std::string());
    const int total = static_cast<int>(seconds * 44100);
    for (int start = 0; start < total; start += 4410) {
        std::vector<float> samples(static_cast<size_t>(std::min(4410, total - start)));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(start + static_cast<int>(i)) / 44100.0));
        ASSERT_FALSE(created.file->write(os::AudioBuffer::fromFloat(44100, 1, samples)).has_value());
    }
    ASSERT_FALSE(created.file->finish().has_value());
}

qint16 sampleAt(const QByteArray& pcm, qsizetype index) { return qFromLittleEndian<qint16>(pcm.constData() + index * 2); }

TEST(RecordingAudio, ResamplingToSixteenKilohertz) {
    struct Case {
        const char* what;
        double rate;
        size_t samples;
        float value;
        qsizetype expectedSamples;
        qint16 expectedValue;
    };
    const std::vector<Case> cases{
        {"one second at 44.1 kHz", 44100, 44100, 0.5f, 16000, 16384},
        {"one second at 48 kHz", 48000, 48000, -0.25f, 16000, -8192},
        {"already 16 kHz", 16000, 320, 1.0f, 320, 32767},
        {"8 kHz is doubled", 8000, 80, 0.5f, 160, 16384},
        {"louder than full scale is clipped", 44100, 4410, 3.0f, 1600, 32767},
        {"no samples", 44100, 0, 0.5f, 0, 0},
        {"no rate", 0, 100, 0.5f, 0, 0},
        {"a rate that is not a number", std::nan(""), 100, 0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        const QByteArray pcm = pcm16kFromMono(std::vector<float>(c.samples, c.value), c.rate);
        ASSERT_EQ(pcm.size() / 2, c.expectedSamples) << c.what;
        if (c.expectedSamples > 0) {
            EXPECT_NEAR(sampleAt(pcm, 0), c.expectedValue, 1) << c.what;
            EXPECT_NEAR(sampleAt(pcm, c.expectedSamples - 1), c.expectedValue, 1) << c.what;
        }
    }
}

TEST(RecordingAudio, AnAacMeetingBecomesTheRecognizersWav) {
    QTemporaryDir dir;
    const QString mic = dir.filePath(QStringLiteral("meeting_1_mic.m4a"));
    writeMeetingFile(mic, 2.0, 0.5f);
    QString why;
    const std::optional<QByteArray> wav = speechWavFromRecording(mic, std::nullopt, &why);
    ASSERT_TRUE(wav) << why.toStdString();
    EXPECT_TRUE(Speech::checkWav(*wav).isEmpty());
    const QByteArray pcm = wav->mid(44);
    // AAC adds a little priming and padding around the two seconds.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / 32000.0, 2.0, 0.1);
    // The tone keeps its level (away from the encoder's edges): a sine at 0.5 has an RMS of 0.354.
    double sum = 0;
    const qsizetype from = 8000, to = pcm.size() / 2 - 8000;
    for (qsizetype i = from; i < to; ++i) sum += double(sampleAt(pcm, i)) * sampleAt(pcm, i);
    EXPECT_NEAR(std::sqrt(sum / double(to - from)) / 32767.0, 0.354, 0.04);

    // The system track is mixed in and sets the length when it is longer.
    const QString system = dir.filePath(QStringLiteral("meeting_1_system.m4a"));
    writeMeetingFile(system, 3.0, 0.25f);
    const std::optional<QByteArray> both = speechWavFromRecording(mic, system, &why);
    ASSERT_TRUE(both);
    EXPECT_NEAR(static_cast<double>(both->size() - 44) / 32000.0, 3.0, 0.1);
}

TEST(RecordingAudio, WhatCannotBeDecodedSaysSo) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("audio.m4a"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    QString why;
    EXPECT_FALSE(speechWavFromRecording(garbage, std::nullopt, &why));
    EXPECT_EQ(why, "No transcript: the recording could not be decoded.");
    EXPECT_FALSE(speechWavFromRecording(dir.filePath(QStringLiteral("missing.m4a")), std::nullopt, &why));

    // A system track that cannot be read leaves the microphone's transcript alone.
    const QString mic = dir.filePath(QStringLiteral("mic.m4a"));
    writeMeetingFile(mic, 1.0, 0.5f);
    const std::optional<QByteArray> wav = speechWavFromRecording(mic, garbage, &why);
    ASSERT_TRUE(wav);
    EXPECT_NEAR(static_cast<double>(wav->size() - 44) / 32000.0, 1.0, 0.1);
}

// The backend with a stand-in recognizer that answers only for a 16 kHz mono WAV.
class MeetingTranscriptTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override {
        // Called as: recognizer -infile FILE -logfn /dev/null
        config.recognizerPath = writeScript(QStringLiteral("recognizer"), "#!/bin/sh\n"
                                                                           "head -c 4 \"$2\" | grep -q RIFF || exit 3\n"
                                                                           "echo \"we agreed on the plan\"\n");
    }
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
    }
    // The meeting once summarised: its upload is answered as soon as it is stored.
    nlohmann::json summarized(const HttpResult& created) {
        EXPECT_EQ(created.json()["status"], "processing");
        const QString id = QString::fromStdString(created.json()["id"].get<std::string>());
        nlohmann::json meeting;
        const bool ready = QTest::qWaitFor([&] {
            meeting = get(QStringLiteral("/meeting/sessions/") + id, _token).json();
            return meeting["status"] != "processing";
        }, 30000);
        EXPECT_TRUE(ready) << "the meeting is still being summarised";
        return meeting;
    }
};

TEST_F(MeetingTranscriptTest, AnAacMeetingGetsItsTranscriptAndSummary) {
    const QString mic = _dir->filePath(QStringLiteral("meeting_5_mic.m4a"));
    const QString system = _dir->filePath(QStringLiteral("meeting_5_system.m4a"));
    writeMeetingFile(mic, 1.5, 0.5f);
    writeMeetingFile(system, 1.5, 0.3f);
    QFile micFile(mic);
    QFile systemFile(system);
    ASSERT_TRUE(micFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(systemFile.open(QIODevice::ReadOnly));
    const HttpResult created = sendForm(QStringLiteral("/meeting/sessions"),
                                        {{"audio", micFile.readAll(), "meeting_5_mic.m4a"},
                                         {"system", systemFile.readAll(), "meeting_5_system.m4a"},
                                         {"durationSeconds", "2", {}}},
                                        _token);
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const nlohmann::json meeting = summarized(created);
    EXPECT_EQ(meeting["transcript"].get<std::string>(), "we agreed on the plan");
    const std::string summary = meeting["summary"].get<std::string>();
    EXPECT_FALSE(summary.empty());
    EXPECT_EQ(summary.find("No transcript"), std::string::npos) << summary;
}

TEST_F(MeetingTranscriptTest, AnUndecodableRecordingIsStoredWithTheReason) {
    const HttpResult created = sendForm(QStringLiteral("/meeting/sessions"),
                                        {{"audio", QByteArray(3000, 'z'), "meeting.m4a"}, {"durationSeconds", "1", {}}},
                                        _token);
    ASSERT_EQ(created.status, 201) << created.body.toStdString();
    const nlohmann::json meeting = summarized(created);
    EXPECT_EQ(meeting["transcript"].get<std::string>(), "");
    EXPECT_EQ(meeting["summary"].get<std::string>(), "No transcript: the recording could not be decoded.");
}

}  // namespace test_meeting_audio
}  // namespace tamvo::backend::test
