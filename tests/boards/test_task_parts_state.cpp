// The composer, row, focus view and progress card of the tasks board, without windows.

#include "screens/boards/task_composer_state.h"
#include "screens/boards/task_focus_state.h"
#include "screens/boards/task_progress_phase.h"
#include "screens/boards/task_row_state.h"

#include "clock/virtual_clock.h"
#include "platform/labels.h"
#include "support/outcome.h"
#include "support/test_env.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_task_parts_state {

using Json = nlohmann::ordered_json;

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

struct Sent {
    QString title;
    CreateTaskOptions options;
};

// A submit that records what it was given and finishes when the test says so.
struct Submits {
    std::vector<Sent> sent;
    // The answers of the next submits, in order: a refusal, or none for accepted.
    std::vector<std::optional<SendRefusal>> refusals;
    TaskComposerState::Submit submit() {
        return [this](QString title, CreateTaskOptions options) -> QCoro::Task<std::optional<SendRefusal>> {
            sent.push_back({std::move(title), std::move(options)});
            if (refusals.empty()) co_return std::nullopt;
            std::optional<SendRefusal> answer = refusals.front();
            refusals.erase(refusals.begin());
            co_return answer;
        };
    }
};

class Composer : public ::testing::Test {
protected:
    VirtualClock clock{utc("2026-03-03T10:00:00Z")};
    ScopedClock scoped{clock};
    Submits submits;
    TaskComposerState state{submits.submit(), QStringLiteral("2026-03-03"), QTimeZone("Europe/Berlin")};
};

TEST_F(Composer, ARefusedDraftIsKeptWithItsErrorUntilTheBackendTakesIt) {
    state.expand();
    state.setTitle(QStringLiteral("Call the bank"));
    state.setBody(QStringLiteral("about the card"));
    state.setTagText(QStringLiteral("money"));
    state.addTag();
    state.setPriority(1);
    submits.refusals = {QStringLiteral("Cannot reach the server."), QStringLiteral("Still down")};
    test::run(state.submit());
    EXPECT_EQ(state.error(), QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(state.title(), QLatin1String("Call the bank"));
    EXPECT_EQ(state.body(), QLatin1String("about the card"));
    EXPECT_EQ(state.tags(), QStringList{"money"});
    EXPECT_TRUE(state.expanded());
    EXPECT_TRUE(state.hasPending());
    test::run(state.submit());
    EXPECT_EQ(state.error(), QStringLiteral("Still down"));
    // The third try is taken: the same draft was sent each time, and only now is it cleared.
    test::run(state.submit());
    ASSERT_EQ(submits.sent.size(), 3u);
    for (const Sent& sent : submits.sent) {
        EXPECT_EQ(sent.title, QLatin1String("Call the bank"));
        EXPECT_EQ(sent.options.tags, QStringList{"money"});
    }
    EXPECT_FALSE(state.error());
    EXPECT_TRUE(state.title().isEmpty());
    EXPECT_FALSE(state.hasPending());
    // The choices that carry over are named on the closed card.
    EXPECT_EQ(state.priority(), 1);
    EXPECT_TRUE(state.choicesHidden());
    state.setPriority(4);
    EXPECT_FALSE(state.choicesHidden());
    state.setDueDay(state.tomorrowKey());
    EXPECT_TRUE(state.choicesHidden());
}

// A draft the backend never got goes again by itself when the backend answers, once, and only as
// it was sent; one the backend refused, or the user changed, waits for Retry.
TEST(ComposerResend, OnlyAnUnreachedUntouchedDraftGoesAgainAndOnlyOnce) {
    const struct {
        const char* name;
        bool unreached;
        std::function<void(TaskComposerState&)> meanwhile;
        std::size_t sends;
    } cases[] = {
        {"never reached, untouched", true, {}, 2},
        {"the backend answered", false, {}, 1},
        {"edited since", true, [](TaskComposerState& s) { s.setTitle(QStringLiteral("Call the bank today")); }, 1},
        {"tagged since", true, [](TaskComposerState& s) { s.setTagText(QStringLiteral("money")); s.addTag(); }, 1},
        {"discarded", true, [](TaskComposerState& s) { s.discardDraft(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Submits submits;
        TaskComposerState state{submits.submit(), QStringLiteral("2026-03-03"), QTimeZone("Europe/Berlin")};
        state.setTitle(QStringLiteral("Call the bank"));
        submits.refusals = {SendRefusal(QStringLiteral("Cannot reach the server."), c.unreached)};
        test::run(state.submit());
        // Retry stays offered meanwhile; a draft that goes by itself says so.
        EXPECT_EQ(state.error(), c.unreached ? QStringLiteral("Cannot reach the server. Your task is kept and sent as soon as "
                                                              "the server answers.")
                                             : QStringLiteral("Cannot reach the server."));
        EXPECT_EQ(state.resendPending(), c.unreached);
        if (c.meanwhile) c.meanwhile(state);
        // The backend answers again, and again: the draft goes at most once.
        // The fake submit answers at once: a resend has ended when the call returns.
        state.resendAfterRecovery();
        state.resendAfterRecovery();
        EXPECT_EQ(submits.sent.size(), c.sends);
        if (c.sends == 2) {
            EXPECT_EQ(submits.sent[1].title, QLatin1String("Call the bank"));
            EXPECT_FALSE(state.error());
            EXPECT_FALSE(state.hasPending()) << "taken, the draft leaves the composer";
        }
        EXPECT_FALSE(state.resendPending());
    }
}

// A resend that finds the backend down again waits for the next time it answers.
TEST(ComposerResend, AResendThatFailsAgainWaitsForTheNextAnswer) {
    Submits submits;
    TaskComposerState state{submits.submit(), QStringLiteral("2026-03-03"), QTimeZone("Europe/Berlin")};
    state.setTitle(QStringLiteral("Call the bank"));
    submits.refusals = {SendRefusal(QStringLiteral("Cannot reach the server."), true),
                        SendRefusal(QStringLiteral("Cannot reach the server."), true)};
    test::run(state.submit());
    state.resendAfterRecovery();
    EXPECT_TRUE(state.resendPending());
    state.resendAfterRecovery();
    EXPECT_EQ(submits.sent.size(), 3u);
    EXPECT_FALSE(state.hasPending());
}

TEST_F(Composer, SubmitSendsTheDraftAndKeepsPriorityAndDay) {
    state.expand();
    state.setTitle(QStringLiteral("  Buy milk "));
    state.setBody(QStringLiteral(" two litres \n"));
    state.setPriority(2);
    state.setTagText(QStringLiteral("#Shop"));
    state.addTag();
    WorkspaceNote note;
    note.id = QStringLiteral("n1");
    note.title = QStringLiteral("Groceries");
    state.addMention(note);
    state.addMention(note);
    test::run(state.submit());
    ASSERT_EQ(submits.sent.size(), 1u);
    const Sent& s = submits.sent[0];
    EXPECT_EQ(s.title, QLatin1String("Buy milk"));
    EXPECT_EQ(s.options.body, QLatin1String("two litres"));
    EXPECT_EQ(s.options.priority, 2);
    // Local noon of the day, in UTC.
    EXPECT_EQ(s.options.dueAt, QLatin1String("2026-03-03T11:00:00.000Z"));
    EXPECT_EQ(s.options.tags, QStringList{QStringLiteral("shop")});
    EXPECT_EQ(s.options.mentionNoteIds, QStringList{QStringLiteral("n1")});

    EXPECT_TRUE(state.title().isEmpty());
    EXPECT_TRUE(state.body().isEmpty());
    EXPECT_TRUE(state.tags().isEmpty());
    EXPECT_TRUE(state.mentions().empty());
    EXPECT_FALSE(state.expanded());
    EXPECT_EQ(state.priority(), 2);
    EXPECT_EQ(state.dueDay(), QLatin1String("2026-03-03"));
}

TEST_F(Composer, NothingIsSentForABlankTitleOrWhileBusy) {
    state.setTitle(QStringLiteral("   "));
    state.setBody(QStringLiteral("kept"));
    test::run(state.submit());
    EXPECT_TRUE(submits.sent.empty());
    EXPECT_EQ(state.body(), QLatin1String("kept"));
    state.setTitle(QStringLiteral("real"));
    state.setBusy(true);
    test::run(state.submit());
    EXPECT_TRUE(submits.sent.empty());
    EXPECT_EQ(state.title(), QLatin1String("real"));
}

TEST_F(Composer, TagsAreCleanedAndKeptOnce) {
    const struct {
        const char* typed;
        const char* field;  // left in the field afterwards
    } cases[] = {{"#Work", ""}, {"  work ", "  work "}, {"##home#", ""}, {"   ", "   "}, {"#", "#"}};
    for (const auto& c : cases) {
        state.setTagText(QString::fromLatin1(c.typed));
        state.addTag();
        EXPECT_EQ(state.tagText(), QLatin1String(c.field)) << c.typed;
    }
    EXPECT_EQ(state.tags(), (QStringList{QStringLiteral("work"), QStringLiteral("home")}));
    state.removeTag(QStringLiteral("work"));
    EXPECT_EQ(state.tags(), QStringList{QStringLiteral("home")});
}

TEST_F(Composer, DueDayFollowsTheBoardAndNoonStaysOnItsDay) {
    state.setDueDay(std::nullopt);
    state.setDefaultDueDay(QStringLiteral("2026-03-09"));
    EXPECT_EQ(state.dueDay(), QLatin1String("2026-03-09"));
    EXPECT_EQ(state.todayKey(), QLatin1String("2026-03-03"));
    EXPECT_EQ(state.tomorrowKey(), QLatin1String("2026-03-04"));

    const struct {
        const char* zone;
        const char* day;
        const char* dueAt;
    } cases[] = {
        {"Europe/Berlin", "2026-03-29", "2026-03-29T10:00:00.000Z"},  // the spring-forward day, CEST at noon
        {"Europe/Berlin", "2026-12-31", "2026-12-31T11:00:00.000Z"},
        {"Pacific/Kiritimati", "2027-01-01", "2026-12-31T22:00:00.000Z"},  // UTC+14: still the day before in UTC
        {"Pacific/Pago_Pago", "2026-12-31", "2026-12-31T23:00:00.000Z"},   // UTC-11
        {"UTC", "2026-03-03", "2026-03-03T12:00:00.000Z"},
    };
    for (const auto& c : cases) {
        const QTimeZone zone(c.zone);
        const TaskComposerState other(submits.submit(), std::nullopt, zone);
        const std::optional<QString> dueAt = other.dueAtFor(QString::fromLatin1(c.day));
        EXPECT_EQ(dueAt, QLatin1String(c.dueAt)) << c.zone;
        // Read back in the same zone it lands on the day that was picked.
        EXPECT_EQ(dateKeyOf(dueAt, zone), QLatin1String(c.day)) << c.zone;
    }
    EXPECT_FALSE(state.dueAtFor(std::nullopt));
}

TEST_F(Composer, TomorrowIsTheNextCalendarDay) {
    // 23:30 on the evening before the 23-hour day: 24 hours on would skip it.
    clock.setNow(utc("2026-03-28T22:30:00Z"));
    EXPECT_EQ(state.tomorrowKey(), QLatin1String("2026-03-29"));
    clock.setNow(utc("2026-12-31T22:59:00Z"));
    EXPECT_EQ(state.todayKey(), QLatin1String("2026-12-31"));
    EXPECT_EQ(state.tomorrowKey(), QLatin1String("2027-01-01"));
}

TEST_F(Composer, OnlyTitleOrBodyTextMakesADraftPending) {
    EXPECT_FALSE(state.hasPending());
    state.setTagText(QStringLiteral("x"));
    state.addTag();
    EXPECT_FALSE(state.hasPending());
    state.setBody(QStringLiteral(" \n "));
    EXPECT_FALSE(state.hasPending());
    state.setBody(QStringLiteral("note"));
    EXPECT_TRUE(state.hasPending());
    state.discardDraft();
    EXPECT_FALSE(state.hasPending());
    EXPECT_TRUE(state.tags().isEmpty());
}

// --- Row --------------------------------------------------------------------------------------

struct RowCalls {
    QStringList log;
    std::vector<Json> updates;
    TaskRowState::Actions actions() {
        return {.onToggle = [this](WorkspaceTask t) -> QCoro::Task<void> {
                    log << QStringLiteral("toggle ") + t.id;
                    co_return;
                },
                .onDelete = [this](QString id) -> QCoro::Task<void> {
                    log << QStringLiteral("delete ") + id;
                    co_return;
                },
                .onUpdate = [this](QString id, Json fields) -> QCoro::Task<void> {
                    log << QStringLiteral("update ") + id;
                    updates.push_back(std::move(fields));
                    co_return;
                },
                .openNote = [this](QString id) { log << QStringLiteral("open ") + id; }};
    }
};

WorkspaceTask rowTask(const char* status = "todo", std::optional<QString> dueAt = std::nullopt, int64_t priority = 4) {
    WorkspaceTask t;
    t.id = QStringLiteral("t1");
    t.title = QStringLiteral("Title");
    t.body = QStringLiteral("Body");
    t.status = QString::fromLatin1(status);
    t.dueAt = std::move(dueAt);
    t.priority = priority;
    return t;
}

class Row : public ::testing::Test {
protected:
    VirtualClock clock{utc("2026-03-03T10:00:00Z")};
    ScopedClock scoped{clock};
    RowCalls calls;
    const QTimeZone berlin{"Europe/Berlin"};
};

TEST_F(Row, SaveSendsTitleAndBodyOrStaysEditing) {
    TaskRowState row(rowTask(), calls.actions(), berlin);
    row.startEdit();
    row.setTitleText(QStringLiteral("   "));
    test::run(row.saveEdit());
    EXPECT_TRUE(row.editing());
    EXPECT_TRUE(calls.updates.empty());
    row.setTitleText(QStringLiteral(" New "));
    row.setBodyText(QStringLiteral("  "));
    test::run(row.saveEdit());
    EXPECT_FALSE(row.editing());
    ASSERT_EQ(calls.updates.size(), 1u);
    EXPECT_EQ(calls.updates[0].dump(), R"({"title":"New","body":""})");
    // The typed text stays until the board hands over another record.
    EXPECT_EQ(row.titleText(), QLatin1String(" New "));
    WorkspaceTask changed = rowTask();
    changed.title = QStringLiteral("From backend");
    row.setTask(changed);
    EXPECT_EQ(row.titleText(), QLatin1String("From backend"));
    EXPECT_EQ(row.bodyText(), QLatin1String("Body"));
}

TEST_F(Row, GlyphsShowOnlyWhenHoveredAndIdle) {
    TaskRowState row(rowTask(), calls.actions(), berlin);
    EXPECT_FALSE(row.showsActions());
    row.setHovered(true);
    EXPECT_TRUE(row.showsActions());
    row.startEdit();
    EXPECT_FALSE(row.showsActions());
    row.cancelEdit();
    row.askDelete();
    EXPECT_FALSE(row.showsActions());
    row.setHovered(false);
    EXPECT_TRUE(row.confirmingDelete());
    row.confirmDelete();
    row.toggle();
    row.openMention(QStringLiteral("n9"));
    EXPECT_EQ(calls.log, (QStringList{QStringLiteral("delete t1"), QStringLiteral("toggle t1"), QStringLiteral("open n9")}));
}

TEST_F(Row, DueChipAndBadge) {
    const struct {
        const char* status;
        std::optional<QString> dueAt;
        bool chip;
        const char* label;
        bool overdue;
    } cases[] = {
        {"todo", QStringLiteral("2026-03-02T12:00:00Z"), true, "Yesterday", true},
        {"doing", QStringLiteral("2026-02-02T12:00:00Z"), true, "2 Feb 2026", true},
        {"done", QStringLiteral("2026-03-02T12:00:00Z"), true, "Yesterday", false},
        {"Completed", QStringLiteral("2026-03-02T12:00:00Z"), true, "Yesterday", false},
        {"CANCELLED", QStringLiteral("2026-03-02T12:00:00Z"), true, "Yesterday", false},
        {"todo", QStringLiteral("2026-03-03T22:00:00Z"), true, "Today", false},  // 23:00 in Berlin
        {"todo", QStringLiteral(""), false, "", false},
        {"todo", std::nullopt, false, "", false},
    };
    for (const auto& c : cases) {
        const TaskRowState row(rowTask(c.status, c.dueAt), calls.actions(), berlin);
        EXPECT_EQ(row.showsDueChip(), c.chip) << c.status;
        if (c.chip) {
            EXPECT_EQ(row.dueLabel(), QLatin1String(c.label)) << c.status;
        }
        EXPECT_EQ(row.dueOverdue(), c.overdue) << c.status << " " << c.dueAt.value_or(QString()).toStdString();
    }
    for (int64_t p : {0, 1, 2, 3, 5}) EXPECT_TRUE(TaskRowState(rowTask("todo", {}, p), {}, berlin).showsPriorityBadge());
    EXPECT_FALSE(TaskRowState(rowTask("todo", {}, 4), {}, berlin).showsPriorityBadge());
}

// --- Focus view -------------------------------------------------------------------------------

std::vector<WorkspaceTask> focusTasks(int n) {
    std::vector<WorkspaceTask> out;
    for (int i = 0; i < n; ++i) {
        WorkspaceTask t;
        t.id = QStringLiteral("f%1").arg(i);
        out.push_back(t);
    }
    return out;
}

class Focus : public ::testing::Test {
protected:
    VirtualClock clock{utc("2026-03-03T10:00:00Z")};
    ScopedClock scoped{clock};
    QStringList completed;
    int exits = 0;
    // What the next completions answer, in order (none: done); past the list, done.
    std::vector<std::optional<QString>> refusals;
    // Called after each completion, as the board hands the view its new list.
    std::function<void(const WorkspaceTask&)> afterCompletion;
    TaskFocusState::Complete complete() {
        return [this](WorkspaceTask t) -> QCoro::Task<std::optional<QString>> {
            completed << t.id;
            std::optional<QString> answer;
            if (!refusals.empty()) {
                answer = refusals.front();
                refusals.erase(refusals.begin());
            }
            if (!answer && afterCompletion) afterCompletion(t);
            co_return answer;
        };
    }
};


TEST_F(Focus, TimerCountsSecondsAndRestartsOnSkip) {
    TaskFocusState focus(focusTasks(2), complete(), [this] { ++exits; });
    EXPECT_EQ(focus.timerText(), QLatin1String("00:00"));
    EXPECT_EQ(focus.counterText(), QLatin1String("TASK 1 OF 2"));
    clock.advance(std::chrono::seconds(65));
    EXPECT_EQ(focus.timerText(), QLatin1String("01:05"));
    focus.skip();
    EXPECT_EQ(focus.timerText(), QLatin1String("00:00"));
    EXPECT_EQ(focus.counterText(), QLatin1String("TASK 2 OF 2"));
    EXPECT_EQ(exits, 0);
    focus.skip();
    EXPECT_EQ(exits, 1);
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_EQ(TaskFocusState::formatElapsed(100 * 60 + 7), QLatin1String("100:07"));
}

TEST_F(Focus, CompleteAndNextGoesToTheNextTaskWhetherTheBoardDropsTheDoneOneOrNot) {
    // The board drops done tasks from the list it hands over.
    std::unique_ptr<TaskFocusState> focus;
    afterCompletion = [&](const WorkspaceTask& done) {
        std::vector<WorkspaceTask> left = focus->tasks();
        std::erase_if(left, [&](const WorkspaceTask& t) { return t.id == done.id; });
        focus->setTasks(left);
    };
    focus = std::make_unique<TaskFocusState>(focusTasks(3), complete(), [this] { ++exits; });
    focus->skip();
    clock.advance(std::chrono::seconds(3));
    test::run(focus->completeCurrent());
    EXPECT_EQ(completed, QStringList{"f1"});
    ASSERT_TRUE(focus->current());
    EXPECT_EQ(focus->current()->id, QLatin1String("f2")) << "the task after the done one, not the done one again";
    EXPECT_EQ(focus->timerText(), QLatin1String("00:00"));
    test::run(focus->completeCurrent());
    EXPECT_EQ(exits, 1) << "nothing after the last";

    // A list that keeps the done task: the view still moves past it.
    afterCompletion = {};
    TaskFocusState kept(focusTasks(2), complete(), [this] { ++exits; });
    test::run(kept.completeCurrent());
    EXPECT_EQ(kept.current()->id, QLatin1String("f1"));
    test::run(kept.completeCurrent());
    EXPECT_EQ(exits, 2);
}

TEST_F(Focus, ARefusedCompletionStaysOnTheTaskWithItsReason) {
    TaskFocusState focus(focusTasks(2), complete(), [this] { ++exits; });
    refusals = {QStringLiteral("Backend asleep")};
    clock.advance(std::chrono::seconds(5));
    test::run(focus.completeCurrent());
    EXPECT_EQ(focus.current()->id, QLatin1String("f0"));
    EXPECT_EQ(focus.error(), QStringLiteral("Backend asleep"));
    EXPECT_EQ(focus.timerText(), QLatin1String("00:05")) << "still working on it";
    EXPECT_EQ(exits, 0);
    test::run(focus.completeCurrent());
    EXPECT_FALSE(focus.error());
    EXPECT_EQ(focus.current()->id, QLatin1String("f1"));
    EXPECT_EQ(completed, (QStringList{"f0", "f0"}));
}

TEST_F(Focus, EmptyAndShrunkenLists) {
    TaskFocusState empty({}, complete(), [this] { ++exits; });
    EXPECT_FALSE(empty.current());
    test::run(empty.completeCurrent());
    EXPECT_TRUE(completed.isEmpty());
    EXPECT_EQ(exits, 1);

    TaskFocusState focus(focusTasks(3), complete(), [this] { ++exits; });
    focus.skip();
    focus.skip();
    focus.setTasks(focusTasks(1));
    ASSERT_TRUE(focus.current());
    EXPECT_EQ(focus.current()->id, QLatin1String("f0"));
    EXPECT_EQ(focus.counterText(), QLatin1String("TASK 1 OF 1"));
}

// --- Progress card ----------------------------------------------------------------------------

TEST(TaskProgressPhase, TitlesByPercent) {
    const struct {
        int percent, total;
        const char* title;
    } cases[] = {{100, 3, "All caught up for today!"}, {100, 0, "Over halfway there!"}, {51, 4, "Over halfway there!"},
                 {50, 4, "Building momentum"},         {49, 100, "Building momentum"},   {1, 100, "Building momentum"},
                 {0, 3, "Today's Focus"}};
    for (const auto& c : cases)
        EXPECT_EQ(taskProgressTitle(taskProgressPhase(c.percent, c.total)), QLatin1String(c.title)) << c.percent;
    EXPECT_EQ(taskProgressTitle(taskProgressPhase(0, 3)) + taskProgressCounts(0, 3) + taskProgressInProgress(1),
              QStringLiteral("Today's Focus · 0 of 3 completed (1 in progress)"));
    EXPECT_TRUE(taskProgressInProgress(0).isEmpty());
}

}  // namespace test_task_parts_state
}  // namespace tamvo
