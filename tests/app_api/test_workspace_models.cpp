#include "api/models/workspace_models.h"
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "clock/virtual_clock.h"
#include "model_test_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamvo {
namespace test_workspace_models {

using json = nlohmann::ordered_json;
using test::WrongTypeCase;

TEST(WorkspaceNote, FullFixture) {
    const WorkspaceNote n = WorkspaceNote::fromJson(json::parse(R"({
        "id":"n1","title":"Plan","body":"# Plan","icon":"📝","parentId":"p0","path":"Home/Plan",
        "tagsCsv":" work , ,q3,, ","source":"assistant","version":7,"spaceId":"s1",
        "updatedAt":"2026-01-02T10:00:00Z","createdAt":"2026-01-01T09:00:00Z","extra":[1,2]})"));
    EXPECT_EQ(n.id, "n1");
    EXPECT_EQ(n.title, "Plan");
    EXPECT_EQ(n.body, "# Plan");
    EXPECT_EQ(n.icon, QStringLiteral("📝"));
    EXPECT_EQ(n.parentId, QStringLiteral("p0"));
    EXPECT_EQ(n.path, "Home/Plan");
    EXPECT_EQ(n.tags(), (QStringList{"work", "q3"}));
    EXPECT_EQ(n.source, "assistant");
    EXPECT_TRUE(n.isAssistant());
    EXPECT_FALSE(n.isMeeting());
    EXPECT_EQ(n.version, 7);
    EXPECT_EQ(n.spaceId, QStringLiteral("s1"));
    EXPECT_EQ(n.updatedAt, "2026-01-02T10:00:00Z");
    EXPECT_EQ(n.createdAt, "2026-01-01T09:00:00Z");
}

TEST(WorkspaceNote, DefaultsForAbsentAndNull) {
    for (const char* text : {"{}", R"({"id":null,"parentId":null,"source":null,"version":null,"spaceId":null})"}) {
        const WorkspaceNote n = WorkspaceNote::fromJson(json::parse(text));
        EXPECT_EQ(n.id, "");
        EXPECT_FALSE(n.parentId.has_value());
        EXPECT_FALSE(n.spaceId.has_value());
        EXPECT_EQ(n.source, "manual");
        EXPECT_EQ(n.version, 1);
        EXPECT_TRUE(n.tags().isEmpty());
        EXPECT_FALSE(n.isMeeting());
        EXPECT_FALSE(n.isAssistant());
    }
}

TEST(WorkspaceNote, MeetingBySourceOrTranscriptHeading) {
    EXPECT_TRUE(WorkspaceNote::fromJson(json{{"source", "meeting"}}).isMeeting());
    EXPECT_TRUE(WorkspaceNote::fromJson(json{{"source", "manual"}, {"body", "intro\n## Transcript\n..."}}).isMeeting());
    EXPECT_FALSE(WorkspaceNote::fromJson(json{{"body", "## transcript"}}).isMeeting());
}

TEST(TaskPriority, Rule) {
    const std::vector<std::pair<json, int64_t>> cases{
        {"high ", 2}, {" HiGh", 2}, {"urgent", 1}, {"Medium", 3}, {"none", 4}, {"low", 5}, {"small", 5},
        {"3", 3}, {"9", 5}, {" -2 ", 1}, {"2.5", 4}, {"soon", 4}, {"", 4},
        {0, 1}, {1, 1}, {5, 5}, {7, 5}, {-4, 1}, {7.9, 5}, {2.9, 2}, {0.5, 1}, {-0.5, 1},
        {true, 4}, {json::object(), 4}, {json::array({1}), 4}, {18446744073709551615ull, 5},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(parseTaskPriority(&value), expected) << value.dump();
    EXPECT_EQ(parseTaskPriority(nullptr), 4);
    EXPECT_EQ(WorkspaceTask::fromJson(json{{"priority", nullptr}}).priority, 4);
}

TEST(WorkspaceTask, FullFixture) {
    const WorkspaceTask t = WorkspaceTask::fromJson(json::parse(R"({
        "mentions":[{"noteId":"n1","pageId":"ignored","title":"Plan","source":"manual"},"text",7,{"id":"n2"}],
        "id":"t1","title":"Ship","body":"details","status":"doing","priority":"urgent","dueAt":"2026-02-01T12:00:00Z",
        "tagsCsv":"a,b","spaceId":"s","createdAt":"c","updatedAt":"u"})"));
    ASSERT_EQ(t.mentions.size(), 2u);
    EXPECT_EQ(t.mentions[0].noteId, "n1");
    EXPECT_EQ(t.mentions[0].pageId, "n1");
    EXPECT_EQ(t.mentions[0].title, "Plan");
    EXPECT_EQ(t.mentions[1].noteId, "n2");
    EXPECT_EQ(t.mentions[1].pageId, "n2");
    EXPECT_EQ(t.id, "t1");
    EXPECT_EQ(t.title, "Ship");
    EXPECT_EQ(t.body, "details");
    EXPECT_EQ(t.status, "doing");
    EXPECT_EQ(t.priority, 1);
    EXPECT_EQ(t.dueAt, QStringLiteral("2026-02-01T12:00:00Z"));
    EXPECT_EQ(t.tags(), (QStringList{"a", "b"}));
    EXPECT_TRUE(t.isOpen());
}

TEST(WorkspaceTask, DefaultsAndOpenness) {
    const WorkspaceTask t = WorkspaceTask::fromJson(json::object());
    EXPECT_TRUE(t.mentions.empty());
    EXPECT_EQ(t.status, "todo");
    EXPECT_EQ(t.priority, 4);
    EXPECT_FALSE(t.dueAt.has_value());
    EXPECT_TRUE(t.isOpen());
    for (const char* closed : {"done", "Completed", "CANCELLED"})
        EXPECT_FALSE(WorkspaceTask::fromJson(json{{"status", closed}}).isOpen()) << closed;
}

TEST(TaskMention, KeyFallbackAndJson) {
    EXPECT_EQ(TaskMention::fromJson(json{{"pageId", "p"}, {"id", "i"}}).noteId, "p");
    EXPECT_EQ(TaskMention::fromJson(json{{"noteId", nullptr}, {"id", "i"}}).pageId, "i");
    EXPECT_EQ(TaskMention::fromJson(json::object()).noteId, "");
    const TaskMention m{"n", "n", "T", "manual"};
    EXPECT_EQ(m.toJson().dump(), R"({"noteId":"n","pageId":"n","title":"T","source":"manual"})");
}

class FixedNow {
public:
    explicit FixedNow(const QDateTime& at) : _clock(at) { setClock(&_clock); }
    ~FixedNow() { setClock(nullptr); }

private:
    VirtualClock _clock;
};

TEST(WorkspaceReminder, FullFixtureAndNativeForm) {
    const WorkspaceReminder r = WorkspaceReminder::fromJson(json::parse(R"({
        "id":"r1","message":"Call","remindAt":"2026-03-01T08:00:00Z","status":"pending",
        "notifiedAt":"2026-03-01T08:00:02Z","spaceId":"s","createdAt":"c","updatedAt":"u"})"));
    EXPECT_EQ(r.id, "r1");
    EXPECT_EQ(r.message, "Call");
    EXPECT_EQ(r.remindAt, "2026-03-01T08:00:00Z");
    EXPECT_EQ(r.status, "pending");
    EXPECT_EQ(r.notifiedAt, QStringLiteral("2026-03-01T08:00:02Z"));
    const uiengine::EncodableMap native = r.toNative();
    QStringList keys;
    for (const auto& [k, v] : native) keys << k.toString();
    EXPECT_EQ(keys, (QStringList{"id", "message", "remindAt", "status", "notifiedAt"}));
    EXPECT_EQ(native.getString(QStringLiteral("notifiedAt")), "2026-03-01T08:00:02Z");
    EXPECT_TRUE(WorkspaceReminder::fromJson(json::object()).toNative().find(QStringLiteral("notifiedAt"))->isNull());
}

TEST(WorkspaceReminder, OpenAndOverdue) {
    const FixedNow now(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    struct Case {
        const char* status;
        const char* remindAt;
        bool open;
        bool overdue;
    };
    const std::vector<Case> cases{
        {"Done", "2020-01-01T00:00:00Z", false, false},
        {"cancelled", "2020-01-01T00:00:00Z", false, false},
        {"completed", "2020-01-01T00:00:00Z", true, true},
        {"", "2026-06-01T11:59:59Z", true, true},
        {"", "2026-06-01T14:00:00+03:00", true, true},
        {"pending", "2026-06-01T12:00:01Z", true, false},
        {"", "tomorrow", true, false},
        {"", "", true, false},
    };
    for (const Case& c : cases) {
        const WorkspaceReminder r = WorkspaceReminder::fromJson(json{{"status", c.status}, {"remindAt", c.remindAt}});
        EXPECT_EQ(r.isOpen(), c.open) << c.status << " " << c.remindAt;
        EXPECT_EQ(r.isOverdue(), c.overdue) << c.status << " " << c.remindAt;
    }
}

TEST(WorkspaceEvent, FullAndDefaults) {
    const WorkspaceEvent e = WorkspaceEvent::fromJson(json::parse(R"({"id":"e","title":"Standup",
        "startsAt":"2026-01-01T09:00:00Z","endsAt":"2026-01-01T09:15:00Z","allDay":true,"location":"Room",
        "notes":"n","source":"google"})"));
    EXPECT_EQ(e.id, "e");
    EXPECT_EQ(e.title, "Standup");
    EXPECT_EQ(e.startsAt, "2026-01-01T09:00:00Z");
    EXPECT_EQ(e.endsAt, QStringLiteral("2026-01-01T09:15:00Z"));
    EXPECT_TRUE(e.allDay);
    EXPECT_EQ(e.location, "Room");
    EXPECT_EQ(e.notes, "n");
    const WorkspaceEvent d = WorkspaceEvent::fromJson(json::object());
    EXPECT_EQ(d.startsAt, "");
    EXPECT_FALSE(d.endsAt.has_value());
    EXPECT_FALSE(d.allDay);
}

TEST(NoteLinksAndRevisions, FullAndDefaults) {
    const NoteRevision r = NoteRevision::fromJson(json::parse(R"({"noteId":"n","id":"r","title":"T","body":"B",
        "version":3,"createdAt":"c","source":"manual","wordCount":12})"));
    EXPECT_EQ(r.title, "T");
    EXPECT_EQ(r.body, "B");
    EXPECT_EQ(r.version, 3);
    EXPECT_EQ(r.createdAt, "c");
    EXPECT_EQ(NoteRevision::fromJson(json::object()).version, 1);

    const ForwardLinkView f = ForwardLinkView::fromJson(
        json{{"sourcePageId", "a"}, {"targetNoteId", nullptr}, {"targetPageId", "b"}, {"targetTitle", "B"}});
    EXPECT_EQ(f.targetNoteId, "b");
    EXPECT_EQ(f.targetTitle, "B");
    const BacklinkView b = BacklinkView::fromJson(
        json{{"sourceNoteId", "a"}, {"sourcePageId", "z"}, {"sourcePageTitle", "A"}, {"createdAt", "c"}});
    EXPECT_EQ(b.sourceNoteId, "a");
    EXPECT_EQ(b.sourceNoteTitle, "A");
    EXPECT_EQ(BacklinkView::fromJson(json::object()).sourceNoteId, "");
}

TEST(GraphDataResponse, NodesEdgesAndStrictness) {
    const GraphDataResponse g = GraphDataResponse::fromJson(json::parse(R"({
        "nodes":[{"id":"a","title":"A","icon":"i","spaceId":"s"},{"id":"b"}],
        "edges":[{"source":"a","target":"b","sourceTitle":"A","targetTitle":"B"}]})"));
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[0].icon, "i");
    ASSERT_EQ(g.edges.size(), 1u);
    EXPECT_EQ(g.edges[0].source, "a");
    EXPECT_EQ(g.edges[0].target, "b");
    const GraphDataResponse noEdges = GraphDataResponse::fromJson(json{{"nodes", json::array()}});
    EXPECT_TRUE(noEdges.edges.empty());
    EXPECT_THROW(GraphDataResponse::fromJson(json::parse(R"({"edges":[{"source":"a"},"b"]})")), ApiTypeError);
}

class WorkspaceWrongType : public ::testing::TestWithParam<WrongTypeCase> {};

TEST_P(WorkspaceWrongType, FailsTheWholeParse) {
    EXPECT_THROW(GetParam().parse(json::parse(GetParam().json)), ApiTypeError);
}

template <typename T>
std::function<void(const json&)> parser() {
    return [](const json& j) { T::fromJson(j); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceWrongType,
    ::testing::Values(
        WrongTypeCase{"noteNotObject", parser<WorkspaceNote>(), R"([])"},
        WrongTypeCase{"noteVersionFloat", parser<WorkspaceNote>(), R"({"version":2.0})"},
        WrongTypeCase{"noteVersionText", parser<WorkspaceNote>(), R"({"version":"2"})"},
        WrongTypeCase{"noteTitleNumber", parser<WorkspaceNote>(), R"({"title":5})"},
        WrongTypeCase{"noteParentBool", parser<WorkspaceNote>(), R"({"parentId":false})"},
        WrongTypeCase{"taskMentionsObject", parser<WorkspaceTask>(), R"({"mentions":{}})"},
        WrongTypeCase{"taskMentionBadId", parser<WorkspaceTask>(), R"({"mentions":[{"noteId":3}]})"},
        WrongTypeCase{"taskDroppedSpaceId", parser<WorkspaceTask>(), R"({"spaceId":1})"},
        WrongTypeCase{"taskDueNumber", parser<WorkspaceTask>(), R"({"dueAt":1700000000})"},
        WrongTypeCase{"reminderNotified", parser<WorkspaceReminder>(), R"({"notifiedAt":true})"},
        WrongTypeCase{"reminderDroppedUpdated", parser<WorkspaceReminder>(), R"({"updatedAt":{}})"},
        WrongTypeCase{"eventAllDayText", parser<WorkspaceEvent>(), R"({"allDay":"true"})"},
        WrongTypeCase{"eventDroppedSource", parser<WorkspaceEvent>(), R"({"source":1})"},
        WrongTypeCase{"revisionWordCount", parser<NoteRevision>(), R"({"wordCount":1.5})"},
        WrongTypeCase{"revisionFallbackKey", parser<NoteRevision>(), R"({"noteId":null,"pageId":9})"},
        WrongTypeCase{"forwardIcon", parser<ForwardLinkView>(), R"({"targetNoteIcon":[]})"},
        WrongTypeCase{"backlinkSnippet", parser<BacklinkView>(), R"({"contextSnippet":0})"},
        WrongTypeCase{"graphNodesObject", parser<GraphDataResponse>(), R"({"nodes":{}})"},
        WrongTypeCase{"graphNodeSpace", parser<GraphNode>(), R"({"spaceId":2})"},
        WrongTypeCase{"graphEdgeTitle", parser<GraphEdge>(), R"({"targetTitle":false})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tamvo
