// Input typed while the backend is down: kept with its error, which says it is kept and will be
// sent, and Retry, and sent by itself, once, at the desk's next sync after the backend answers again.

#include "desk_fixture.h"
#include "routes/desk_scope.h"
#include "screens/boards/reminders_board.h"
#include "screens/boards/reminders_composer.h"
#include "screens/boards/tasks_board.h"
#include "screens/boards/tasks_composer.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_state.h"
#include "support/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <functional>

namespace tamvo {
namespace test_unsent_input {

using test::RecordedRequest;
using test::ScriptedResponse;

struct InputCase {
    const char* name;
    const char* created;  // the backend path that creates it
    // The screen, on a desk; whether it has loaded; then the input typed and sent; then whether it
    // is still kept.
    std::function<QWidget*(std::shared_ptr<const TamvoClient>)> make;
    std::function<bool(QWidget*)> loaded;
    std::function<void(QWidget*)> send;
    std::function<bool(QWidget*)> kept;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class UnsentInput : public test::DeskControllerTest, public ::testing::WithParamInterface<InputCase> {
protected:
    UnsentInput() {
        server.route("GET", api("/workspace/tasks"), [](const RecordedRequest&) { return ScriptedResponse::json("[]"); });
        server.route("GET", api("/workspace/calendar"), [](const RecordedRequest&) { return ScriptedResponse::json("[]"); });
        server.route("POST", api("/workspace/tasks"), [](const RecordedRequest&) {
            return ScriptedResponse::json(R"({"id":"t1","title":"Mulch the roses","status":"todo"})");
        });
        server.route("POST", api("/workspace/reminders"), [](const RecordedRequest&) {
            return ScriptedResponse::json(
                R"({"id":"r1","message":"Mulch the roses","remindAt":"2026-03-10T13:00:00Z","status":"pending"})");
        });
    }
    ~UnsentInput() override { scope.reset(); }

    qsizetype created() const { return server.requestsTo("POST", api(GetParam().created)).size(); }
    void secondsPass(int seconds) {
        virtualClock.advance(std::chrono::seconds(seconds));
        test::processEventsUntil([] { return false; }, 20);
    }


    // One second at a time, each sync they bring ending before the next.
    void secondsPassSyncing(int seconds) {
        for (int second = 0; second < seconds; ++second) {
            secondsPass(1);
            waitFor([this] { return !session->syncing(); }, "the sync");
        }
    }
    // The screen on a desk, loaded; the backend goes down and the input typed there is kept.
    QWidget* keptWhileDown() {
        const InputCase& c = GetParam();
        startDesk();
        QWidget* screen = c.make(client);
        scope = std::make_unique<DeskScope>(desk.get(), screen);
        scope->resize(1100, 900);
        scope->show();
        waitFor([&] { return c.loaded(screen); }, "the screen's first load");
        server.goDown();
        c.send(screen);
        waitFor([&] { return c.kept(screen); }, "the input kept with its error");
        return screen;
    }

    std::unique_ptr<DeskScope> scope;
};

TEST_P(UnsentInput, GoesByItselfOnceWhenTheBackendAnswers) {
    const InputCase& c = GetParam();
    QWidget* screen = keptWhileDown();
    EXPECT_EQ(created(), 0);

    // Nothing is sent while the backend stays down, whatever the time.
    secondsPass(10);
    EXPECT_EQ(created(), 0);
    EXPECT_TRUE(c.kept(screen));

    // It answers again: at the desk's next sync the input goes, without Retry, and only once. (The
    // syncs the error holds come after pauses that grow while the backend stays down, never more
    // than the session's 30 s poll apart.)
    waitFor([this] { return !session->syncing(); }, "the last sync against the backend that was down");
    ASSERT_TRUE(server.comeBack());
    for (int waited = 0; created() == 0 && waited < 30; ++waited) {
        secondsPass(1);
        waitFor([this] { return !session->syncing(); }, "the sync");
    }
    waitFor([&] { return created() == 1 && !c.kept(screen); }, "the input sent by itself");
    for (int i = 0; i < 20; ++i) {
        secondsPass(3);
        waitFor([this] { return !session->syncing(); }, "the sync");
    }
    EXPECT_EQ(created(), 1) << "sent exactly once";
}

// Down for minutes, long past the quick syncs' back-off: the input still goes within a few seconds
// of the backend's return, not at the session's next poll.
TEST_P(UnsentInput, GoesWithinSecondsOfTheReturnAfterMinutesDown) {
    const InputCase& c = GetParam();
    QWidget* screen = keptWhileDown();
    secondsPassSyncing(300);
    EXPECT_EQ(created(), 0);
    ASSERT_TRUE(c.kept(screen));

    ASSERT_TRUE(server.comeBack());
    for (int waited = 0; created() == 0 && waited < 5; ++waited) {
        secondsPass(1);
        waitFor([this] { return !session->syncing(); }, "the sync");
    }
    waitFor([&] { return created() == 1 && !c.kept(screen); }, "the input sent within seconds of the return");
}

// Back, but answering every request with a failure: heard once, and from then on asked at the
// session's poll, not every few seconds.
TEST_P(UnsentInput, AServerThatAnswersBadlyIsAskedAtThePollOnly) {
    const InputCase& c = GetParam();
    QWidget* screen = keptWhileDown();
    secondsPassSyncing(300);
    server.clearRoutes();
    server.handler = [](const RecordedRequest&) {
        return ScriptedResponse::json(R"({"message":"Down for maintenance"})", 503, "Service Unavailable");
    };
    ASSERT_TRUE(server.comeBack());
    const auto asked = [this] { return server.requestsTo("GET", api("/me/capture-config")).size(); };
    const qsizetype before = asked();
    secondsPassSyncing(120);
    EXPECT_GE(asked() - before, 4) << "the poll stopped";
    EXPECT_LE(asked() - before, 6) << "a server that answers badly was asked every few seconds";
    EXPECT_EQ(created(), 0);
    EXPECT_TRUE(c.kept(screen));
}

INSTANTIATE_TEST_SUITE_P(
    Desk, UnsentInput,
    ::testing::Values(
        InputCase{"task", "/workspace/tasks",
                  [](std::shared_ptr<const TamvoClient> client) { return new TasksBoard(std::move(client), {}); },
                  [](QWidget* w) { return !static_cast<TasksBoard*>(w)->state().loading(); },
                  [](QWidget* w) {
                      TaskComposerState& s = static_cast<TasksBoard*>(w)->composer().state();
                      s.setTitle(QStringLiteral("Mulch the roses"));
                      s.submit();
                  },
                  [](QWidget* w) {
                      const TaskComposerState& s = static_cast<TasksBoard*>(w)->composer().state();
                      return s.hasPending() && s.error() == QStringLiteral("Cannot reach the server. Your task is kept and "
                                                                           "sent as soon as the server answers.");
                  }},
        InputCase{"reminder", "/workspace/reminders",
                  [](std::shared_ptr<const TamvoClient> client) { return new RemindersBoard(std::move(client)); },
                  [](QWidget* w) { return !static_cast<RemindersBoard*>(w)->state().loading(); },
                  [](QWidget* w) {
                      ReminderComposerState& s = static_cast<RemindersBoard*>(w)->composer().state();
                      s.setMessage(QStringLiteral("Mulch the roses"));
                      s.submit();
                  },
                  [](QWidget* w) {
                      const ReminderComposerState& s = static_cast<RemindersBoard*>(w)->composer().state();
                      return s.hasPending() && s.error() == QStringLiteral("Cannot reach the server. Your reminder is kept "
                                                                           "and sent as soon as the server answers.");
                  }},
        InputCase{"quick capture", "/workspace/tasks",
                  [](std::shared_ptr<const TamvoClient> client) {
                      return new HomeScreen(std::move(client), [](QString) {}, QStringLiteral("Ann"), [](QString) {});
                  },
                  [](QWidget* w) { return !static_cast<HomeScreen*>(w)->state().loading(); },
                  [](QWidget* w) {
                      HomeState& s = static_cast<HomeScreen*>(w)->state();
                      s.setCaptureText(QStringLiteral("task: Mulch the roses"));
                      s.handleQuickCapture();
                  },
                  [](QWidget* w) {
                      const HomeState& s = static_cast<HomeScreen*>(w)->state();
                      return !s.captureText().isEmpty() &&
                             s.captureError() == QStringLiteral("Cannot reach the server. Your entry is kept and sent as soon as "
                                                                "the server answers.");
                  }}),
    [](const ::testing::TestParamInfo<InputCase>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace test_unsent_input
}  // namespace tamvo
