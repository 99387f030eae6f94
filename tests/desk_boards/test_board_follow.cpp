// Every board of the desk follows what changed elsewhere and loads again quietly: the workspace's
// change signals (the assistant made or undid something) and the backend's return after a failed
// load bring the new data without the spinner, and an answer equal to what is shown, or the same
// failure again, changes nothing on screen. One table over the boards' states against a loopback
// backend.

#include "platform/workspace_signals.h"
#include "screens/assistant/assistant_activity_state.h"
#include "screens/boards/reminders_board_state.h"
#include "screens/boards/tasks_board_state.h"
#include "screens/home/home_state.h"
#include "screens/notes/notes_board_state.h"

#include "desk_backend.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace tamvo {
namespace test_board_follow {

using test::DeskBackend;

constexpr int kBound = 10'000;  // ms; only a bound, the waits end as soon as the answer is in

// One board's state, seen through what the table needs of it, and what it told of changes (the
// board redraws at each) and whether its spinner stood in for it at one of them.
struct Board {
    struct Seen {
        int told = 0;
        bool spinner = false;
    };

    std::unique_ptr<QObject> state;
    std::function<QStringList()> items;
    std::function<void()> load;
    std::function<void()> reloadAfterFailure;
    std::function<bool()> loading;
    std::function<bool()> failed;
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

template <typename State>
Board board(std::unique_ptr<State> made, std::function<QStringList(const State&)> items, QCoro::Task<void> (State::*load)()) {
    State* state = made.get();
    Board b;
    b.items = [state, items] { return items(*state); };
    b.load = [state, load] { (state->*load)(); };
    b.reloadAfterFailure = [state] { state->reloadAfterFailure(); };
    b.loading = [state] { return state->loading(); };
    b.failed = [state] {
        if constexpr (requires { state->error(); }) return state->error().has_value();
        else return state->loadError().has_value();
    };
    QObject::connect(state, &State::changed, state, [state, seen = b.seen] {
        ++seen->told;
        if (state->loading()) seen->spinner = true;
    });
    b.state = std::move(made);
    return b;
}

template <typename T, typename F>
QStringList each(const std::vector<T>& list, F text) {
    QStringList out;
    for (const T& item : list) out << text(item);
    return out;
}

struct BoardCase {
    const char* name;
    // The route of the list that changes; the others the board loads answer empty lists.
    QByteArray path;
    QList<QByteArray> otherPaths;
    // The list as the board first loads it, and after the change.
    QByteArray before;
    QByteArray after;
    // What the board lists after the change.
    QStringList changed;
    std::function<Board(std::shared_ptr<const TamvoClient>)> make;
};
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

const BoardCase kBoards[] = {
    {"tasks", "/workspace/tasks", {"/workspace/notes"}, R"([{"id":"t1","title":"Water"}])",
     R"([{"id":"t2","title":"Call Sam"},{"id":"t1","title":"Water"}])", {"Call Sam", "Water"},
     [](std::shared_ptr<const TamvoClient> client) {
         return board<TasksBoardState>(
             std::make_unique<TasksBoardState>(client),
             [](const TasksBoardState& s) { return each(s.tasks(), [](const WorkspaceTask& t) { return t.title; }); },
             &TasksBoardState::loadData);
     }},
    {"reminders", "/workspace/reminders", {}, R"([{"id":"r1","message":"Stretch","remindAt":"2026-03-10T15:00:00Z"}])",
     R"([{"id":"r1","message":"Stretch","remindAt":"2026-03-10T15:00:00Z"},{"id":"r2","message":"Call Ana","remindAt":"2026-03-10T17:00:00Z"}])",
     {"Stretch", "Call Ana"},
     [](std::shared_ptr<const TamvoClient> client) {
         return board<RemindersBoardState>(
             std::make_unique<RemindersBoardState>(client),
             [](const RemindersBoardState& s) {
                 return each(s.reminders(), [](const WorkspaceReminder& r) { return r.message; });
             },
             &RemindersBoardState::loadReminders);
     }},
    {"notes", "/workspace/notes", {}, R"([{"id":"n1","title":"Plan"}])",
     R"([{"id":"n2","title":"Ideas","source":"assistant"},{"id":"n1","title":"Plan"}])", {"Ideas", "Plan"},
     [](std::shared_ptr<const TamvoClient> client) {
         return board<NotesBoardState>(
             std::make_unique<NotesBoardState>(client, nullptr),
             [](const NotesBoardState& s) { return each(s.notes(), [](const WorkspaceNote& n) { return n.title; }); },
             &NotesBoardState::loadNotes);
     }},
    {"assistant activity", "/assistant/sessions", {}, R"([{"id":"s1","title":"Plan","actionCount":1,"undoableCount":1}])",
     R"([{"id":"s2","title":"Call Sam","actionCount":1,"undoableCount":1},{"id":"s1","title":"Plan","actionCount":1,"undoableCount":1}])",
     {"Call Sam", "Plan"},
     [](std::shared_ptr<const TamvoClient> client) {
         return board<AssistantActivityState>(
             std::make_unique<AssistantActivityState>(client),
             [](const AssistantActivityState& s) {
                 return each(s.sessions(), [](const AssistantSessionSummary& a) { return a.title; });
             },
             &AssistantActivityState::load);
     }},
    {"home", "/workspace/tasks", {"/workspace/notes", "/workspace/reminders", "/workspace/calendar"},
     R"([{"id":"t1","title":"Water"}])", R"([{"id":"t2","title":"Call Sam"},{"id":"t1","title":"Water"}])",
     {"Call Sam", "Water"},
     [](std::shared_ptr<const TamvoClient> client) {
         return board<HomeState>(
             std::make_unique<HomeState>(client, nullptr, QStringLiteral("Ada"), QTimeZone::utc()),
             [](const HomeState& s) { return each(s.tasks(), [](const WorkspaceTask& t) { return t.title; }); },
             &HomeState::loadWorkspaceData);
     }},
};

class BoardFollowTest : public ::testing::TestWithParam<BoardCase> {
protected:
    BoardFollowTest() {
        for (const QByteArray& path : GetParam().otherPaths) backend.answer("GET", path, "[]");
    }

    int asked() const { return int(backend.requests("GET", GetParam().path).size()); }
    // Loads as the board does when it is first shown, and waits for the answer.
    Board open() {
        Board b = GetParam().make(backend.client());
        b.load();
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked() == 1 && !b.loading(); }, kBound));
        *b.seen = {};
        return b;
    }

    DeskBackend backend;
};

// The assistant made something: the board shows it without leaving the page and without its
// spinner; a change signal that brings nothing new redraws nothing.
TEST_P(BoardFollowTest, FollowsTheWorkspaceQuietly) {
    backend.answer("GET", GetParam().path, GetParam().before);
    Board b = open();
    emit WorkspaceSignals::instance().workspaceChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 2; }, kBound));
    // The change comes while that load runs or after it: either way one more load brings it.
    backend.answer("GET", GetParam().path, GetParam().after);
    emit WorkspaceSignals::instance().workspaceChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.items() == GetParam().changed; }, kBound)) << b.items().join(", ").toStdString();
    EXPECT_EQ(asked(), 3);
    EXPECT_EQ(b.seen->told, 1) << "a list loaded again unchanged redrew the board";
    EXPECT_FALSE(b.seen->spinner) << "the spinner stood in for the board";
}

// The backend answers again after the board's load failed: the board loads quietly, keeping its
// failure on screen until an answer differs; the same failure again redraws nothing.
TEST_P(BoardFollowTest, AFailedLoadIsRetriedQuietly) {
    backend.fail("GET", GetParam().path, "down", 503);
    Board b = open();
    ASSERT_TRUE(b.failed());
    b.reloadAfterFailure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked() == 2; }, kBound));
    backend.answer("GET", GetParam().path, GetParam().after);
    b.reloadAfterFailure();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.items() == GetParam().changed && !b.failed(); }, kBound))
        << b.items().join(", ").toStdString();
    EXPECT_EQ(asked(), 3);
    EXPECT_EQ(b.seen->told, 1) << "the same failure again redrew the board";
    EXPECT_FALSE(b.seen->spinner) << "the spinner stood in for the board's failure";
}

INSTANTIATE_TEST_SUITE_P(EachBoard, BoardFollowTest, ::testing::ValuesIn(kBoards), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

}  // namespace test_board_follow
}  // namespace tamvo
