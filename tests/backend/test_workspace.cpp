#include "backend_fixture.h"

namespace tamvo::backend::test {
namespace test_workspace {

class WorkspaceTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
    }
    nlohmann::json createNote(const std::string& title, const std::string& body = {}) {
        HttpResult r = sendJson("POST", QStringLiteral("/workspace/notes"), {{"title", title}, {"source", "manual"}}, _token);
        EXPECT_EQ(r.status / 100, 2) << r.body.constData();
        nlohmann::json note = r.json();
        if (!body.empty()) {
            r = sendJson("PATCH", QStringLiteral("/workspace/notes/") + QString::fromStdString(note["id"]),
                         {{"body", body}}, _token);
            EXPECT_EQ(r.status, 200) << r.body.constData();
            note = r.json();
        }
        return note;
    }
    QString notePath(const nlohmann::json& note, const char* tail = "") {
        return QStringLiteral("/workspace/notes/") + QString::fromStdString(note["id"]) + QLatin1String(tail);
    }
};

TEST_F(WorkspaceTest, NoteSavesCountVersionsAndRefuseStaleOnes) {
    nlohmann::json note = createNote("Plan");
    EXPECT_EQ(note["version"], 1);
    EXPECT_EQ(note["title"], "Plan");
    EXPECT_EQ(note["parentId"], nullptr);

    HttpResult saved = sendJson("PATCH", notePath(note), {{"body", "first draft"}, {"expectedVersion", 1}}, _token);
    ASSERT_EQ(saved.status, 200);
    EXPECT_EQ(saved.json()["version"], 2);

    const HttpResult stale = sendJson("PATCH", notePath(note), {{"body", "lost edit"}, {"expectedVersion", 1}}, _token);
    EXPECT_EQ(stale.status, 409);
    EXPECT_FALSE(stale.errorMessage().isEmpty());
    const nlohmann::json current = get(notePath(note), _token).json();
    EXPECT_EQ(current["body"], "first draft");
    EXPECT_EQ(current["version"], 2);

    saved = sendJson("PATCH", notePath(note), {{"title", "  "}, {"body", "second"}, {"tags", {"a", "b", "a"}}, {"expectedVersion", 2}},
                     _token);
    ASSERT_EQ(saved.status, 200);
    EXPECT_EQ(saved.json()["title"], "Untitled");
    EXPECT_EQ(saved.json()["tagsCsv"], "a,b");

    const nlohmann::json revisions = get(notePath(note, "/revisions"), _token).json();
    ASSERT_EQ(revisions.size(), 3u);
    EXPECT_EQ(revisions[0]["version"], 3);
    EXPECT_EQ(revisions[0]["body"], "second");
    EXPECT_EQ(revisions[2]["version"], 1);
}

TEST_F(WorkspaceTest, MentionsBecomeLinksBacklinksAndGraphEdges) {
    const nlohmann::json target = createNote("Target");
    const std::string mention = "[@Target](note:" + target["id"].get<std::string>() + ")";
    const nlohmann::json source = createNote("Source", "intro\nsee " + mention + " today\n");

    const nlohmann::json back = get(notePath(target, "/backlinks"), _token).json();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]["sourceNoteId"], source["id"]);
    EXPECT_EQ(back[0]["sourceNoteTitle"], "Source");
    EXPECT_EQ(back[0]["contextSnippet"], "see " + mention + " today");

    const nlohmann::json forward = get(notePath(source, "/forward-links"), _token).json();
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_EQ(forward[0]["targetNoteId"], target["id"]);
    EXPECT_EQ(forward[0]["targetTitle"], "Target");

    const nlohmann::json graph = get(QStringLiteral("/workspace/notes/graph"), _token).json();
    EXPECT_EQ(graph["nodes"].size(), 2u);
    ASSERT_EQ(graph["edges"].size(), 1u);
    EXPECT_EQ(graph["edges"][0]["source"], source["id"]);
    EXPECT_EQ(graph["edges"][0]["target"], target["id"]);

    // Removing the mention removes the link.
    ASSERT_EQ(sendJson("PATCH", notePath(source), {{"body", "no more links"}}, _token).status, 200);
    EXPECT_TRUE(get(notePath(target, "/backlinks"), _token).json().empty());
}

TEST_F(WorkspaceTest, MentionsOfTitlesWithBracketsAreLinks) {
    // The app writes "[", "]" and "\\" in a mentioned title with a backslash before each.
    const struct {
        const char* title;
        const char* written;
    } cases[] = {{"[Draft] Plan", "\\[Draft\\] Plan"}, {"a]b", "a\\]b"}, {"back\\slash", "back\\\\slash"}};
    for (const auto& c : cases) {
        const nlohmann::json target = createNote(c.title);
        const std::string mention = std::string("[@") + c.written + "](note:" + target["id"].get<std::string>() + ")";
        const nlohmann::json source = createNote("Source", "see " + mention + " now");
        const nlohmann::json back = get(notePath(target, "/backlinks"), _token).json();
        ASSERT_EQ(back.size(), 1u) << c.title;
        EXPECT_EQ(back[0]["sourceNoteId"], source["id"]);
        EXPECT_EQ(back[0]["contextSnippet"], "see " + mention + " now");
    }
}

TEST_F(WorkspaceTest, ParentsFormAPathAndRefuseCycles) {
    const nlohmann::json root = createNote("Root");
    HttpResult r = sendJson("POST", QStringLiteral("/workspace/notes"), {{"title", "Child"}, {"parentId", root["id"]}}, _token);
    ASSERT_EQ(r.status / 100, 2);
    const nlohmann::json child = r.json();
    EXPECT_EQ(child["parentId"], root["id"]);
    EXPECT_EQ(child["path"], "Root");
    EXPECT_EQ(sendJson("PATCH", notePath(root), {{"parentId", child["id"]}}, _token).status, 400);
    EXPECT_EQ(sendJson("POST", QStringLiteral("/workspace/notes"), {{"title", "X"}, {"parentId", "missing"}}, _token).status, 404);

    ASSERT_EQ(send("DELETE", notePath(root), {}, {}, _token).status / 100, 2);
    EXPECT_EQ(get(notePath(child), _token).json()["parentId"], nullptr) << "children move up, not away";
    EXPECT_EQ(get(notePath(root), _token).status, 404);
}

TEST_F(WorkspaceTest, TasksKeepMentionsAndOnlyAcceptKnownValues) {
    const nlohmann::json note = createNote("Roadmap");
    HttpResult r = sendJson("POST", QStringLiteral("/workspace/tasks"),
                            {{"title", "Write it"}, {"dueAt", "2026-03-14T12:00:00.000Z"}, {"priority", 2},
                             {"tags", {"work"}}, {"mentionNoteIds", {note["id"]}}},
                            _token);
    ASSERT_EQ(r.status / 100, 2) << r.body.constData();
    const nlohmann::json task = r.json();
    EXPECT_EQ(task["status"], "todo");
    EXPECT_EQ(task["priority"], 2);
    EXPECT_EQ(task["dueAt"], "2026-03-14T12:00:00.000Z");
    ASSERT_EQ(task["mentions"].size(), 1u);
    EXPECT_EQ(task["mentions"][0]["noteId"], note["id"]);
    EXPECT_EQ(task["mentions"][0]["title"], "Roadmap");
    const QString path = QStringLiteral("/workspace/tasks/") + QString::fromStdString(task["id"]);

    struct Case {
        nlohmann::json change;
        int status;
    };
    const Case cases[] = {
        {{{"status", "doing"}}, 200},   {{{"status", "done"}}, 200},    {{{"status", "finished"}}, 400},
        {{{"status", 3}}, 400},         {{{"priority", 9}}, 400},       {{{"priority", "high"}}, 400},
        {{{"title", ""}}, 400},         {{{"dueAt", "tomorrow"}}, 400}, {{{"mentionNoteIds", {"nope"}}}, 404},
    };
    for (const Case& c : cases) {
        const HttpResult u = sendJson("PATCH", path, c.change, _token);
        EXPECT_EQ(u.status, c.status) << c.change.dump();
        if (c.status != 200) {
            EXPECT_FALSE(u.errorMessage().isEmpty()) << c.change.dump();
        }
    }
    const nlohmann::json after = get(path, _token).json();
    EXPECT_EQ(after["status"], "done");
    EXPECT_EQ(after["priority"], 2);
    EXPECT_EQ(after["title"], "Write it");
    EXPECT_EQ(after["mentions"].size(), 1u) << "a refused change leaves the mentions alone";

    EXPECT_EQ(sendJson("POST", QStringLiteral("/workspace/tasks"), {{"body", "no title"}}, _token).status, 400);
    EXPECT_EQ(get(QStringLiteral("/workspace/tasks"), _token).json().size(), 1u);
}

TEST_F(WorkspaceTest, RemindersReadLocalTimesInTheUserZoneAndFireAgainWhenMoved) {
    ASSERT_EQ(sendJson("PATCH", QStringLiteral("/me"), {{"timezone", "Europe/Berlin"}}, _token).status, 200);
    HttpResult r = sendJson("POST", QStringLiteral("/workspace/reminders"),
                            {{"message", "Call Sam"}, {"remindAt", "2026-07-01T09:30:00.000"}}, _token);
    ASSERT_EQ(r.status / 100, 2) << r.body.constData();
    const nlohmann::json reminder = r.json();
    EXPECT_EQ(reminder["remindAt"], "2026-07-01T07:30:00.000Z") << "zone-less time is Berlin summer time";
    EXPECT_EQ(reminder["status"], "pending");
    const QString path = QStringLiteral("/workspace/reminders/") + QString::fromStdString(reminder["id"]);

    r = sendJson("PATCH", path, {{"notifiedAt", "2026-07-01T07:30:01Z"}}, _token);
    EXPECT_EQ(r.json()["notifiedAt"], "2026-07-01T07:30:01.000Z");
    r = sendJson("PATCH", path, {{"remindAt", "2026-07-01T08:30:00.000123Z"}, {"status", "pending"}}, _token);
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(r.json()["remindAt"], "2026-07-01T08:30:00.000Z");
    EXPECT_EQ(r.json()["notifiedAt"], nullptr);
    EXPECT_EQ(sendJson("PATCH", path, {{"status", "snoozed"}}, _token).status, 400);
    EXPECT_EQ(sendJson("POST", QStringLiteral("/workspace/reminders"), {{"message", "x"}, {"remindAt", "soon"}}, _token).status, 400);

    ASSERT_EQ(send("DELETE", path, {}, {}, _token).status / 100, 2);
    EXPECT_EQ(get(path, _token).status, 404);
    EXPECT_EQ(send("DELETE", path, {}, {}, _token).status, 404);
}

}  // namespace
}  // namespace tamvo::backend::test
