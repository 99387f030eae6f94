#include "api/models/account_models.h"
#include "app_rest/rest_test_util.h"
#include "native/capture_snapshot.h"
#include "native/hotkey_sync.h"
#include "native/product_host.h"
#include "native/reminder_sync.h"
#include "product_host_fixture.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tamvo {
namespace test_capture_sync {

using test::FakeEventSource;
using test::FakeMethodEnd;
using test::ScriptedResponse;
using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;
using uiengine::MethodCall;
using uiengine::MethodResult;

VoicePreset preset(const char* id, std::optional<int64_t> slot) {
    VoicePreset p;
    p.id = QString::fromLatin1(id);
    p.name = QStringLiteral("Name ") + p.id;
    p.shortLabel = p.id.toUpper();
    p.intent = QStringLiteral("compose");
    p.slot = slot;
    return p;
}

RewriteMacro macro(const char* id) {
    return RewriteMacro{QString::fromLatin1(id), QStringLiteral("Macro ") + QLatin1String(id), QStringLiteral("Do ") + QLatin1String(id)};
}

EncodableMap chord(int64_t keyCode) {
    return EncodableMap{{"keyCode", keyCode}, {"carbonModifiers", 256}, {"tapCount", 1}, {"display", "Super+K"}};
}

TEST(CapturePresets, TheActivePresetFallsBackToSlotTwoThenTheFirst) {
    struct Case {
        const char* name;
        std::optional<QString> active;
        std::vector<VoicePreset> presets;
        QString expected;
    };
    const std::vector<Case> cases{
        {"the profile's preset", QStringLiteral("b"), {preset("a", 1), preset("b", std::nullopt), preset("c", 2)}, "b"},
        {"a deleted preset gives slot 2", QStringLiteral("gone"), {preset("a", 1), preset("c", 2), preset("d", 2)}, "c"},
        {"none set gives slot 2", std::nullopt, {preset("a", std::nullopt), preset("c", 2)}, "c"},
        {"empty set gives slot 2", QString(), {preset("a", 1), preset("c", 2)}, "c"},
        {"no slot 2 gives the first", QStringLiteral("gone"), {preset("a", 3), preset("b", 1)}, "a"},
        {"no presets give nothing", QStringLiteral("a"), {}, ""},
    };
    for (const Case& c : cases) {
        Me me;
        me.activeVoicePresetId = c.active;
        EXPECT_EQ(activeCapturePresetId(me, c.presets), c.expected) << c.name;
    }
}

class CaptureSnapshotTest : public test::ProductHostTest {
protected:
    CaptureSnapshotTest() {
        HotkeySync::resetForTesting();
        capture.answer([this](const MethodCall& call, MethodResult result) {
            if (call.method == failing) {
                result.error(QStringLiteral("x"), QStringLiteral("native refused"));
                failing.clear();
            } else if (call.method == QLatin1String("hotkeysSnapshot")) {
                result.success(EncodableMap{{"macros", EncodableMap{{"a", chord(1)}, {"b", chord(2)}, {"c", chord(3)}}}});
            } else {
                result.success();
            }
        });
        me.activeVoicePresetId = QStringLiteral("deleted");
        me.stripSilence = false;
        me.defaultMeetingType = QStringLiteral("standup");
        me.defaultSummaryLanguage = QStringLiteral("fr");
        me.meetingSummaryInstructions = QStringLiteral("Short");
        me.spokenLanguageHint = QStringLiteral("en");
    }
    ~CaptureSnapshotTest() override { HotkeySync::resetForTesting(); }

    CaptureConfig config(const char* revision) const {
        CaptureConfig c;
        c.revision = QString::fromLatin1(revision);
        c.me = me;
        c.presets = {preset("p1", 1), preset("p2", 2)};
        c.macros = {macro("a"), macro("b")};
        return c;
    }

    Me me;
    QString failing;  // the capture method that fails once
    FakeMethodEnd keltrig{native(), QStringLiteral("keltrig/methods")};
};

TEST_F(CaptureSnapshotTest, PushesEachStepInOrder) {
    const CaptureConfig c = config("r1");
    test::run(applyCaptureSnapshot(c.macros, c.me, c.presets));

    EXPECT_EQ(capture.methods(), (QStringList{"applyPresets", "applyMacros", "hotkeysSnapshot", "applyMeetingDefaults"}));
    const EncodableMap presetMap{{"id", "p1"}, {"name", "Name p1"}, {"shortLabel", "P1"}, {"intent", "compose"}, {"slot", int64_t(1)}};
    const EncodableMap presetMap2{{"id", "p2"}, {"name", "Name p2"}, {"shortLabel", "P2"}, {"intent", "compose"}, {"slot", int64_t(2)}};
    EXPECT_EQ(capture.calls()[0].arguments, EncodableValue(EncodableMap{{"activeId", "p2"}, {"presets", EncodableList{presetMap, presetMap2}}}));
    EXPECT_EQ(capture.calls()[1].arguments,
              EncodableValue(EncodableMap{{"macros", EncodableList{EncodableMap{{"id", "a"}, {"name", "Macro a"}, {"instruction", "Do a"}},
                                                                   EncodableMap{{"id", "b"}, {"name", "Macro b"}, {"instruction", "Do b"}}}}}));
    EXPECT_EQ(capture.calls()[3].arguments, EncodableValue(EncodableMap{{"meetingType", "standup"},
                                                                        {"summaryLanguage", "fr"},
                                                                        {"summaryInstructions", "Short"},
                                                                        {"spokenLanguageHint", "en"}}));
    // The chord of the deleted macro c is not registered again.
    ASSERT_EQ(keltrig.methods(), QStringList{"applyBindings"});
    QList<int64_t> ids;
    for (const EncodableValue& b : keltrig.calls()[0].arguments.toMap().getList(QStringLiteral("bindings")))
        ids.append(b.toMap().getInt(QStringLiteral("id")));
    EXPECT_EQ(ids, (QList<int64_t>{2000, 2001}));
    EXPECT_FALSE(ProductHost::stripSilence());
    EXPECT_EQ(uiLog(QStringLiteral(" capture sync presets=2 macros=2 active=p2")).size(), 1);
}

TEST_F(CaptureSnapshotTest, NoPresetsSendAnEmptyActiveId) {
    test::run(applyCaptureSnapshot({}, me, {}));
    EXPECT_EQ(capture.calls()[0].arguments, EncodableValue(EncodableMap{{"activeId", ""}, {"presets", EncodableList{}}}));
    EXPECT_EQ(uiLog(QStringLiteral(" capture sync presets=0 macros=0 active=")).size(), 1);
}

TEST_F(CaptureSnapshotTest, AFailedPushLeavesTheRevisionUnappliedSoTheNextPollPushesAgain) {
    auto applied = std::make_shared<AppliedCaptureRevision>();
    failing = QStringLiteral("applyMacros");
    EXPECT_THROW(test::run(AppliedCaptureRevision::pushIfNew(applied, config("r1"))), uiengine::PlatformException);
    EXPECT_EQ(capture.methods(), (QStringList{"applyPresets", "applyMacros"})) << "the push ends at the failing step";
    EXPECT_FALSE(applied->revision().has_value());

    EXPECT_TRUE(test::run(AppliedCaptureRevision::pushIfNew(applied, config("r1"))));
    EXPECT_EQ(applied->revision(), QStringLiteral("r1"));
    EXPECT_EQ(capture.methods().size(), 2 + 4);

    EXPECT_FALSE(test::run(AppliedCaptureRevision::pushIfNew(applied, config("r1"))));
    EXPECT_EQ(capture.methods().size(), 6) << "an applied revision is not pushed again";

    failing = QStringLiteral("applyMeetingDefaults");
    EXPECT_THROW(test::run(AppliedCaptureRevision::pushIfNew(applied, config("r2"))), uiengine::PlatformException);
    EXPECT_EQ(applied->revision(), QStringLiteral("r1"));
    applied->forget();
    EXPECT_TRUE(test::run(AppliedCaptureRevision::pushIfNew(applied, config("r1"))));
}

// ---- reminders -----------------------------------------------------------------------------

const char* kReminderList = R"([{"id":"r1","message":"Call","remindAt":"2026-03-10T13:00:00Z","status":"pending"},
                                 {"id":"r2","message":"Old","remindAt":"2026-03-01T09:00:00Z","status":"done","notifiedAt":"2026-03-01T09:00:01Z"}])";

class ReminderSyncTest : public test::ProductHostTest {
protected:
    ReminderSyncTest() {
        server.route("PATCH", api("/workspace/reminders/*"),
                     QList<ScriptedResponse>{ScriptedResponse::json(R"({"id":"r1","message":"Call","remindAt":"x","status":"pending"})")});
        server.route("GET", api("/workspace/reminders"), QList<ScriptedResponse>{ScriptedResponse::json(kReminderList)});
        ReminderSync::bind(client);
        waitFor([this] { return events.listening(); }, "the capture events subscription");
    }

    void send(EncodableMap event) { events.send(event); }
    bool pushed() const { return capture.methods().contains(QStringLiteral("applyReminders")); }

    FakeEventSource events{native(), QStringLiteral("com.tamvo.desktop/capture_events")};
};

TEST_F(ReminderSyncTest, AShownNotificationIsRecordedAsNotified) {
    send(EncodableMap{{"type", "reminderFired"}, {"id", "r1"}});
    waitFor([this] { return server.requests.size() == 1; }, "the PATCH");
    EXPECT_EQ(requestLines(), QStringList{R"(PATCH /api/v1/workspace/reminders/r1 {"notifiedAt":"2026-03-10T12:00:00.000Z"})"});
    EXPECT_FALSE(pushed());
}

TEST_F(ReminderSyncTest, NotificationButtonsWriteThenPullAndPush) {
    struct Case {
        const char* action;
        QStringList requests;
    };
    const QString list = QStringLiteral("GET /api/v1/workspace/reminders ");
    const std::vector<Case> cases{
        {"done", {R"(PATCH /api/v1/workspace/reminders/r1 {"status":"done"})", list}},
        {"snooze1h", {R"(PATCH /api/v1/workspace/reminders/r1 {"remindAt":"2026-03-10T13:00:00.000Z"})", list}},
        {"open", {list}},
        {"", {list}},
    };
    for (const Case& c : cases) {
        server.requests.clear();
        const size_t pushes = capture.calls().size();
        EncodableMap event{{"type", "reminderAction"}, {"id", "r1"}};
        if (*c.action) event.set(QStringLiteral("action"), c.action);
        send(event);
        waitFor([&] { return capture.calls().size() == pushes + 1; }, c.action);
        EXPECT_EQ(requestLines(), c.requests) << c.action;
        ASSERT_EQ(capture.calls().back().method, QStringLiteral("applyReminders"));
        const EncodableList& reminders = capture.calls().back().arguments.toMap().getList(QStringLiteral("reminders"));
        ASSERT_EQ(reminders.size(), 2u) << c.action;
        EXPECT_EQ(reminders[1].toMap(), (EncodableMap{{"id", "r2"},
                                                      {"message", "Old"},
                                                      {"remindAt", "2026-03-01T09:00:00Z"},
                                                      {"status", "done"},
                                                      {"notifiedAt", "2026-03-01T09:00:01Z"}}));
    }
}

TEST_F(ReminderSyncTest, EventsWithoutIdOrOfOtherTypesAreIgnored) {
    send(EncodableMap{{"type", "reminderFired"}});
    send(EncodableMap{{"type", "reminderFired"}, {"id", ""}});
    send(EncodableMap{{"type", "reminderFired"}, {"id", 7}});
    send(EncodableMap{{"type", "reminderAction"}, {"action", "done"}});
    send(EncodableMap{{"type", "state"}, {"id", "r1"}, {"mode", "dictate"}});
    send(EncodableMap{{"type", "note"}, {"id", "r1"}});
    // A last event that does reach the backend marks the end of the ones before.
    send(EncodableMap{{"type", "reminderFired"}, {"id", "r9"}});
    waitFor([this] { return !server.requests.isEmpty(); }, "the marker");
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(requestLines(), QStringList{R"(PATCH /api/v1/workspace/reminders/r9 {"notifiedAt":"2026-03-10T12:00:00.000Z"})"});
}

TEST_F(ReminderSyncTest, FailuresAreLoggedAndSwallowed) {
    server.clearRoutes();
    server.route("PATCH", api("/workspace/reminders/*"),
                 QList<ScriptedResponse>{ScriptedResponse::json(R"({"error":"Nope"})", 500, "Internal Server Error")});
    send(EncodableMap{{"type", "reminderAction"}, {"id", "r1"}, {"action", "done"}});
    waitFor([this] { return !uiLog(QStringLiteral(" E reminders reminderAction Nope")).isEmpty(); }, "the error line");
    EXPECT_FALSE(pushed()) << "a failed write ends the handling";

    server.route("GET", api("/workspace/reminders"), QList<ScriptedResponse>{ScriptedResponse::json("{}", 200)});
    test::run(ReminderSync::pull(client));
    EXPECT_EQ(uiLog(QStringLiteral(" E reminders pull ")).size(), 1);
    EXPECT_FALSE(pushed());

    test::run(ReminderSync::pull(nullptr));
    EXPECT_EQ(uiLog(QStringLiteral(" E reminders pull ")).size(), 2);
}

TEST_F(ReminderSyncTest, BindingAgainReplacesTheClientAndKeepsOneSubscription) {
    auto second = std::make_shared<TamvoClient>(server.origin() + QStringLiteral("/api/v1"),
                                                test::fixedToken(QStringLiteral("tok-2")));
    ReminderSync::bind(second);
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(events.listenCount(), 1);
    send(EncodableMap{{"type", "reminderFired"}, {"id", "r1"}});
    waitFor([this] { return server.requests.size() == 1; }, "the PATCH");
    EXPECT_EQ(server.requests[0].header("Authorization"), "Bearer tok-2");
}

TEST_F(ReminderSyncTest, ClearingPushesAnEmptyList) {
    test::run(ReminderSync::clear());
    ASSERT_EQ(capture.methods(), QStringList{"applyReminders"});
    EXPECT_EQ(capture.calls()[0].arguments, EncodableValue(EncodableMap{{"reminders", EncodableList{}}}));
}

TEST_F(ReminderSyncTest, EventsWhileNoClientIsBoundDoNothing) {
    ReminderSync::bind(nullptr);
    send(EncodableMap{{"type", "reminderFired"}, {"id", "r1"}});
    send(EncodableMap{{"type", "reminderAction"}, {"id", "r1"}, {"action", "done"}});
    test::processEventsUntil([] { return false; }, 50);
    ReminderSync::bind(client);
    send(EncodableMap{{"type", "reminderFired"}, {"id", "r2"}});
    waitFor([this] { return !server.requests.isEmpty(); }, "the PATCH after binding");
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(requestLines(), QStringList{R"(PATCH /api/v1/workspace/reminders/r2 {"notifiedAt":"2026-03-10T12:00:00.000Z"})"});
    EXPECT_FALSE(pushed());
}

// ---- snooze times --------------------------------------------------------------------------

TEST(SnoozeIso, PresetsFromTheCurrentTime) {
    struct Case {
        const char* zone;
        QDateTime now;  // UTC
        const char* preset;
        const char* expected;
    };
    const auto utc = [](int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC); };
    const std::vector<Case> cases{
        {"UTC0", utc(2026, 3, 10, 12, 0), "10m", "2026-03-10T12:10:00.000Z"},
        {"UTC0", utc(2026, 3, 10, 12, 0), "1h", "2026-03-10T13:00:00.000Z"},
        {"UTC0", utc(2026, 3, 10, 12, 0), "2d", "2026-03-10T13:00:00.000Z"},
        {"UTC0", utc(2026, 3, 10, 12, 0), "", "2026-03-10T13:00:00.000Z"},
        {"UTC0", utc(2026, 3, 10, 8, 0), "tomorrow", "2026-03-11T09:00:00.000Z"},
        // 23:30 on 31 January in New York is already 1 February in UTC.
        {"EST5EDT,M3.2.0,M11.1.0", utc(2026, 2, 1, 4, 30), "tomorrow", "2026-02-01T14:00:00.000Z"},
        // 23:30 on 31 December in Tokyo: the next morning is in the next year.
        {"JST-9", utc(2026, 12, 31, 14, 30), "tomorrow", "2027-01-01T00:00:00.000Z"},
        // 00:30 on 1 January in Tokyo is still the old year in UTC.
        {"JST-9", utc(2026, 12, 31, 15, 30), "tomorrow", "2027-01-02T00:00:00.000Z"},
        // Summer time begins in Berlin in the night before 29 March: 09:00 is then UTC+2.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 3, 28, 9, 0), "tomorrow", "2026-03-29T07:00:00.000Z"},
        // 28 February of a common year rolls into March.
        {"UTC0", utc(2027, 2, 28, 22, 0), "tomorrow", "2027-03-01T09:00:00.000Z"},
    };
    for (const Case& c : cases) {
        const test::ScopedTz zone(c.zone);  // POSIX rules: no zone database needed
        VirtualClock virtualClock(c.now);
        const ScopedClock scoped(virtualClock);
        EXPECT_EQ(ReminderSync::snoozeIso(QString::fromLatin1(c.preset)), QString::fromLatin1(c.expected))
            << c.zone << " " << c.preset << " at " << c.now.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace
}  // namespace tamvo
