#include "backend_fixture.h"

namespace tamvo::backend::test {
namespace test_assistant {

class AssistantTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
    }
    // The NDJSON frames of one answer.
    static std::vector<nlohmann::json> frames(const HttpResult& r) {
        std::vector<nlohmann::json> out;
        for (const QByteArray& line : r.body.split('\n')) {
            if (!line.trimmed().isEmpty()) out.push_back(nlohmann::json::parse(line.toStdString()));
        }
        return out;
    }
    static nlohmann::json doneFrame(const HttpResult& r) {
        for (const nlohmann::json& f : frames(r)) {
            if (f["type"] == "done") return f;
        }
        ADD_FAILURE() << "no done frame in " << r.body.constData();
        return {};
    }
};

TEST_F(AssistantTest, TurnCreatesAReminderThatUndoRemoves) {
    const HttpResult r = sendForm(QStringLiteral("/assistant/sessions"),
                                  {{"requestId", "req-1", {}}, {"text", "remind me to call Sam in 10 minutes", {}}}, _token);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_TRUE(r.contentType.contains("ndjson"));
    const nlohmann::json done = doneFrame(r);
    EXPECT_EQ(done["requestId"], "req-1");
    ASSERT_EQ(done["ui"]["items"].size(), 1u);
    EXPECT_EQ(done["ui"]["items"][0]["kind"], "reminder");
    EXPECT_EQ(done["ui"]["items"][0]["message"], "Call Sam");
    EXPECT_EQ(done["undo"]["actionCount"], 1);

    nlohmann::json reminders = get(QStringLiteral("/workspace/reminders"), _token).json();
    ASSERT_EQ(reminders.size(), 1u);
    const QDateTime at = QDateTime::fromString(QString::fromStdString(reminders[0]["remindAt"]), Qt::ISODateWithMs);
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(at)), 600.0, 30.0);

    const QString undo = QStringLiteral("/assistant/sessions/%1/turns/%2/undo")
                             .arg(QString::fromStdString(done["undo"]["runId"]))
                             .arg(done["undo"]["turnIndex"].get<int>());
    HttpResult u = sendJson("POST", undo, nlohmann::json::object(), _token);
    ASSERT_EQ(u.status, 200);
    EXPECT_EQ(u.json()["undoneCount"], 1);
    EXPECT_TRUE(get(QStringLiteral("/workspace/reminders"), _token).json().empty());
    EXPECT_EQ(sendJson("POST", undo, nlohmann::json::object(), _token).json()["undoneCount"], 0) << "undo happens once";

    const nlohmann::json session = get(QStringLiteral("/assistant/sessions/") + QString::fromStdString(done["sessionId"]), _token).json();
    ASSERT_EQ(session["actions"].size(), 1u);
    EXPECT_EQ(session["actions"][0]["itemKind"], "reminder");
    EXPECT_FALSE(session["actions"][0]["undoneAt"].is_null());
}

// A request the rules do not understand is answered with what was heard, so that a request the
// recogniser or the rules got wrong shows where it went wrong.
TEST_F(AssistantTest, ARequestNotUnderstoodIsAnsweredWithWhatWasHeard) {
    const HttpResult r = sendForm(QStringLiteral("/assistant/sessions"),
                                  {{"requestId", "req-9", {}}, {"text", "what is the weather like in Lisbon", {}}}, _token);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    const nlohmann::json done = doneFrame(r);
    const QString confirmation = QString::fromStdString(done["confirmation"].get<std::string>());
    EXPECT_TRUE(confirmation.startsWith(QStringLiteral("I heard “what is the weather like in Lisbon”")))
        << confirmation.toStdString();
    EXPECT_TRUE(done["ui"]["items"].empty());
    EXPECT_FALSE(done.contains("undo"));
}

// "cancel that" takes back what the session's last turn made, as the reply's Undo does; once
// nothing is left to take back, it says so. The undo itself offers no undo.
TEST_F(AssistantTest, CancelThatTakesBackTheLastTurn) {
    HttpResult r = sendForm(QStringLiteral("/assistant/sessions"), {{"text", "add a task buy milk", {}}}, _token);
    const QString session = QString::fromStdString(doneFrame(r)["sessionId"]);
    const QString next = QStringLiteral("/assistant/sessions/") + session + QStringLiteral("/continue");
    r = sendForm(next, {{"text", "add a task call Sam; remind me to stretch in 10 minutes", {}}}, _token);
    ASSERT_EQ(get(QStringLiteral("/workspace/tasks"), _token).json().size(), 2u);

    nlohmann::json done = doneFrame(sendForm(next, {{"text", "cancel that", {}}}, _token));
    EXPECT_EQ(done["confirmation"], "Undone: “Call Sam” and “Stretch”.");
    EXPECT_TRUE(done["ui"]["items"].empty());
    EXPECT_FALSE(done.contains("undo"));
    const nlohmann::json tasks = get(QStringLiteral("/workspace/tasks"), _token).json();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0]["title"], "Buy milk");
    EXPECT_TRUE(get(QStringLiteral("/workspace/reminders"), _token).json().empty());

    done = doneFrame(sendForm(next, {{"text", "undo", {}}}, _token));
    EXPECT_EQ(done["confirmation"], "Undone: “Buy milk”.");
    EXPECT_TRUE(get(QStringLiteral("/workspace/tasks"), _token).json().empty());
    done = doneFrame(sendForm(next, {{"text", "never mind", {}}}, _token));
    EXPECT_EQ(done["confirmation"], "There is nothing to undo.");

    // Another session's turns are not this one's to take back.
    sendForm(QStringLiteral("/assistant/sessions"), {{"text", "add a task water plants", {}}}, _token);
    done = doneFrame(sendForm(QStringLiteral("/assistant/sessions"), {{"text", "delete that", {}}}, _token));
    EXPECT_EQ(done["confirmation"], "There is nothing to undo.");
    EXPECT_EQ(get(QStringLiteral("/workspace/tasks"), _token).json().size(), 1u);
}

TEST_F(AssistantTest, ContinuedSessionCountsTurnsAndUndoesOnlyTheOneAsked) {
    HttpResult r = sendForm(QStringLiteral("/assistant/sessions"), {{"text", "add a task buy milk", {}}}, _token);
    const nlohmann::json first = doneFrame(r);
    const QString session = QString::fromStdString(first["sessionId"]);
    r = sendForm(QStringLiteral("/assistant/sessions/") + session + QStringLiteral("/continue"),
                 {{"text", "note: groceries are done\nschedule standup tomorrow at 10am", {}}}, _token);
    const nlohmann::json second = doneFrame(r);
    EXPECT_EQ(second["turnIndex"], 1);
    EXPECT_EQ(second["undo"]["actionCount"], 2);
    EXPECT_EQ(get(QStringLiteral("/workspace/notes"), _token).json().size(), 1u);
    EXPECT_EQ(get(QStringLiteral("/workspace/calendar"), _token).json().size(), 1u);

    HttpResult u = sendJson("POST", QStringLiteral("/assistant/sessions/%1/turns/1/undo").arg(session), nlohmann::json::object(), _token);
    EXPECT_EQ(u.json()["undoneCount"], 2);
    EXPECT_EQ(get(QStringLiteral("/workspace/tasks"), _token).json().size(), 1u) << "turn 0 stays";
    EXPECT_TRUE(get(QStringLiteral("/workspace/notes"), _token).json().empty());

    const nlohmann::json list = get(QStringLiteral("/assistant/sessions"), _token).json();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["turnCount"], 2);
    EXPECT_EQ(list[0]["actionCount"], 3);
    EXPECT_EQ(list[0]["undoableCount"], 1);

    EXPECT_EQ(sendForm(QStringLiteral("/assistant/sessions/unknown/continue"), {{"text", "add a task x", {}}}, _token).status, 404);
    EXPECT_EQ(sendForm(QStringLiteral("/assistant/sessions"), {{"requestId", "r", {}}}, _token).status, 400);
}

TEST_F(AssistantTest, RewriteAndDictationApplyTheRules) {
    HttpResult r = sendJson("POST", QStringLiteral("/rewrite"), {{"text", "hello   world ,i think so"}, {"action", "refine"}}, _token);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["text"], "Hello world, I think so.");
    EXPECT_EQ(sendJson("POST", QStringLiteral("/rewrite"), {{"text", "x"}, {"action", "sing"}}, _token).status, 400);

    ASSERT_EQ(sendJson("POST", QStringLiteral("/dictionary"), {{"term", "Tamvo"}, {"hint", "product"}}, _token).status / 100, 2);
    r = sendForm(QStringLiteral("/dictate/sessions"), {{"text", "um send the tamvo build  today", {}}, {"appLabel", "Mail", {}}}, _token);
    ASSERT_EQ(r.status / 100, 2) << r.body.constData();
    EXPECT_EQ(r.json()["text"], "Send the Tamvo build today.");
    const nlohmann::json history = get(QStringLiteral("/dictate/sessions?limit=20"), _token).json();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["appLabel"], "Mail");

    r = sendForm(QStringLiteral("/dictate/sessions"), {{"speech", "not a wav file at all", "speech.wav"}}, _token);
    EXPECT_EQ(r.status, 400);
    EXPECT_FALSE(r.errorMessage().isEmpty());
}

}  // namespace
}  // namespace tamvo::backend::test
