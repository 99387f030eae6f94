// A long spoken request over the live socket, with the machine's real recognizer: ten seconds of
// speech arrive whole whether the frames are cut at random bytes or sent by Qt's own client.

#include "backend_fixture.h"
#include "raw_web_socket.h"
#include "speech/speech.h"
#include "support/test_env.h"

#include <QNetworkRequest>
#include <QStandardPaths>
#include <QWebSocket>
#include <QtEndian>

#include <algorithm>
#include <optional>
#include <random>

namespace tamvo::backend::test {
namespace test_long_speech {

// Sixteen-bit mono samples at 16 kHz for ten seconds.
constexpr qsizetype kTenSecondsBytes = 10 * 16000 * 2;
// The recogniser needs about a second of one core per second of speech: some fifteen seconds of
// it here, which on a machine busy with builds and other tests stretch past two minutes. The
// backend gives the recogniser its limit, a little under three minutes for this much speech; the
// wait outlasts it, so that a run that takes too long shows the backend's own error.
constexpr int kTranscriptWaitMs = 240000;

const QString kRequest = QStringLiteral(
    "remind me tomorrow at nine in the morning to call the office about the budget report, "
    "then add a task to water the plants in the kitchen, and write a note about buying a new lamp "
    "for the living room before the weekend, and one more about the dentist on friday");

class LongSpeechTest : public BackendFixture {
protected:
    void configure(BackendConfig& config) override {
        // The recognizer from PATH; no reply speech.
        config.recognizerPath.clear();
    }
    void SetUp() override {
        TAMVO_NEEDS(!QStandardPaths::findExecutable(QStringLiteral("pocketsphinx_continuous")).isEmpty() &&
                        !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty(),
                    "the speech packages (pocketsphinx, espeak-ng), which scripts/setup installs");
        BackendFixture::SetUp();
        _wav = spokenRequest();
        ASSERT_GE(_wav.size(), 44 + kTenSecondsBytes);
    }

    // The request spoken by espeak-ng, at 16 kHz, at least ten seconds long.
    QByteArray spokenRequest() {
        QTemporaryDir scratch;
        Speech speech(scratch.path());
        std::optional<std::optional<QByteArray>> spoken;
        speech.synthesize(kRequest, [&](std::optional<QByteArray> wav) { spoken = wav; });
        waitUntil([&] { return spoken.has_value(); }, 60000);
        if (!spoken || !*spoken) return {};
        const QByteArray& wav = **spoken;
        // espeak-ng speaks at 22050 Hz.
        const QByteArray pcm = wav.mid(wav.indexOf("data") + 8);
        const qsizetype out = (pcm.size() / 2) * 16000 / 22050;
        QByteArray resampled(std::max(out, kTenSecondsBytes / 2) * 2, '\0');
        for (qsizetype i = 0; i < out; ++i) {
            const qsizetype source = i * 22050 / 16000;
            qToLittleEndian(qFromLittleEndian<qint16>(pcm.constData() + source * 2), resampled.data() + i * 2);
        }
        return Speech::wavFromPcm(resampled);
    }

    static QByteArray announce(qsizetype bytes) {
        return R"({"type":"utterance","speechBytes":)" + QByteArray::number(bytes) +
               R"(,"speechMime":"audio/wav","speechFilename":"speech.wav","timezone":"UTC"})";
    }

    QByteArray _wav;
};

TEST_F(LongSpeechTest, FramesCutAtRandomBytesGiveTheTranscript) {
    const QString token = signIn();
    // One cut of the wire per run: the recognizer takes its time over ten seconds of speech, and
    // the transport suite cuts frames many more ways without it.
    for (const unsigned seed : {7u}) {
        std::mt19937 random(seed);
        RawWebSocket ws(_port);
        ASSERT_TRUE(ws.connected());
        ws.writeInPieces(RawWebSocket::opening(token), random, 64);
        ASSERT_TRUE(ws.upgraded());
        ASSERT_FALSE(ws.waitForText("ready").isEmpty());
        QByteArray wire = RawWebSocket::frame(1, announce(_wav.size()), true, quint32(random()));
        qsizetype at = 0;
        while (at < _wav.size()) {
            const qsizetype size = std::min<qsizetype>(_wav.size() - at, 1 + random() % 100000);
            wire += RawWebSocket::frame(at == 0 ? 2 : 0, _wav.mid(at, size), at + size == _wav.size(), quint32(random()));
            at += size;
        }
        ws.writeInPieces(wire, random, 30000);
        const QByteArray transcript = ws.waitForText("transcript", kTranscriptWaitMs);
        ASSERT_FALSE(transcript.isEmpty()) << "seed " << seed << "; errors: "
                                           << ws.waitForText("error", 10).constData();
        const nlohmann::json frame = nlohmann::json::parse(transcript.toStdString());
        EXPECT_FALSE(frame["text"].get<std::string>().empty());
        EXPECT_FALSE(ws.closed);
    }
}

TEST_F(LongSpeechTest, QtsOwnClientGetsTheTranscript) {
    const QString token = signIn();
    QWebSocket socket;
    std::vector<nlohmann::json> frames;
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { frames.push_back(nlohmann::json::parse(text.toStdString())); });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/assistant/live").arg(_port)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    socket.open(request);
    const auto has = [&](const char* type) {
        return std::any_of(frames.begin(), frames.end(), [&](const nlohmann::json& f) { return f.value("type", "") == type; });
    };
    ASSERT_TRUE(waitUntil([&] { return has("ready"); }));
    socket.sendTextMessage(QString::fromUtf8(announce(_wav.size())));
    socket.sendBinaryMessage(_wav);
    ASSERT_TRUE(waitUntil([&] { return has("transcript") || has("error"); }, kTranscriptWaitMs));
    ASSERT_TRUE(has("transcript")) << frames.back().dump();
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    socket.sendTextMessage(QStringLiteral(R"({"type":"commit","requestId":"long","speechEnabled":false})"));
    ASSERT_TRUE(waitUntil([&] { return has("done") || has("error"); }, 30000));
    EXPECT_TRUE(has("done"));
}

}  // namespace test_long_speech
}  // namespace tamvo::backend::test
