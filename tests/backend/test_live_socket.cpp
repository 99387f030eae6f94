#include "backend_fixture.h"
#include "live_client.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <deque>

namespace tamvo::backend::test {
namespace test_live_socket {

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
