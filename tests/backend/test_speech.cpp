#include "backend_fixture.h"

#include "support/test_env.h"

#include "speech/speech.h"

#include "clock/virtual_clock.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace tamvo::backend::test {
namespace test_speech {

// Runs with the machine's real PocketSphinx and espeak-ng; skipped where they are not installed.
class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override {
        TAMVO_NEEDS(!QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous")).isEmpty() &&
                        !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty(),
                    "speech packages not installed");
        ASSERT_TRUE(_dir.isValid());
        _speech = std::make_unique<Speech>(_dir.path());
    }
    template <typename T>
    static void waitUntil(const std::optional<T>& value) {
        for (int round = 0; round < 600 && !value; ++round) {
            QEventLoop loop;
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
    // espeak-ng speaks at 22050 Hz; the recognizer wants 16 kHz.
    static QByteArray to16k(const QByteArray& wav) {
        const qsizetype data = wav.indexOf("data");
        const QByteArray pcm = wav.mid(data + 8);
        const qsizetype in = pcm.size() / 2;
        const qsizetype out = in * 16000 / 22050;
        QByteArray result(out * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < out; ++i) {
            const qsizetype source = i * 22050 / 16000;
            qToLittleEndian(qFromLittleEndian<qint16>(pcm.constData() + source * 2), result.data() + i * 2);
        }
        return Speech::wavFromPcm(result);
    }
    QTemporaryDir _dir;
    std::unique_ptr<Speech> _speech;
};

TEST_F(SpeechTest, SpokenReplyTranscribesToWords) {
    std::optional<std::optional<QByteArray>> spoken;
    _speech->synthesize(QStringLiteral("remind me to call the office tomorrow"), [&](std::optional<QByteArray> wav) { spoken = wav; });
    waitUntil(spoken);
    ASSERT_TRUE(spoken && *spoken);
    ASSERT_TRUE((*spoken)->startsWith("RIFF"));

    const QByteArray wav = to16k(**spoken);
    EXPECT_TRUE(Speech::checkWav(wav).isEmpty());
    std::optional<Speech::Result> heard;
    _speech->transcribe(wav, [&](Speech::Result r) { heard = r; });
    waitUntil(heard);
    ASSERT_TRUE(heard);
    ASSERT_TRUE(heard->text.has_value()) << heard->error.toStdString();
    EXPECT_FALSE(heard->text->trimmed().isEmpty());
}

TEST(SpeechWav, HeaderChecksTable) {
    const QByteArray good = Speech::wavFromPcm(QByteArray(3200, '\0'));
    EXPECT_TRUE(Speech::checkWav(good).isEmpty());
    QByteArray stereo = good;
    qToLittleEndian<quint16>(2, stereo.data() + 22);
    QByteArray rate = good;
    qToLittleEndian<quint32>(44100, rate.data() + 24);
    for (const QByteArray& bad : {QByteArray("RIFF"), QByteArray(100, 'x'), stereo, rate}) {
        EXPECT_FALSE(Speech::checkWav(bad).isEmpty());
    }
}

TEST(SpeechWav, MissingToolsFailWithAMessage) {
    QTemporaryDir dir;
    Speech speech(dir.path(), dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("none")));
    EXPECT_FALSE(speech.canTranscribe());
    std::optional<Speech::Result> heard;
    speech.transcribe(Speech::wavFromPcm(QByteArray(320, '\0')), [&](Speech::Result r) { heard = r; });
    for (int round = 0; round < 50 && !heard; ++round) QCoreApplication::processEvents();
    ASSERT_TRUE(heard);
    EXPECT_FALSE(heard->text.has_value());
    EXPECT_TRUE(heard->error.contains(QStringLiteral("pocketsphinx")));
}


// A recogniser that never answers: it marks that it runs, then waits. The tool's time-out is on
// the clock layer, so a virtual clock decides when it passes.
class HungRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        QFile script(_dir.filePath(QStringLiteral("recognizer")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ntouch \"$0.started\"\nexec sleep 600\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        _speech = std::make_unique<Speech>(_dir.path(), script.fileName(), _dir.filePath(QStringLiteral("none")));
        ASSERT_TRUE(_speech->canTranscribe());
    }
    // Starts a transcription of `seconds` of silence and returns once the recogniser runs.
    void startHung(double seconds = 0.1) {
        const auto bytes = qsizetype(seconds * 16000) * 2;
        _speech->transcribe(Speech::wavFromPcm(QByteArray(bytes, '\0')), [this](Speech::Result r) { _heard = r; });
        const QString started = _dir.filePath(QStringLiteral("recognizer.started"));
        for (int round = 0; round < 600 && !QFileInfo::exists(started); ++round) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ASSERT_TRUE(QFileInfo::exists(started)) << "the recogniser did not start";
    }

    VirtualClock _clock;
    ScopedClock _scoped{_clock};
    QTemporaryDir _dir;
    std::unique_ptr<Speech> _speech;
    std::optional<Speech::Result> _heard;
};

TEST_F(HungRecognizerTest, TimeOutEndsTheRecognizerWithAMessage) {
    ASSERT_NO_FATAL_FAILURE(startHung());
    _clock.advance(std::chrono::seconds(119));
    EXPECT_FALSE(_heard);
    _clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(_heard);
    EXPECT_FALSE(_heard->text.has_value());
    EXPECT_EQ(_heard->error, QStringLiteral("Speech processing timed out"));
    EXPECT_EQ(_clock.pendingCount(), 0u);
}

// The recogniser takes about as long as the recording lasts, longer on a busy machine: a long
// recording has longer before its run is given up.
TEST_F(HungRecognizerTest, LongerRecordingsWaitLonger) {
    ASSERT_NO_FATAL_FAILURE(startHung(60));
    _clock.advance(std::chrono::seconds(121));
    EXPECT_FALSE(_heard) << "a minute's recording was cut off at the short tools' limit";
    _clock.advance(std::chrono::seconds(4 * 60 - 2));
    EXPECT_FALSE(_heard);
    _clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(_heard);
    EXPECT_EQ(_heard->error, QStringLiteral("Speech processing timed out"));
}

// The server goes away while the recogniser runs: the run's time-out goes with it, and the time
// passing afterwards touches nothing of the destroyed process nor answers anyone.
TEST_F(HungRecognizerTest, GoingAwayTakesTheTimeOutAlong) {
    ASSERT_NO_FATAL_FAILURE(startHung());
    ASSERT_EQ(_clock.pendingCount(), 1u);
    _speech.reset();
    EXPECT_EQ(_clock.pendingCount(), 0u);
    _clock.advance(std::chrono::seconds(300));
    QCoreApplication::processEvents();
    EXPECT_FALSE(_heard);
}

}  // namespace
}  // namespace tamvo::backend::test
