#include "screens/boards/reminder_navigator_model.h"

#include "clock/virtual_clock.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_reminder_navigator_model {

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

WorkspaceReminder reminder(const char* remindAt, const char* status = "pending") {
    WorkspaceReminder r;
    r.id = QString::fromLatin1(remindAt);
    r.message = QStringLiteral("Call back");
    r.remindAt = QString::fromLatin1(remindAt);
    r.status = QString::fromLatin1(status);
    return r;
}

const QTimeZone berlin("Europe/Berlin");

TEST(ReminderNavigatorModel, CountsRemindersNotDoneOnTheNeighbouringDays) {
    const struct {
        const char* name;
        const char* nowUtc;
        std::vector<WorkspaceReminder> reminders;
        int yesterday, today, tomorrow;
    } cases[] = {
        {"statuses",
         "2026-03-13T10:00:00Z",
         {reminder("2026-03-13T15:00:00Z"), reminder("2026-03-13T16:00:00Z", "cancelled"),
          reminder("2026-03-13T17:00:00Z", "done"), reminder("2026-03-12T09:00:00Z", "sent"),
          reminder("2026-03-14T09:00:00Z", "done"), reminder("2026-03-15T09:00:00Z"), reminder("soon"),
          reminder("")},
         1, 2, 0},
        // The evening before the clocks go forward: the 23-hour day is still tomorrow, and the
        // day after it is not.
        {"spring forward",
         "2026-03-28T22:30:00Z",
         {reminder("2026-03-29T23:00:00+02:00"), reminder("2026-03-30T00:30:00+02:00"), reminder("2026-03-28T00:10:00+01:00"),
          reminder("2026-03-27T23:50:00+01:00")},
         1, 1, 1},
        // Just after midnight on the 25-hour day: its last hour is still today.
        {"fall back",
         "2026-10-24T22:30:00Z",
         {reminder("2026-10-25T22:30:00Z"), reminder("2026-10-25T23:30:00Z"), reminder("2026-10-24T21:59:00Z")},
         1, 1, 1},
        {"year end",
         "2026-12-31T22:30:00Z",
         {reminder("2027-01-01T08:00:00Z"), reminder("2026-12-30T12:00:00Z"), reminder("2026-12-31T22:59:00Z"),
          reminder("2026-12-31T23:00:00Z")},
         1, 1, 2},
    };
    for (const auto& c : cases) {
        VirtualClock clock(utc(c.nowUtc));
        ScopedClock scoped(clock);
        const ReminderNavigatorModel model({.reminders = c.reminders}, berlin);
        EXPECT_EQ(model.count(TemporalScope::yesterday), c.yesterday) << c.name;
        EXPECT_EQ(model.count(TemporalScope::today), c.today) << c.name;
        EXPECT_EQ(model.count(TemporalScope::tomorrow), c.tomorrow) << c.name;
        EXPECT_EQ(model.count(TemporalScope::upcoming), 0) << c.name;
        EXPECT_EQ(model.count(TemporalScope::all), 0) << c.name;
        EXPECT_EQ(model.todayKey(), QLatin1String("Today"));
        EXPECT_EQ(model.yesterdayKey(), QLatin1String("Yesterday"));
        EXPECT_EQ(model.tomorrowKey(), QLatin1String("Tomorrow"));
    }
}

TEST(ReminderNavigatorModel, DayChipLabel) {
    VirtualClock clock(utc("2026-03-13T10:00:00Z"));
    ScopedClock scoped(clock);
    const struct {
        const char* selected;
        const char* label;
    } cases[] = {
        {"Today", "Today"},         {"Tomorrow", "Tomorrow"}, {"Yesterday", "Yesterday"},
        {"15 Mar 2026", "15 Mar 2026"}, {"soon", "soon"},
    };
    for (const auto& c : cases) {
        const ReminderNavigatorModel model({.selectedDay = QString::fromLatin1(c.selected)}, berlin);
        EXPECT_EQ(model.dayChipLabel(), QLatin1String(c.label));
    }
}

struct Calls {
    QStringList log;
    ReminderNavigatorInputs inputs(const QString& selectedDay) {
        ReminderNavigatorInputs in;
        in.selectedDay = selectedDay;
        in.onSelectDay = [this](const QString& key) { log << QStringLiteral("day ") + key; };
        in.onScopeChanged = [this](TemporalScope s) { log << QStringLiteral("scope %1").arg(int(s)); };
        return in;
    }
};

TEST(ReminderNavigatorModel, ShiftingTheDayWalksCalendarDays) {
    const struct {
        const char* nowUtc;
        const char* selected;
        int by;
        const char* newKey;
        TemporalScope scope;
    } cases[] = {
        {"2026-03-13T10:00:00Z", "Today", 1, "Tomorrow", TemporalScope::tomorrow},
        {"2026-03-13T10:00:00Z", "Tomorrow", 1, "15 Mar 2026", TemporalScope::customDay},
        {"2026-03-13T10:00:00Z", "Yesterday", -1, "11 Mar 2026", TemporalScope::customDay},
        {"2026-03-13T10:00:00Z", "15 Mar 2026", -1, "Tomorrow", TemporalScope::tomorrow},
        {"2026-03-13T10:00:00Z", "11 Mar 2026", 1, "Yesterday", TemporalScope::yesterday},
        {"2026-03-13T10:00:00Z", "Tomorrow", -1, "Today", TemporalScope::today},
        {"2026-03-13T10:00:00Z", "Today", -1, "Yesterday", TemporalScope::yesterday},
        {"2026-03-13T10:00:00Z", "5 Mar 2026", 1, "6 Mar 2026", TemporalScope::customDay},
        // An unreadable key moves from today.
        {"2026-03-13T10:00:00Z", "soon", 1, "Tomorrow", TemporalScope::tomorrow},
        {"2026-12-31T10:00:00Z", "Tomorrow", 1, "2 Jan 2027", TemporalScope::customDay},
        {"2026-12-31T10:00:00Z", "1 Jan 2027", -1, "Today", TemporalScope::today},
        {"2027-01-01T10:00:00Z", "Yesterday", -1, "30 Dec 2026", TemporalScope::customDay},
        // Late evening before the spring-forward night and just after midnight on the fall-back day.
        {"2026-03-28T22:30:00Z", "Today", 1, "Tomorrow", TemporalScope::tomorrow},
        {"2026-03-28T22:30:00Z", "Tomorrow", 1, "30 Mar 2026", TemporalScope::customDay},
        {"2026-10-24T22:30:00Z", "Yesterday", 1, "Today", TemporalScope::today},
        {"2026-10-24T22:30:00Z", "Today", 1, "Tomorrow", TemporalScope::tomorrow},
        {"2026-10-24T22:30:00Z", "27 Oct 2026", -1, "Tomorrow", TemporalScope::tomorrow},
        {"2028-02-27T10:00:00Z", "Tomorrow", 1, "29 Feb 2028", TemporalScope::customDay},
    };
    for (const auto& c : cases) {
        VirtualClock clock(utc(c.nowUtc));
        ScopedClock scoped(clock);
        Calls calls;
        const ReminderNavigatorModel model(calls.inputs(QString::fromLatin1(c.selected)), berlin);
        model.shiftDay(c.by);
        const QStringList expected = {QStringLiteral("day ") + QLatin1String(c.newKey),
                                      QStringLiteral("scope %1").arg(int(c.scope))};
        EXPECT_EQ(calls.log, expected) << c.nowUtc << " " << c.selected << " " << c.by;
    }
}

TEST(ReminderNavigatorModel, ControlsCallBackInOrder) {
    VirtualClock clock(utc("2026-03-13T10:00:00Z"));
    ScopedClock scoped(clock);
    const struct {
        const char* name;
        std::function<void(const ReminderNavigatorModel&)> act;
        QStringList calls;
    } cases[] = {
        {"yesterday", [](const auto& m) { m.tapPill(TemporalScope::yesterday); }, {"scope 0", "day Yesterday"}},
        {"today", [](const auto& m) { m.tapPill(TemporalScope::today); }, {"scope 1", "day Today"}},
        {"tomorrow", [](const auto& m) { m.tapPill(TemporalScope::tomorrow); }, {"scope 2", "day Tomorrow"}},
        {"upcoming", [](const auto& m) { m.tapPill(TemporalScope::upcoming); }, {"scope 3"}},
        {"all", [](const auto& m) { m.tapPill(TemporalScope::all); }, {"scope 4"}},
        {"day chip", [](const auto& m) { m.tapDayChip(); }, {"day Today", "scope 1"}},
        {"previous day", [](const auto& m) { m.tapPreviousDay(); }, {"day Tomorrow", "scope 2"}},
        {"next day", [](const auto& m) { m.tapNextDay(); }, {"day 16 Mar 2026", "scope 5"}},
    };
    for (const auto& c : cases) {
        Calls calls;
        const ReminderNavigatorModel model(calls.inputs(QStringLiteral("15 Mar 2026")), berlin);
        c.act(model);
        EXPECT_EQ(calls.log, c.calls) << c.name;
    }
}

}  // namespace test_reminder_navigator_model
}  // namespace tamvo
