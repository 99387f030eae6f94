#include "capture_log.h"
#include "desk_chrome.h"
#include "reminder_notifier.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_notifications.h"
#include "support/test_env.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_reminder_notifier {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using Kind = os::NotificationTrigger::Kind;

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate);

EncodableMap reminder(const QString& id, const QString& remindAt, const QString& status = {},
                      const QString& notifiedAt = {}, const QString& message = QStringLiteral("Call Ana")) {
    return EncodableMap{{"id", id},
                        {"message", message},
                        {"remindAt", remindAt},
                        {"status", status},
                        {"notifiedAt", notifiedAt}};
}

QByteArray logText() {
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

class ReminderNotifierTest : public ::testing::Test {
protected:
    ReminderNotifierTest() : clock(kStart), scoped(clock) {
        notifier.setEventSink([this](const EncodableMap& event) { events.push_back(event); });
        notifier.start();
    }

    void apply(const EncodableList& reminders) {
        notifier.apply(reminders);
        ASSERT_TRUE(test::processEventsUntil([this] { return notifier.isIdle(); }));
    }

    QStringList pendingIds() const {
        QStringList ids;
        for (const auto& p : center.pending()) ids << p.request.identifier;
        return ids;
    }

    void advance(int ms) { clock.advance(std::chrono::milliseconds(ms)); }

    static EncodableMap fired(const QString& id) { return EncodableMap{{"type", "reminderFired"}, {"id", id}}; }

    VirtualClock clock;
    ScopedClock scoped;
    os::FakeNotifications center;
    ReminderNotifier notifier{center};
    std::vector<EncodableMap> events;
};

TEST_F(ReminderNotifierTest, RegistersTheCategoryWithDoneThenSnooze) {
    ASSERT_EQ(center.categories().size(), 1);
    const os::NotificationCategory& category = center.categories().front();
    EXPECT_EQ(category.identifier, QStringLiteral("tamvo.reminder"));
    EXPECT_EQ(category.actions, (QList<os::NotificationAction>{{"tamvo.reminder.done", "Done"},
                                                               {"tamvo.reminder.snooze1h", "Snooze 1h"}}));
}

TEST_F(ReminderNotifierTest, FutureReminderIsScheduledToTheSecondAndFiresOnTime) {
    apply({reminder("r1", "2026-01-01T00:10:00.750Z")});
    ASSERT_EQ(center.pending().size(), 1u);
    const os::NotificationRequest& request = center.pending().front().request;
    EXPECT_EQ(request.identifier, QStringLiteral("r1"));
    EXPECT_EQ(request.trigger.kind, Kind::atDate);
    EXPECT_EQ(request.trigger.date.toUTC(), kStart.addSecs(600));
    EXPECT_EQ(request.content.title, QStringLiteral("Tamvo"));
    EXPECT_EQ(request.content.body, QStringLiteral("Call Ana"));
    EXPECT_EQ(request.content.categoryIdentifier, QStringLiteral("tamvo.reminder"));
    EXPECT_EQ(request.content.userInfo, (QVariantMap{{"id", "r1"}}));
    EXPECT_TRUE(request.content.playsSound);
    EXPECT_TRUE(events.empty());

    advance(599'000);
    EXPECT_TRUE(center.deliverDue().isEmpty());
    advance(1'000);
    EXPECT_EQ(center.deliverDue(), QStringList{"r1"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front(), fired("r1"));
    EXPECT_TRUE(notifier.presented().contains("r1"));
}

TEST_F(ReminderNotifierTest, PushingANewTimeReplacesThePendingRequest) {
    apply({reminder("r1", "2026-01-01T00:10:00Z")});
    apply({reminder("r1", "2026-01-01T02:00:00+01:00"), reminder("r1", "2026-01-01T00:30:00Z")});
    ASSERT_EQ(center.pending().size(), 1u);
    EXPECT_EQ(center.pending().front().request.trigger.date.toUTC(), kStart.addSecs(1800));
}

struct ReconcileCase {
    const char* name;
    std::function<EncodableList()> secondPush;
    QStringList pendingAfter;
};

class ReconcileTest : public ReminderNotifierTest, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(ReconcileTest, KeepsReplacesOrRemovesPendingRequests) {
    apply({reminder("keep", "2026-01-01T05:00:00Z"), reminder("r1", "2026-01-01T05:00:00Z")});
    apply(GetParam().secondPush());
    QStringList pending = pendingIds();
    pending.sort();
    EXPECT_EQ(pending, GetParam().pendingAfter);
    EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconcileTest,
    ::testing::Values(
        ReconcileCase{"stillFutureKept",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z"), reminder("r1", "2026-01-01T06:00:00Z")}; },
                      {"keep", "r1"}},
        ReconcileCase{"doneAnyCaseRemoved",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z"), reminder("r1", "2026-01-01T05:00:00Z", "Done")}; },
                      {"keep"}},
        ReconcileCase{"cancelledRemoved",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z"), reminder("r1", "2026-01-01T05:00:00Z", "cancelled")}; },
                      {"keep"}},
        ReconcileCase{"missingFromPushRemoved",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z")}; }, {"keep"}},
        ReconcileCase{"emptyTimeRemoved",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z"), reminder("r1", "")}; },
                      {"keep"}},
        ReconcileCase{"zonelessTimeRemoved",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z"), reminder("r1", "2026-01-01T05:00:00")}; },
                      {"keep"}},
        ReconcileCase{"nowDueButNotifiedRemovedNotShown",
                      [] { return EncodableList{reminder("keep", "2026-01-01T05:00:00Z"),
                                                reminder("r1", "2025-12-31T23:00:00Z", "", "2025-12-31T23:00:01Z")}; },
                      {"keep"}},
        ReconcileCase{"emptyPushRemovesAll", [] { return EncodableList{}; }, {}},
        ReconcileCase{"entriesWithoutIdIgnored",
                      [] { return EncodableList{EncodableMap{{"id", 5}, {"remindAt", "2026-01-01T05:00:00Z"}},
                                                uiengine::EncodableValue("not a map")}; },
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });


TEST_F(ReminderNotifierTest, DueReminderIsShownOnceAndReportedOnlyWhenShown) {
    apply({reminder("r1", "2025-12-31T23:59:00Z")});
    ASSERT_EQ(center.added().size(), 1);
    EXPECT_EQ(center.added().front().trigger.kind, Kind::afterInterval);
    EXPECT_EQ(center.added().front().trigger.interval, std::chrono::milliseconds(400));
    // Handed over, not yet on screen: nothing is reported.
    EXPECT_TRUE(events.empty());

    // A push before the showing neither cancels it nor shows it twice.
    apply({reminder("r1", "2025-12-31T23:59:00Z")});
    EXPECT_EQ(pendingIds(), QStringList{"r1"});
    EXPECT_EQ(center.added().size(), 1);

    advance(400);
    EXPECT_EQ(center.deliverDue(), QStringList{"r1"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front(), fired("r1"));

    // Pushed again before the UI layer recorded it: not shown again.
    apply({reminder("r1", "2025-12-31T23:59:00Z")});
    EXPECT_EQ(center.added().size(), 1);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ReminderNotifierTest, RefusedDueReminderIsNotReportedAndIsOfferedAgain) {
    center.failAdds(os::NotificationError{os::NotificationError::Code::notAuthorized, {}});
    apply({reminder("refused-1", "2025-12-31T23:59:00Z")});
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(notifier.presented().contains("refused-1"));
    EXPECT_TRUE(logText().contains("TamvoCapture E reminders present failed err=\"Notifications are not allowed.\" id=refused-1"));

    center.failAdds(std::nullopt);
    apply({reminder("refused-1", "2025-12-31T23:59:00Z")});
    advance(400);
    EXPECT_EQ(center.deliverDue(), QStringList{"refused-1"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front(), fired("refused-1"));
}

TEST_F(ReminderNotifierTest, RefusedScheduleIsLogged) {
    center.failAdds(os::NotificationError{os::NotificationError::Code::failed, {}});
    apply({reminder("sched-9", "2026-01-01T05:00:00Z")});
    EXPECT_TRUE(logText().contains("E reminders schedule failed err=\"The notification could not be shown.\" id=sched-9"));
    EXPECT_TRUE(center.pending().empty());
}

TEST_F(ReminderNotifierTest, EmptyMessageReadsReminder) {
    apply({reminder("r1", "2026-01-01T05:00:00Z", {}, {}, {})});
    ASSERT_EQ(center.pending().size(), 1u);
    EXPECT_EQ(center.pending().front().request.content.body, QStringLiteral("Reminder"));
}

struct ActionCase {
    const char* name;
    QString actionIdentifier;
    std::optional<QString> reported;
    bool showsDesk;
};

class ReminderActionTest : public ReminderNotifierTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ReminderActionTest, MapsTheUsersAnswer) {
    const ActionCase& c = GetParam();
    DeskChrome::hideDesk();
    apply({reminder("r1", "2025-12-31T23:59:00Z"), reminder("r2", "2026-01-01T05:00:00Z")});
    advance(400);
    center.deliverDue();
    events.clear();

    ASSERT_TRUE(center.respond("r1", c.actionIdentifier));
    if (c.reported) {
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.front(), (EncodableMap{{"type", "reminderAction"}, {"id", "r1"}, {"action", *c.reported}}));
    } else {
        EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(DeskChrome::wantsDesk(), c.showsDesk);
    const bool answered = c.reported || c.showsDesk;
    EXPECT_EQ(center.delivered().isEmpty(), answered);
    EXPECT_EQ(pendingIds(), QStringList{"r2"});
    DeskChrome::hideDesk();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderActionTest,
    ::testing::Values(ActionCase{"done", "tamvo.reminder.done", QStringLiteral("done"), false},
                      ActionCase{"snooze", "tamvo.reminder.snooze1h", QStringLiteral("snooze1h"), false},
                      ActionCase{"bodyClickOpensDesk", os::Notifications::defaultActionIdentifier, std::nullopt, true},
                      ActionCase{"closedIsNoAnswer", os::Notifications::dismissActionIdentifier, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReminderNotifierTest, SignOutClearsEverything) {
    apply({reminder("r1", "2025-12-31T23:59:00Z"), reminder("r2", "2026-01-01T05:00:00Z")});
    advance(400);
    center.deliverDue();
    ASSERT_FALSE(center.delivered().isEmpty());
    notifier.clearAll();
    EXPECT_TRUE(center.pending().empty());
    EXPECT_TRUE(center.delivered().isEmpty());
    EXPECT_TRUE(notifier.presented().isEmpty());

    // The next user's due reminder of the same id shows again.
    events.clear();
    apply({reminder("r1", "2025-12-31T23:59:00Z")});
    advance(400);
    EXPECT_EQ(center.deliverDue(), QStringList{"r1"});
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ReminderNotifierTest, AuthorizationAnswers) {
    center.setSettings({os::NotificationAuthorization::notDetermined, false});
    center.setAuthorizationAnswer(false);
    EXPECT_FALSE(test::run(notifier.requestAuthorization()));
    EXPECT_EQ(center.openSettingsCount(), 1);
    EXPECT_EQ(notifier.authorizationStatus(), os::NotificationAuthorization::denied);

    center.setAuthorizationAnswer(true, os::NotificationError{os::NotificationError::Code::serviceUnavailable, {}});
    EXPECT_FALSE(test::run(notifier.requestAuthorization()));
    EXPECT_EQ(center.openSettingsCount(), 1);
    EXPECT_TRUE(logText().contains("E reminders authorize failed err=\"The notification service is not available.\""));

    int refreshes = 0;
    notifier.setAuthorizationObserver([&] { ++refreshes; });
    center.setAuthorizationAnswer(true);
    EXPECT_TRUE(test::run(notifier.requestAuthorization()));
    EXPECT_TRUE(notifier.notificationsReady());
    EXPECT_EQ(refreshes, 1);
}

TEST(ReminderNotifierGrant, OnePredicateForAllowedNotifications) {
    using A = os::NotificationAuthorization;
    EXPECT_TRUE(ReminderNotifier::isGranted({A::authorized, true}));
    EXPECT_TRUE(ReminderNotifier::isGranted({A::provisional, true}));
    EXPECT_TRUE(ReminderNotifier::isGranted({A::ephemeral, true}));
    EXPECT_FALSE(ReminderNotifier::isGranted({A::authorized, false}));
    EXPECT_FALSE(ReminderNotifier::isGranted({A::denied, true}));
    EXPECT_FALSE(ReminderNotifier::isGranted({A::notDetermined, true}));
}

struct ParseCase {
    const char* name;
    QString text;
    std::optional<QDateTime> expected;
};

class RemindAtParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RemindAtParseTest, InternetDateTimeWithZone) {
    EXPECT_EQ(ReminderNotifier::parseRemindAt(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemindAtParseTest,
    ::testing::Values(ParseCase{"utc", "2026-03-04T05:06:07Z", kStart.addDays(62).addSecs(5 * 3600 + 6 * 60 + 7)},
                      ParseCase{"fraction", "2026-01-01T00:00:01.5Z", kStart.addMSecs(1500)},
                      ParseCase{"longFraction", "2026-01-01T00:00:01.123456Z", kStart.addMSecs(1123)},
                      ParseCase{"offset", "2026-01-01T02:00:00+02:00", kStart},
                      ParseCase{"negativeOffset", "2025-12-31T19:00:00-05:00", kStart},
                      ParseCase{"noZone", "2026-01-01T00:00:00", std::nullopt},
                      ParseCase{"dateOnly", "2026-01-01", std::nullopt},
                      ParseCase{"impossibleDay", "2026-02-30T00:00:00Z", std::nullopt},
                      ParseCase{"space", "2026-01-01 00:00:00Z", std::nullopt},
                      ParseCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamvo
