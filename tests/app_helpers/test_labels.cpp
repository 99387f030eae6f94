#include "platform/labels.h"

#include "api/models/workspace_models.h"
#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace tamvo {
namespace test_labels {

const QTimeZone berlin("Europe/Berlin");

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

// "Now" pinned on the virtual clock; every date function is given the Berlin zone.
class DateLabels : public testing::Test {
protected:
    void setNow(const char* isoUtc) { _clock.setNow(utc(isoUtc)); }

    VirtualClock _clock{utc("2026-03-03T10:00:00Z")};
    ScopedClock _scoped{_clock};
};

using test::ScopedTz;

TEST(ParseIsoDate, ReadsZonesAndWallTimes) {
    EXPECT_FALSE(parseIsoDate(std::nullopt, berlin));
    EXPECT_FALSE(parseIsoDate(QStringLiteral(""), berlin));
    EXPECT_FALSE(parseIsoDate(QStringLiteral("  \t "), berlin));
    EXPECT_FALSE(parseIsoDate(QStringLiteral("next tuesday"), berlin));
    EXPECT_FALSE(parseIsoDate(QStringLiteral("2026-02-30"), berlin));

    const struct {
        const char* text;
        const char* instantUtc;
    } cases[] = {
        {"2026-03-03T13:05:00Z", "2026-03-03T13:05:00Z"},
        {"  2026-03-03T13:05:00Z\n", "2026-03-03T13:05:00Z"},
        {"2026-03-03T18:35:00+05:30", "2026-03-03T13:05:00Z"},
        {"2026-03-03T13:05:00.123456+00:00", "2026-03-03T13:05:00.123Z"},
        // No designator: a wall time in the given zone (CET, UTC+1; CEST, UTC+2 in summer).
        {"2026-03-03T14:05:00", "2026-03-03T13:05:00Z"},
        {"2026-07-03 14:05:00", "2026-07-03T12:05:00Z"},
        {"2026-03-03", "2026-03-02T23:00:00Z"},
        // 02:30 does not exist on the night the clocks jump from 02:00 to 03:00.
        {"2026-03-29T02:30:00", "2026-03-29T01:30:00Z"},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> parsed = parseIsoDate(QString::fromLatin1(c.text), berlin);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_TRUE(parsed->isValid()) << c.text;
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), QDateTime::fromString(QString::fromLatin1(c.instantUtc), Qt::ISODateWithMs)
                                                   .toMSecsSinceEpoch())
            << c.text;
        EXPECT_EQ(parsed->timeZone(), berlin) << c.text;
    }
}

TEST(FormatWhen, TwelveHourClockInTheZone) {
    const struct {
        const char* iso;
        const char* expected;
    } cases[] = {
        {"2026-03-03T13:05:00Z", "3 Mar 2:05 PM"},
        {"2026-03-02T23:30:00Z", "3 Mar 12:30 AM"},
        {"2026-03-03T11:00:00Z", "3 Mar 12:00 PM"},
        {"2026-12-31T22:59:00Z", "31 Dec 11:59 PM"},
        {"2026-07-01T09:07:00+02:00", "1 Jul 9:07 AM"},
        {"2026-05-09", "9 May 12:00 AM"},
        {"2026-03-29T02:30:00", "29 Mar 3:30 AM"},  // inside the spring-forward gap
        {"not a date", "not a date"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formatWhen(QString::fromLatin1(c.iso), berlin), QLatin1String(c.expected)) << c.iso;
}

TEST(FormatWhen, DefaultsToTheSystemZone) {
    const ScopedTz tz("Asia/Tokyo");
    EXPECT_EQ(formatWhen(QStringLiteral("2026-03-03T05:05:00Z")), QStringLiteral("3 Mar 2:05 PM"));
}

TEST_F(DateLabels, DayKeyCountsCalendarDays) {
    setNow("2026-03-03T22:30:00Z");  // 23:30 on 3 March in Berlin
    const struct {
        std::optional<QString> iso;
        const char* expected;
    } cases[] = {
        {std::nullopt, "No date"},
        {QStringLiteral(""), ""},
        {QStringLiteral("   "), "   "},
        {QStringLiteral("soon"), "soon"},
        {QStringLiteral("2026-03-02T23:00:00Z"), "Today"},    // 00:00 on 3 March
        {QStringLiteral("2026-03-03T23:10:00Z"), "Tomorrow"},  // forty minutes from now
        {QStringLiteral("2026-03-04T22:59:00Z"), "Tomorrow"},
        {QStringLiteral("2026-03-04T23:00:00Z"), "5 Mar 2026"},
        {QStringLiteral("2026-03-02T22:59:00Z"), "Yesterday"},
        {QStringLiteral("2026-03-01T12:00:00Z"), "1 Mar 2026"},
        {QStringLiteral("2027-04-07T12:00:00Z"), "7 Apr 2027"},  // 400 days ahead
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatDayKey(c.iso, berlin), QLatin1String(c.expected)) << c.iso.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(DateLabels, TomorrowAndYesterdayAcrossClockChanges) {
    const struct {
        const char* now;
        const char* iso;
        const char* expected;
    } cases[] = {
        // Spring forward: 22 h 40 min later is already the next calendar day.
        {"2026-03-28T23:30:00Z", "2026-03-29T22:10:00Z", "Tomorrow"},
        // Fall back: 48 h 20 min later is still only the next calendar day.
        {"2026-10-24T22:30:00Z", "2026-10-26T22:50:00Z", "Tomorrow"},
        {"2026-10-26T22:50:00Z", "2026-10-24T22:30:00Z", "Yesterday"},
        {"2026-03-29T22:10:00Z", "2026-03-28T23:30:00Z", "Yesterday"},
    };
    for (const auto& c : cases) {
        setNow(c.now);
        EXPECT_EQ(formatDayKey(QString::fromLatin1(c.iso), berlin), QLatin1String(c.expected)) << c.now << " " << c.iso;
    }
}

TEST_F(DateLabels, DayKeysOfDatesReadBack) {
    setNow("2026-12-31T23:30:00Z");  // 00:30 on 1 January 2027 in Berlin
    const struct {
        const char* date;
        const char* key;
    } cases[] = {
        {"2027-01-01", "Today"},       {"2027-01-02", "Tomorrow"},    {"2026-12-31", "Yesterday"},
        {"2026-12-30", "30 Dec 2026"}, {"2027-01-03", "3 Jan 2027"}, {"2028-02-29", "29 Feb 2028"},
    };
    for (const auto& c : cases) {
        const QDate date = QDate::fromString(QString::fromLatin1(c.date), Qt::ISODate);
        EXPECT_EQ(dayKeyForDate(date, berlin), QLatin1String(c.key)) << c.date;
        EXPECT_EQ(dateOfDayKey(QString::fromLatin1(c.key), berlin), date) << c.key;
    }
    for (const char* key : {"", "No date", "soon", "31 Feb 2026", "today"})
        EXPECT_FALSE(dateOfDayKey(QString::fromLatin1(key), berlin)) << key;
}

TEST_F(DateLabels, DateKeysAndTodayParts) {
    EXPECT_EQ(formatDateKey(QDate(2026, 3, 4)), QStringLiteral("2026-03-04"));
    EXPECT_EQ(formatDateKey(QDate(987, 11, 30)), QStringLiteral("0987-11-30"));
    EXPECT_EQ(dateKeyOf(QStringLiteral("2026-03-03T23:30:00Z"), berlin), QStringLiteral("2026-03-04"));
    EXPECT_EQ(dateKeyOf(QStringLiteral("2026-03-03T23:30:00Z"), QTimeZone("America/New_York")), QStringLiteral("2026-03-03"));
    EXPECT_EQ(dateKeyOf(QStringLiteral("later"), berlin), std::nullopt);
    EXPECT_EQ(dateKeyOf(std::nullopt, berlin), std::nullopt);

    WorkspaceTask task;
    EXPECT_EQ(getTaskDateKey(task, berlin), std::nullopt);
    task.dueAt = QStringLiteral("2026-12-31T23:00:00Z");
    EXPECT_EQ(getTaskDateKey(task, berlin), QStringLiteral("2027-01-01"));

    setNow("2026-03-03T23:30:00Z");  // already Wednesday 4 March in Berlin
    const TodayParts berlinToday = todayParts(berlin);
    EXPECT_EQ(berlinToday.day, QStringLiteral("4"));
    EXPECT_EQ(berlinToday.month, QStringLiteral("Mar"));
    EXPECT_EQ(berlinToday.weekday, QStringLiteral("Wed"));
    const TodayParts nyToday = todayParts(QTimeZone("America/New_York"));
    EXPECT_EQ(nyToday.day, QStringLiteral("3"));
    EXPECT_EQ(nyToday.weekday, QStringLiteral("Tue"));
}

TEST_F(DateLabels, TodayPartsSpellEveryMonthAndWeekday) {
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        _clock.setNow(QDateTime(QDate(2026, m, 15), QTime(12, 0), Qt::UTC));
        EXPECT_EQ(todayParts(berlin).month, QLatin1String(months[m - 1]));
    }
    const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    for (int d = 0; d < 7; ++d) {
        _clock.setNow(QDateTime(QDate(2026, 3, 1 + d), QTime(12, 0), Qt::UTC));  // 1 March 2026 is a Sunday
        EXPECT_EQ(todayParts(berlin).weekday, QLatin1String(weekdays[d]));
    }
}

TEST(MeetingDuration, Labels) {
    const struct {
        int64_t seconds;
        const char* expected;
    } cases[] = {
        {-5, "< 1m"},    {0, "< 1m"},      {1, "1s"},           {59, "59s"},   {60, "1 m"},
        {65, "1 m 5s"},  {120, "2 m"},     {3599, "59 m 59s"},  {3600, "1h"},  {3659, "1h"},
        {3660, "1h 1m"}, {3900, "1h 5m"},  {7200, "2h"},        {90061, "25h 1m"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMeetingDuration(c.seconds), QLatin1String(c.expected)) << c.seconds;
}

TEST(MeetingTimestamp, MinutesAndSeconds) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {3725.9, "62:05"}, {-3, "00:00"},    {0, "00:00"},   {0.99, "00:00"},
        {59.999, "00:59"}, {60, "01:00"},    {6000, "100:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatMeetingTimestamp(c.seconds), QLatin1String(c.expected)) << c.seconds;
}

TEST(TextLabels, FirstName) {
    const struct {
        QString name;
        const char* expected;
    } cases[] = {
        {QStringLiteral("  Ada   Lovelace  "), "Ada"},
        {QStringLiteral("Ada\tLovelace"), "Ada"},
        {QStringLiteral("Ada\u00A0Lovelace"), "Ada"},
        {QStringLiteral("Cher"), "Cher"},
        {QStringLiteral(""), "there"},
        {QStringLiteral(" \n "), "there"},
    };
    for (const auto& c : cases) EXPECT_EQ(firstNameFrom(c.name), QLatin1String(c.expected)) << c.name.toStdString();
}

TEST(TextLabels, WordCountAndReadingTime) {
    const auto words = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i) list << QStringLiteral("w%1").arg(i);
        return list.join(u' ');
    };
    const struct {
        QString text;
        int count;
        const char* reading;
    } cases[] = {
        {QString(), 0, "< 1 min read"},
        {QStringLiteral(" \n\t "), 0, "< 1 min read"},
        {QStringLiteral("one"), 1, "1 min read"},
        {QStringLiteral("  a  b\nc\u00A0d  "), 4, "1 min read"},
        {words(200), 200, "1 min read"},
        {words(201), 201, "2 min read"},
        {words(401), 401, "3 min read"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calculateWordCount(c.text), c.count) << c.count;
        EXPECT_EQ(estimateReadingTime(c.text), QLatin1String(c.reading)) << c.count;
    }
}

TEST(TextLabels, Status) {
    const struct {
        const char* status;
        const char* expected;
    } cases[] = {
        {"in_progress", "In progress"}, {"  TODO  ", "Todo"}, {"", "Open"},        {"   ", "Open"},
        {"DONE", "Done"},               {"waiting_on_them", "Waiting on them"},   {"9_lives", "9 lives"},
        {"Élan", "élan"},
    };
    for (const auto& c : cases) EXPECT_EQ(labelStatus(QString::fromUtf8(c.status)), QString::fromUtf8(c.expected)) << c.status;
}

TEST(RecordPredicates, OpenTasksAndWorkspaceNotes) {
    const struct {
        const char* status;
        bool open;
    } tasks[] = {
        {" Completed ", false}, {"DONE", false}, {"done", false}, {"completed", false},
        {"doing", true},        {"todo", true},  {"", true},      {"not done", true},
    };
    for (const auto& c : tasks) {
        WorkspaceTask task;
        task.status = QString::fromLatin1(c.status);
        EXPECT_EQ(isOpenTask(task), c.open) << c.status;
    }
    const struct {
        const char* source;
        bool notePage;
    } notes[] = {{"manual", true}, {"assistant", true}, {" Meeting ", false}, {"meeting", false}, {"meetings", true}};
    for (const auto& c : notes) {
        WorkspaceNote note;
        note.source = QString::fromLatin1(c.source);
        EXPECT_EQ(isWorkspaceNote(note), c.notePage) << c.source;
    }
}

}  // namespace
}  // namespace tamvo
