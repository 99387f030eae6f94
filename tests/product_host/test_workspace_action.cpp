#include "native/bubble_items.h"
#include "product_host_fixture.h"
#include "product_wire.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_workspace_action {

using test::ProductAnswer;
using test::ScriptedResponse;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

const char* kTask = R"({"id":"t1","title":"Ship","status":"done","priority":3,"body":"Line one\n\nline two","dueAt":null})";
const char* kReminder = R"({"id":"r1","message":"Call","remindAt":"2026-03-10T13:00:00.000Z","status":"pending"})";
const char* kEvent = R"({"id":"e1","title":"Standup","startsAt":"2026-03-10T09:00:00Z"})";
const char* kNote = R"({"id":"n1","title":"Plan","body":"text"})";
const char* kReminderList = R"([{"id":"r1","message":"Call","remindAt":"2026-03-10T13:00:00.000Z","status":"pending"},
                                 {"id":"r2","message":"Old","remindAt":"2026-03-01T09:00:00Z","status":"done","notifiedAt":"x"}])";

class WorkspaceActionTest : public test::ProductHostTest {
protected:
    WorkspaceActionTest() {
        server.route("PATCH", api("/workspace/tasks/t1"), QList<ScriptedResponse>{ScriptedResponse::json(kTask)});
        server.route("GET", api("/workspace/tasks/t1"), QList<ScriptedResponse>{ScriptedResponse::json(kTask)});
        server.route("DELETE", api("/workspace/tasks/t1"), QList<ScriptedResponse>{ScriptedResponse::empty()});
        server.route("PATCH", api("/workspace/reminders/r1"), QList<ScriptedResponse>{ScriptedResponse::json(kReminder)});
        server.route("GET", api("/workspace/reminders/r1"), QList<ScriptedResponse>{ScriptedResponse::json(kReminder)});
        server.route("GET", api("/workspace/reminders"), QList<ScriptedResponse>{ScriptedResponse::json(kReminderList)});
        server.route("GET", api("/workspace/calendar/e1"), QList<ScriptedResponse>{ScriptedResponse::json(kEvent)});
        server.route("DELETE", api("/workspace/calendar/e1"), QList<ScriptedResponse>{ScriptedResponse::empty()});
        server.route("GET", api("/workspace/notes/n1"), QList<ScriptedResponse>{ScriptedResponse::json(kNote)});
    }

    ProductAnswer act(const QString& kind, const QString& id, const QString& op, std::optional<EncodableMap> body = {}) {
        return ask(QStringLiteral("workspaceAction"), productwire::workspaceActionArguments(kind, id, op, body));
    }

    static EncodableMap item(const char* kind, const char* json) {
        return bubbleItemFromDto(QString::fromLatin1(kind), nlohmann::ordered_json::parse(json));
    }
    static EncodableMap done(const QString& kind, const QString& id) {
        return EncodableMap{{"ok", true}, {"deleted", true}, {"kind", kind}, {"id", id}};
    }
    static EncodableMap opened(const QString& kind, const QString& id) {
        return EncodableMap{{"ok", true}, {"kind", kind}, {"id", id}};
    }
};

TEST_F(WorkspaceActionTest, EveryPairOfTheTable) {
    struct Case {
        QString kind, id, op;
        std::optional<EncodableMap> body;
        QStringList requests;  // "METHOD /path body"
        EncodableMap answer;
        QStringList nativeCalls;  // capture channel methods
    };
    const QString pull = QStringLiteral("GET /api/v1/workspace/reminders ");
    const std::vector<Case> cases{
        {"task", "t1", "complete", {}, {R"(PATCH /api/v1/workspace/tasks/t1 {"status":"done"})"}, item("task", kTask), {}},
        {"task", "t1", "doing", {}, {R"(PATCH /api/v1/workspace/tasks/t1 {"status":"doing"})"}, item("task", kTask), {}},
        {"task", "t1", "reopen", {}, {R"(PATCH /api/v1/workspace/tasks/t1 {"status":"todo"})"}, item("task", kTask), {}},
        {"task", "t1", "delete", {}, {"DELETE /api/v1/workspace/tasks/t1 "}, done("task", "t1"), {}},
        {"reminder", "r1", "done", {}, {R"(PATCH /api/v1/workspace/reminders/r1 {"status":"done"})", pull},
         item("reminder", kReminder), {"applyReminders"}},
        {"reminder", "r1", "snooze", EncodableMap{{"preset", "10m"}},
         {R"(PATCH /api/v1/workspace/reminders/r1 {"remindAt":"2026-03-10T12:10:00.000Z"})", pull}, item("reminder", kReminder),
         {"applyReminders"}},
        {"reminder", "r1", "snooze", EncodableMap{{"preset", "1h"}},
         {R"(PATCH /api/v1/workspace/reminders/r1 {"remindAt":"2026-03-10T13:00:00.000Z"})", pull}, item("reminder", kReminder),
         {"applyReminders"}},
        {"event", "e1", "delete", {}, {"DELETE /api/v1/workspace/calendar/e1 "}, done("event", "e1"), {}},
        {"task", "t1", "open", {}, {"GET /api/v1/workspace/tasks/t1 "}, opened("task", "t1"), {"openDesk"}},
        {"reminder", "r1", "open", {}, {"GET /api/v1/workspace/reminders/r1 "}, opened("reminder", "r1"), {"openDesk"}},
        {"event", "e1", "open", {}, {"GET /api/v1/workspace/calendar/e1 "}, opened("event", "e1"), {"openDesk"}},
        {"page", "n1", "open", {}, {"GET /api/v1/workspace/notes/n1 "}, opened("page", "n1"), {"openDesk"}},
    };
    for (const Case& c : cases) {
        const std::string name = (c.kind + QLatin1Char(':') + c.op).toStdString();
        server.requests.clear();
        const size_t nativeBefore = capture.calls().size();

        const QString logLine = QStringLiteral(" product workspaceAction kind=%1 op=%2 id=%3 ok").arg(c.kind, c.op, c.id);
        const qsizetype logged = uiLog(logLine).size();

        const ProductAnswer answer = act(c.kind, c.id, c.op, c.body);

        ASSERT_FALSE(answer.failed()) << name << ": " << answer.code.toStdString() << " " << answer.message.toStdString();
        EXPECT_EQ(*answer.map, c.answer) << name << ": " << EncodableValue(*answer.map).debugString().toStdString();
        EXPECT_EQ(requestLines(), c.requests) << name;
        EXPECT_EQ(capture.methods().mid(static_cast<qsizetype>(nativeBefore)), c.nativeCalls) << name;
        EXPECT_EQ(uiLog(logLine).size(), logged + 1) << name;
    }
    // The reminder pushes carried the whole list, open or not, in the backend's order.
    const EncodableList& pushed = capture.calls().front().arguments.toMap().getList(QStringLiteral("reminders"));
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1].toMap().getString(QStringLiteral("id")), QStringLiteral("r2"));
    EXPECT_EQ(pushed[1].toMap().getString(QStringLiteral("status")), QStringLiteral("done"));
}

TEST_F(WorkspaceActionTest, SnoozeUntilTomorrowIsNineOClockLocalTime) {
    // The clock reads 12:00 UTC on 10 March; in UTC the next morning is 11 March 09:00.
    std::optional<test::ScopedTz> zone(std::in_place, "UTC0");
    const ProductAnswer answer = act("reminder", "r1", "snooze", EncodableMap{{"preset", "tomorrow"}});
    zone.reset();
    ASSERT_FALSE(answer.failed());
    EXPECT_EQ(server.requests[0].body, R"({"remindAt":"2026-03-11T09:00:00.000Z"})");
}

TEST_F(WorkspaceActionTest, RefusedPairsAndArgumentsSendNothing) {
    struct Case {
        QString kind, id, op;
        std::optional<EncodableMap> body;
        QString message;
    };
    const std::vector<Case> cases{
        {"task", "", "complete", {}, "Missing workspace id"},
        {"nothing", "", "at all", {}, "Missing workspace id"},
        {"reminder", "r1", "delete", {}, "Unknown workspaceAction reminder delete"},
        {"page", "n1", "delete", {}, "Unknown workspaceAction page delete"},
        {"event", "e1", "complete", {}, "Unknown workspaceAction event complete"},
        {"task", "t1", "snooze", {}, "Unknown workspaceAction task snooze"},
        {"page", "n1", "reopen", {}, "Unknown workspaceAction page reopen"},
        {"note", "n1", "open", {}, "Unknown workspaceAction note open"},
        {"Task", "t1", "complete", {}, "Unknown workspaceAction Task complete"},
        {"", "t1", "", {}, "Unknown workspaceAction  "},
        {"reminder", "r1", "snooze", {}, "Unknown snooze preset"},
        {"reminder", "r1", "snooze", EncodableMap{{"preset", "2h"}}, "Unknown snooze preset"},
        {"reminder", "r1", "snooze", EncodableMap{{"preset", 10}}, "Unknown snooze preset"},
    };
    for (const Case& c : cases) {
        const ProductAnswer answer = act(c.kind, c.id, c.op, c.body);
        EXPECT_EQ(answer.code, QStringLiteral("workspaceAction")) << c.message.toStdString();
        EXPECT_EQ(answer.message, c.message);
    }
    // Without "id" and "kind" at all, and with a body that is not a map.
    ProductAnswer answer = ask(QStringLiteral("workspaceAction"), EncodableMap{{"op", "open"}});
    EXPECT_EQ(answer.message, QStringLiteral("Missing workspace id"));
    answer = ask(QStringLiteral("workspaceAction"),
                 EncodableMap{{"kind", "reminder"}, {"id", "r1"}, {"op", "snooze"}, {"body", "preset=1h"}});
    EXPECT_EQ(answer.message, QStringLiteral("Unknown snooze preset"));

    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(capture.calls().empty());
}

TEST_F(WorkspaceActionTest, OpeningAMissingItemFailsWithTheBackendsMessageAndOpensNothing) {
    server.route("GET", api("/workspace/tasks/gone"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"Task not found"})", 404, "Not Found")});
    const ProductAnswer answer = act("task", "gone", "open");
    EXPECT_EQ(answer.code, QStringLiteral("workspaceAction"));
    EXPECT_EQ(answer.message, QStringLiteral("Task not found"));
    EXPECT_TRUE(capture.calls().empty());
    EXPECT_TRUE(uiLog(QStringLiteral("op=open id=gone ok")).isEmpty());
}

TEST_F(WorkspaceActionTest, AFailedReminderUpdatePushesNothing) {
    server.clearRoutes();
    server.route("PATCH", api("/workspace/reminders/r1"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"Locked"})", 423, "Locked")});
    const ProductAnswer answer = act("reminder", "r1", "done");
    EXPECT_EQ(answer.message, QStringLiteral("Locked"));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(capture.calls().empty());
}

TEST_F(WorkspaceActionTest, TheAnswerWaitsForTheReminderPushButNotForItsSuccess) {
    capture.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
        result.error(QStringLiteral("busy"), QStringLiteral("notifier down"));
    });
    const ProductAnswer answer = act("reminder", "r1", "done");
    ASSERT_FALSE(answer.failed()) << "a failed push never fails the card";
    EXPECT_EQ(capture.methods(), QStringList{QStringLiteral("applyReminders")});
    EXPECT_EQ(uiLog(QStringLiteral(" E reminders pull ")).size(), 1);
}

}  // namespace
}  // namespace tamvo
