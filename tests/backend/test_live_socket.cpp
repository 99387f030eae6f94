#include "backend_fixture.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <deque>

namespace tamvo::backend::test {
namespace test_live_socket {

// A client end of the live socket that collects the frames it receives.
class LiveClient {
public:
    LiveClient(quint16 port, const QString& token) {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, [this](const QString& text) {
            _frames.push_back(nlohmann::json::parse(text.toStdString()));
        });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/assistant/live").arg(port)));
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setRawHeader("X-Request-ID", "3f0c7a8e-1111-4222-8333-444455556666");
        _socket.open(request);
    }
    // Waits (bounded) for the next frame of `type`; frames before it are dropped.
    nlohmann::json waitFor(const std::string& type) {
        for (int round = 0; round < 200; ++round) {
            while (!_frames.empty()) {
                nlohmann::json frame = _frames.front();
                _frames.pop_front();
                if (frame.value("type", "") == type) return frame;
            }
            QEventLoop loop;
            QObject::connect(&_socket, &QWebSocket::textMessageReceived, &loop, &QEventLoop::quit);
            QObject::connect(&_socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
        }
        ADD_FAILURE() << "no \"" << type << "\" frame";
        return {};
    }
    void sendJson(const nlohmann::json& frame) { _socket.sendTextMessage(QString::fromStdString(frame.dump())); }
    void sendBinary(const QByteArray& data) { _socket.sendBinaryMessage(data); }

private:
    QWebSocket _socket;
    std::deque<nlohmann::json> _frames;
};

class LiveSocketTest : public BackendFixture {};

TEST_F(LiveSocketTest, TypedUtteranceThenCommitRunsATurn) {
    const QString token = signIn();
    LiveClient client(_port, token);
    const nlohmann::json ready = client.waitFor("ready");
    const std::string sessionId = ready["sessionId"];
    ASSERT_FALSE(sessionId.empty());

    client.sendJson({{"type", "utterance"}, {"speechBytes", 0}, {"speechMime", "audio/wav"}, {"speechFilename", "speech.wav"},
                     {"text", "add a task to water the plants"}, {"timezone", "UTC"}});
    EXPECT_EQ(client.waitFor("transcript")["text"], "add a task to water the plants");
    client.sendJson({{"type", "commit"}, {"requestId", "c1"}, {"speechEnabled", true}});
    EXPECT_EQ(client.waitFor("run")["runId"], sessionId);
    const nlohmann::json done = client.waitFor("done");
    EXPECT_EQ(done["sessionId"], sessionId);
    EXPECT_EQ(done["requestId"], "c1");
    ASSERT_EQ(done["ui"]["items"].size(), 1u);
    EXPECT_EQ(done["ui"]["items"][0]["title"], "Water the plants");
    EXPECT_FALSE(done.contains("speechAudioBase64")) << "no synthesizer in tests";

    const nlohmann::json tasks = get(QStringLiteral("/workspace/tasks"), token).json();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]["title"], "Water the plants");
    const HttpResult undo = sendJson("POST", QStringLiteral("/assistant/sessions/%1/turns/0/undo").arg(QString::fromStdString(sessionId)),
                                     nlohmann::json::object(), token);
    EXPECT_EQ(undo.json()["undoneCount"], 1);
}

TEST_F(LiveSocketTest, ProblemsAnswerWithFramesAndKeepTheSessionUsable) {
    const QString token = signIn();
    LiveClient client(_port, token);
    client.waitFor("ready");
    client.sendJson({{"type", "take.start"}});
    EXPECT_FALSE(client.waitFor("take.fallback")["message"].get<std::string>().empty()) << "no recognizer installed here";
    client.sendJson({{"type", "commit"}, {"requestId", "c0"}, {"speechEnabled", false}});
    EXPECT_FALSE(client.waitFor("error")["message"].get<std::string>().empty()) << "nothing heard yet";
    client.sendJson({{"type", "utterance"}, {"speechBytes", 4}});
    client.sendBinary("abc");
    EXPECT_FALSE(client.waitFor("error")["message"].get<std::string>().empty()) << "announced length differs";
    client.sendJson({{"type", "bogus"}});
    client.waitFor("error");
    client.sendJson({{"type", "utterance"}, {"speechBytes", 0}, {"text", "note buy a lamp"}});
    client.waitFor("transcript");
    client.sendJson({{"type", "commit"}, {"requestId", "c2"}, {"speechEnabled", false}});
    EXPECT_EQ(client.waitFor("done")["ui"]["items"][0]["kind"], "page");
}

TEST_F(LiveSocketTest, WithoutATokenTheSocketSaysSoAndCloses) {
    LiveClient client(_port, QStringLiteral("wrong"));
    EXPECT_EQ(client.waitFor("error")["message"], "Not signed in");
}

}  // namespace
}  // namespace tamvo::backend::test
