#include "api/models/automation_models.h"
#include "api/models/meeting_models.h"
#include "api/tamvo_client_exception.h"
#include "model_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_meeting_automation_models {

using json = nlohmann::ordered_json;
using test::WrongTypeCase;

MeetingItem meeting(const char* text) { return MeetingItem::fromJson(json::parse(text)); }

TEST(MeetingItem, FullFixture) {
    const MeetingItem m = meeting(R"({
        "summary":{"summary":"  Short  ","rawMarkdown":" # Notes ","readableTranscript":"r",
                   "actionItems":["Send deck"," ",3],"keyTakeaways":["K"],"keyDecisions":["Go"]},
        "transcript":"A: hi\n", "segments":[{"startSeconds":1.5,"endSeconds":2,"speaker":"speaker_0",
                   "text":"hi","source":"mic","displayName":"Ann"}],
        "summaryPreview":"preview","pageId":"n9","id":"m1","title":"Sync","status":"failed",
        "meetingType":"standup","durationSeconds":61.9,"actionItems":["ignored"],"summaryLanguage":"de",
        "createdAt":"2026-01-01T10:00:00Z","errorMessage":"boom"})");
    EXPECT_EQ(m.summary, "Short");
    EXPECT_EQ(m.rawMarkdown, "# Notes");
    EXPECT_EQ(m.actionItems, (QStringList{"Send deck", "3"}));
    EXPECT_EQ(m.keyTakeaways, QStringList{"K"});
    EXPECT_EQ(m.decisions, QStringList{"Go"});
    EXPECT_EQ(m.transcript, "A: hi\n");
    ASSERT_EQ(m.segments.size(), 1u);
    EXPECT_DOUBLE_EQ(m.segments[0].start, 1.5);
    EXPECT_DOUBLE_EQ(m.segments[0].end, 2.0);
    EXPECT_EQ(m.segments[0].speaker, "speaker_0");
    EXPECT_EQ(m.segments[0].source, "mic");
    EXPECT_EQ(m.segments[0].displayName, "Ann");
    EXPECT_EQ(m.noteId, QStringLiteral("n9"));
    EXPECT_EQ(m.pageId, QStringLiteral("n9"));
    EXPECT_EQ(m.id, "m1");
    EXPECT_EQ(m.title, "Sync");
    EXPECT_EQ(m.status, "failed");
    EXPECT_EQ(m.meetingType, "standup");
    EXPECT_EQ(m.durationSeconds, 61);
    EXPECT_EQ(m.summaryLanguage, "de");
    EXPECT_EQ(m.createdAt, "2026-01-01T10:00:00Z");
    EXPECT_EQ(m.errorMessage, "boom");
}

TEST(MeetingItem, Defaults) {
    const MeetingItem m = meeting("{}");
    EXPECT_EQ(m.summary, "");
    EXPECT_EQ(m.rawMarkdown, "");
    EXPECT_TRUE(m.actionItems.isEmpty());
    EXPECT_TRUE(m.segments.empty());
    EXPECT_EQ(m.transcript, "");
    EXPECT_FALSE(m.noteId.has_value());
    EXPECT_EQ(m.status, "ready");
    EXPECT_EQ(m.meetingType, "general");
    EXPECT_EQ(m.durationSeconds, 0);
    EXPECT_EQ(m.summaryLanguage, "same_as_meeting");
    EXPECT_EQ(m.createdAt, "");
}

struct SummaryCase {
    const char* name;
    const char* json;
    const char* summary;
    const char* rawMarkdown;
    QStringList decisions;
};

class MeetingSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(MeetingSummaryTest, Folding) {
    const MeetingItem m = meeting(GetParam().json);
    EXPECT_EQ(m.summary, QString::fromUtf8(GetParam().summary));
    EXPECT_EQ(m.rawMarkdown, QString::fromUtf8(GetParam().rawMarkdown));
    EXPECT_EQ(m.decisions, GetParam().decisions);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MeetingSummaryTest,
    ::testing::Values(
        SummaryCase{"onlyRawMarkdown", R"({"summary":{"rawMarkdown":"# R"}})", "# R", "# R", {}},
        SummaryCase{"readableLast", R"({"summary":{"readableTranscript":" T "}})", "T", "", {}},
        SummaryCase{"plainText", R"({"summary":"  Done well  "})", "Done well", "Done well", {}},
        SummaryCase{"number", R"({"summary":42})", "42", "", {}},
        SummaryCase{"previewFallback", R"({"summary":"","summaryPreview":"  Pre  "})", "Pre", "", {}},
        SummaryCase{"previewNotUsedWhenSummary", R"({"summary":"S","summaryPreview":"P"})", "S", "S", {}},
        SummaryCase{"innerKeyDecisionsFirst", R"({"summary":{"keyDecisions":["A"],"decisions":["B"]}})", "", "",
                    {"A"}},
        SummaryCase{"innerDecisionsWhenKeyNull", R"({"summary":{"keyDecisions":null,"decisions":["B"]}})", "", "",
                    {"B"}},
        SummaryCase{"topDecisionsFirst", R"({"decisions":["B"],"keyDecisions":["A"]})", "", "", {"B"}},
        SummaryCase{"topKeyDecisionsFallback", R"({"keyDecisions":["A"]})", "", "", {"A"}},
        SummaryCase{"emptyInnerListFallsBackToTop", R"({"summary":{"keyDecisions":[" "]},"decisions":["B"]})", "",
                    "", {"B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MeetingItem, TranscriptShapes) {
    const MeetingItem fromArray = meeting(R"({"transcript":[{"start":0,"text":"Hi"},"x",{"text":""},{"text":"Bye"}]})");
    EXPECT_EQ(fromArray.transcript, "Hi\nBye");
    ASSERT_EQ(fromArray.segments.size(), 3u);

    const MeetingItem segmentsWin =
        meeting(R"({"transcript":[{"text":"a"}],"segments":[{"text":"b"},{"text":"c"}]})");
    EXPECT_EQ(segmentsWin.transcript, "a");
    ASSERT_EQ(segmentsWin.segments.size(), 2u);
    EXPECT_EQ(segmentsWin.segments[0].text, "b");

    const MeetingItem emptySegments = meeting(R"({"transcript":[{"text":"a"}],"segments":["x"]})");
    ASSERT_EQ(emptySegments.segments.size(), 1u);
    EXPECT_EQ(emptySegments.segments[0].text, "a");

    EXPECT_EQ(meeting(R"({"transcript":"  raw  "})").transcript, "  raw  ");
    EXPECT_EQ(meeting(R"({"transcript":7})").transcript, "7");
    EXPECT_TRUE(meeting(R"({"segments":"x"})").segments.empty());
}

TEST(MeetingItem, CreatedAtAnyValueAndDuration) {
    EXPECT_EQ(meeting(R"({"createdAt":1700000000})").createdAt, "1700000000");
    EXPECT_EQ(meeting(R"({"durationSeconds":-3.7})").durationSeconds, -3);
    EXPECT_EQ(meeting(R"({"durationSeconds":90})").durationSeconds, 90);
    EXPECT_EQ(meeting(R"({"noteId":null,"pageId":"p"})").noteId, QStringLiteral("p"));
}

TEST(DiarizedSegment, KeyFallbacks) {
    const DiarizedSegment a = DiarizedSegment::fromJson(json{{"start", 3}});
    EXPECT_DOUBLE_EQ(a.start, 3.0);
    EXPECT_DOUBLE_EQ(a.end, 0.0);
    const DiarizedSegment b = DiarizedSegment::fromJson(json{{"startSeconds", 2.5}, {"start", 9}, {"end", 4}});
    EXPECT_DOUBLE_EQ(b.start, 2.5);
    EXPECT_DOUBLE_EQ(b.end, 4.0);
}

TEST(Automation, FullFixture) {
    const Automation a = Automation::fromJson(json::parse(R"({
        "id":"a1","name":"Digest","instructions":"Summarise","status":"active","version":3,
        "scheduleKind":"weekdays","timezone":"Europe/Berlin","nextRunAt":"2026-01-05T08:00:00Z",
        "resourcePolicy":{"kinds":["note","task"," "],"noteIds":[1],"allowWrites":true},
        "deliveryPolicy":{"inApp":true,"email":true},
        "schedule":{"kind":"weekdays","label":"Weekdays at 9","timezone":"x","nextRunAt":"nope"},
        "systemKey":"daily-digest","createdAt":"c","updatedAt":"u"})"));
    EXPECT_EQ(a.id, "a1");
    EXPECT_EQ(a.name, "Digest");
    EXPECT_EQ(a.instructions, "Summarise");
    EXPECT_TRUE(a.isActive());
    EXPECT_EQ(a.scheduleKind, AutomationScheduleKind::weekdays);
    EXPECT_EQ(a.timezone, "Europe/Berlin");
    ASSERT_TRUE(a.nextRunAt.has_value());
    EXPECT_EQ(a.nextRunAt->toUTC(), QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(a.resourcePolicy.kinds, (QStringList{"note", "task"}));
    EXPECT_TRUE(a.resourcePolicy.allowWrites);
    EXPECT_TRUE(a.deliveryPolicy.email);
    EXPECT_EQ(a.schedule.label, "Weekdays at 9");
    EXPECT_EQ(a.systemKey, QStringLiteral("daily-digest"));
}

TEST(Automation, DefaultsAndKindParsing) {
    const Automation a = Automation::fromJson(json::object());
    EXPECT_EQ(a.scheduleKind, AutomationScheduleKind::daily);
    EXPECT_EQ(a.timezone, "UTC");
    EXPECT_FALSE(a.nextRunAt.has_value());
    EXPECT_TRUE(a.resourcePolicy.kinds.isEmpty());
    EXPECT_FALSE(a.resourcePolicy.allowWrites);
    EXPECT_FALSE(a.deliveryPolicy.email);
    EXPECT_EQ(a.schedule.label, "");
    EXPECT_FALSE(a.systemKey.has_value());
    EXPECT_FALSE(a.isActive());

    const std::vector<std::pair<const char*, AutomationScheduleKind>> kinds{
        {"once", AutomationScheduleKind::once},       {"hourly", AutomationScheduleKind::hourly},
        {"weekly", AutomationScheduleKind::weekly},   {"Weekly", AutomationScheduleKind::daily},
        {"fortnightly", AutomationScheduleKind::daily}, {"", AutomationScheduleKind::daily}};
    for (const auto& [text, kind] : kinds) {
        EXPECT_EQ(AutomationScheduleKindValue::parse(QString::fromUtf8(text)), kind) << text;
        EXPECT_EQ(Automation::fromJson(json{{"scheduleKind", text}}).scheduleKind, kind) << text;
    }
    EXPECT_EQ(AutomationScheduleKindValue::toString(AutomationScheduleKind::weekdays), "AutomationScheduleKind.weekdays");
}

TEST(AutomationRun, FullAndDefaults) {
    const AutomationRun r = AutomationRun::fromJson(json::parse(R"({"id":"x","automationId":"a","userId":"u",
        "trigger":"schedule","status":"succeeded","scheduledFor":"not a date","startedAt":"2026-01-01T00:00:00Z",
        "finishedAt":"2026-01-01T00:01:00Z","outputText":"out","errorCode":"","attemptCount":1,"toolTrace":[]})"));
    EXPECT_EQ(r.trigger, "schedule");
    EXPECT_EQ(r.status, "succeeded");
    EXPECT_FALSE(r.scheduledFor.has_value());
    ASSERT_TRUE(r.startedAt.has_value());
    EXPECT_EQ(r.outputText, "out");
    const AutomationRun d = AutomationRun::fromJson(json::object());
    EXPECT_EQ(d.trigger, "");
    EXPECT_FALSE(d.startedAt.has_value());
}

class MeetingAutomationWrongType : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(MeetingAutomationWrongType, FailsTheWholeParse) {
    EXPECT_THROW(GetParam().parse(json::parse(GetParam().json)), ApiTypeError);
}

template <typename T>
std::function<void(const json&)> parser() {
    return [](const json& j) { T::fromJson(j); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeetingAutomationWrongType,
    ::testing::Values(
        WrongTypeCase{"summaryInnerTextNumber", parser<MeetingItem>(), R"({"summary":{"summary":3}})"},
        WrongTypeCase{"summaryInnerRawBool", parser<MeetingItem>(), R"({"summary":{"rawMarkdown":true}})"},
        WrongTypeCase{"previewNumber", parser<MeetingItem>(), R"({"summaryPreview":1})"},
        WrongTypeCase{"durationText", parser<MeetingItem>(), R"({"durationSeconds":"61"})"},
        WrongTypeCase{"statusNumber", parser<MeetingItem>(), R"({"status":0})"},
        WrongTypeCase{"segmentSpeakerNumber", parser<MeetingItem>(), R"({"segments":[{"speaker":0}]})"},
        WrongTypeCase{"transcriptSegmentBad", parser<MeetingItem>(), R"({"transcript":[{"text":5}]})"},
        WrongTypeCase{"segmentStartText", parser<DiarizedSegment>(), R"({"start":"3"})"},
        WrongTypeCase{"resourcePolicyArray", parser<Automation>(), R"({"resourcePolicy":[]})"},
        WrongTypeCase{"deliveryEmailText", parser<Automation>(), R"({"deliveryPolicy":{"email":"yes"}})"},
        WrongTypeCase{"deliveryInAppDropped", parser<Automation>(), R"({"deliveryPolicy":{"inApp":1}})"},
        WrongTypeCase{"scheduleNextRunNumber", parser<Automation>(), R"({"schedule":{"nextRunAt":5}})"},
        WrongTypeCase{"versionFloat", parser<Automation>(), R"({"version":2.0})"},
        WrongTypeCase{"scheduleKindNumber", parser<Automation>(), R"({"scheduleKind":1})"},
        WrongTypeCase{"allowWritesText", parser<AutomationResourcePolicy>(), R"({"allowWrites":"true"})"},
        WrongTypeCase{"runToolTraceObject", parser<AutomationRun>(), R"({"toolTrace":{}})"},
        WrongTypeCase{"runAttemptFloat", parser<AutomationRun>(), R"({"attemptCount":1.5})"},
        WrongTypeCase{"runFinishedNumber", parser<AutomationRun>(), R"({"finishedAt":0})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tamvo
