// The assistant clients against the local backend stand-in: the live socket and the HTTP turn
// speak the same protocol as the server that the app runs with.

#include "api/assistant_live_socket.h"
#include "api/tamvo_client.h"
#include "app_rest/rest_test_util.h"
#include "backend/backend_fixture.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QTest>

#include <algorithm>

namespace tamvo {
namespace test_against_backend {

using Json = nlohmann::ordered_json;

class AgainstBackendTest : public backend::test::BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        token = signIn();
    }
    QString apiBase() const { return QStringLiteral("http://127.0.0.1:%1/api/v1").arg(_port); }

    template <typename T>
    T await(QCoro::Task<T> task) {
        const auto outcome = test::launch(std::move(task));
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 10000)) << "the call did not end";
        test::rethrow(*outcome);
        return *outcome->value;
    }

    QString token;
};

TEST_F(AgainstBackendTest, LiveSocketRunsATypedTurn) {
    std::vector<QString> progress;
    AssistantLiveSocket socket(apiBase(), test::fixedToken(token), [&](const Json& frame) {
        progress.push_back(QString::fromStdString(frame.value("type", "")));
    });
    const QString sessionId = await(socket.open());
    EXPECT_FALSE(sessionId.isEmpty());

    const Json transcript = await(socket.textUtterance(QStringLiteral("Notes"), {},
                                                       QStringLiteral("add a task to water the plants"),
                                                       QStringLiteral("UTC")));
    EXPECT_EQ(transcript["text"], "add a task to water the plants");
    const Json done = await(socket.commit(false));
    EXPECT_EQ(done["type"], "done");
    EXPECT_EQ(done["sessionId"], sessionId.toStdString());
    ASSERT_EQ(done["ui"]["items"].size(), 1u);
    EXPECT_EQ(done["ui"]["items"][0]["title"], "Water the plants");
    EXPECT_NE(std::find(progress.begin(), progress.end(), QStringLiteral("run")), progress.end());

    // The test backend has no recognizer, so it declines live takes.
    EXPECT_FALSE(await(socket.startAudioTake()));
    test::run(socket.close());
    EXPECT_FALSE(socket.isOpen());
}

TEST_F(AgainstBackendTest, HttpTurnReadsTheStreamedReply) {
    const TamvoClient client(apiBase(), test::fixedToken(token));
    const Json done = await(client.assistant(std::nullopt, QStringLiteral("  add a task to water the plants  "), std::nullopt));
    EXPECT_EQ(done["type"], "done");
    ASSERT_EQ(done["ui"]["items"].size(), 1u);
    EXPECT_EQ(done["ui"]["items"][0]["title"], "Water the plants");
    EXPECT_EQ(done["requestId"].get<std::string>().size(), 36u);

    const QString sessionId = QString::fromStdString(done["sessionId"].get<std::string>());
    const Json next = await(client.assistant(sessionId, QStringLiteral("add a task to buy milk"), std::nullopt));
    EXPECT_EQ(next["sessionId"], sessionId.toStdString());
}

}  // namespace
}  // namespace tamvo
