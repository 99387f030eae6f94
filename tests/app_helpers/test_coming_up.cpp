#include "platform/coming_up.h"

#include "api/models/workspace_models.h"
#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_coming_up {

const QTimeZone berlin("Europe/Berlin");
const QDateTime now = QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC);

QString minutesFromNow(int minutes) {
    return now.addSecs(60 * minutes).toString(Qt::ISODate);
}

WorkspaceEvent event(const char* title, const QString& startsAt) {
    WorkspaceEvent e;
    e.title = QString::fromLatin1(title);
    e.startsAt = startsAt;
    return e;
}

WorkspaceReminder reminder(const char* message, const QString& remindAt, const char* status = "pending") {
    WorkspaceReminder r;
    r.message = QString::fromLatin1(message);
    r.remindAt = remindAt;
    r.status = QString::fromLatin1(status);
    return r;
}

QStringList titles(const std::vector<ComingItem>& items) {
    QStringList out;
    for (const ComingItem& i : items) out << i.title;
    return out;
}

class ComingUp : public testing::Test {
protected:
    VirtualClock _clock{now};
    ScopedClock _scoped{_clock};
};

TEST_F(ComingUp, EventsThatStartedWithinTheHourStay) {
    const std::vector<WorkspaceEvent> events = {
        event("61 ago", minutesFromNow(-61)), event("60 ago", minutesFromNow(-60)), event("59 ago", minutesFromNow(-59)),
        event("later", minutesFromNow(300)),  event("undated", QString()),          event("unreadable", QStringLiteral("noon")),
    };
    EXPECT_EQ(titles(comingUp(events, {}, berlin)), (QStringList{"60 ago", "59 ago", "later"}));
}

TEST_F(ComingUp, OpenRemindersStayOverdueOrNot) {
    const std::vector<WorkspaceReminder> reminders = {
        reminder("pending", minutesFromNow(30), " Pending "),
        reminder("cancelled", minutesFromNow(10), "Cancelled"),
        reminder("done", minutesFromNow(5), " DONE"),
        reminder("overdue", minutesFromNow(-600), "pending"),
        reminder("completed", minutesFromNow(40), "completed"),
        reminder("no status", minutesFromNow(50), ""),
        reminder("unreadable", QStringLiteral("tomorrow"), "pending"),
    };
    EXPECT_EQ(titles(comingUp({}, reminders, berlin)), (QStringList{"overdue", "pending", "completed", "no status"}));
}

TEST_F(ComingUp, MergesEarliestFirstKeepsTheTextAndStopsAtSix) {
    std::vector<WorkspaceReminder> reminders;
    for (int i = 8; i >= 1; --i)
        reminders.push_back(reminder(QStringLiteral("r%1").arg(i).toLatin1().constData(), minutesFromNow(10 * i)));
    const QString offsetText = QStringLiteral("2026-05-10T14:25:00+02:00");  // 12:25 UTC
    const std::vector<WorkspaceEvent> events = {event("standup", offsetText), event("review", minutesFromNow(45))};

    const std::vector<ComingItem> items = comingUp(events, reminders, berlin);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(titles(items), (QStringList{"r1", "r2", "standup", "r3", "r4", "review"}));
    EXPECT_EQ(items[2], (ComingItem{QStringLiteral("standup"), offsetText, QStringLiteral("event")}));
    EXPECT_EQ(items[0], (ComingItem{QStringLiteral("r1"), minutesFromNow(10), QStringLiteral("reminder")}));

    EXPECT_EQ(titles(comingUp({}, reminders, berlin)), (QStringList{"r1", "r2", "r3", "r4", "r5", "r6"}));
}

TEST_F(ComingUp, FollowsTheClock) {
    const std::vector<WorkspaceEvent> events = {event("lunch", minutesFromNow(0))};
    EXPECT_EQ(comingUp(events, {}, berlin).size(), 1u);
    _clock.advance(std::chrono::minutes(60));
    EXPECT_EQ(comingUp(events, {}, berlin).size(), 1u);
    _clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(comingUp(events, {}, berlin).empty());
}

}  // namespace
}  // namespace tamvo
