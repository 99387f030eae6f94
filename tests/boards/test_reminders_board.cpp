// The reminders page drawn offscreen and driven with clicks and keys against a loopback backend.

#include "screens/boards/reminders_board.h"
#include "screens/boards/board_failure.h"

#include "boards_backend.h"
#include "clock/virtual_clock.h"
#include "screens/boards/reminder_navigator.h"
#include "screens/boards/reminder_row.h"
#include "screens/boards/reminders_composer.h"
#include "widgets/desk/desk_choice.h"
#include "widgets/desk/quiet_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_reminders_board {

using test::BoardsBackend;
using Json = nlohmann::ordered_json;

constexpr int kBound = 10'000;  // ms; only a bound, the waits end as soon as the answer is in

class RemindersBoardTest : public ::testing::Test {
protected:
    RemindersBoardTest() : clock(QDateTime::fromString(QStringLiteral("2026-03-05T11:00:00Z"), Qt::ISODate)), scoped(clock) {
        backend.answer("GET", "/workspace/reminders", R"([
          {"id":"t","message":"Call Mum","remindAt":"2026-03-05T17:00:00Z","status":"pending"},
          {"id":"y","message":"Water plants","remindAt":"2026-03-04T09:00:00Z","status":"pending"},
          {"id":"d","message":"Pay bill","remindAt":"2026-03-05T08:00:00Z","status":"done"},
          {"id":"m","message":"Dentist","remindAt":"2026-03-07T08:00:00Z","status":"pending"}
        ])");
    }

    RemindersBoard& open() {
        board = std::make_unique<RemindersBoard>(backend.client(), QTimeZone("Europe/Berlin"));
        board->resize(1000, 900);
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

    VirtualClock clock;
    ScopedClock scoped;
    BoardsBackend backend;
    std::unique_ptr<RemindersBoard> board;
};

TEST_F(RemindersBoardTest, TodayListsTheDayAndTheNavigatorCounts) {
    open();
    EXPECT_EQ(labels(QStringLiteral("reminderMessage")), (QStringList{"Call Mum", "Pay bill"}));
    EXPECT_TRUE(labels(QStringLiteral("remindersSectionTitle")).isEmpty());
    EXPECT_EQ(child<DeskChoice>(QStringLiteral("navToday"))->label(), QLatin1String("Today  1"));
    EXPECT_EQ(child<DeskChoice>(QStringLiteral("navYesterday"))->label(), QLatin1String("Yesterday  1"));
    EXPECT_EQ(child<DeskChoice>(QStringLiteral("navTomorrow"))->label(), QLatin1String("Tomorrow"));
    EXPECT_TRUE(child<DeskChoice>(QStringLiteral("navToday"))->selected());
}

TEST_F(RemindersBoardTest, AFailedLoadShowsItsMessageWithRetryAndNoEmptyState) {
    backend.fail("GET", "/workspace/reminders", "Reminders are resting", 503);
    open();
    auto* failure = child<BoardFailurePane>(QStringLiteral("remindersFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisibleTo(board.get()));
    EXPECT_EQ(failure->message(), QLatin1String("Reminders are resting"));
    EXPECT_TRUE(labels(QStringLiteral("remindersEmpty")).isEmpty());
    backend.answer("GET", "/workspace/reminders", R"([{"id":"t","message":"Call Mum","remindAt":"2026-03-05T17:00:00Z","status":"pending"}])");
    QTest::mouseClick(failure->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels(QStringLiteral("reminderMessage")) == QStringList{"Call Mum"}; }, kBound));
    EXPECT_FALSE(board->findChild<BoardFailurePane*>(QStringLiteral("remindersFailure")));
}

TEST_F(RemindersBoardTest, AReminderTheBackendRefusedStaysInTheComposerUntilRetryGetsItThrough) {
    open();
    backend.answer("POST", "/workspace/reminders", R"({"error":{"message":"Backend asleep"}})", 503);
    auto* message = child<QLineEdit>(QStringLiteral("remindersComposerMessage"));
    QTest::keyClicks(message, QStringLiteral("Stretch"));
    QTest::keyClick(message, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels(QStringLiteral("remindersComposerError")) ==
                   QStringList{"Backend asleep. Your reminder is kept and sent as soon as the server answers."}; },
                                kBound));
    EXPECT_EQ(message->text(), QLatin1String("Stretch"));
    EXPECT_FALSE(board->findChild<BoardFailurePane*>(QStringLiteral("remindersFailure")));
    backend.answer("POST", "/workspace/reminders", R"({"id":"n","message":"Stretch","remindAt":"2026-03-05T12:00:00Z","status":"pending"})");
    QTest::mouseClick(child<QWidget>(QStringLiteral("remindersComposerRetry")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return message->text().isEmpty(); }, kBound));
    EXPECT_EQ(backend.requests("POST", "/workspace/reminders").size(), 2);
    EXPECT_EQ(board->state().reminders().front().id, QLatin1String("n"));
    EXPECT_TRUE(labels(QStringLiteral("remindersComposerError")).isEmpty());
}

TEST_F(RemindersBoardTest, NextDayWalksToACustomDay) {
    open();
    QTest::mouseClick(child<QToolButton>(QStringLiteral("navNextDay")), Qt::LeftButton);
    EXPECT_EQ(board->state().scope(), TemporalScope::tomorrow);
    EXPECT_TRUE(labels(QStringLiteral("reminderMessage")).isEmpty());
    EXPECT_EQ(labels(QStringLiteral("remindersEmpty")), QStringList{"No reminders yet. Speak a reminder into Tamvo or type above."});
    QTest::mouseClick(child<QToolButton>(QStringLiteral("navNextDay")), Qt::LeftButton);
    EXPECT_EQ(board->state().scope(), TemporalScope::customDay);
    EXPECT_EQ(child<QuietButton>(QStringLiteral("navDayChip"))->label(), QLatin1String("7 Mar 2026"));
    EXPECT_EQ(labels(QStringLiteral("reminderMessage")), QStringList{"Dentist"});
    QTest::mouseClick(child<QuietButton>(QStringLiteral("navDayChip")), Qt::LeftButton);
    EXPECT_EQ(board->state().scope(), TemporalScope::today);
    EXPECT_EQ(board->state().selectedDay(), QLatin1String("Today"));
}

TEST_F(RemindersBoardTest, AllShowsSectionsAndCompletedOnlyAfterShow) {
    open();
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("navAll")), Qt::LeftButton);
    EXPECT_EQ(labels(QStringLiteral("remindersSectionTitle")), (QStringList{"Overdue", "Today", "Upcoming", "Completed"}));
    EXPECT_EQ(labels(QStringLiteral("reminderMessage")), (QStringList{"Water plants", "Call Mum", "Dentist"}));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("remindersCompletedToggle")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().completedExpanded(); }, kBound));
    EXPECT_EQ(labels(QStringLiteral("reminderMessage")), (QStringList{"Water plants", "Call Mum", "Dentist", "Pay bill"}));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("remindersCompletedToggle"))->text(), QLatin1String("Hide"));
}

TEST_F(RemindersBoardTest, TypingAReminderAndEnterCreatesItFirst) {
    open();
    backend.answer("POST", "/workspace/reminders",
                   R"({"id":"n","message":"Stretch","remindAt":"2026-03-05T11:15:00Z","status":"pending"})");
    QTest::mouseClick(child<DeskChoice>(QStringLiteral("presetMin15")), Qt::LeftButton);
    auto* field = child<QLineEdit>(QStringLiteral("remindersComposerMessage"));
    QTest::keyClicks(field, QStringLiteral("Stretch"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !board->state().reminders().empty() && board->state().reminders().front().id == QLatin1String("n"); }, kBound));
    const auto posts = backend.requests("POST", "/workspace/reminders");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(Json::parse(posts[0].body.toStdString()),
              Json({{"message", "Stretch"}, {"remindAt", "2026-03-05T11:15:00.000Z"}}));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(child<DeskChoice>(QStringLiteral("presetH1"))->selected());
    EXPECT_EQ(labels(QStringLiteral("reminderMessage")).first(), QLatin1String("Stretch"));
}

TEST_F(RemindersBoardTest, TheStatusIconCompletesAndTheMenuSnoozes) {
    open();
    backend.answer("PATCH", "/workspace/reminders/*", R"({"id":"t","message":"Call Mum","remindAt":"2026-03-05T17:00:00Z","status":"done"})");
    ReminderRow* row = board->findChild<ReminderRow*>(QStringLiteral("reminderRow-t"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row->findChild<QToolButton*>(QStringLiteral("reminderStatus")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests("PATCH", "/workspace/reminders/t").size() == 1; }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return board->state().reminders()[0].status == QLatin1String("done"); }, kBound));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/workspace/reminders/t")[0].body.toStdString()), Json({{"status", "done"}}));

    row = board->findChild<ReminderRow*>(QStringLiteral("reminderRow-t"));
    ASSERT_TRUE(row);
    auto* menu = row->findChild<QMenu*>(QStringLiteral("reminderSnoozeMenu"));
    ASSERT_TRUE(menu);
    QStringList labelsOfMenu;
    for (QAction* a : menu->actions()) labelsOfMenu << a->text();
    EXPECT_EQ(labelsOfMenu, (QStringList{"Snooze 10m", "Snooze 1 hour", "Snooze 3 hours", "Tonight (7 PM)", "Tomorrow (9 AM)"}));
    menu->actions()[0]->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.requests("PATCH", "/workspace/reminders/t").size() == 2; }, kBound));
    EXPECT_EQ(Json::parse(backend.requests("PATCH", "/workspace/reminders/t")[1].body.toStdString()),
              Json({{"remindAt", "2026-03-05T11:10:00.000Z"}, {"status", "pending"}}));
}

}  // namespace test_reminders_board
}  // namespace tamvo
