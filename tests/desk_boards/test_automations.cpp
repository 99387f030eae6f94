// The automations board and the automation editor: the board's state against a loopback backend
// with scripted dialogs, the editor's form and request body, and the board drawn offscreen.

#include "screens/automations/automation_editor_state.h"
#include "screens/automations/automations_board.h"
#include "screens/boards/board_failure.h"
#include "screens/automations/automations_board_state.h"

#include "clock/virtual_clock.h"
#include "desk_backend.h"
#include "shot_checks.h"
#include "support/test_env.h"
#include "theme/canvas.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_automations {

using test::DeskBackend;
using Json = nlohmann::ordered_json;

constexpr int kBound = 10'000;  // ms; only a bound

const QByteArray kList = R"([
  {"id":"a1","name":"Morning brief","instructions":"Summarise my day","status":"active","scheduleKind":"daily",
   "timezone":"Europe/Berlin","nextRunAt":"2026-03-06T07:00:00Z","schedule":{"label":"Daily at 08:00"},"systemKey":"brief",
   "resourcePolicy":{"kinds":["tasks","calendar"],"allowWrites":true},"deliveryPolicy":{"email":true}},
  {"id":"a2","name":"Weekly review","instructions":"Review the week","status":"paused","scheduleKind":"weekly",
   "schedule":{"label":"Weekly"}}
])";

// What the scripted dialogs answer, and what they were asked.
struct Answers {
    std::optional<nlohmann::ordered_json> editor;
    std::optional<bool> confirm;
    QStringList asked;
    QStringList notices;
};

QCoro::Task<std::optional<nlohmann::ordered_json>> answerEditor(std::shared_ptr<Answers> a, QString timezone,
                                                                std::optional<Automation> automation) {
    a->asked << QStringLiteral("editor:%1:%2").arg(timezone, automation ? automation->id : QStringLiteral("new"));
    // A copy: co_return moves out of what it is given.
    std::optional<nlohmann::ordered_json> answer = a->editor;
    co_return answer;
}

QCoro::Task<std::optional<bool>> answerConfirm(std::shared_ptr<Answers> a, Automation automation) {
    a->asked << QStringLiteral("delete:") + AutomationsBoardState::deleteQuestion(automation);
    const std::optional<bool> answer = a->confirm;
    co_return answer;
}

QCoro::Task<void> answerRuns(std::shared_ptr<Answers> a, Automation automation) {
    a->asked << QStringLiteral("runs:") + automation.id;
    co_return;
}

AutomationsBoardState::Dialogs scripted(const std::shared_ptr<Answers>& a) {
    AutomationsBoardState::Dialogs d;
    d.editor = [a](QString tz, std::optional<Automation> automation) { return answerEditor(a, std::move(tz), std::move(automation)); };
    d.confirmDelete = [a](Automation automation) { return answerConfirm(a, std::move(automation)); };
    d.runs = [a](Automation automation) { return answerRuns(a, std::move(automation)); };
    d.notice = [a](QString text) { a->notices << text; };
    return d;
}

QStringList ids(const std::vector<Automation>& list) {
    QStringList out;
    for (const Automation& a : list) out << a.id;
    return out;
}

class AutomationsStateTest : public ::testing::Test {
protected:
    AutomationsStateTest() {
        backend.answer("GET", "/me/automations", kList);
        backend.answer("GET", "/me", R"({"displayName":"Sam","timezone":"  "})");
        backend.answer("POST", "/me/automations", R"({"id":"a3","name":"New one","status":"active"})");
        backend.answer("PATCH", "/me/automations/*", R"({"id":"a2","name":"Weekly review","status":"active"})");
        backend.answer("POST", "/me/automations/*/run", R"({"status":"queued","trigger":"manual"})");
        backend.answer("DELETE", "/me/automations/*", "{}");
        QObject::connect(&state, &AutomationsBoardState::changed, [this] { busyTrail << state.busyId().value_or("-"); });
    }

    DeskBackend backend;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    AutomationsBoardState state{backend.client(), scripted(answers)};
    QStringList busyTrail;
};

TEST_F(AutomationsStateTest, LoadNeedsTheListAndTheProfile) {
    test::run(state.load());
    EXPECT_EQ(ids(state.automations()), (QStringList{"a1", "a2"}));
    EXPECT_EQ(state.defaultTimezone(), QLatin1String("UTC")) << "a profile zone of blanks gives UTC";
    backend.answer("GET", "/me", R"({"timezone":" Asia/Tokyo"})");
    test::run(state.load());
    EXPECT_EQ(state.defaultTimezone(), QLatin1String(" Asia/Tokyo")) << "kept as stored";

    backend.fail("GET", "/me", "Not signed in", 401);
    test::run(state.load());
    EXPECT_EQ(state.error(), QStringLiteral("Not signed in"));
    EXPECT_EQ(state.automations().size(), 2u) << "the previous list stays";
    EXPECT_FALSE(state.loading());
}

TEST_F(AutomationsStateTest, CreateGoesToTheTopAndEditKeepsItsPlace) {
    test::run(state.load());
    // Cancelled: nothing sent, no busy mark.
    test::run(state.openEditor(std::nullopt));
    EXPECT_TRUE(backend.requests("POST", "/me/automations").isEmpty());
    EXPECT_TRUE(busyTrail.filter(QStringLiteral("new")).isEmpty());

    answers->editor = nlohmann::ordered_json::parse(R"({"name":"New one"})");
    test::run(state.openEditor(std::nullopt));
    EXPECT_EQ(ids(state.automations()), (QStringList{"a3", "a1", "a2"}));
    EXPECT_TRUE(busyTrail.contains(QStringLiteral("new")));
    EXPECT_EQ(busyTrail.last(), QLatin1String("-"));
    EXPECT_EQ(Json::parse(backend.requests("POST", "/me/automations").last().body), Json::parse(R"({"name":"New one"})"));

    test::run(state.openEditor(state.automations()[2]));
    EXPECT_EQ(ids(state.automations()), (QStringList{"a3", "a1", "a2"}));
    EXPECT_EQ(answers->asked.last(), QLatin1String("editor:UTC:a2"));
    EXPECT_EQ(backend.requests("PATCH", "/me/automations/a2").size(), 1);
}

TEST_F(AutomationsStateTest, SwitchRunAndDelete) {
    test::run(state.load());
    test::run(state.setActive(state.automations()[1], true));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/me/automations/a2").last().body), Json::parse(R"({"status":"active"})"));
    EXPECT_TRUE(state.automations()[1].isActive());
    test::run(state.setActive(state.automations()[0], false));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/me/automations/a1").last().body), Json::parse(R"({"status":"paused"})"));

    test::run(state.run(state.automations()[0]));
    EXPECT_EQ(answers->notices, QStringList{"Morning brief was queued."});
    EXPECT_EQ(backend.requests("POST", "/me/automations/a1/run").size(), 1);
    EXPECT_TRUE(backend.requests("POST", "/me/automations/a1/run").first().body.isEmpty());

    // Dismissed, then refused: nothing sent. Then yes.
    for (const std::optional<bool> answer : {std::optional<bool>(), std::optional<bool>(false)}) {
        answers->confirm = answer;
        test::run(state.remove(state.automations()[1]));
        EXPECT_TRUE(backend.requests("DELETE", "/me/automations/a2").isEmpty());
    }
    EXPECT_EQ(answers->asked.last(), QLatin1String("delete:\"Weekly review\" and its future runs will be removed."));
    answers->confirm = true;
    test::run(state.remove(state.automations()[1]));
    EXPECT_EQ(ids(state.automations()), QStringList{"a1"});

    backend.fail("POST", "/me/automations/*/run", "Too many runs", 429);
    test::run(state.run(state.automations()[0]));
    EXPECT_EQ(state.error(), QStringLiteral("Too many runs"));
    EXPECT_EQ(answers->notices.size(), 1);
    EXPECT_FALSE(state.busyId());
}

TEST(AutomationEditor, NewFormAndItsBody) {
    test::ScopedTz tz("Europe/Berlin");
    // 23:30 local: the proposal is 00:30 of the next day.
    const QDateTime now(QDate(2026, 3, 5), QTime(23, 30), Qt::LocalTime);
    AutomationEditorState form(std::nullopt, QStringLiteral("Europe/Berlin"), now);
    EXPECT_EQ(form.title(), QLatin1String("New automation"));
    // Written as every time of the desk is.
    EXPECT_EQ(automationDateTimeLabel(form.runAt), QLatin1String("6 Mar 12:30 AM"));
    EXPECT_EQ(form.resources, (QStringList{"memory", "tasks", "reminders", "calendar"}));
    form.setResource(QStringLiteral("tasks"), false);
    form.setResource(QStringLiteral("tasks"), true);
    EXPECT_EQ(form.resources, (QStringList{"memory", "reminders", "calendar", "tasks"}));

    form.name = QStringLiteral("   ");
    form.instructions = QString();
    form.timezone = QStringLiteral(" ");
    const AutomationEditorState::Problems problems = form.validate();
    EXPECT_EQ(problems.name, QStringLiteral("Enter a name"));
    EXPECT_EQ(problems.instructions, QStringLiteral("Enter instructions"));
    EXPECT_EQ(problems.timezone, QStringLiteral("Enter a timezone"));

    form.name = QStringLiteral("  Brief <b>me</b> ");
    form.instructions = QStringLiteral(" Say hi \n");
    form.timezone = QStringLiteral(" Europe/Berlin ");
    form.kind = AutomationScheduleKind::weekdays;
    form.pick(QDate(2026, 3, 10), 7, 45);
    EXPECT_FALSE(form.validate().any());
    EXPECT_EQ(form.body().dump(),
              R"({"name":"Brief <b>me</b>","instructions":"Say hi","scheduleKind":"weekdays","timezone":"Europe/Berlin",)"
              R"("runAt":"2026-03-10T06:45:00.000Z","resourcePolicy":{"kinds":["memory","reminders","calendar","tasks"],)"
              R"("allowWrites":false},"deliveryPolicy":{"inApp":true,"email":false}})");
    const auto [first, last] = AutomationEditorState::pickerBounds(now);
    EXPECT_EQ(first, QDate(2026, 3, 4));
    EXPECT_EQ(last, QDate(2036, 3, 2));
}

TEST(AutomationEditor, ExistingAutomation) {
    Automation a = Automation::fromJson(Json::parse(kList.constData())[0]);
    const QDateTime now = QDateTime::currentDateTime();
    AutomationEditorState form(a, QStringLiteral("UTC"), now);
    EXPECT_EQ(form.title(), QLatin1String("Edit automation"));
    EXPECT_EQ(form.timezone, QLatin1String("Europe/Berlin"));
    EXPECT_EQ(form.resources, (QStringList{"tasks", "calendar"}));
    EXPECT_TRUE(form.allowWrites);
    EXPECT_TRUE(form.email);
    EXPECT_EQ(form.runAt.toUTC(), QDateTime(QDate(2026, 3, 6), QTime(7, 0), Qt::UTC));
    a.nextRunAt.reset();
    EXPECT_EQ(AutomationEditorState(a, QStringLiteral("UTC"), now).runAt, now.addSecs(3600));
    EXPECT_EQ(automationNextRunText(a), QLatin1String("No future run"));
    EXPECT_EQ(automationDateTimeLabel(std::nullopt), QLatin1String("Not scheduled"));
}

TEST(AutomationEditor, TheDialogSavesOnlyAValidForm) {
    AutomationEditorDialog dialog(std::nullopt, QStringLiteral("UTC"));
    dialog.show();
    QPushButton* save = dialog.findChild<QPushButton*>(QStringLiteral("automationSave"));
    ASSERT_TRUE(save);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("nameProblem"))->text(), QLatin1String("Enter a name"));
    dialog.findChild<QLineEdit*>(QStringLiteral("automationName"))->setText(QStringLiteral("Brief"));
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("automationInstructions"))->setPlainText(QStringLiteral("Do it"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.body()["name"], "Brief");
    // A picked date without a time leaves the run time as it was.
    const QDateTime before = dialog.form().runAt;
    dialog.applyPicked(QDate(2030, 1, 1), std::nullopt);
    EXPECT_EQ(dialog.form().runAt, before);
}

TEST(AutomationsBoardScreen, RowsAndScreenshot) {
    DeskBackend backend;
    backend.answer("GET", "/me/automations", kList);
    backend.answer("GET", "/me", R"({"timezone":"UTC"})");
    auto answers = std::make_shared<Answers>();
    AutomationsBoard board(backend.client(), nullptr, scripted(answers));
    board.resize(900, 700);
    board.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board.state().loading(); }, kBound));
    QCoreApplication::processEvents();
    QStringList schedules;
    for (QLabel* l : board.findChildren<QLabel*>(QStringLiteral("automationSchedule"))) schedules << l->text();
    ASSERT_EQ(schedules.size(), 2);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Daily at 08:00 · Next \\d{1,2} Mar \\d{1,2}:\\d\\d [AP]M$"))
                    .match(schedules[0])
                    .hasMatch())
        << schedules[0].toStdString();
    EXPECT_EQ(schedules[1], QStringLiteral("Weekly · No future run"));
    const QImage shot = board.grab().toImage();
    QWidget* row = board.findChild<QWidget*>(QStringLiteral("automationRow-a1"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(test::pixelIs(shot, row->mapTo(&board, QPoint(row->width() / 2, row->height() / 2)), QColor::fromRgba(Canvas::card)));
    EXPECT_TRUE(test::pixelIs(shot, QPoint(4, 690), QColor::fromRgba(Canvas::paper)));
    EXPECT_GE(row->height(), 60);
    if (const QString dir = qEnvironmentVariable("TAMVO_SHOT_DIR"); !dir.isEmpty()) shot.save(dir + QStringLiteral("/automations.png"));
}

}  // namespace test_automations
}  // namespace tamvo

namespace tamvo {
namespace test_automations {

// The board's own dialogs, answered with clicks.
class AutomationsDialogsTest : public ::testing::Test {
protected:
    AutomationsDialogsTest() {
        backend.answer("GET", "/me/automations", kList);
        backend.answer("GET", "/me", R"({"timezone":"UTC"})");
        backend.answer("GET", "/me/automations/*/runs", R"([
          {"status":"succeeded","outputText":"Three tasks due","trigger":"manual","startedAt":"2026-03-05T08:00:00Z"},
          {"status":"failed","outputText":"","errorCode":"quota","trigger":"schedule","scheduledFor":"2026-03-04T08:00:00Z"},
          {"status":"queued","trigger":"manual"}])");
        backend.answer("DELETE", "/me/automations/*", "{}");
        board = std::make_unique<AutomationsBoard>(backend.client());
        board->resize(900, 700);
        board->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !board->state().loading(); }, kBound));
    }

    template <typename T>
    T* topLevel(const QString& name) const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(w); found && w->objectName() == name && w->isVisible()) return found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = w->findChild<T*>(name); found && found->isVisible()) return found;
        return nullptr;
    }

    DeskBackend backend;
    std::unique_ptr<AutomationsBoard> board;
};

TEST_F(AutomationsDialogsTest, RunHistoryListsTheRunsInServerOrder) {
    QCoro::Task<void> showing = board->state().showRuns(board->state().automations().front());
    QDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = topLevel<QDialog>(QStringLiteral("automationRunsDialog"))); }, kBound));
    EXPECT_EQ(dialog->windowTitle(), QLatin1String("Morning brief runs"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->findChildren<QLabel*>(QStringLiteral("runStatus")).size() == 3; }, kBound));
    QStringList details;
    for (QLabel* l : dialog->findChildren<QLabel*>(QStringLiteral("runDetail"))) details << l->text();
    EXPECT_EQ(details, (QStringList{"Three tasks due", "quota", "manual"}));
    QStringList whens;
    for (QLabel* l : dialog->findChildren<QLabel*>(QStringLiteral("runWhen"))) whens << l->text();
    EXPECT_EQ(whens.last(), QLatin1String("Not scheduled"));
    QPushButton* close = nullptr;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Close")) close = b;
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    test::run(std::move(showing));
}

TEST_F(AutomationsDialogsTest, TheDeleteQuestionSendsNothingUntilDelete) {
    const struct {
        const char* button;
        int deletes;
    } cases[] = {{"Cancel", 0}, {"Delete", 1}};
    for (const auto& c : cases) {
        QCoro::Task<void> removing = board->state().remove(board->state().automations().back());
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
                return box != nullptr;
            },
            kBound));
        EXPECT_EQ(box->informativeText(), QLatin1String("\"Weekly review\" and its future runs will be removed."));
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QLatin1String(c.button)) QTest::mouseClick(b, Qt::LeftButton);
        test::run(std::move(removing));
        EXPECT_EQ(backend.requests("DELETE", "/me/automations/a2").size(), c.deletes) << c.button;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ids(board->state().automations()), QStringList{"a1"});
}

}  // namespace test_automations
}  // namespace tamvo

namespace tamvo {
namespace test_automations {

TEST(AutomationsBoardFailure, AFailedLoadShowsItsMessageWithRetryAndNoEmptyState) {
    DeskBackend backend;
    backend.fail("GET", "/me/automations", "Automations are resting", 503);
    backend.answer("GET", "/me", R"({"timezone":"UTC"})");
    AutomationsBoard board(backend.client());
    board.resize(900, 700);
    board.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board.state().loading(); }, kBound));
    QCoreApplication::processEvents();
    auto* failure = board.findChild<BoardFailurePane*>(QStringLiteral("automationsFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisibleTo(&board));
    EXPECT_EQ(failure->message(), QLatin1String("Automations are resting"));
    EXPECT_FALSE(board.findChild<QWidget*>(QStringLiteral("automationsEmpty")));
    backend.answer("GET", "/me/automations", kList);
    QTest::mouseClick(failure->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.state().automations().size() == 2; }, kBound));
    QCoreApplication::processEvents();
    EXPECT_FALSE(board.findChild<BoardFailurePane*>(QStringLiteral("automationsFailure")));
}

}  // namespace test_automations
}  // namespace tamvo
