// The home screen's state without a window: loading, quick capture and the values it derives.

#include "api/models/workspace_models.h"
#include "clock/virtual_clock.h"
#include "home_backend.h"
#include "screens/home/home_state.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

namespace tamvo {
namespace test_home_state {

using test::HomeBackend;
using Json = nlohmann::ordered_json;

constexpr int kBound = 10'000;  // ms; only a bound, the waits end as soon as the answer is in

QStringList titles(const std::vector<WorkspaceTask>& tasks) {
    QStringList out;
    for (const WorkspaceTask& t : tasks) out << t.title;
    return out;
}

QStringList titles(const std::vector<WorkspaceNote>& notes) {
    QStringList out;
    for (const WorkspaceNote& n : notes) out << n.title;
    return out;
}

class HomeStateTest : public ::testing::Test {
protected:
    HomeStateTest() : clock(test::localTime(2026, 3, 10, 9, 0)), scoped(clock) {}

    std::unique_ptr<HomeState> makeState(QString displayName = QStringLiteral("Ada Lovelace")) {
        return std::make_unique<HomeState>(backend.client(), [this](QString id) { opened << id; },
                                           std::move(displayName), test::homeZone());
    }

    // Fills the lists through a load, as the page does.
    void load(HomeState& state) { test::run(state.loadWorkspaceData()); }

    VirtualClock clock;
    ScopedClock scoped;
    HomeBackend backend;
    QStringList opened;
};

// --- Loading ---------------------------------------------------------------------------------

TEST_F(HomeStateTest, StartsLoadingWithEmptyLists) {
    const auto state = makeState();
    EXPECT_TRUE(state->loading());
    EXPECT_FALSE(state->capturing());
    EXPECT_TRUE(state->tasks().empty());
    EXPECT_TRUE(state->notes().empty());
    EXPECT_TRUE(state->coming().empty());
    EXPECT_EQ(state->captureText(), QString());
    EXPECT_EQ(state->taskSearchText(), QString());
}

TEST_F(HomeStateTest, LoadAsksForTheFourListsAndTakesTheAnswers) {
    backend.setTasks(R"([{"id":"t1","title":"Write report"},{"id":"t2","title":"Ship","status":"done"}])");
    backend.setNotes(R"([{"id":"n1","title":"Plan","updatedAt":"2026-03-09T10:00:00Z"}])");
    backend.setReminders(R"([{"id":"r1","message":"Call Bo","remindAt":"2026-03-10T10:00:00Z","status":"pending"},
                             {"id":"r2","message":"Old","remindAt":"2026-03-10T08:00:00Z","status":"done"}])");
    backend.setEvents(R"([{"id":"e1","title":"Standup","startsAt":"2026-03-10T08:30:00Z"},
                          {"id":"e2","title":"Yesterday","startsAt":"2026-03-09T08:30:00Z"}])");
    const auto state = makeState();
    int changes = 0;
    bool sawLoading = false;
    QObject::connect(state.get(), &HomeState::changed, [&] {
        ++changes;
        sawLoading = sawLoading || state->loading();
    });

    load(*state);

    EXPECT_TRUE(sawLoading);
    EXPECT_GE(changes, 2);
    EXPECT_FALSE(state->loading());
    EXPECT_EQ(titles(state->tasks()), (QStringList{"Write report", "Ship"}));
    EXPECT_EQ(titles(state->notes()), QStringList{"Plan"});
    // Events from an hour ago on and open reminders, earliest first.
    ASSERT_EQ(state->coming().size(), 2u);
    EXPECT_EQ(state->coming()[0], (ComingItem{"Standup", "2026-03-10T08:30:00Z", "event"}));
    EXPECT_EQ(state->coming()[1], (ComingItem{"Call Bo", "2026-03-10T10:00:00Z", "reminder"}));
    for (const char* path : {"/api/v1/workspace/tasks", "/api/v1/workspace/notes", "/api/v1/workspace/reminders",
                             "/api/v1/workspace/calendar"}) {
        EXPECT_EQ(backend.server().requestsTo("GET", path).size(), 1) << path;
    }
}

struct FailingList {
    const char* name;
    void (HomeBackend::*set)(QByteArray, int);
};
void PrintTo(const FailingList& c, std::ostream* os) { *os << c.name; }

class HomeLoadFailure : public HomeStateTest, public ::testing::WithParamInterface<FailingList> {};

TEST_P(HomeLoadFailure, FirstLoadEndsTheSpinnerWithEmptyLists) {
    backend.setTasks(R"([{"id":"t1","title":"A"}])");
    backend.setNotes(R"([{"id":"n1","title":"N"}])");
    backend.setReminders(R"([{"id":"r1","message":"R","remindAt":"2026-03-10T10:00:00Z","status":"pending"}])");
    (backend.*GetParam().set)(R"({"error":{"message":"Backend down"}})", 500);
    const auto state = makeState();

    load(*state);

    EXPECT_FALSE(state->loading());
    EXPECT_TRUE(state->tasks().empty());
    EXPECT_TRUE(state->notes().empty());
    EXPECT_TRUE(state->coming().empty());
    // The empty lists are no data: the page says the load failed.
    ASSERT_TRUE(state->loadError().has_value());
    EXPECT_TRUE(state->loadError()->startsWith(HomeState::kLoadFailed));
    // The load waits for all four calls, the failed one among them.
    for (const char* path : {"/api/v1/workspace/tasks", "/api/v1/workspace/notes", "/api/v1/workspace/reminders",
                             "/api/v1/workspace/calendar"}) {
        EXPECT_EQ(backend.server().requestsTo("GET", path).size(), 1) << path;
    }
}

TEST_P(HomeLoadFailure, LaterLoadKeepsWhatTheListsHeld) {
    backend.setTasks(R"([{"id":"t1","title":"A"}])");
    backend.setNotes(R"([{"id":"n1","title":"N"}])");
    backend.setReminders(R"([{"id":"r1","message":"R","remindAt":"2026-03-10T10:00:00Z","status":"pending"}])");
    const auto state = makeState();
    load(*state);
    ASSERT_EQ(state->coming().size(), 1u);

    backend.setTasks(R"([{"id":"t2","title":"B"}])");
    backend.setNotes(R"([])");
    backend.setReminders(R"([])");
    (backend.*GetParam().set)(R"({"message":"nope"})", 503);
    load(*state);

    EXPECT_FALSE(state->loading());
    EXPECT_EQ(titles(state->tasks()), QStringList{"A"});
    EXPECT_EQ(titles(state->notes()), QStringList{"N"});
    EXPECT_EQ(state->coming().size(), 1u);
    EXPECT_TRUE(state->loadError().has_value());
}

TEST_P(HomeLoadFailure, ARecoveryReloadsOnlyAfterAFailureAndClearsTheMessage) {
    (backend.*GetParam().set)(R"({"message":"nope"})", 502);
    const auto state = makeState();
    load(*state);
    ASSERT_TRUE(state->loadError().has_value());

    backend.setTasks(R"([{"id":"t2","title":"B"}])");
    backend.setNotes(R"([])");
    backend.setReminders(R"([])");
    backend.setEvents(R"([])");
    state->reloadAfterFailure();
    QDeadlineTimer deadline(kBound);
    while ((state->loading() || state->loadError()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    ASSERT_FALSE(state->loading());
    ASSERT_FALSE(state->loadError().has_value());
    EXPECT_EQ(titles(state->tasks()), QStringList{"B"});

    // Nothing failed: a recovery asks for nothing.
    const auto before = backend.server().requests.size();
    state->reloadAfterFailure();
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(backend.server().requests.size(), before);
}

INSTANTIATE_TEST_SUITE_P(EachList, HomeLoadFailure,
                         ::testing::Values(FailingList{"tasks", &HomeBackend::setTasks},
                                           FailingList{"notes", &HomeBackend::setNotes},
                                           FailingList{"reminders", &HomeBackend::setReminders},
                                           FailingList{"events", &HomeBackend::setEvents}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomeStateTest, AnUnexpectedTasksPayloadFailsTheLoadToo) {
    backend.setTasks(R"({"items":[]})");
    backend.setNotes(R"([{"id":"n1","title":"N"}])");
    const auto state = makeState();
    load(*state);
    EXPECT_FALSE(state->loading());
    EXPECT_TRUE(state->notes().empty());
    EXPECT_TRUE(state->loadError().has_value());
}

TEST_F(HomeStateTest, AnswersArrivingAfterThePageClosedAreDropped) {
    backend.setTasks(R"([{"id":"t1","title":"A"}])");
    const auto state = makeState();
    int changes = 0;
    QObject::connect(state.get(), &HomeState::changed, [&] { ++changes; });
    auto outcome = test::launch(state->loadWorkspaceData());
    const int before = changes;
    state->dispose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, kBound));
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(state->tasks().empty());
    EXPECT_TRUE(state->loading());
}

TEST_F(HomeStateTest, DestroyingTheStateWhileLoadingIsSafe) {
    auto state = makeState();
    auto outcome = test::launch(state->loadWorkspaceData());
    state.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, kBound));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(backend.server().requests.size(), 4);
}

// --- Quick capture ----------------------------------------------------------------------------

struct CaptureCase {
    const char* typed;
    bool makesTask;
    const char* title;  // sent to the backend
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class HomeQuickCapture : public HomeStateTest, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(HomeQuickCapture, CreatesATaskOrANoteFromTheLine) {
    const CaptureCase& c = GetParam();
    backend.setTasks(R"([{"id":"t0","title":"Old task"}])");
    backend.setNotes(R"([{"id":"n0","title":"Old note"}])");
    const auto state = makeState();
    load(*state);
    state->setCaptureText(QString::fromUtf8(c.typed));
    ASSERT_TRUE(state->canCapture());

    test::run(state->handleQuickCapture());

    const QList<test::RecordedRequest> taskPosts = backend.posts("/workspace/tasks");
    const QList<test::RecordedRequest> notePosts = backend.posts("/workspace/notes");
    EXPECT_FALSE(state->capturing());
    EXPECT_EQ(state->captureText(), QString());
    if (c.makesTask) {
        ASSERT_EQ(taskPosts.size(), 1);
        EXPECT_TRUE(notePosts.isEmpty());
        const Json body = Json::parse(taskPosts[0].body.toStdString());
        EXPECT_EQ(body, (Json{{"title", c.title}, {"priority", 4}}));
        EXPECT_EQ(titles(state->tasks()), (QStringList{"made", "Old task"}));
        EXPECT_TRUE(opened.isEmpty());  // the page stays on home
    } else {
        ASSERT_EQ(notePosts.size(), 1);
        EXPECT_TRUE(taskPosts.isEmpty());
        const Json body = Json::parse(notePosts[0].body.toStdString());
        EXPECT_EQ(body, (Json{{"title", c.title}, {"source", "manual"}}));
        EXPECT_EQ(titles(state->notes()), (QStringList{"made", "Old note"}));
        EXPECT_EQ(opened, QStringList{"n-new"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, HomeQuickCapture,
    ::testing::Values(CaptureCase{"task: buy milk", true, "buy milk"}, CaptureCase{"TODO: call Bo", true, "call Bo"},
                      CaptureCase{"Task:   buy milk", true, "buy milk"}, CaptureCase{"todo:pack", true, "pack"},
                      CaptureCase{"  task:\tbuy milk  ", true, "buy milk"},
                      CaptureCase{"buy milk", false, "buy milk"}, CaptureCase{"  Trip ideas  ", false, "Trip ideas"},
                      CaptureCase{"todo list", false, "todo list"}, CaptureCase{"my task: later", false, "my task: later"},
                      CaptureCase{"tasks: x", false, "tasks: x"}));

TEST_F(HomeStateTest, ABlankLineCapturesNothing) {
    const auto state = makeState();
    load(*state);
    for (const QString& typed : {QString(), QStringLiteral("   "), QStringLiteral("\t \n")}) {
        state->setCaptureText(typed);
        EXPECT_FALSE(state->canCapture()) << typed.toStdString();
        test::run(state->handleQuickCapture());
        EXPECT_FALSE(state->capturing());
        EXPECT_EQ(state->captureText(), typed);
    }
    EXPECT_TRUE(backend.posts("/workspace/tasks").isEmpty());
    EXPECT_TRUE(backend.posts("/workspace/notes").isEmpty());
}

TEST_F(HomeStateTest, AFailedCaptureKeepsTheLineAndTheLists) {
    for (const QString& typed : {QStringLiteral("task: buy milk"), QStringLiteral("Trip ideas")}) {
        backend.setCreatedTask(R"({"error":"nope"})", 500);
        backend.setCreatedNote(R"({"error":"nope"})", 500);
        const auto state = makeState();
        load(*state);
        state->setCaptureText(typed);
        test::run(state->handleQuickCapture());
        EXPECT_FALSE(state->capturing());
        EXPECT_EQ(state->captureText(), typed);
        EXPECT_TRUE(state->tasks().empty());
        EXPECT_TRUE(state->notes().empty());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(state->canCapture());  // ready for another try
        ASSERT_TRUE(state->captureError().has_value()) << "a failed capture says so";
        EXPECT_EQ(*state->captureError(), HomeState::kCaptureFailed + QStringLiteral(" The server reported an error (HTTP 500)."));
        // Typing again clears it.
        state->setCaptureText(typed + QStringLiteral("!"));
        EXPECT_FALSE(state->captureError().has_value());
    }
}

TEST_F(HomeStateTest, AnUnexpectedCreateTaskAnswerIsAFailure) {
    backend.setCreatedTask(R"(["not an object"])");
    const auto state = makeState();
    state->setCaptureText(QStringLiteral("task: x"));
    test::run(state->handleQuickCapture());
    EXPECT_TRUE(state->tasks().empty());
    EXPECT_EQ(state->captureText(), QStringLiteral("task: x"));
}

TEST_F(HomeStateTest, OnlyOneCaptureRunsAtATime) {
    const auto state = makeState();
    state->setCaptureText(QStringLiteral("Trip ideas"));
    auto first = test::launch(state->handleQuickCapture());
    ASSERT_TRUE(state->capturing());
    EXPECT_FALSE(state->canCapture());
    auto second = test::launch(state->handleQuickCapture());
    EXPECT_TRUE(second->done);  // returned at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->done; }, kBound));
    EXPECT_EQ(backend.posts("/workspace/notes").size(), 1);
    EXPECT_EQ(opened, QStringList{"n-new"});
}

TEST_F(HomeStateTest, OpeningTheNoteMayCloseThePageAtOnce) {
    // The desk leaves home as it opens the note, which closes the page inside the callback.
    std::unique_ptr<HomeState> state;
    state = std::make_unique<HomeState>(
        backend.client(),
        [&](QString id) {
            opened << id;
            state.reset();
        },
        QString(), test::homeZone());
    state->setCaptureText(QStringLiteral("Trip ideas"));
    auto outcome = test::launch(state->handleQuickCapture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, kBound));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(opened, QStringList{"n-new"});
    EXPECT_EQ(state, nullptr);
}

TEST_F(HomeStateTest, ACaptureAnswerAfterThePageClosedIsDropped) {
    const auto state = makeState();
    state->setCaptureText(QStringLiteral("Trip ideas"));
    auto outcome = test::launch(state->handleQuickCapture());
    state->dispose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, kBound));
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(state->notes().empty());
}

struct PrefixCase {
    const char* line;
    std::optional<const char*> title;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
class HomeTaskPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(HomeTaskPrefix, StripsThePrefixAndTheBlanksAfterIt) {
    const std::optional<QString> title = HomeState::taskTitleFrom(QString::fromUtf8(GetParam().line));
    ASSERT_EQ(title.has_value(), GetParam().title.has_value());
    if (title) {
        EXPECT_EQ(*title, QString::fromUtf8(*GetParam().title));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, HomeTaskPrefix,
                         ::testing::Values(PrefixCase{"task: buy milk", "buy milk"}, PrefixCase{"TASK:buy", "buy"},
                                           PrefixCase{"ToDo: \t a  b", "a  b"}, PrefixCase{"todo:", ""},
                                           PrefixCase{"buy milk", std::nullopt},
                                           PrefixCase{"to do: x", std::nullopt},
                                           PrefixCase{" task: x", std::nullopt}));

// --- Derived values ---------------------------------------------------------------------------

struct HourCase {
    int hour;
    int minute;
    const char* greeting;
};
void PrintTo(const HourCase& c, std::ostream* os) { *os << c.hour << ':' << c.minute; }
class HomeGreeting : public HomeStateTest, public ::testing::WithParamInterface<HourCase> {};

TEST_P(HomeGreeting, FollowsTheLocalHour) {
    clock.setNow(test::localTime(2026, 3, 10, GetParam().hour, GetParam().minute));
    const auto state = makeState();
    EXPECT_EQ(state->greeting(), QString::fromUtf8(GetParam().greeting));
    EXPECT_EQ(HomeState::greetingForHour(GetParam().hour), QString::fromUtf8(GetParam().greeting));
}

INSTANTIATE_TEST_SUITE_P(Hours, HomeGreeting,
                         ::testing::Values(HourCase{0, 0, "Good morning"}, HourCase{11, 59, "Good morning"},
                                           HourCase{12, 0, "Good afternoon"}, HourCase{17, 59, "Good afternoon"},
                                           HourCase{18, 0, "Good evening"}, HourCase{23, 59, "Good evening"}));

TEST_F(HomeStateTest, TheHourIsReadInTheLocalZoneNotUtc) {
    clock.setNow(test::localTime(2026, 3, 10, 11, 30));  // 09:30 UTC, 11:30 local
    EXPECT_EQ(makeState()->greeting(), QStringLiteral("Good morning"));
    clock.setNow(test::localTime(2026, 3, 10, 12, 30));  // 10:30 UTC, 12:30 local
    EXPECT_EQ(makeState()->greeting(), QStringLiteral("Good afternoon"));
}

TEST_F(HomeStateTest, HeadlineUsesTheFirstNameOrItsFallback) {
    EXPECT_EQ(makeState(QStringLiteral("Ada Lovelace"))->headline(), QStringLiteral("Good morning, Ada."));
    EXPECT_EQ(makeState(QStringLiteral("  Grace  Hopper "))->headline(), QStringLiteral("Good morning, Grace."));
    EXPECT_EQ(makeState(QString())->headline(), QStringLiteral("Good morning, there."));
    EXPECT_EQ(makeState(QStringLiteral("   "))->headline(), QStringLiteral("Good morning, there."));
}

TEST_F(HomeStateTest, TodayPartsComeFromTheClockInTheLocalZone) {
    clock.setNow(test::localTime(2026, 3, 10, 23, 30));  // still Tuesday locally, 21:30 UTC
    const TodayParts parts = makeState()->today();
    EXPECT_EQ(parts.day, QStringLiteral("10"));
    EXPECT_EQ(parts.month, QStringLiteral("Mar"));
    EXPECT_EQ(parts.weekday, QStringLiteral("Tue"));
    clock.setNow(test::localTime(2026, 3, 11, 0, 30));  // 22:30 UTC on the 10th, Wednesday locally
    EXPECT_EQ(makeState()->today().weekday, QStringLiteral("Wed"));
}

TEST_F(HomeStateTest, DoneAndCompletedTasksAreNeitherCountedNorListed) {
    backend.setTasks(R"([{"id":"1","title":"a","status":"done"},{"id":"2","title":"b","status":" DONE "},
                         {"id":"3","title":"c","status":"Completed"},{"id":"4","title":"d","status":"completed\t"},
                         {"id":"5","title":"e","status":"todo"},{"id":"6","title":"f","status":"cancelled"},
                         {"id":"7","title":"g","status":"in_progress"},{"id":"8","title":"h","status":""},
                         {"id":"9","title":"i"}])");
    const auto state = makeState();
    load(*state);
    EXPECT_EQ(titles(state->openTasks()), (QStringList{"e", "f", "g", "h", "i"}));
    EXPECT_EQ(titles(state->matchingTasks()), (QStringList{"e", "f", "g", "h", "i"}));
}

TEST_F(HomeStateTest, MeetingNotesAreNeitherCountedNorListed) {
    backend.setNotes(R"([{"id":"1","title":"Plan","source":"manual"},{"id":"2","title":"Sync","source":"meeting"},
                         {"id":"3","title":"Call","source":" Meeting "},{"id":"4","title":"Idea","source":"assistant"},
                         {"id":"5","title":"Bare"}])");
    const auto state = makeState();
    load(*state);
    EXPECT_EQ(titles(state->notePages()).size(), 3);
    EXPECT_FALSE(titles(state->notePages()).contains("Sync"));
    EXPECT_FALSE(titles(state->notePages()).contains("Call"));
}

TEST_F(HomeStateTest, NotePagesAreNewestFirstWithUnreadableTimesLast) {
    backend.setNotes(R"([{"id":"1","title":"old","updatedAt":"2026-01-01T10:00:00Z"},
                         {"id":"2","title":"bad","updatedAt":"yesterday-ish"},
                         {"id":"3","title":"new","updatedAt":"2026-03-09T10:00:00Z"},
                         {"id":"4","title":"none"},
                         {"id":"5","title":"mid","updatedAt":"2026-02-01T10:00:00+05:00"}])");
    const auto state = makeState();
    load(*state);
    EXPECT_EQ(titles(state->notePages()), (QStringList{"new", "mid", "old", "bad", "none"}));
}

// The panel shows what the tasks board shows under today, all of it, and fills its other rows with
// the nearest dates first; its groups run in date order, undated last.
TEST_F(HomeStateTest, TasksPanelListsAllOfTodayAndTheRestInDateOrder) {
    backend.setTasks(R"([
        {"id":"1","title":"t1","dueAt":"2026-03-11T12:00:00.000Z"},
        {"id":"2","title":"t2"},
        {"id":"x","title":"closed","status":"done","dueAt":"2026-03-10T12:00:00.000Z"},
        {"id":"3","title":"t3","dueAt":"2026-03-10T12:00:00.000Z"},
        {"id":"4","title":"t4","dueAt":"2026-03-11T09:00:00.000Z"},
        {"id":"5","title":"t5","dueAt":""},
        {"id":"6","title":"t6","dueAt":"2026-03-20T12:00:00.000Z"},
        {"id":"7","title":"t7","dueAt":"2026-03-09T12:00:00.000Z"},
        {"id":"8","title":"t8","dueAt":"soon"},
        {"id":"9","title":"t9","dueAt":"2026-03-10T12:00:00.000Z"},
        {"id":"10","title":"t10"}])");
    const auto state = makeState();
    load(*state);

    EXPECT_EQ(state->openTasks().size(), 10u);  // the counter counts them all
    const std::vector<TaskGroup> groups = state->taskGroups();
    QStringList labels;
    std::size_t shown = 0;
    for (const TaskGroup& g : groups) {
        labels << g.label;
        shown += g.tasks.size();
    }
    EXPECT_EQ(shown, HomeState::kTaskRows);
    EXPECT_EQ(labels, (QStringList{"Yesterday", "Today", "Tomorrow", "20 Mar 2026", "No date"}));
    EXPECT_EQ(titles(groups[0].tasks), QStringList{"t7"});
    // t9 is the ninth match in the list's order, yet due today as t3 is: both are shown.
    EXPECT_EQ(titles(groups[1].tasks), (QStringList{"t3", "t9"}));
    EXPECT_EQ(titles(groups[2].tasks), (QStringList{"t1", "t4"}));
    EXPECT_EQ(titles(groups[3].tasks), QStringList{"t6"});
    EXPECT_EQ(titles(groups[4].tasks), (QStringList{"t2", "t5"}));
}

TEST_F(HomeStateTest, TasksPanelNeverCutsTodaysTasks) {
    QStringList tasks;
    for (int i = 0; i < 10; ++i)
        tasks << QStringLiteral(R"({"id":"d%1","title":"due %1","dueAt":"2026-03-10T12:00:00.000Z"})").arg(i);
    tasks << QStringLiteral(R"({"id":"u","title":"urgent","priority":1,"dueAt":"2026-03-10T12:00:00.000Z"})");
    tasks << QStringLiteral(R"({"id":"n","title":"later","dueAt":"2026-03-12T12:00:00.000Z"})");
    backend.setTasks(("[" + tasks.join(u',') + "]").toUtf8());
    const auto state = makeState();
    load(*state);
    const std::vector<TaskGroup> groups = state->taskGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].label, QStringLiteral("Today"));
    EXPECT_EQ(groups[0].tasks.size(), 11u);
    EXPECT_EQ(groups[0].tasks.back().title, QStringLiteral("urgent"));
}

struct SearchCase {
    const char* search;
    QStringList titles;
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << '"' << c.search << '"'; }
class HomeTaskSearch : public HomeStateTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(HomeTaskSearch, MatchesTitleBodyAndStatusIgnoringCase) {
    backend.setTasks(R"([{"id":"1","title":"Buy Milk","body":"at the corner shop","status":"todo"},
                         {"id":"2","title":"Report","body":"","status":"in_progress"},
                         {"id":"3","title":"Milkshake","status":"done"},
                         {"id":"4","title":"Call","body":"Bo about MILK"}])");
    const auto state = makeState();
    load(*state);
    state->setTaskSearchText(QString::fromUtf8(GetParam().search));
    EXPECT_EQ(state->taskSearchText(), QString::fromUtf8(GetParam().search));  // kept as typed
    EXPECT_EQ(titles(state->matchingTasks()), GetParam().titles);
}

INSTANTIATE_TEST_SUITE_P(
    Searches, HomeTaskSearch,
    ::testing::Values(SearchCase{"", {"Buy Milk", "Report", "Call"}}, SearchCase{"milk", {"Buy Milk", "Call"}},
                      SearchCase{"CORNER", {"Buy Milk"}}, SearchCase{"in_prog", {"Report"}},
                      SearchCase{"todo", {"Buy Milk", "Call"}}, SearchCase{"shake", {}},
                      SearchCase{"milk ", {"Buy Milk", "Call"}}, SearchCase{"milk  ", {}}, SearchCase{"buy milk", {"Buy Milk"}}));

TEST_F(HomeStateTest, NoteRowsNameAndDateTheirNotes) {
    WorkspaceNote note;
    EXPECT_EQ(HomeState::noteRowTitle(note), QStringLiteral("Untitled Note"));
    note.title = QStringLiteral("Plan");
    EXPECT_EQ(HomeState::noteRowTitle(note), QStringLiteral("Plan"));
    note.createdAt = QStringLiteral("2026-03-01T07:05:00Z");
    EXPECT_EQ(HomeState::noteRowTime(note, test::homeZone()), QStringLiteral("1 Mar 9:05 AM"));
    note.updatedAt = QStringLiteral("2026-03-09T22:30:00Z");
    EXPECT_EQ(HomeState::noteRowTime(note, test::homeZone()), QStringLiteral("10 Mar 12:30 AM"));
}

TEST_F(HomeStateTest, PanelsSitSideBySideFrom900) {
    EXPECT_FALSE(HomeState::panelsSideBySide(0));
    EXPECT_FALSE(HomeState::panelsSideBySide(899));
    EXPECT_TRUE(HomeState::panelsSideBySide(900));
    EXPECT_TRUE(HomeState::panelsSideBySide(1600));
}

}  // namespace
}  // namespace tamvo

namespace tamvo {
namespace test_home_state {

TEST_P(HomeLoadFailure, AnAnswerOfTheWrongShapeSaysSo) {
    (backend.*GetParam().set)(R"({"unexpected":true})", 200);
    const auto state = makeState();
    load(*state);
    ASSERT_TRUE(state->loadError().has_value());
    EXPECT_FALSE(state->loadError()->contains(QLatin1String("HTTP"))) << state->loadError()->toStdString();
    EXPECT_TRUE(state->loadError()->contains(QLatin1String("not in the expected form"))) << state->loadError()->toStdString();
}

}  // namespace test_home_state
}  // namespace tamvo
