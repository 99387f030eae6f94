// The reminders board's state, composer and row without windows, and their time rules.

#include "screens/boards/reminder_composer_state.h"
#include "screens/boards/reminder_row_state.h"
#include "screens/boards/reminder_times.h"
#include "screens/boards/reminders_board_state.h"

#include "boards_backend.h"
#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_reminders_state {

using test::BoardsBackend;
using Json = nlohmann::ordered_json;

const QTimeZone berlin("Europe/Berlin");

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toUTC();
}

QStringList ids(const std::vector<WorkspaceReminder>& reminders) {
    QStringList out;
    for (const WorkspaceReminder& r : reminders) out << r.id;
    return out;
}

TEST(ReminderTimes, ComposerPresets) {
    const struct {
        const char* nowUtc;
        PresetChoice choice;
        const char* expectedUtc;
    } cases[] = {
        {"2026-03-05T12:00:00Z", PresetChoice::min15, "2026-03-05T12:15:00.000Z"},
        {"2026-03-05T12:00:00Z", PresetChoice::h1, "2026-03-05T13:00:00.000Z"},
        // 19:00 in Berlin: tonight at 20:00; 21:30: 20:00 the next day.
        {"2026-03-05T18:00:00Z", PresetChoice::tonight, "2026-03-05T19:00:00.000Z"},
        {"2026-03-05T20:30:00Z", PresetChoice::tonight, "2026-03-06T19:00:00.000Z"},
        // The last day of a month and of a year.
        {"2026-04-30T10:00:00Z", PresetChoice::tomorrow, "2026-05-01T07:00:00.000Z"},
        {"2026-12-31T22:30:00Z", PresetChoice::tomorrow, "2027-01-01T08:00:00.000Z"},
        // Across the spring-forward night: 09:00 CEST, and 20:00 on the 23-hour day.
        {"2026-03-28T22:30:00Z", PresetChoice::tomorrow, "2026-03-29T07:00:00.000Z"},
        {"2026-03-29T06:00:00Z", PresetChoice::tonight, "2026-03-29T18:00:00.000Z"},
        // Just after midnight on the 25-hour day, "tomorrow" is the 26th, not 24 hours on.
        {"2026-10-24T22:30:00Z", PresetChoice::tomorrow, "2026-10-26T08:00:00.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminderWireTime(presetTime(c.choice, utc(c.nowUtc), berlin)), QLatin1String(c.expectedUtc))
            << c.nowUtc << " " << int(c.choice);
}

TEST(ReminderTimes, RowSnoozes) {
    const struct {
        const char* nowUtc;
        const char* value;
        const char* expectedUtc;
    } cases[] = {
        {"2026-03-05T12:00:00Z", "10m", "2026-03-05T12:10:00.000Z"},
        {"2026-03-05T12:00:00Z", "1h", "2026-03-05T13:00:00.000Z"},
        {"2026-03-05T12:00:00Z", "3h", "2026-03-05T15:00:00.000Z"},
        {"2026-03-05T12:00:00Z", "later", "2026-03-05T13:00:00.000Z"},
        {"2026-03-05T17:59:00Z", "tonight", "2026-03-05T18:00:00.000Z"},  // 18:59 in Berlin
        {"2026-03-05T18:00:00Z", "tonight", "2026-03-05T21:00:00.000Z"},  // 19:00: three hours on
        {"2026-03-05T22:30:00Z", "tomorrow", "2026-03-06T08:00:00.000Z"},  // 23:30
        {"2026-12-31T22:30:00Z", "tomorrow", "2027-01-01T08:00:00.000Z"},
        {"2026-10-24T22:30:00Z", "tomorrow", "2026-10-26T08:00:00.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reminderWireTime(snoozeTime(QString::fromLatin1(c.value), utc(c.nowUtc), berlin)),
                  QLatin1String(c.expectedUtc))
            << c.nowUtc << " " << c.value;
}

class RemindersStateTest : public ::testing::Test {
protected:
    RemindersStateTest() : clock(utc("2026-03-05T11:00:00Z")), scoped(clock) {
        backend.answer("GET", "/workspace/reminders", R"([
          {"id":"y","message":"Water plants","remindAt":"2026-03-04T09:00:00Z","status":"pending"},
          {"id":"t","message":"Call Mum","remindAt":"2026-03-05T17:00:00Z","status":"pending"},
          {"id":"td","message":"Pay bill","remindAt":"2026-03-05T08:00:00Z","status":"done"},
          {"id":"c","message":"Old call","remindAt":"2026-03-01T08:00:00Z","status":"cancelled"},
          {"id":"m","message":"Dentist","remindAt":"2026-03-06T08:00:00Z","status":"pending"},
          {"id":"x","message":"Broken","remindAt":"whenever","status":"pending"}
        ])");
    }

    std::unique_ptr<RemindersBoardState> loaded() {
        auto state = std::make_unique<RemindersBoardState>(backend.client(), berlin);
        test::run(state->loadReminders());
        return state;
    }

    VirtualClock clock;
    ScopedClock scoped;
    BoardsBackend backend;
};

TEST_F(RemindersStateTest, TheChosenDayIsADateThatStaysOverMidnight) {
    const auto state = loaded();
    EXPECT_EQ(state->selectedDate(), QDate(2026, 3, 5));
    state->setScope(TemporalScope::tomorrow);
    state->setSelectedDay(QStringLiteral("Tomorrow"));
    EXPECT_EQ(state->selectedDate(), QDate(2026, 3, 6));
    EXPECT_EQ(ids(state->filtered()), QStringList{"m"});
    // Past midnight in Berlin: the board still shows the 6th, now named "Today".
    clock.advance(std::chrono::hours(13));
    EXPECT_EQ(state->selectedDate(), QDate(2026, 3, 6));
    EXPECT_EQ(state->selectedDay(), QLatin1String("Today"));
    EXPECT_EQ(ids(state->filtered()), QStringList{"m"});
    // A label that names no day changes nothing.
    state->setSelectedDay(QStringLiteral("<b>soon</b>"));
    EXPECT_EQ(state->selectedDate(), QDate(2026, 3, 6));
    state->setSelectedDay(QStringLiteral("9 Mar 2026"));
    EXPECT_EQ(state->selectedDate(), QDate(2026, 3, 9));
    EXPECT_EQ(state->selectedDay(), QLatin1String("9 Mar 2026"));
}

TEST_F(RemindersStateTest, DayScopesListTheDayRangeScopesListSections) {
    const auto state = loaded();
    EXPECT_EQ(state->selectedDay(), QLatin1String("Today"));
    const struct {
        TemporalScope scope;
        const char* day;
        const char* filtered;
        const char* sections;  // "title:ids;..."
    } cases[] = {
        {TemporalScope::today, "Today", "t,td", ""},
        {TemporalScope::yesterday, "Yesterday", "y", ""},
        {TemporalScope::tomorrow, "Tomorrow", "m", ""},
        {TemporalScope::customDay, "1 Mar 2026", "c", ""},
        {TemporalScope::upcoming, "Today", "m", "Upcoming:m"},
        // The cancelled reminder counts as overdue here; the unreadable one is in no section.
        {TemporalScope::all, "Today", "y,t,td,c,m,x", "Overdue:y,c;Today:t;Upcoming:m;Completed:td"},
    };
    for (const auto& c : cases) {
        state->setScope(c.scope);
        state->setSelectedDay(QString::fromLatin1(c.day));
        EXPECT_EQ(ids(state->filtered()).join(u','), QLatin1String(c.filtered)) << c.day;
        QStringList sections;
        if (!RemindersBoardState::isDayScope(c.scope))
            for (const ReminderSection& s : state->sections()) sections << s.title + u':' + ids(s.reminders).join(u',');
        EXPECT_EQ(sections.join(u';'), QLatin1String(c.sections)) << int(c.scope);
    }
    state->setScope(TemporalScope::all);
    state->setSearch(QStringLiteral("  CALL "));
    EXPECT_EQ(ids(state->filtered()).join(u','), QLatin1String("t,c"));
}

TEST_F(RemindersStateTest, ANewReminderTakesItsPlaceInTimeOrder) {
    const struct {
        const char* remindAt;
        const char* order;
    } cases[] = {
        {"2026-02-01T08:00:00Z", "n,y,t,td,c,m,x"},
        {"2026-03-05T12:00:00Z", "y,n,t,td,c,m,x"},
        {"2026-04-01T08:00:00Z", "y,t,td,c,m,x,n"},
        // A time that does not read goes last, as it does nowhere in time.
        {"soon", "y,t,td,c,m,x,n"},
    };
    for (const auto& c : cases) {
        const auto state = loaded();
        backend.answer("POST", "/workspace/reminders",
                       QByteArray(R"({"id":"n","message":"Buy bread","remindAt":")") + c.remindAt + R"(","status":"pending"})");
        test::run(state->createReminder(QStringLiteral("Buy bread"), QString::fromLatin1(c.remindAt)));
        EXPECT_EQ(ids(state->reminders()).join(u','), QLatin1String(c.order)) << c.remindAt;
    }
}

TEST_F(RemindersStateTest, WritesGoToTheBackendAndApplyItsAnswer) {
    const auto state = loaded();
    backend.answer("POST", "/workspace/reminders", R"({"id":"n","message":"Buy bread","remindAt":"2026-03-05T12:00:00Z","status":"pending"})");
    test::run(state->createReminder(QStringLiteral("Buy bread"), QStringLiteral("2026-03-05T12:00:00.000Z")));
    // In time order, where the next load lists it: before the first reminder due later.
    EXPECT_EQ(ids(state->reminders()).join(u','), QLatin1String("y,n,t,td,c,m,x"));
    EXPECT_EQ(Json::parse(backend.requests("POST", "/workspace/reminders")[0].body.toStdString()),
              Json({{"message", "Buy bread"}, {"remindAt", "2026-03-05T12:00:00.000Z"}}));

    const struct {
        const char* id;
        std::function<QCoro::Task<void>(RemindersBoardState&, const WorkspaceReminder&)> act;
        Json body;
    } cases[] = {
        {"t", [](auto& s, const auto& r) { return s.completeReminder(r); }, {{"status", "done"}}},
        {"td", [](auto& s, const auto& r) { return s.completeReminder(r); }, {{"status", "pending"}}},
        {"td", [](auto& s, const auto& r) { return s.snoozeReminder(r, QStringLiteral("2026-03-05T21:00:00.000Z")); },
         {{"remindAt", "2026-03-05T21:00:00.000Z"}, {"status", "pending"}}},
    };
    for (const auto& c : cases) {
        const QByteArray path = QByteArray("/workspace/reminders/") + c.id;
        const int before = backend.requests("PATCH", path).size();
        backend.answer("PATCH", "/workspace/reminders/*",
                       QByteArray(R"({"id":")") + c.id + R"(","message":"m","remindAt":"2026-03-05T21:00:00Z","status":"patched"})");
        WorkspaceReminder target;
        for (const auto& r : state->reminders())
            if (r.id == QLatin1String(c.id)) target = r;
        test::run(c.act(*state, target));
        const auto patches = backend.requests("PATCH", path);
        ASSERT_EQ(patches.size(), before + 1) << c.id;
        EXPECT_EQ(Json::parse(patches.back().body.toStdString()), c.body) << c.id;
        for (const auto& r : state->reminders()) {
            if (r.id == QLatin1String(c.id)) {
                EXPECT_EQ(r.status, QLatin1String("patched"));
            }
        }
    }

    test::run(state->deleteReminder(QStringLiteral("m")));
    EXPECT_FALSE(ids(state->reminders()).contains(QStringLiteral("m")));
    backend.answer("DELETE", "/workspace/reminders/*", R"({"error":"Gone already"})", 404);
    test::run(state->deleteReminder(QStringLiteral("y")));
    EXPECT_EQ(state->error(), QLatin1String("Gone already"));
    EXPECT_TRUE(ids(state->reminders()).contains(QStringLiteral("y")));
    EXPECT_FALSE(state->busyId());
}

TEST_F(RemindersStateTest, ComposerSendsTheChosenMomentAndStartsAfresh) {
    std::vector<std::pair<QString, QString>> sent;
    ReminderComposerState composer([&](QString m, QString at) { sent.emplace_back(m, at); }, berlin);
    composer.setMessage(QStringLiteral("   "));
    composer.submit();
    EXPECT_TRUE(sent.empty());
    composer.setMessage(QStringLiteral(" Stretch "));
    composer.setBusy(true);
    composer.submit();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(composer.message(), QLatin1String(" Stretch "));
    composer.setBusy(false);
    composer.applyPreset(PresetChoice::min15);
    // The time is fixed at the choice, not at the submit.
    clock.advance(std::chrono::minutes(10));
    composer.submit();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, QLatin1String("Stretch"));
    EXPECT_EQ(sent[0].second, QLatin1String("2026-03-05T11:15:00.000Z"));
    // Kept until the backend has it: a refusal leaves it with its reason, an acceptance clears it.
    EXPECT_EQ(composer.message(), QLatin1String(" Stretch "));
    composer.settle(QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(composer.message(), QLatin1String(" Stretch "));
    EXPECT_EQ(composer.error(), QStringLiteral("Cannot reach the server."));
    EXPECT_EQ(composer.preset(), PresetChoice::min15);
    composer.submit();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], sent[0]) << "the same draft at the same chosen moment";
    EXPECT_FALSE(composer.error());
    composer.settle(std::nullopt);
    EXPECT_TRUE(composer.message().isEmpty());
    EXPECT_EQ(composer.preset(), PresetChoice::h1);
    EXPECT_EQ(reminderWireTime(composer.remindAt()), QLatin1String("2026-03-05T12:10:00.000Z"));

    composer.applyPreset(PresetChoice::custom);
    EXPECT_EQ(reminderWireTime(composer.remindAt()), QLatin1String("2026-03-05T12:10:00.000Z"));
    EXPECT_EQ(composer.customFirstDate(), QDate(2026, 3, 4));
    EXPECT_EQ(composer.customLastDate(), QDate(2027, 3, 5));
    composer.setCustomTime(QDate(2026, 7, 1), 8, 30);
    EXPECT_EQ(reminderWireTime(composer.remindAt()), QLatin1String("2026-07-01T06:30:00.000Z"));
    EXPECT_FALSE(composer.hasPending());
    composer.setMessage(QStringLiteral("x"));
    EXPECT_TRUE(composer.hasPending());
    composer.discardDraft();
    EXPECT_FALSE(composer.hasPending());
}

TEST_F(RemindersStateTest, RowStatesAndActions) {
    QStringList log;
    ReminderRowState::Actions actions{
        .toggle = [&](WorkspaceReminder r) { log << QStringLiteral("toggle ") + r.id; },
        .snooze = [&](WorkspaceReminder r, QString at) { log << QStringLiteral("snooze %1 %2").arg(r.id, at); },
        .remove = [&](QString id) { log << QStringLiteral("delete ") + id; }};
    const struct {
        const char* status;
        const char* at;
        bool done, overdue;
    } cases[] = {{"DONE", "2026-03-01T08:00:00Z", true, false},
                 {"cancelled", "2026-03-01T08:00:00Z", false, false},
                 {"pending", "2026-03-01T08:00:00Z", false, true},
                 {"pending", "2026-03-06T08:00:00Z", false, false},
                 {"pending", "whenever", false, false}};
    for (const auto& c : cases) {
        WorkspaceReminder r;
        r.id = QStringLiteral("r");
        r.status = QString::fromLatin1(c.status);
        r.remindAt = QString::fromLatin1(c.at);
        const ReminderRowState row(r, actions, berlin);
        EXPECT_EQ(row.done(), c.done) << c.status << " " << c.at;
        EXPECT_EQ(row.overdue(), c.overdue) << c.status << " " << c.at;
    }
    WorkspaceReminder r;
    r.id = QStringLiteral("r1");
    r.remindAt = QStringLiteral("2026-03-05T17:00:00Z");
    ReminderRowState row(r, actions, berlin);
    EXPECT_EQ(row.whenText(), QLatin1String("5 Mar 6:00 PM"));
    row.setHovered(true);
    EXPECT_TRUE(row.showsActions());
    row.askDelete();
    row.setHovered(false);
    EXPECT_TRUE(row.confirmingDelete());
    row.snoozePreset(QStringLiteral("tonight"));
    row.confirmDelete();
    row.toggle();
    EXPECT_EQ(log, (QStringList{QStringLiteral("snooze r1 2026-03-05T18:00:00.000Z"), QStringLiteral("delete r1"),
                                QStringLiteral("toggle r1")}));
}

}  // namespace test_reminders_state
}  // namespace tamvo
