#include "capture/entity_action_bubbles.h"

#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace tamvo {
namespace test_bubble_date {

QTimeZone hoursAhead(int hours) { return QTimeZone(hours * 3600); }

QDateTime utc(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }

std::string show(const std::optional<QString>& text) { return text ? text->toStdString() : "<none>"; }

TEST(BubbleDateTest, ReadsInternetDateTimesWithAndWithoutFractions) {
    struct Case {
        const char* raw;
        std::optional<QDateTime> expected;
    };
    const std::vector<Case> cases{
        {"2025-03-14T12:00:00Z", utc("2025-03-14T12:00:00Z")},
        {"2025-03-14T12:00:00.250Z", QDateTime(QDate(2025, 3, 14), QTime(12, 0, 0, 250), QTimeZone::utc())},
        {"2025-03-14T12:00:00.5Z", QDateTime(QDate(2025, 3, 14), QTime(12, 0, 0, 500), QTimeZone::utc())},
        {"2025-03-14T12:00:00.123456Z", QDateTime(QDate(2025, 3, 14), QTime(12, 0, 0, 123), QTimeZone::utc())},
        {"2025-03-14T13:30:00+01:00", utc("2025-03-14T12:30:00Z")},
        {"2025-03-14T04:00:00.000-08:00", utc("2025-03-14T12:00:00Z")},
        {"2025-03-14", std::nullopt},
        {"2025-03-14T12:00:00", std::nullopt},
        {"2025-03-14T12:00Z", std::nullopt},
        {"2025-03-14 12:00:00Z", std::nullopt},
        {"2025-03-14t12:00:00Z", std::nullopt},
        {"2025-03-14T12:00:00.Z", std::nullopt},
        {"2025-03-14T12:00:00+0100", std::nullopt},
        {"2025-02-30T12:00:00Z", std::nullopt},
        {"2025-03-14T25:00:00Z", std::nullopt},
        {" 2025-03-14T12:00:00Z", std::nullopt},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = BubbleDate::parse(QString::fromLatin1(c.raw));
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.raw;
        if (parsed && c.expected) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch()) << c.raw;
        }
    }
}

TEST(BubbleDateTest, DueAtNoonUtcIsTheSameDayInEveryZone) {
    for (const int hours : {-12, -8, -1, 0, 1, 5, 9, 14}) {
        for (const char* raw : {"2025-03-14T12:00:00Z", "2025-03-14T12:00:30Z", "2025-03-14T12:00:59.999Z",
                                "2025-03-14T13:00:00+01:00"}) {
            EXPECT_EQ(BubbleDate::dueLine(QString::fromLatin1(raw), hoursAhead(hours)), QStringLiteral("Due Mar 14"))
                << raw << " at UTC" << hours;
        }
    }
}

TEST(BubbleDateTest, OtherDueTimesAreShownInTheDeviceZone) {
    struct Case {
        const char* raw;
        int hours;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"2025-03-14T09:30:00.000Z", 1, QStringLiteral("Due Mar 14, 10:30")},
        {"2025-03-14T12:01:00Z", 1, QStringLiteral("Due Mar 14, 13:01")},
        {"2025-03-14T12:01:00Z", -12, QStringLiteral("Due Mar 14, 00:01")},
        {"2025-03-14T12:01:00Z", 14, QStringLiteral("Due Mar 15, 02:01")},
        {"2025-03-14T11:59:59Z", 0, QStringLiteral("Due Mar 14, 11:59")},
        // Noon in the writer's zone is not noon UTC.
        {"2025-03-14T12:00:00+01:00", 0, QStringLiteral("Due Mar 14, 11:00")},
        {"2025-03-14T00:00:00Z", -8, QStringLiteral("Due Mar 13, 16:00")},
        {"2025-03-14", 0, std::nullopt},
        {"soon", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleDate::dueLine(QString::fromLatin1(c.raw), hoursAhead(c.hours)), c.expected)
            << c.raw << " at UTC" << c.hours;
    }
    EXPECT_EQ(BubbleDate::dueLine(std::nullopt, hoursAhead(0)), std::nullopt);
}

TEST(BubbleDateTest, RemindWhenNamesTodayAndTomorrowOfTheDeviceCalendar) {
    struct Case {
        const char* raw;
        const char* now;
        int hours;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"2025-03-14T09:30:00Z", "2025-03-14T08:00:00Z", 1, QStringLiteral("10:30")},
        {"2025-03-15T09:30:00Z", "2025-03-14T08:00:00Z", 1, QStringLiteral("Tomorrow, 10:30")},
        {"2025-03-16T09:30:00Z", "2025-03-14T08:00:00Z", 1, QStringLiteral("Mar 16, 10:30")},
        {"2025-03-13T09:30:00Z", "2025-03-14T08:00:00Z", 1, QStringLiteral("Mar 13, 10:30")},
        // The same instants on either side of the device's midnight.
        {"2025-03-14T23:30:00Z", "2025-03-14T08:00:00Z", 0, QStringLiteral("23:30")},
        {"2025-03-14T23:30:00Z", "2025-03-14T08:00:00Z", 1, QStringLiteral("Tomorrow, 00:30")},
        {"2025-03-15T09:30:00Z", "2025-03-14T23:30:00Z", 0, QStringLiteral("Tomorrow, 09:30")},
        {"2025-03-15T09:30:00Z", "2025-03-14T23:30:00Z", 1, QStringLiteral("10:30")},
        // Calendar days, not 24 hours.
        {"2025-03-15T00:10:00Z", "2025-03-14T00:05:00Z", 0, QStringLiteral("Tomorrow, 00:10")},
        {"2026-01-01T10:00:00Z", "2025-12-31T10:00:00Z", 0, QStringLiteral("Tomorrow, 10:00")},
        {"2025-03-14T12:00:00Z", "2025-03-14T08:00:00Z", -8, QStringLiteral("04:00")},
        {"later", "2025-03-14T08:00:00Z", 0, std::nullopt},
        {"", "2025-03-14T08:00:00Z", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleDate::remindWhen(QString::fromLatin1(c.raw), hoursAhead(c.hours), utc(c.now)), c.expected)
            << c.raw << " at " << c.now << " UTC" << c.hours;
    }
    EXPECT_EQ(BubbleDate::remindWhen(std::nullopt, hoursAhead(0), utc("2025-03-14T08:00:00Z")), std::nullopt);
}

TEST(BubbleDateTest, EventRangeUsesEnDashesSpacedOnlyBetweenDays) {
    struct Case {
        const char* start;
        std::optional<QString> end;
        bool allDay;
        int hours;
        QString expected;
    };
    const std::vector<Case> cases{
        {"2025-03-14T09:00:00Z", std::nullopt, true, 1, QStringLiteral("Mar 14")},
        {"2025-03-14T09:00:00Z", QStringLiteral("2025-03-14T20:00:00Z"), true, 1, QStringLiteral("Mar 14")},
        {"2025-03-14T09:00:00Z", QStringLiteral("2025-03-16T09:00:00Z"), true, 1, QStringLiteral("Mar 14 \u2013 Mar 16")},
        {"2025-03-14T08:00:00Z", std::nullopt, false, 1, QStringLiteral("Mar 14, 09:00")},
        {"2025-03-14T08:00:00Z", QStringLiteral("2025-03-14T09:30:00Z"), false, 1, QStringLiteral("09:00\u201310:30")},
        {"2025-03-14T21:00:00Z", QStringLiteral("2025-03-15T00:00:00Z"), false, 1,
         QStringLiteral("Mar 14, 22:00 \u2013 Mar 15, 01:00")},
        // Same day or not, as the device's calendar sees it.
        {"2025-03-14T22:30:00Z", QStringLiteral("2025-03-14T23:30:00Z"), false, 0, QStringLiteral("22:30\u201323:30")},
        {"2025-03-14T22:30:00Z", QStringLiteral("2025-03-14T23:30:00Z"), false, 1,
         QStringLiteral("Mar 14, 23:30 \u2013 Mar 15, 00:30")},
        // An end that is empty or unreadable counts as none.
        {"2025-03-14T08:00:00Z", QStringLiteral("later"), false, 1, QStringLiteral("Mar 14, 09:00")},
        {"2025-03-14T08:00:00Z", QStringLiteral(""), false, 1, QStringLiteral("Mar 14, 09:00")},
        {"2025-03-14T08:00:00Z", QStringLiteral("later"), true, 1, QStringLiteral("Mar 14")},
        // An unreadable start comes back as it is.
        {"tomorrow", QStringLiteral("2025-03-16T09:00:00Z"), false, 1, QStringLiteral("tomorrow")},
        {"2025-03-14", std::nullopt, true, 1, QStringLiteral("2025-03-14")},
        {"", std::nullopt, false, 1, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BubbleDate::eventRange(QString::fromLatin1(c.start), c.end, c.allDay, hoursAhead(c.hours)), c.expected)
            << c.start << " / " << show(c.end) << " allDay " << c.allDay << " UTC" << c.hours;
    }
}

TEST(BubbleDateTest, DeviceZoneAndClockDriveTheShortForms) {
    // POSIX rules: one hour ahead of UTC, and eight hours behind.
    struct Zone {
        const char* tz;
        int hours;
    };
    VirtualClock clock(utc("2025-03-14T08:00:00Z"));
    ScopedClock installed(clock);
    for (const Zone& zone : {Zone{"XYZ-1", 1}, Zone{"ABC+8", -8}}) {
        const test::ScopedTz tz(zone.tz);
        EXPECT_EQ(BubbleDate::dueLine(QStringLiteral("2025-03-14T12:00:00Z")), QStringLiteral("Due Mar 14")) << zone.tz;
        for (const char* raw : {"2025-03-14T09:30:00Z", "2025-03-14T23:30:00Z", "2025-03-15T09:30:00Z"}) {
            const QString text = QString::fromLatin1(raw);
            EXPECT_EQ(BubbleDate::dueLine(text), BubbleDate::dueLine(text, hoursAhead(zone.hours))) << zone.tz << raw;
            EXPECT_EQ(BubbleDate::remindWhen(text), BubbleDate::remindWhen(text, hoursAhead(zone.hours), clock.now()))
                << zone.tz << raw;
            EXPECT_EQ(BubbleDate::eventRange(text, QStringLiteral("2025-03-15T00:30:00Z"), false),
                      BubbleDate::eventRange(text, QStringLiteral("2025-03-15T00:30:00Z"), false, hoursAhead(zone.hours)))
                << zone.tz << raw;
        }
    }
    const test::ScopedTz tz("XYZ-1");
    EXPECT_EQ(BubbleDate::dueLine(QStringLiteral("2025-03-14T09:30:00.000Z")), QStringLiteral("Due Mar 14, 10:30"));
    EXPECT_EQ(BubbleDate::remindWhen(QStringLiteral("2025-03-15T09:30:00Z")), QStringLiteral("Tomorrow, 10:30"));
    clock.setNow(utc("2025-03-15T08:00:00Z"));
    EXPECT_EQ(BubbleDate::remindWhen(QStringLiteral("2025-03-15T09:30:00Z")), QStringLiteral("10:30"));
}

}  // namespace test_bubble_date
}  // namespace tamvo
