#include "screens/boards/task_date_strip_model.h"

#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_task_date_strip_model {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

WorkspaceTask task(const char* id, std::optional<QString> dueAt, const char* status = "todo") {
    WorkspaceTask t;
    t.id = QString::fromLatin1(id);
    t.title = t.id;
    t.dueAt = std::move(dueAt);
    t.status = QString::fromLatin1(status);
    return t;
}

TEST(TaskDateStripModel, SevenCalendarDaysAroundTheMiddleDay) {
    const struct {
        const char* nowUtc;
        const char* zone;
        int weekOffset;
        const char* today;
        const char* firstKey;
        const char* lastKey;
        const char* weekdays;  // of the seven cards, left to right
        const char* header;
        int todayIndex;  // -1: today is not shown
    } cases[] = {
        {"2026-03-03T10:00:00Z", "Europe/Berlin", 0, "2026-03-03", "2026-02-28", "2026-03-06", "Sat Sun Mon Tue Wed Thu Fri",
         "Feb 2026", 3},
        {"2026-03-03T10:00:00Z", "Europe/Berlin", 7, "2026-03-03", "2026-03-07", "2026-03-13", "Sat Sun Mon Tue Wed Thu Fri",
         "Mar 2026", -1},
        {"2026-03-03T10:00:00Z", "Europe/Berlin", -7, "2026-03-03", "2026-02-21", "2026-02-27",
         "Sat Sun Mon Tue Wed Thu Fri", "Feb 2026", -1},
        // Local time decides the day: 03:00 UTC is still the evening before in New York.
        {"2026-03-03T03:00:00Z", "America/New_York", 0, "2026-03-02", "2026-02-27", "2026-03-05",
         "Fri Sat Sun Mon Tue Wed Thu", "Feb 2026", 3},
        // Past midnight in Berlin while UTC is still in the old year.
        {"2026-12-31T23:30:00Z", "Europe/Berlin", 0, "2027-01-01", "2026-12-29", "2027-01-04",
         "Tue Wed Thu Fri Sat Sun Mon", "Dec 2026", 3},
        {"2026-12-30T12:00:00Z", "Europe/Berlin", 7, "2026-12-30", "2027-01-03", "2027-01-09",
         "Sun Mon Tue Wed Thu Fri Sat", "Jan 2027", -1},
        // The 23-hour and the 25-hour day are one card each.
        {"2026-03-28T23:30:00Z", "Europe/Berlin", 0, "2026-03-29", "2026-03-26", "2026-04-01",
         "Thu Fri Sat Sun Mon Tue Wed", "Mar 2026", 3},
        {"2026-10-24T22:30:00Z", "Europe/Berlin", 1, "2026-10-25", "2026-10-23", "2026-10-29",
         "Fri Sat Sun Mon Tue Wed Thu", "Oct 2026", 2},
        // A leap day.
        {"2028-02-29T12:00:00Z", "Europe/Berlin", 0, "2028-02-29", "2028-02-26", "2028-03-03",
         "Sat Sun Mon Tue Wed Thu Fri", "Feb 2028", 3},
    };
    for (const auto& c : cases) {
        VirtualClock clock(utc(c.nowUtc));
        ScopedClock scoped(clock);
        const TaskDateStripModel model({.weekOffset = c.weekOffset}, QTimeZone(c.zone));
        const auto& days = model.days();
        SCOPED_TRACE(c.nowUtc);
        EXPECT_EQ(model.todayKey(), QLatin1String(c.today));
        EXPECT_EQ(days.front().key, QLatin1String(c.firstKey));
        EXPECT_EQ(days.back().key, QLatin1String(c.lastKey));
        QStringList weekdays;
        for (std::size_t i = 0; i < days.size(); ++i) {
            weekdays << days[i].weekdayLabel;
            EXPECT_EQ(days[i].isToday, int(i) == c.todayIndex) << i;
            // Consecutive calendar days, whatever the clocks do.
            if (i > 0) {
                const QDate prev = QDate::fromString(days[i - 1].key, Qt::ISODate);
                EXPECT_EQ(prev.addDays(1), QDate::fromString(days[i].key, Qt::ISODate)) << days[i].key.toStdString();
            }
            const QDate date = QDate::fromString(days[i].key, Qt::ISODate);
            EXPECT_EQ(days[i].dayOfMonth, date.day());
            EXPECT_EQ(days[i].monthLabel, QLocale::c().toString(date, QStringLiteral("MMM")));
        }
        EXPECT_EQ(weekdays.join(u' '), QLatin1String(c.weekdays));
        EXPECT_EQ(model.headerLabel(), QLatin1String(c.header));
    }
}

TEST(TaskDateStripModel, CountsTasksPerDayAndOverdue) {
    VirtualClock clock(utc("2026-03-03T10:00:00Z"));
    ScopedClock scoped(clock);
    const QTimeZone berlin("Europe/Berlin");
    const std::vector<WorkspaceTask> tasks = {
        task("today", QStringLiteral("2026-03-03T09:00:00Z")),
        // 00:30 on the 5th in Berlin, though still the 4th in UTC.
        task("fifth-done", QStringLiteral("2026-03-04T23:30:00Z"), "done"),
        task("yesterday-a", QStringLiteral("2026-03-02T12:00:00Z")),
        task("yesterday-b", QStringLiteral("2026-03-02T08:00:00+01:00"), "in_progress"),
        task("before-done", QStringLiteral("2026-03-01T11:00:00Z"), "done"),
        task("no-date", std::nullopt),
        task("unreadable", QStringLiteral("next tuesday")),
        // Late on the last evening before today is still overdue.
        task("late-evening", QStringLiteral("2026-03-02T22:59:00Z")),
    };
    const TaskDateStripModel model({.tasks = tasks}, berlin);

    const struct {
        const char* key;
        int count;
        bool hasOpen;
    } expected[] = {
        {"2026-02-28", 0, false}, {"2026-03-01", 1, false}, {"2026-03-02", 3, true}, {"2026-03-03", 1, true},
        {"2026-03-04", 0, false}, {"2026-03-05", 1, false}, {"2026-03-06", 0, false},
    };
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(model.days()[i].key, QLatin1String(expected[i].key));
        EXPECT_EQ(model.days()[i].taskCount, expected[i].count) << expected[i].key;
        EXPECT_EQ(model.days()[i].hasOpen, expected[i].hasOpen) << expected[i].key;
    }
    EXPECT_EQ(model.overdueCount(), 3);
    EXPECT_TRUE(model.showsOverdue());
    EXPECT_EQ(model.overdueLabel(), QLatin1String("Overdue (3)"));
}

TEST(TaskDateStripModel, OverdueAcrossTheYearEndAndNoneWhenNothingIsLate) {
    VirtualClock clock(utc("2027-01-01T09:00:00Z"));
    ScopedClock scoped(clock);
    const QTimeZone berlin("Europe/Berlin");
    {
        const TaskDateStripModel model(
            {.tasks = {task("dec", QStringLiteral("2026-12-31T20:00:00Z")), task("jan", QStringLiteral("2027-01-01T20:00:00Z")),
                       task("done", QStringLiteral("2026-11-02T10:00:00Z"), "done")}},
            berlin);
        EXPECT_EQ(model.overdueCount(), 1);
    }
    {
        const TaskDateStripModel model(
            {.tasks = {task("today", QStringLiteral("2027-01-01T00:00:00+01:00")), task("none", std::nullopt),
                       task("done", QStringLiteral("2026-12-31T10:00:00Z"), "done")}},
            berlin);
        EXPECT_EQ(model.overdueCount(), 0);
        EXPECT_FALSE(model.showsOverdue());
    }
}

TEST(TaskDateStripModel, WhatIsDrawnSelected) {
    VirtualClock clock(utc("2026-03-03T10:00:00Z"));
    ScopedClock scoped(clock);
    const QTimeZone berlin("Europe/Berlin");
    const struct {
        DateScope scope;
        const char* selected;
        DateScope selectedPill;  // `overdue` when no pill of the four is drawn selected
        int selectedCard;        // -1: none
    } cases[] = {
        {DateScope::day, "2026-03-03", DateScope::day, 3},
        {DateScope::day, "2026-03-05", DateScope::overdue, 5},
        {DateScope::all, "2026-03-03", DateScope::all, -1},
        {DateScope::upcoming, "2026-03-03", DateScope::upcoming, -1},
        {DateScope::nodate, "2026-03-03", DateScope::nodate, -1},
        {DateScope::overdue, "2026-03-03", DateScope::overdue, -1},
    };
    for (const auto& c : cases) {
        const TaskDateStripModel model({.selectedDateKey = QString::fromLatin1(c.selected), .scope = c.scope}, berlin);
        for (DateScope pill : {DateScope::day, DateScope::all, DateScope::upcoming, DateScope::nodate}) {
            EXPECT_EQ(model.isPillSelected(pill), pill == c.selectedPill) << int(c.scope) << " pill " << int(pill);
        }
        EXPECT_EQ(model.isPillSelected(DateScope::overdue), c.scope == DateScope::overdue);
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(model.isDaySelected(model.days()[i]), int(i) == c.selectedCard) << i;
    }
}

TEST(TaskDateStripModel, ActionsCallBackInOrder) {
    VirtualClock clock(utc("2026-03-03T10:00:00Z"));
    ScopedClock scoped(clock);
    const QTimeZone berlin("Europe/Berlin");
    const struct {
        const char* name;
        int weekOffset;
        std::function<void(const TaskDateStripModel&)> act;
        QStringList calls;
    } cases[] = {
        {"today pill keeps the week", 7, [](const auto& m) { m.tapScopePill(DateScope::day); },
         {"select 2026-03-03", "scope 0"}},
        {"all tasks", 0, [](const auto& m) { m.tapScopePill(DateScope::all); }, {"scope 1"}},
        {"upcoming", 0, [](const auto& m) { m.tapScopePill(DateScope::upcoming); }, {"scope 2"}},
        {"no date", 0, [](const auto& m) { m.tapScopePill(DateScope::nodate); }, {"scope 3"}},
        {"overdue", 0, [](const auto& m) { m.tapOverdue(); }, {"scope 4"}},
        {"previous week", 0, [](const auto& m) { m.tapPreviousWeek(); }, {"shift -7"}},
        {"next week", 7, [](const auto& m) { m.tapNextWeek(); }, {"shift 7"}},
        {"today chip brings the week back", 7, [](const auto& m) { m.tapTodayChip(); },
         {"shift -7", "select 2026-03-03", "scope 0"}},
        {"today chip from three weeks back", -21, [](const auto& m) { m.tapTodayChip(); },
         {"shift 21", "select 2026-03-03", "scope 0"}},
        {"a day card", 7, [](const auto& m) { m.tapDay(m.days()[0]); }, {"select 2026-03-07", "scope 0"}},
    };
    for (const auto& c : cases) {
        QStringList calls;
        TaskDateStripInputs inputs;
        inputs.weekOffset = c.weekOffset;
        inputs.onSelectDate = [&](const QString& key) { calls << QStringLiteral("select ") + key; };
        inputs.onScopeChanged = [&](DateScope s) { calls << QStringLiteral("scope %1").arg(int(s)); };
        inputs.onShiftWeek = [&](int days) { calls << QStringLiteral("shift %1").arg(days); };
        const TaskDateStripModel model(std::move(inputs), berlin);
        c.act(model);
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

}  // namespace test_task_date_strip_model
}  // namespace tamvo
