// The tasks page drawn offscreen and driven with clicks and keys against a loopback backend.

#include "screens/boards/tasks_board.h"
#include "screens/boards/board_failure.h"

#include "boards_backend.h"
#include "clock/virtual_clock.h"
#include "support/test_env.h"
#include "screens/boards/task_date_strip.h"
#include "screens/boards/task_focus_view.h"
#include "screens/boards/task_progress.h"
#include "screens/boards/task_row.h"
#include "screens/boards/tasks_composer.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/primary_button.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_tasks_board {

using test::BoardsBackend;
using Json = nlohmann::ordered_json;

constexpr int kBound = 10'000;  // ms; only a bound, the waits end as soon as the answer is in

const QByteArray kTasks = R"([
  {"id":"a","title":"Write report","status":"todo","dueAt":"2026-03-03T11:00:00Z"},
  {"id":"b","title":"Call bank","status":"doing","dueAt":"2026-03-03T15:00:00Z"},
  {"id":"c","title":"Pay rent","status":"done","dueAt":"2026-03-03T08:00:00Z"},
  {"id":"d","title":"Late","status":"todo","dueAt":"2026-03-01T08:00:00Z","mentions":[{"noteId":"n1","title":"Plan"}]}
])";

class TasksBoardTest : public ::testing::Test {
protected:
    TasksBoardTest() : clock(QDateTime::fromString(QStringLiteral("2026-03-03T10:00:00Z"), Qt::ISODate)), scoped(clock) {
        backend.answer("GET", "/workspace/tasks", kTasks);
    }

    TasksBoard& open() {
        board = std::make_unique<TasksBoard>(backend.client(), [this](QString id) { opened << id; },
                                             QTimeZone("Europe/Berlin"));
        board->resize(1200, 900);
        board->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !board->state().loading(); }, kBound));
        return *board;
    }

    template <typename T>
    T* child(const QString& name) const {
        T* found = board->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    QStringList labels(const QString& name) const {
        QStringList out;
        for (const QLabel* l : board->findChildren<QLabel*>(name))
            if (l->isVisibleTo(board.get())) out << l->text();
        return out;
    }

    bool waitForRequests(const QByteArray& method, const QByteArray& path, int count) {
        return QTest::qWaitFor([&] { return backend.requests(method, path).size() >= count; }, kBound);
    }

    VirtualClock clock;
    ScopedClock scoped;
    BoardsBackend backend;
    std::unique_ptr<TasksBoard> board;
    QStringList opened;
};

TEST_F(TasksBoardTest, ShowsTodayInThreeColumnsWithProgress) {
    open();
    EXPECT_EQ(labels(QStringLiteral("tasksColumnTitle")), (QStringList{"Todo", "Doing", "Done"}));
    EXPECT_EQ(labels(QStringLiteral("taskRowTitle")), (QStringList{"Write report", "Call bank", "Pay rent"}));
    ASSERT_TRUE(board->progress());
    EXPECT_EQ(board->progress()->percentText(), QLatin1String("33%"));
    EXPECT_EQ(board->progress()->titleText(), QLatin1String("Building momentum"));
    const TaskDateStripModel* strip = board->strip().model();
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->days()[3].isToday);
    EXPECT_EQ(strip->overdueLabel(), QLatin1String("Overdue (1)"));
    EXPECT_TRUE(child<QWidget>(QStringLiteral("stripOverdue"))->isVisible());
}

TEST_F(TasksBoardTest, TypingATaskAndEnterCreatesItForTheSelectedDayAtLocalNoon) {
    open();
    backend.answer("POST", "/workspace/tasks",
                   R"({"id":"n","title":"Buy milk","status":"todo","dueAt":"2026-03-03T11:00:00.000Z"})");
    auto* title = child<QLineEdit>(QStringLiteral("composerTitle"));
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("Buy milk"));
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitForRequests("POST", "/workspace/tasks", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().busyId(); }, kBound));
    const Json body = Json::parse(backend.requests("POST", "/workspace/tasks")[0].body.toStdString());
    EXPECT_EQ(body["title"], "Buy milk");
    EXPECT_EQ(body["dueAt"], "2026-03-03T11:00:00.000Z");
    EXPECT_EQ(board->state().tasks().front().id, QLatin1String("n"));
    EXPECT_TRUE(title->text().isEmpty());
    EXPECT_TRUE(labels(QStringLiteral("taskRowTitle")).contains(QStringLiteral("Buy milk")));
}

TEST_F(TasksBoardTest, ATaskTypedWhileTheBackendIsDownIsKeptAndSentAgainByRetry) {
    open();
    backend.answer("POST", "/workspace/tasks", R"({"error":{"message":"Backend asleep"}})", 503);
    auto* title = child<QLineEdit>(QStringLiteral("composerTitle"));
    title->setFocus();
    QTest::keyClicks(title, QStringLiteral("Buy milk"));
    QTest::keyClick(title, Qt::Key_Return);
    ASSERT_TRUE(waitForRequests("POST", "/workspace/tasks", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels(QStringLiteral("composerError")) ==
                   QStringList{"Backend asleep. Your task is kept and sent as soon as the server answers."}; }, kBound));
    EXPECT_EQ(title->text(), QLatin1String("Buy milk"));
    EXPECT_EQ(board->state().tasks().size(), 4u);
    EXPECT_FALSE(board->findChild<BoardFailurePane*>(QStringLiteral("tasksFailure"))) << "the list itself is fine";

    backend.answer("POST", "/workspace/tasks", R"({"id":"n","title":"Buy milk","status":"todo"})");
    QTest::mouseClick(child<QWidget>(QStringLiteral("composerRetry")), Qt::LeftButton);
    ASSERT_TRUE(waitForRequests("POST", "/workspace/tasks", 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().tasks().front().id == QLatin1String("n"); }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return title->text().isEmpty(); }, kBound));
    EXPECT_TRUE(labels(QStringLiteral("composerError")).isEmpty());
    const auto posts = backend.requests("POST", "/workspace/tasks");
    EXPECT_EQ(Json::parse(posts[0].body.toStdString()), Json::parse(posts[1].body.toStdString()));
}

TEST_F(TasksBoardTest, TheCheckStepsTheStatusOnTheBackend) {
    open();
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"a","title":"Write report","status":"doing","dueAt":"2026-03-03T11:00:00Z"})");
    TaskRow* row = board->row(QStringLiteral("a"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<TaskCheck*>(), Qt::LeftButton);
    ASSERT_TRUE(waitForRequests("PATCH", "/workspace/tasks/a", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().tasks()[0].status == QLatin1String("doing"); }, kBound));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/workspace/tasks/a")[0].body.toStdString()), Json({{"status", "doing"}}));
    EXPECT_EQ(board->progress()->countsText(), QStringLiteral(" · 1 of 3 completed (2 in progress)"));
}

TEST_F(TasksBoardTest, EditAndDeleteFromTheRow) {
    open();
    TaskRow* row = board->row(QStringLiteral("a"));
    ASSERT_TRUE(row);
    row->state().setHovered(true);
    auto* edit = row->findChild<QToolButton*>(QStringLiteral("taskRowEdit"));
    ASSERT_TRUE(edit && edit->isVisibleTo(row));
    QTest::mouseClick(edit, Qt::LeftButton);
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("taskRowTitleField"));
    ASSERT_TRUE(field && field->isVisibleTo(row));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Write final report"));
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"a","title":"Write final report","status":"todo","dueAt":"2026-03-03T11:00:00Z"})");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitForRequests("PATCH", "/workspace/tasks/a", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row->state().editing(); }, kBound));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/workspace/tasks/a")[0].body.toStdString()),
              Json({{"title", "Write final report"}, {"body", ""}}));
    EXPECT_EQ(board->state().tasks()[0].title, QLatin1String("Write final report"));

    row->state().setHovered(true);
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("taskRowDelete")), Qt::LeftButton);
    auto* confirm = row->findChild<QToolButton*>(QStringLiteral("taskRowConfirmDelete"));
    ASSERT_TRUE(confirm && confirm->isVisibleTo(row));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitForRequests("DELETE", "/workspace/tasks/a", 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->row(QStringLiteral("a")); }, kBound));
    EXPECT_EQ(board->state().tasks().size(), 3u);
}

TEST_F(TasksBoardTest, ListLayoutSectionsAndTheCompletedToggle) {
    open();
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("tasksLayoutList")), Qt::LeftButton);
    EXPECT_EQ(labels(QStringLiteral("tasksSectionTitle")), (QStringList{"To Do (1)", "In Progress (1)", "Completed (1)"}));
    auto* toggle = child<QPushButton>(QStringLiteral("tasksCompletedToggle"));
    EXPECT_EQ(toggle->text(), QLatin1String("Hide"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().showCompleted(); }, kBound));
    EXPECT_EQ(labels(QStringLiteral("taskRowTitle")), (QStringList{"Write report", "Call bank"}));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("tasksCompletedToggle"))->text(), QLatin1String("Show"));
}

TEST_F(TasksBoardTest, SearchWithoutMatchesShowsTheEmptyTextAndNoProgress) {
    open();
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("tasksSearch")), QStringLiteral("zzz"));
    EXPECT_EQ(labels(QStringLiteral("tasksEmpty")), QStringList{"No tasks yet. Speak a task into Tamvo or type above."});
    EXPECT_FALSE(board->progress());
}

TEST_F(TasksBoardTest, StripPillsAndDaysChangeWhatIsListed) {
    open();
    QTest::mouseClick(child<QWidget>(QStringLiteral("stripOverdue")), Qt::LeftButton);
    EXPECT_EQ(labels(QStringLiteral("taskRowTitle")), QStringList{"Late"});
    QTest::mouseClick(child<DayCard>(QStringLiteral("stripDay1")), Qt::LeftButton);  // 1 March
    EXPECT_EQ(board->state().selectedDate(), QLatin1String("2026-03-01"));
    EXPECT_EQ(labels(QStringLiteral("taskRowTitle")), QStringList{"Late"});
    // The composer follows the picked day.
    EXPECT_EQ(board->composer().state().dueDay(), QLatin1String("2026-03-01"));
    QTest::mouseClick(child<QToolButton>(QStringLiteral("stripNextWeek")), Qt::LeftButton);
    EXPECT_EQ(board->strip().model()->days()[0].key, QLatin1String("2026-03-07"));
    QTest::mouseClick(child<QWidget>(QStringLiteral("stripTodayChip")), Qt::LeftButton);
    EXPECT_EQ(board->state().dayOffset(), 0);
    EXPECT_EQ(labels(QStringLiteral("taskRowTitle")), (QStringList{"Write report", "Call bank", "Pay rent"}));
}

TEST_F(TasksBoardTest, FocusModeWorksThroughTheDayAndLeaves) {
    open();
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("tasksFocusPill")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->focusView() != nullptr; }, kBound));
    // The day's tasks that are still to do: "Pay rent" is done and not offered.
    EXPECT_EQ(labels(QStringLiteral("focusCounter")), QStringList{"TASK 1 OF 2"});
    clock.advance(std::chrono::seconds(65));
    EXPECT_EQ(labels(QStringLiteral("focusTimer")), QStringList{"⏱ 01:05"});
    QTest::mouseClick(child<QWidget>(QStringLiteral("focusSkip")), Qt::LeftButton);
    EXPECT_EQ(labels(QStringLiteral("focusCounter")), QStringList{"TASK 2 OF 2"});
    EXPECT_EQ(labels(QStringLiteral("focusTimer")), QStringList{"⏱ 00:00"});
    QTest::mouseClick(child<QWidget>(QStringLiteral("focusExit")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().focusMode(); }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->focusView(); }, kBound));
    EXPECT_EQ(child<DeskChoice>(QStringLiteral("tasksFocusPill"))->label(), QLatin1String("Focus Mode"));
}

TEST_F(TasksBoardTest, CompleteAndNextMarksTheTaskDoneAndShowsTheNext) {
    open();
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("tasksFocusPill")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->focusView() != nullptr; }, kBound));
    EXPECT_EQ(labels(QStringLiteral("focusTitle")), QStringList{"Write report"});
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"a","title":"Write report","status":"done","dueAt":"2026-03-03T11:00:00Z"})");
    QTest::mouseClick(child<QWidget>(QStringLiteral("focusComplete")), Qt::LeftButton);
    ASSERT_TRUE(waitForRequests("PATCH", "/workspace/tasks/a", 1));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/workspace/tasks/a")[0].body.toStdString()), Json({{"status", "done"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels(QStringLiteral("focusTitle")) == QStringList{"Call bank"}; }, kBound));
    EXPECT_EQ(labels(QStringLiteral("focusCounter")), QStringList{"TASK 1 OF 1"});
    EXPECT_EQ(board->state().tasks()[0].status, QLatin1String("done"));
    // The last one done: focus mode ends.
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"b","title":"Call bank","status":"done","dueAt":"2026-03-03T15:00:00Z"})");
    QTest::mouseClick(child<QWidget>(QStringLiteral("focusComplete")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().focusMode(); }, kBound));
    EXPECT_EQ(board->state().tasks()[1].status, QLatin1String("done"));
}

TEST_F(TasksBoardTest, AFailedFirstLoadShowsTheErrorRowAndRetryLoadsAgain) {
    backend.answer("GET", "/workspace/tasks", R"({"error":{"message":"Backend asleep"}})", 503);
    open();
    auto* failure = child<BoardFailurePane>(QStringLiteral("tasksFailure"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), QLatin1String("Backend asleep"));
    EXPECT_TRUE(failure->isVisible());
    EXPECT_TRUE(labels(QStringLiteral("tasksEmpty")).isEmpty());
    EXPECT_TRUE(child<QWidget>(QStringLiteral("tasksComposer"))->isVisible());
    backend.answer("GET", "/workspace/tasks", kTasks);
    QTest::mouseClick(child<QWidget>(QStringLiteral("tasksRetry")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().loading() && !board->state().tasks().empty(); }, kBound));
    EXPECT_FALSE(child<QWidget>(QStringLiteral("tasksErrorRow"))->isVisible());
    EXPECT_FALSE(board->findChild<BoardFailurePane*>(QStringLiteral("tasksFailure")));
}

TEST_F(TasksBoardTest, AMentionChipOpensItsNote) {
    open();
    board->state().setScope(DateScope::all);
    TaskRow* row = board->row(QStringLiteral("d"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("taskRowMention")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, kBound));
    EXPECT_EQ(opened, QStringList{"n1"});
}

TEST_F(TasksBoardTest, TheComposerOpensOnAClickAndSendsItsChoices) {
    open();
    backend.answer("GET", "/workspace/notes", R"([{"id":"n1","title":"Plan"}])");
    test::run(board->state().loadData());
    TasksComposer& composer = board->composer();
    composer.setNotePicker([](const std::vector<WorkspaceNote>& notes, QWidget*, TasksComposer::NotePicked picked) {
        if (!notes.empty()) picked(notes.front());
    });
    EXPECT_FALSE(composer.state().expanded());
    auto* title = child<QLineEdit>(QStringLiteral("composerTitle"));
    QTest::mouseClick(title, Qt::LeftButton);
    EXPECT_TRUE(composer.state().expanded());
    EXPECT_TRUE(child<DeskChoice>(QStringLiteral("composerDueToday"))->selected());
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("composerDueTomorrow")), Qt::LeftButton);
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("composerPriority1")), Qt::LeftButton);
    EXPECT_TRUE(child<DeskChoice>(QStringLiteral("composerPriority1"))->selected());
    EXPECT_FALSE(child<DeskChoice>(QStringLiteral("composerDueToday"))->selected());
    auto* tag = child<QLineEdit>(QStringLiteral("composerTag"));
    QTest::keyClicks(tag, QStringLiteral("#Home"));
    QTest::keyClick(tag, Qt::Key_Return);
    QTest::mouseClick(child<QWidget>(QStringLiteral("composerMention")), Qt::LeftButton);
    EXPECT_EQ(composer.state().mentions().size(), 1u);
    QTest::keyClicks(title, QStringLiteral("Fix fence"));
    QTest::mouseClick(child<PrimaryButton>(QStringLiteral("composerAdd")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests("POST", "/workspace/tasks").size() == 1; }, kBound));
    const Json body = Json::parse(backend.requests("POST", "/workspace/tasks")[0].body.toStdString());
    EXPECT_EQ(body["title"], "Fix fence");
    EXPECT_EQ(body["priority"], 1);
    EXPECT_EQ(body["dueAt"], "2026-03-04T11:00:00.000Z");
    EXPECT_EQ(body["tags"], Json::array({"home"}));
    EXPECT_EQ(body["mentionNoteIds"], Json::array({"n1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !composer.state().expanded(); }, kBound));
    EXPECT_EQ(composer.state().priority(), 1);
}

TEST_F(TasksBoardTest, ATasksButtonsAreReachedNamedAndUsedFromTheKeyboard) {
    open();
    board->activateWindow();
    QApplication::setActiveWindow(board.get());
    TaskRow* row = board->row(QStringLiteral("a"));
    ASSERT_TRUE(row);
    auto* check = row->findChild<TaskCheck*>();
    auto* edit = row->findChild<QToolButton*>(QStringLiteral("taskRowEdit"));
    auto* remove = row->findChild<QToolButton*>(QStringLiteral("taskRowDelete"));
    EXPECT_FALSE(edit->isVisibleTo(row)) << "neither hovered nor with the keyboard";
    // Every button says which task it acts on.
    EXPECT_EQ(check->accessibleName(), QStringLiteral("To do"));
    for (QWidget* button : std::initializer_list<QWidget*>{check, edit, remove})
        EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Write report"));
    EXPECT_EQ(board->row(QStringLiteral("b"))->findChild<TaskCheck*>()->accessibleDescription(), QStringLiteral("Call bank"));

    // With the keyboard on the row, Edit and Delete show and Tab reaches them.
    check->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(check->hasFocus());
    EXPECT_TRUE(edit->isVisibleTo(row));
    QTest::keyClick(check, Qt::Key_Tab);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(remove->hasFocus());

    // Enter edits; Esc ends the edit on the row's status.
    check->setFocus(Qt::BacktabFocusReason);
    QTest::keyClick(check, Qt::Key_Return);
    EXPECT_TRUE(row->state().editing());
    auto* field = row->findChild<QLineEdit*>(QStringLiteral("taskRowTitleField"));
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(row->state().editing());
    EXPECT_TRUE(check->hasFocus());
    // Delete asks, on the question's Delete; Esc takes it back; nothing is sent.
    QTest::keyClick(check, Qt::Key_Delete);
    EXPECT_TRUE(row->state().confirmingDelete());
    auto* confirm = row->findChild<QToolButton*>(QStringLiteral("taskRowConfirmDelete"));
    EXPECT_TRUE(confirm->hasFocus());
    QTest::keyClick(confirm, Qt::Key_Escape);
    EXPECT_FALSE(row->state().confirmingDelete());
    EXPECT_TRUE(check->hasFocus());
    EXPECT_TRUE(backend.requests("DELETE", "/workspace/tasks/a").isEmpty());

    // Space steps the status: the task moves to the Doing column with the keyboard on it.
    backend.answer("PATCH", "/workspace/tasks/*", R"({"id":"a","title":"Write report","status":"doing","dueAt":"2026-03-03T11:00:00Z"})");
    QTest::keyClick(check, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().tasks()[0].status == QLatin1String("doing"); }, kBound));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_EQ(focus, board->row(QStringLiteral("a"))->findChild<TaskCheck*>());
    EXPECT_EQ(focus->accessibleName(), QStringLiteral("In progress"));
    EXPECT_TRUE(board->findChild<QWidget*>(QStringLiteral("tasksListDoing"))->isAncestorOf(focus));

    // Deleted from the keyboard, the keyboard goes to the task that took its place.
    backend.answer("DELETE", "/workspace/tasks/*", "");
    QTest::keyClick(focus, Qt::Key_Down);
    QWidget* bank = board->row(QStringLiteral("b"))->findChild<TaskCheck*>();
    ASSERT_EQ(QApplication::focusWidget(), bank) << "Down goes to the next task of the column";
    QTest::keyClick(bank, Qt::Key_Delete);
    QTest::keyClick(board->row(QStringLiteral("b"))->findChild<QToolButton*>(QStringLiteral("taskRowConfirmDelete")), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->row(QStringLiteral("b")); }, kBound));
    EXPECT_EQ(QApplication::focusWidget(), board->row(QStringLiteral("a"))->findChild<TaskCheck*>());
}

TEST_F(TasksBoardTest, FocusModeTakesTheKeyboardShowsALongTitleWholeAndEndsWithEsc) {
    backend.answer("GET", "/workspace/tasks",
                   R"([{"id":"a","title":"Renew the parking permit at the town hall before the end of the month and bring every form","status":"todo","dueAt":"2026-03-03T11:00:00Z"}])");
    open();
    board->activateWindow();
    QApplication::setActiveWindow(board.get());
    auto* pill = child<DeskChoice>(QStringLiteral("tasksFocusPill"));
    pill->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->focusView() != nullptr; }, kBound));
    auto* complete = child<QWidget>(QStringLiteral("focusComplete"));
    EXPECT_TRUE(complete->hasFocus()) << "the card takes the keyboard";
    // Laid out at the card's width, the title is as tall as its lines.
    auto* title = child<QLabel>(QStringLiteral("focusTitle"));
    const int lineHeight = title->fontMetrics().lineSpacing();
    const auto whole = [title] { return title->height() >= title->heightForWidth(title->width()); };
    EXPECT_TRUE(QTest::qWaitFor(whole, kBound)) << "cut to " << title->height() << " of " << title->heightForWidth(title->width());
    EXPECT_GT(title->height(), lineHeight * 3 / 2) << "more than one line shows";
    // Tab goes round the card's own controls, forwards and back.
    QStringList stops;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget()->objectName();
    }
    EXPECT_EQ(stops, (QStringList{"focusSkip", "focusExit", "focusComplete", "focusSkip"}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), complete);
    QTest::keyClick(complete, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().focusMode(); }, kBound));
    EXPECT_TRUE(pill->hasFocus()) << "the keyboard is back on the pill";

    // Esc leaves it also from outside the card (the pill, here).
    QTest::keyClick(pill, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->focusView() != nullptr; }, kBound));
    pill->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(pill, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().focusMode(); }, kBound)) << "Esc outside the card";
}

}  // namespace test_tasks_board
}  // namespace tamvo
