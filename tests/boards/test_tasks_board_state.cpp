// The tasks board's state without a window: loading, filters, progress and every write.

#include "screens/boards/tasks_board_state.h"

#include "boards_backend.h"
#include "clock/virtual_clock.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_tasks_board_state {

using test::BoardsBackend;
using Json = nlohmann::ordered_json;

const QTimeZone berlin("Europe/Berlin");
constexpr int kBound = 10'000;  // ms; only a bound, the wait ends as soon as the answer is in

QStringList ids(const std::vector<WorkspaceTask>& tasks) {
    QStringList out;
    for (const WorkspaceTask& t : tasks) out << t.id;
    return out;
}

WorkspaceTask task(const char* id, const char* status, std::optional<QString> dueAt = std::nullopt,
                   const char* title = "", const char* tags = "", const char* body = "") {
    WorkspaceTask t;
    t.id = QString::fromLatin1(id);
    t.status = QString::fromLatin1(status);
    t.dueAt = std::move(dueAt);
    t.title = QString::fromLatin1(title);
    t.tagsCsv = QString::fromLatin1(tags);
    t.body = QString::fromLatin1(body);
    return t;
}

class TasksBoardStateTest : public ::testing::Test {
protected:
    TasksBoardStateTest() : clock(QDateTime::fromString(QStringLiteral("2026-03-03T10:00:00Z"), Qt::ISODate)), scoped(clock) {}

    std::unique_ptr<TasksBoardState> loaded(QByteArray tasksJson) {
        backend.answer("GET", "/workspace/tasks", std::move(tasksJson));
        auto state = std::make_unique<TasksBoardState>(backend.client(), berlin);
        test::run(state->loadData());
        return state;
    }

    VirtualClock clock;
    ScopedClock scoped;
    BoardsBackend backend;
};

const QByteArray kTasks = R"([
  {"id":"a","title":"Write report","status":"todo","dueAt":"2026-03-03T11:00:00Z","tagsCsv":"work"},
  {"id":"b","title":"Call bank","status":"doing","dueAt":"2026-03-03T15:00:00Z"},
  {"id":"c","title":"Pay rent","status":"done","dueAt":"2026-03-03T08:00:00Z","body":"by #transfer"},
  {"id":"d","title":"Old thing","status":"completed","dueAt":"2026-03-01T08:00:00Z"},
  {"id":"e","title":"Someday","status":"todo"},
  {"id":"f","title":"Next week","status":"todo","dueAt":"2026-03-10T08:00:00Z"},
  {"id":"g","title":"Garbled","status":"todo","dueAt":"soon"},
  {"id":"h","title":"Late done","status":"done","dueAt":"2026-03-02T08:00:00Z"}
])";

TEST_F(TasksBoardStateTest, StartsOnTodayLoadingAndLoadsBothLists) {
    backend.answer("GET", "/workspace/notes", R"([{"id":"n1","title":"Plan"}])");
    backend.answer("GET", "/workspace/tasks", kTasks);
    TasksBoardState state(backend.client(), berlin);
    EXPECT_TRUE(state.loading());
    EXPECT_EQ(state.layout(), TaskViewLayout::board);
    EXPECT_EQ(state.scope(), DateScope::day);
    EXPECT_EQ(state.selectedDate(), QLatin1String("2026-03-03"));
    test::run(state.loadData());
    EXPECT_FALSE(state.loading());
    EXPECT_FALSE(state.error());
    EXPECT_EQ(ids(state.tasks()).join(u','), QLatin1String("a,b,c,d,e,f,g,h"));
    ASSERT_EQ(state.notes().size(), 1u);
    // Tasks first, then notes.
    const auto& all = backend.server().requests;
    ASSERT_GE(all.size(), 2);
    EXPECT_TRUE(all[0].path().endsWith("/workspace/tasks"));
    EXPECT_TRUE(all[1].path().endsWith("/workspace/notes"));
}

TEST_F(TasksBoardStateTest, ScopesFilterOnLocalDayKeys) {
    const auto state = loaded(kTasks);
    const struct {
        DateScope scope;
        const char* selected;
        const char* expected;
    } cases[] = {
        {DateScope::day, "2026-03-03", "a,b,c"},
        {DateScope::day, "2026-03-01", "d"},
        {DateScope::day, "2026-03-05", ""},
        {DateScope::all, "2026-03-03", "a,b,c,d,e,f,g,h"},
        {DateScope::upcoming, "2026-03-03", "f"},
        // An unreadable due time counts as no date.
        {DateScope::nodate, "2026-03-03", "e,g"},
        // Only exactly "done" leaves the overdue list.
        {DateScope::overdue, "2026-03-03", "d"},
    };
    for (const auto& c : cases) {
        state->setSelectedDate(QString::fromLatin1(c.selected));
        state->setScope(c.scope);
        EXPECT_EQ(ids(state->scopedTasks()).join(u','), QLatin1String(c.expected)) << int(c.scope) << " " << c.selected;
    }
}

TEST_F(TasksBoardStateTest, QueryMatchesTitleBodyAndStoredTags) {
    const auto state = loaded(kTasks);
    state->setScope(DateScope::all);
    const struct {
        const char* typed;
        const char* expected;
    } cases[] = {
        {"", "a,b,c,d,e,f,g,h"},
        {"  REPORT ", "a"},
        {"work", "a"},
        // No "#" is put before tags: only text that holds the "#" matches.
        {"#work", ""},
        {"#transfer", "c"},
        {"zzz", ""},
    };
    for (const auto& c : cases) {
        state->setQuery(QString::fromLatin1(c.typed));
        EXPECT_EQ(ids(state->visibleTasks()).join(u','), QLatin1String(c.expected)) << c.typed;
    }
    state->setQuery(QStringLiteral("zzz"));
    EXPECT_FALSE(state->progress());
}

TEST_F(TasksBoardStateTest, GroupsAndProgressOfTheVisibleTasks) {
    const auto state = loaded(kTasks);
    state->setScope(DateScope::all);
    EXPECT_EQ(ids(state->group(QStringLiteral("todo"))).join(u','), QLatin1String("a,e,f,g"));
    EXPECT_EQ(ids(state->group(QStringLiteral("doing"))).join(u','), QLatin1String("b"));
    EXPECT_EQ(ids(state->group(QStringLiteral("done"))).join(u','), QLatin1String("c,h"));
    // "completed" is in no group but counts in the total.
    const std::optional<TaskProgressFigures> p = state->progress();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->total, 8);
    EXPECT_EQ(p->done, 2);
    EXPECT_EQ(p->inProgress, 1);
    EXPECT_EQ(p->percent, 25);

    const struct {
        int done, total, percent;
    } cases[] = {{1, 3, 33}, {2, 3, 67}, {3, 3, 100}, {1, 8, 13}, {0, 5, 0}, {1, 200, 1}, {1, 201, 0}};
    for (const auto& c : cases) EXPECT_EQ(TasksBoardState::percentOf(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST_F(TasksBoardStateTest, StatusStepsRoundTheCycle) {
    const struct {
        const char* from;
        const char* to;
    } cases[] = {{"todo", "doing"}, {"doing", "done"}, {"done", "todo"}, {"completed", "todo"}, {"", "todo"}, {"Todo", "todo"}};
    for (const auto& c : cases)
        EXPECT_EQ(TasksBoardState::nextStatus(QString::fromLatin1(c.from)), QLatin1String(c.to)) << c.from;
}

TEST_F(TasksBoardStateTest, CreatedTaskGoesFirstAndTheBusySlotReadsNew) {
    const auto state = loaded(kTasks);
    backend.answer("POST", "/workspace/tasks", R"({"id":"n","title":"Buy milk","status":"todo"})");
    QStringList busy;
    QObject::connect(state.get(), &TasksBoardState::changed, [&] { busy << state->busyId().value_or(QStringLiteral("-")); });
    CreateTaskOptions options;
    options.priority = 2;
    test::run(state->createTask(QStringLiteral("Buy milk"), options));
    EXPECT_EQ(state->tasks().front().id, QLatin1String("n"));
    EXPECT_EQ(state->tasks().size(), 9u);
    EXPECT_EQ(busy.first(), QLatin1String("new"));
    EXPECT_FALSE(state->busyId());
    const auto posts = backend.requests("POST", "/workspace/tasks");
    ASSERT_EQ(posts.size(), 1);
    const Json body = Json::parse(posts[0].body.toStdString());
    EXPECT_EQ(body["title"], "Buy milk");
    EXPECT_EQ(body["priority"], 2);
}

TEST_F(TasksBoardStateTest, FailuresGoToTheErrorRowAndChangeNothing) {
    const auto state = loaded(kTasks);
    const QStringList before = ids(state->tasks());
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::function<QCoro::Task<void>(TasksBoardState&)> act;
        const char* error;
    } cases[] = {
        {"update", "PATCH", "/workspace/tasks/*",
         [](TasksBoardState& s) { return s.updateTask(QStringLiteral("a"), {{"title", "y"}}); }, "update refused"},
        {"delete", "DELETE", "/workspace/tasks/*", [](TasksBoardState& s) { return s.deleteTask(QStringLiteral("a")); },
         "delete refused"},
        {"status", "PATCH", "/workspace/tasks/*",
         [](TasksBoardState& s) { return s.cycleTaskStatus(s.tasks().front()); }, "status refused"},
    };
    for (const auto& c : cases) {
        backend.answer(c.method, c.path, QByteArray(R"({"error":{"message":")") + c.error + "\"}}", 500);
        test::run(c.act(*state));
        EXPECT_EQ(state->error(), QString::fromLatin1(c.error)) << c.name;
        EXPECT_EQ(ids(state->tasks()), before) << c.name;
        EXPECT_FALSE(state->busyId()) << c.name;
    }
    // The error stays through a later success, until the next load starts.
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"a","title":"A2","status":"todo"})");
    test::run(state->updateTask(QStringLiteral("a"), {{"title", "A2"}}));
    EXPECT_EQ(state->error(), QLatin1String("status refused"));
    test::run(state->loadData());
    EXPECT_FALSE(state->error());
}

TEST_F(TasksBoardStateTest, ARefusedCreateAnswersWhyAndLeavesTheBoardAsItWas) {
    const auto state = loaded(kTasks);
    const QStringList before = ids(state->tasks());
    backend.answer("POST", "/workspace/tasks", R"({"error":{"message":"create refused"}})", 500);
    const std::optional<SendRefusal> refused = test::run(state->createTask(QStringLiteral("x"), {}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, QStringLiteral("create refused"));
    EXPECT_FALSE(refused->unreached) << "the backend answered: it is not sent again by itself";
    EXPECT_EQ(ids(state->tasks()), before);
    EXPECT_FALSE(state->busyId());
    EXPECT_FALSE(state->error()) << "the composer says it, beside the draft";
    // A backend that is down never got the task: the refusal says so, in words.
    backend.server().goDown();
    const std::optional<SendRefusal> unreached = test::run(state->createTask(QStringLiteral("x"), {}));
    ASSERT_TRUE(unreached);
    EXPECT_EQ(unreached->message, QStringLiteral("Cannot reach the server."));
    EXPECT_TRUE(unreached->unreached);
    ASSERT_TRUE(backend.server().comeBack());
    backend.answer("POST", "/workspace/tasks", R"({"id":"n","title":"x","status":"todo"})");
    EXPECT_FALSE(test::run(state->createTask(QStringLiteral("x"), {})));
    EXPECT_EQ(state->tasks().front().id, QLatin1String("n"));
}

TEST_F(TasksBoardStateTest, ALoadFailureKeepsTheListsAndSaysWhy) {
    const auto state = loaded(kTasks);
    backend.answer("GET", "/workspace/notes", R"({"message":"notes down"})", 503);
    test::run(state->loadData());
    EXPECT_EQ(state->error(), QLatin1String("notes down"));
    EXPECT_EQ(state->tasks().size(), 8u);
    EXPECT_FALSE(state->loading());
    // A task that cannot be read is no refusal of the backend: the board's own words.
    backend.answer("GET", "/workspace/notes", "[]");
    backend.answer("GET", "/workspace/tasks", R"([{"id":5,"title":[]}])");
    test::run(state->loadData());
    EXPECT_EQ(state->error(), QLatin1String("Could not load tasks."));
    EXPECT_EQ(state->tasks().size(), 8u);
}

TEST_F(TasksBoardStateTest, UpdateReplacesInPlaceDeleteRemoves) {
    const auto state = loaded(kTasks);
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"b","title":"Call bank","status":"done"})");
    test::run(state->cycleTaskStatus(state->tasks()[1]));
    EXPECT_EQ(state->tasks()[1].status, QLatin1String("done"));
    const auto patches = backend.requests("PATCH", "/workspace/tasks/b");
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(Json::parse(patches[0].body.toStdString()), Json({{"status", "done"}}));

    test::run(state->deleteTask(QStringLiteral("c")));
    EXPECT_EQ(ids(state->tasks()).join(u','), QLatin1String("a,b,d,e,f,g,h"));
    EXPECT_EQ(backend.requests("DELETE", "/workspace/tasks/c").size(), 1);
}

TEST_F(TasksBoardStateTest, AnswersAfterTheBoardClosedAreDropped) {
    const auto state = loaded(kTasks);
    const auto outcome = test::launch(state->createTask(QStringLiteral("late"), {}));
    state->dispose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, kBound));
    EXPECT_EQ(state->tasks().size(), 8u);
}

TEST_F(TasksBoardStateTest, StripCallbacksDriveTheBoard) {
    const auto state = loaded(kTasks);
    {
        const TaskDateStripModel strip(state->stripInputs(), berlin);
        strip.tapNextWeek();
    }
    EXPECT_EQ(state->dayOffset(), 7);
    {
        const TaskDateStripModel strip(state->stripInputs(), berlin);
        EXPECT_EQ(strip.days()[0].key, QLatin1String("2026-03-07"));
        strip.tapDay(strip.days()[3]);
    }
    EXPECT_EQ(state->selectedDate(), QLatin1String("2026-03-10"));
    EXPECT_EQ(ids(state->scopedTasks()).join(u','), QLatin1String("f"));
    {
        const TaskDateStripModel strip(state->stripInputs(), berlin);
        EXPECT_EQ(strip.overdueCount(), 1);
        strip.tapTodayChip();
    }
    EXPECT_EQ(state->dayOffset(), 0);
    EXPECT_EQ(state->selectedDate(), QLatin1String("2026-03-03"));
}

}  // namespace test_tasks_board_state
}  // namespace tamvo
