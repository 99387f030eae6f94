#include "client_contract.h"

#include "api/models/account_models.h"
#include "api/models/automation_models.h"
#include "api/models/workspace_models.h"

#include <algorithm>
#include <cstdlib>

namespace tamvo::backend::test {
namespace test_client_workspace {

using WorkspaceContract = ClientContractTest;

template <typename T>
const T* findById(const std::vector<T>& items, const QString& id) {
    const auto it = std::find_if(items.begin(), items.end(), [&id](const T& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

TEST_F(WorkspaceContract, NotesCreateReadUpdateWithVersionsAndDelete) {
    const WorkspaceNote target = call(_client->createNote(QStringLiteral("Target")));
    EXPECT_FALSE(target.id.isEmpty());
    EXPECT_EQ(target.title, QStringLiteral("Target"));
    EXPECT_EQ(target.version, 1);
    EXPECT_EQ(target.source, QStringLiteral("manual"));
    EXPECT_FALSE(target.parentId.has_value());
    EXPECT_FALSE(target.createdAt.isEmpty());

    const WorkspaceNote child = call(_client->createNote(QStringLiteral("Child"), target.id));
    EXPECT_EQ(child.parentId, target.id);
    EXPECT_EQ(child.path, QStringLiteral("Target"));

    const std::string mention = "see [@Target](note:" + target.id.toStdString() + ")";
    const WorkspaceNote saved = call(_client->updateNote(
        child.id, {{"title", "Child page"}, {"icon", "📄"}, {"body", mention}, {"tags", {"plan", "q3"}}, {"expectedVersion", 1}}));
    EXPECT_EQ(saved.version, 2);
    EXPECT_EQ(saved.title, QStringLiteral("Child page"));
    EXPECT_EQ(saved.icon, QStringLiteral("📄"));
    EXPECT_EQ(saved.tags(), QStringList({QStringLiteral("plan"), QStringLiteral("q3")}));

    // A save based on an older version is refused and leaves the stored note as it was.
    const auto stale = refusal(_client->updateNote(child.id, {{"body", "lost edit"}, {"expectedVersion", 1}}));
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ(stale->statusCode(), 409);
    EXPECT_FALSE(stale->message().value_or(QString()).isEmpty());
    const WorkspaceNote current = call(_client->getNote(child.id));
    EXPECT_EQ(current.version, 2);
    EXPECT_EQ(current.body.toStdString(), mention);

    const std::vector<NoteRevision> revisions = call(_client->getRevisions(child.id));
    ASSERT_EQ(revisions.size(), 2u);
    EXPECT_EQ(revisions[0].version, 2);
    EXPECT_EQ(revisions[0].title, QStringLiteral("Child page"));
    EXPECT_EQ(revisions[1].version, 1);
    EXPECT_FALSE(revisions[1].createdAt.isEmpty());

    const std::vector<ForwardLinkView> forward = call(_client->getForwardLinks(child.id));
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_EQ(forward[0].targetNoteId, target.id);
    EXPECT_EQ(forward[0].targetTitle, QStringLiteral("Target"));
    const std::vector<BacklinkView> back = call(_client->getBacklinks(target.id));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].sourceNoteId, child.id);
    EXPECT_EQ(back[0].sourceNoteTitle, QStringLiteral("Child page"));
    const GraphDataResponse graph = call(_client->getGraphData());
    EXPECT_EQ(graph.nodes.size(), 2u);
    ASSERT_EQ(graph.edges.size(), 1u);
    EXPECT_EQ(graph.edges[0].source, child.id);
    EXPECT_EQ(graph.edges[0].target, target.id);

    const std::vector<WorkspaceNote> notes = call(_client->listNotes());
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_NE(findById(notes, child.id), nullptr);
    EXPECT_EQ(findById(notes, child.id)->version, 2);

    // Deleting the parent keeps the child (moved to the top) and drops the links to it.
    call(_client->deleteNote(target.id));
    EXPECT_EQ(refusedStatus(_client->getNote(target.id)), 404);
    const WorkspaceNote orphan = call(_client->getNote(child.id));
    EXPECT_FALSE(orphan.parentId.has_value());
    EXPECT_TRUE(call(_client->getForwardLinks(child.id)).empty());
    EXPECT_TRUE(call(_client->getGraphData()).edges.empty());
    EXPECT_EQ(call(_client->listNotes()).size(), 1u);
}

TEST_F(WorkspaceContract, TasksCreateReadUpdateAndDelete) {
    const WorkspaceNote page = call(_client->createNote(QStringLiteral("Bank")));
    CreateTaskOptions options;
    options.body = QStringLiteral("ask about the card");
    options.dueAt = QStringLiteral("2026-05-01T12:00:00.000Z");
    options.priority = 9;  // the client clamps to 5
    options.tags = {QStringLiteral("errand"), QStringLiteral("money")};
    options.mentionNoteIds = QStringList{page.id};
    const WorkspaceTask task = call(_client->createTask(QStringLiteral("Call the bank"), options));
    EXPECT_EQ(task.title, QStringLiteral("Call the bank"));
    EXPECT_EQ(task.body, QStringLiteral("ask about the card"));
    EXPECT_EQ(task.status, QStringLiteral("todo"));
    EXPECT_EQ(task.priority, 5);
    EXPECT_EQ(task.dueAt, QStringLiteral("2026-05-01T12:00:00.000Z"));
    EXPECT_EQ(task.tags(), options.tags);
    ASSERT_EQ(task.mentions.size(), 1u);
    EXPECT_EQ(task.mentions[0].noteId, page.id);
    EXPECT_EQ(task.mentions[0].title, QStringLiteral("Bank"));

    const WorkspaceTask plain = call(_client->createTask(QStringLiteral("Water plants")));
    EXPECT_EQ(plain.priority, 4);
    EXPECT_FALSE(plain.dueAt.has_value());
    EXPECT_TRUE(plain.mentions.empty());

    const WorkspaceTask fetched = call(_client->getTask(task.id));
    EXPECT_EQ(fetched.title, task.title);
    EXPECT_EQ(fetched.mentions.size(), 1u);

    const WorkspaceTask doing = call(_client->updateTask(task.id, {{"status", "doing"}}));
    EXPECT_EQ(doing.status, QStringLiteral("doing"));
    EXPECT_TRUE(doing.isOpen());
    const nlohmann::ordered_json raw = call(_client->updateTaskJson(task.id, {{"title", "Call the bank today"}, {"dueAt", nullptr}}));
    EXPECT_EQ(raw["title"], "Call the bank today");
    EXPECT_TRUE(raw["dueAt"].is_null());
    const WorkspaceTask done = call(_client->updateTask(plain.id, {{"status", "done"}, {"priority", 1}}));
    EXPECT_FALSE(done.isOpen());
    EXPECT_EQ(done.priority, 1);

    std::vector<WorkspaceTask> tasks = call(_client->listTasks());
    ASSERT_EQ(tasks.size(), 2u);
    ASSERT_NE(findById(tasks, task.id), nullptr);
    EXPECT_EQ(findById(tasks, task.id)->title, QStringLiteral("Call the bank today"));
    EXPECT_EQ(findById(tasks, task.id)->status, QStringLiteral("doing"));
    EXPECT_EQ(findById(tasks, plain.id)->status, QStringLiteral("done"));

    call(_client->deleteTask(task.id));
    EXPECT_EQ(refusedStatus(_client->getTask(task.id)), 404);
    tasks = call(_client->listTasks());
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].id, plain.id);
}

TEST_F(WorkspaceContract, RemindersReadLocalTimesAndFireAgainWhenMoved) {
    call(_client->updateMe({{"timezone", "Europe/Paris"}}));
    // Zone-less times are the user's local time; the answer is in UTC.
    const WorkspaceReminder reminder = call(_client->createReminder(QStringLiteral("Ping Sam"), QStringLiteral("2026-07-01T09:00:00")));
    EXPECT_EQ(reminder.message, QStringLiteral("Ping Sam"));
    EXPECT_EQ(reminder.remindAt, QStringLiteral("2026-07-01T07:00:00.000Z"));
    EXPECT_EQ(reminder.status, QStringLiteral("pending"));
    EXPECT_FALSE(reminder.notifiedAt.has_value());
    EXPECT_EQ(call(_client->getReminder(reminder.id)).message, QStringLiteral("Ping Sam"));

    const nlohmann::ordered_json notified = call(_client->updateReminderJson(reminder.id, {{"notifiedAt", "2026-07-01T07:00:05Z"}}));
    EXPECT_EQ(notified["notifiedAt"], "2026-07-01T07:00:05.000Z");
    const WorkspaceReminder moved =
        call(_client->updateReminder(reminder.id, {{"remindAt", "2026-07-02T07:00:00Z"}, {"status", "pending"}}));
    EXPECT_EQ(moved.remindAt, QStringLiteral("2026-07-02T07:00:00.000Z"));
    EXPECT_FALSE(moved.notifiedAt.has_value()) << "a moved reminder must be able to fire again";
    const WorkspaceReminder finished = call(_client->updateReminder(reminder.id, {{"status", "done"}}));
    EXPECT_FALSE(finished.isOpen());

    const WorkspaceReminder other = call(_client->createReminder(QStringLiteral("Stretch"), QStringLiteral("2026-06-01T10:00:00Z")));
    std::vector<WorkspaceReminder> reminders = call(_client->listReminders());
    ASSERT_EQ(reminders.size(), 2u);
    EXPECT_EQ(reminders[0].id, other.id) << "ordered by time";
    EXPECT_EQ(reminders[1].status, QStringLiteral("done"));

    call(_client->deleteReminder(reminder.id));
    EXPECT_EQ(refusedStatus(_client->getReminder(reminder.id)), 404);
    reminders = call(_client->listReminders());
    ASSERT_EQ(reminders.size(), 1u);
    EXPECT_EQ(reminders[0].id, other.id);
}

TEST_F(WorkspaceContract, TimesInEveryFormTheDeskSendsAreRead) {
    call(_client->updateMe({{"timezone", "Europe/Paris"}}));
    struct Case {
        const char* sent;
        const char* stored;
    };
    // New reminders carry local time without a zone, microseconds only when not zero.
    const Case local[] = {{"2026-07-01T09:00:00.000", "2026-07-01T07:00:00.000Z"},
                          {"2026-07-01T09:00:00.250125", "2026-07-01T07:00:00.250Z"},
                          {"2026-12-01T09:00:00.000", "2026-12-01T08:00:00.000Z"}};
    for (const Case& c : local) {
        const WorkspaceReminder r = call(_client->createReminder(QStringLiteral("At"), QLatin1String(c.sent)));
        EXPECT_EQ(r.remindAt, QLatin1String(c.stored)) << c.sent;
    }
    // Snoozes, due dates and automation times are UTC with "Z".
    const WorkspaceReminder snoozed = call(_client->createReminder(QStringLiteral("Snooze"), QStringLiteral("2026-07-01T09:00:00.000")));
    EXPECT_EQ(call(_client->updateReminder(snoozed.id, {{"remindAt", "2026-07-02T07:00:00.000125Z"}, {"status", "pending"}})).remindAt,
              QStringLiteral("2026-07-02T07:00:00.000Z"));
    CreateTaskOptions due;
    due.dueAt = QStringLiteral("2026-07-03T12:00:00.000Z");
    EXPECT_EQ(call(_client->createTask(QStringLiteral("Due"), due)).dueAt, QStringLiteral("2026-07-03T12:00:00.000Z"));
    const Automation once = call(_client->createAutomation({{"name", "Once"},
                                                            {"instructions", "x"},
                                                            {"scheduleKind", "once"},
                                                            {"timezone", "Europe/Paris"},
                                                            {"runAt", "2030-01-07T08:00:00.000500Z"}}));
    ASSERT_TRUE(once.nextRunAt.has_value());
    // Digits below the millisecond are not kept; either neighbouring millisecond is fine.
    EXPECT_LE(std::abs(once.nextRunAt->msecsTo(QDateTime(QDate(2030, 1, 7), QTime(8, 0), Qt::UTC))), 1);
}

TEST_F(WorkspaceContract, CalendarEventsReadAndDelete) {
    // The client reads and deletes events; the backend's own route creates them.
    const HttpResult created = sendJson("POST", QStringLiteral("/workspace/calendar"),
                                        {{"title", "Review"}, {"startsAt", "2026-03-02T15:00:00Z"}, {"endsAt", "2026-03-02T16:00:00Z"},
                                         {"location", "Room 4"}, {"notes", "bring slides"}},
                                        _token);
    ASSERT_EQ(created.status, 201) << created.body.constData();
    const QString id = QString::fromStdString(created.json()["id"].get<std::string>());

    const WorkspaceEvent event = call(_client->getEvent(id));
    EXPECT_EQ(event.title, QStringLiteral("Review"));
    EXPECT_EQ(event.startsAt, QStringLiteral("2026-03-02T15:00:00.000Z"));
    EXPECT_EQ(event.endsAt, QStringLiteral("2026-03-02T16:00:00.000Z"));
    EXPECT_FALSE(event.allDay);
    EXPECT_EQ(event.location, QStringLiteral("Room 4"));
    EXPECT_EQ(event.notes, QStringLiteral("bring slides"));
    const std::vector<WorkspaceEvent> events = call(_client->listEvents());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, id);

    call(_client->deleteEvent(id));
    EXPECT_TRUE(call(_client->listEvents()).empty());
    EXPECT_EQ(refusedStatus(_client->deleteEvent(id)), 404);
}

}  // namespace
}  // namespace tamvo::backend::test
