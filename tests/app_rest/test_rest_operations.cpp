// Every backend operation once: method, path, client headers, body bytes or multipart parts, and
// the parsed result.

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/models/automation_models.h"
#include "api/models/meeting_models.h"
#include "api/models/memory_models.h"
#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "rest_test_util.h"
#include "support/test_env.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace tamvo {
namespace test_rest_operations {

using test::PartSpec;
using test::run;
using Json = nlohmann::ordered_json;
using OJson = nlohmann::ordered_json;

// How the request carries its payload and which headers the client sets, in order.
enum class Kind {
    Plain,          // no body, no Content-Type: X-Request-ID, Authorization
    Json,           // the exact JSON text with Content-Type application/json
    JsonEmpty,      // Content-Type application/json and no body at all
    MultipartByHand,  // Authorization, X-Request-ID; multipart parts
    MultipartHeaders  // X-Request-ID, Authorization; multipart parts
};

struct OpCase {
    const char* name;
    const char* method;
    const char* target;  // after the API base, with the query
    Kind kind;
    QByteArray body;     // Json: the exact bytes
    QByteArray answer;   // the JSON the server answers with (empty: 204 without a body)
    std::function<void(const TamvoClient&)> call;  // runs the operation and checks its result
    std::vector<PartSpec> parts = {};
};
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }


const QByteArray kOctet = "application/octet-stream";

class OperationTest : public ::testing::TestWithParam<OpCase> {
protected:
    test::FakeHttpServer server;
};

TEST_P(OperationTest, RequestAndResultMatchTheContract) {
    const OpCase& op = GetParam();
    const QByteArray target = QByteArray("/api/v1") + op.target;
    const test::ScriptedResponse response =
        op.answer.isEmpty() ? test::ScriptedResponse::empty() : test::ScriptedResponse::json(op.answer);
    server.route(op.method, target, QList<test::ScriptedResponse>{response});
    // The base's trailing slash is dropped, so every path is joined with exactly one "/".
    const TamvoClient client(server.origin() + QStringLiteral("/api/v1/"), test::fixedToken(QStringLiteral("tok-9")));

    op.call(client);

    ASSERT_EQ(server.requests.size(), 1);
    const test::RecordedRequest& r = server.requests[0];
    EXPECT_EQ(r.method, QByteArray(op.method));
    EXPECT_EQ(r.target, target);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-9");
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(QString::fromLatin1(r.header("X-Request-ID"))).hasMatch()) << r.header("X-Request-ID").constData();

    const QList<QByteArray> names = test::clientHeaderNames(r);
    switch (op.kind) {
    case Kind::Plain:
        EXPECT_EQ(names, (QList<QByteArray>{"x-request-id", "authorization"}));
        EXPECT_TRUE(r.body.isEmpty());
        break;
    case Kind::Json:
        EXPECT_EQ(names, (QList<QByteArray>{"x-request-id", "content-type", "authorization"}));
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.body, op.body);
        break;
    case Kind::JsonEmpty:
        EXPECT_EQ(names, (QList<QByteArray>{"x-request-id", "content-type", "authorization"}));
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_TRUE(r.body.isEmpty());
        break;
    case Kind::MultipartByHand:
    case Kind::MultipartHeaders: {
        const QList<QByteArray> order = op.kind == Kind::MultipartByHand
                                            ? QList<QByteArray>{"authorization", "x-request-id"}
                                            : QList<QByteArray>{"x-request-id", "authorization"};
        QList<QByteArray> signing = names;
        signing.removeAll("content-type");
        EXPECT_EQ(signing, order);
        test::expectParts(r, op.parts);
        break;
    }
    }
}

// --- account, capture and memory --------------------------------------------------------------

const OpCase kAccountOps[] = {
    {"me", "GET", "/me", Kind::Plain, {}, R"({"id":"u1","email":"a@b.c","timezone":"Europe/Oslo"})",
     [](const TamvoClient& c) {
         const Me me = run(c.me());
         EXPECT_EQ(me.email, "a@b.c");
         EXPECT_EQ(me.timezone, "Europe/Oslo");
         EXPECT_EQ(me.defaultMeetingType, "general");
     }},
    {"updateMe", "PATCH", "/me", Kind::Json, R"({"timezone":"Asia/Tokyo","stripSilence":false})",
     R"({"timezone":"Asia/Tokyo","stripSilence":false})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["timezone"] = "Asia/Tokyo";
         changes["stripSilence"] = false;
         const Me me = run(c.updateMe(changes));
         EXPECT_EQ(me.timezone, "Asia/Tokyo");
         EXPECT_FALSE(me.stripSilence);
     }},
    {"captureConfig", "GET", "/me/capture-config", Kind::Plain, {},
     R"({"revision":"r7","me":{"email":"x@y"},"presets":[{"id":"p1","name":"Plain","slot":2}],"macros":[{"id":"m1","name":"Fix","instruction":"fix it"}]})",
     [](const TamvoClient& c) {
         const CaptureConfig config = run(c.captureConfig());
         EXPECT_EQ(config.revision, "r7");
         EXPECT_EQ(config.me.email, "x@y");
         ASSERT_EQ(config.presets.size(), 1u);
         EXPECT_EQ(config.presets[0].slot, 2);
         ASSERT_EQ(config.macros.size(), 1u);
         EXPECT_EQ(config.macros[0].instruction, "fix it");
     }},
    {"getOnboarding", "GET", "/me/onboarding", Kind::Plain, {}, R"({"step":2,"status":"active"})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.getOnboarding()), Json::parse(R"({"step":2,"status":"active"})")); }},
    {"saveOnboarding", "PUT", "/me/onboarding", Kind::Json, R"({"version":1,"step":3,"status":"skipped","answers":{}})",
     R"({"status":"skipped"})",
     [](const TamvoClient& c) {
         OJson state = OJson::object();
         state["version"] = 1;
         state["step"] = 3;
         state["status"] = "skipped";
         state["answers"] = OJson::object();
         EXPECT_EQ(run(c.saveOnboarding(state))["status"], "skipped");
     }},
    {"replyOnboarding_text", "POST", "/me/onboarding/reply", Kind::Json, R"({"version":2,"step":4,"text":"hi"})",
     R"({"reply":"ok"})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.replyOnboarding(2, 4, QStringLiteral("hi")))["reply"], "ok"); }},
    {"replyOnboarding_speech", "POST", "/me/onboarding/speech", Kind::MultipartHeaders, {}, R"({"reply":"heard"})",
     [](const TamvoClient& c) {
         EXPECT_EQ(run(c.replyOnboarding(2, 4, QStringLiteral("hi"), QByteArray("RIFFwav")))["reply"], "heard");
     },
     {{"version", {}, {}, "2"}, {"step", {}, {}, "4"}, {"text", {}, {}, "hi"}, {"speech", "speech.wav", kOctet, "RIFFwav"}}},
    {"listAutomations", "GET", "/me/automations", Kind::Plain, {},
     R"([{"id":"a1","name":"Daily","scheduleKind":"weekly"},5,"x"])",
     [](const TamvoClient& c) {
         const std::vector<Automation> list = run(c.listAutomations());
         ASSERT_EQ(list.size(), 1u);  // non-objects skipped
         EXPECT_EQ(list[0].scheduleKind, AutomationScheduleKind::weekly);
     }},
    {"createAutomation", "POST", "/me/automations", Kind::Json,
     R"({"name":"Daily","instructions":"sum","scheduleKind":"daily","timezone":"UTC","runAt":"09:00","resourcePolicy":{"kinds":["notes"],"allowWrites":false},"deliveryPolicy":{"inApp":true,"email":false}})",
     R"({"id":"a1","name":"Daily"})",
     [](const TamvoClient& c) {
         OJson fields = OJson::object();
         fields["name"] = "Daily";
         fields["instructions"] = "sum";
         fields["scheduleKind"] = "daily";
         fields["timezone"] = "UTC";
         fields["runAt"] = "09:00";
         fields["resourcePolicy"]["kinds"] = OJson::array({"notes"});
         fields["resourcePolicy"]["allowWrites"] = false;
         fields["deliveryPolicy"]["inApp"] = true;
         fields["deliveryPolicy"]["email"] = false;
         EXPECT_EQ(run(c.createAutomation(fields)).id, "a1");
     }},
    {"updateAutomation", "PATCH", "/me/automations/a%201", Kind::Json, R"({"status":"paused"})",
     R"({"id":"a 1","status":"paused"})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["status"] = "paused";
         EXPECT_EQ(run(c.updateAutomation(QStringLiteral("a 1"), changes)).status, "paused");
     }},
    {"deleteAutomation", "DELETE", "/me/automations/a1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteAutomation(QStringLiteral("a1"))); }},
    {"runAutomation", "POST", "/me/automations/a1/run", Kind::Plain, {}, R"({"trigger":"manual","status":"queued"})",
     [](const TamvoClient& c) {
         const AutomationRun r = run(c.runAutomation(QStringLiteral("a1")));
         EXPECT_EQ(r.trigger, "manual");
         EXPECT_EQ(r.status, "queued");
     }},
    {"listAutomationRuns", "GET", "/me/automations/a1/runs", Kind::Plain, {},
     R"([{"status":"done","outputText":"ok"},null])",
     [](const TamvoClient& c) {
         const std::vector<AutomationRun> runs = run(c.listAutomationRuns(QStringLiteral("a1")));
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(runs[0].outputText, "ok");
     }},
    {"memorySummary", "GET", "/me/memory", Kind::Plain, {},
     R"({"atomCount":3,"scenarioCount":1,"profile":{"content":{"sketch":"tea"}}})",
     [](const TamvoClient& c) {
         const MemorySummary s = run(c.memorySummary());
         EXPECT_EQ(s.atomCount, 3);
         EXPECT_EQ(s.scenarioCount, 1);
         ASSERT_TRUE(s.profile);
         EXPECT_EQ(s.profile->sketch(), QStringLiteral("tea"));
     }},
    {"wipeMemory", "DELETE", "/me/memory", Kind::Plain, {}, {}, [](const TamvoClient& c) { run(c.wipeMemory()); }},
    {"listMemoryAtoms", "GET", "/me/memory/atoms?status=active&limit=200", Kind::Plain, {},
     R"([{"id":"f1","kind":"fact","key":"k","valueText":"v"}])",
     [](const TamvoClient& c) {
         const std::vector<MemoryAtom> atoms = run(c.listMemoryAtoms());
         ASSERT_EQ(atoms.size(), 1u);
         EXPECT_EQ(atoms[0].valueText, "v");
     }},
    {"forgetMemoryAtom", "DELETE", "/me/memory/atoms/f1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.forgetMemoryAtom(QStringLiteral("f1"))); }},
    {"listMemoryScenarios", "GET", "/me/memory/scenarios?status=active&limit=100", Kind::Plain, {},
     R"([{"id":"s1","title":"T","body":"B"}])",
     [](const TamvoClient& c) {
         const std::vector<MemoryScenario> list = run(c.listMemoryScenarios());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].body, "B");
     }},
    {"forgetMemoryScenario", "DELETE", "/me/memory/scenarios/s1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.forgetMemoryScenario(QStringLiteral("s1"))); }},
    {"putMemoryProfile", "PUT", "/me/memory/profile", Kind::Json, R"({"content":{"sketch":"Likes tea","conditions":["a"]}})",
     R"({"content":{"sketch":"Likes tea","conditions":["a"]}})",
     [](const TamvoClient& c) {
         OJson content = OJson::object();
         content["sketch"] = "Likes tea";
         content["conditions"] = OJson::array({"a"});
         const MemoryProfile p = run(c.putMemoryProfile(content));
         EXPECT_EQ(p.sketch(), QStringLiteral("Likes tea"));
         EXPECT_EQ(p.conditions(), QStringList{QStringLiteral("a")});
     }},
    {"exportMemory", "POST", "/me/memory/export", Kind::Plain, {}, R"([{"k":1},2])",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.exportMemory()), Json::parse(R"([{"k":1},2])")); }},
    {"listDictionary", "GET", "/dictionary", Kind::Plain, {}, R"([{"id":"d1","term":"Tamvo","hint":"brand"}])",
     [](const TamvoClient& c) {
         const std::vector<DictionaryTerm> terms = run(c.listDictionary());
         ASSERT_EQ(terms.size(), 1u);
         EXPECT_EQ(terms[0].hint, "brand");
     }},
    {"createDictionaryTerm", "POST", "/dictionary", Kind::Json, R"({"term":"Tamvo","hint":"brand"})",
     R"({"id":"d1","term":"Tamvo"})",
     [](const TamvoClient& c) {
         OJson fields = OJson::object();
         fields["term"] = "Tamvo";
         fields["hint"] = "brand";
         EXPECT_EQ(run(c.createDictionaryTerm(fields)).id, "d1");
     }},
    {"updateDictionaryTerm", "PATCH", "/dictionary/d1", Kind::Json, R"({"term":"Tamvo","hint":"name"})",
     R"({"id":"d1","hint":"name"})",
     [](const TamvoClient& c) {
         OJson fields = OJson::object();
         fields["term"] = "Tamvo";
         fields["hint"] = "name";
         EXPECT_EQ(run(c.updateDictionaryTerm(QStringLiteral("d1"), fields)).hint, "name");
     }},
    {"deleteDictionaryTerm", "DELETE", "/dictionary/d1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteDictionaryTerm(QStringLiteral("d1"))); }},
    {"createPreset", "POST", "/presets", Kind::Json,
     R"({"name":"Mail","shortLabel":"M","intent":"compose","outputMode":"transcribe","outputLanguage":"en","customOutputLanguage":"","cleanupLevel":"medium","writingStyle":"","styleInstruction":"","selectionContext":true})",
     R"({"id":"p9","name":"Mail","intent":"compose"})",
     [](const TamvoClient& c) {
         VoicePreset preset;
         preset.name = QStringLiteral("Mail");
         preset.shortLabel = QStringLiteral("M");
         preset.intent = QStringLiteral("compose");
         const VoicePreset created = run(c.createPreset(preset.toBody()));
         EXPECT_EQ(created.id, "p9");
         EXPECT_TRUE(created.isCompose());
     }},
    {"updatePreset", "PATCH", "/presets/p9", Kind::Json, R"({"name":"Mail 2"})", R"({"id":"p9","name":"Mail 2"})",
     [](const TamvoClient& c) {
         OJson fields = OJson::object();
         fields["name"] = "Mail 2";
         EXPECT_EQ(run(c.updatePreset(QStringLiteral("p9"), fields)).name, "Mail 2");
     }},
    {"deletePreset", "DELETE", "/presets/p9", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deletePreset(QStringLiteral("p9"))); }},
    {"reorderPresets", "PATCH", "/presets/reorder", Kind::Json, R"({"ids":["p2","p1"]})", R"([{"id":"p2"},{"id":"p1"}])",
     [](const TamvoClient& c) {
         const std::vector<VoicePreset> list = run(c.reorderPresets({QStringLiteral("p2"), QStringLiteral("p1")}));
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0].id, "p2");
         EXPECT_EQ(list[1].id, "p1");
     }},
    {"createMacro", "POST", "/rewrite/macros", Kind::Json, R"({"name":"Fix","instruction":"Fix grammar"})",
     R"({"id":"m1","name":"Fix","instruction":"Fix grammar"})",
     [](const TamvoClient& c) {
         OJson fields = OJson::object();
         fields["name"] = "Fix";
         fields["instruction"] = "Fix grammar";
         EXPECT_EQ(run(c.createMacro(fields)).id, "m1");
     }},
    {"updateMacro", "PATCH", "/rewrite/macros/m1", Kind::Json, R"({"name":"Fix","instruction":"Be brief"})",
     R"({"id":"m1","instruction":"Be brief"})",
     [](const TamvoClient& c) {
         OJson fields = OJson::object();
         fields["name"] = "Fix";
         fields["instruction"] = "Be brief";
         EXPECT_EQ(run(c.updateMacro(QStringLiteral("m1"), fields)).instruction, "Be brief");
     }},
    {"deleteMacro", "DELETE", "/rewrite/macros/m1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteMacro(QStringLiteral("m1"))); }},
};

INSTANTIATE_TEST_SUITE_P(Account, OperationTest, ::testing::ValuesIn(kAccountOps),
                         [](const auto& info) { return std::string(info.param.name); });

// --- workspace ---------------------------------------------------------------------------------

const OpCase kWorkspaceOps[] = {
    {"listNotes", "GET", "/workspace/notes", Kind::Plain, {}, R"([{"id":"n1","title":"A"}])",
     [](const TamvoClient& c) {
         const std::vector<WorkspaceNote> notes = run(c.listNotes());
         ASSERT_EQ(notes.size(), 1u);
         EXPECT_EQ(notes[0].title, "A");
     }},
    {"getNote", "GET", "/workspace/notes/n1", Kind::Plain, {}, R"({"id":"n1","body":"## Transcript"})",
     [](const TamvoClient& c) { EXPECT_TRUE(run(c.getNote(QStringLiteral("n1"))).isMeeting()); }},
    {"createNote", "POST", "/workspace/notes", Kind::Json, R"({"title":"Plan","parentId":"n0","source":"manual"})",
     R"({"id":"n2","parentId":"n0"})",
     [](const TamvoClient& c) {
         EXPECT_EQ(run(c.createNote(QStringLiteral("Plan"), QStringLiteral("n0"))).parentId, QStringLiteral("n0"));
     }},
    {"updateNote", "PATCH", "/workspace/notes/n1", Kind::Json, R"({"title":"B","body":"x"})", R"({"id":"n1","version":4})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["title"] = "B";
         changes["body"] = "x";
         EXPECT_EQ(run(c.updateNote(QStringLiteral("n1"), changes)).version, 4);
     }},
    {"deleteNote", "DELETE", "/workspace/notes/n1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteNote(QStringLiteral("n1"))); }},
    {"getGraphData", "GET", "/workspace/notes/graph", Kind::Plain, {},
     R"({"nodes":[{"id":"n1","title":"A"}],"edges":[{"source":"n1","target":"n2"}]})",
     [](const TamvoClient& c) {
         const GraphDataResponse g = run(c.getGraphData());
         ASSERT_EQ(g.nodes.size(), 1u);
         ASSERT_EQ(g.edges.size(), 1u);
         EXPECT_EQ(g.edges[0].target, "n2");
     }},
    {"getRevisions", "GET", "/workspace/notes/n1/revisions", Kind::Plain, {}, R"([{"title":"A","version":3}])",
     [](const TamvoClient& c) {
         const std::vector<NoteRevision> list = run(c.getRevisions(QStringLiteral("n1")));
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].version, 3);
     }},
    {"getForwardLinks", "GET", "/workspace/notes/n1/forward-links", Kind::Plain, {},
     R"([{"targetNoteId":"n2","targetTitle":"B"}])",
     [](const TamvoClient& c) {
         const std::vector<ForwardLinkView> list = run(c.getForwardLinks(QStringLiteral("n1")));
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].targetTitle, "B");
     }},
    {"getBacklinks", "GET", "/workspace/notes/n1/backlinks", Kind::Plain, {},
     R"([{"sourcePageId":"n3","sourcePageTitle":"C"}])",
     [](const TamvoClient& c) {
         const std::vector<BacklinkView> list = run(c.getBacklinks(QStringLiteral("n1")));
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].sourceNoteId, "n3");
         EXPECT_EQ(list[0].sourceNoteTitle, "C");
     }},
    {"listTasks", "GET", "/workspace/tasks", Kind::Plain, {}, R"({"data":[{"id":"t1","title":"T"},1]})",
     [](const TamvoClient& c) {
         const std::vector<WorkspaceTask> list = run(c.listTasks());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].id, "t1");
     }},
    {"getTask", "GET", "/workspace/tasks/t1", Kind::Plain, {}, R"({"id":"t1","status":"done"})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.getTask(QStringLiteral("t1"))).status, "done"); }},
    {"createTask", "POST", "/workspace/tasks", Kind::Json,
     R"({"title":"Call","body":"about x","dueAt":"2026-01-02T12:00:00Z","priority":5,"tags":["a","b"],"mentionNoteIds":["n1"]})",
     R"({"id":"t2","title":"Call","priority":5})",
     [](const TamvoClient& c) {
         CreateTaskOptions o;
         o.body = QStringLiteral("about x");
         o.dueAt = QStringLiteral("2026-01-02T12:00:00Z");
         o.mentionNoteIds = QStringList{QStringLiteral("n1")};
         o.priority = 9;
         o.tags = {QStringLiteral("a"), QStringLiteral("b")};
         const WorkspaceTask t = run(c.createTask(QStringLiteral("Call"), o));
         EXPECT_EQ(t.id, "t2");
         EXPECT_EQ(t.priority, 5);
     }},
    {"updateTaskJson", "PATCH", "/workspace/tasks/t1", Kind::Json, R"({"status":"done"})",
     R"({"id":"t1","status":"done","extra":1})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["status"] = "done";
         EXPECT_EQ(run(c.updateTaskJson(QStringLiteral("t1"), changes)), Json::parse(R"({"id":"t1","status":"done","extra":1})"));
     }},
    {"updateTask", "PATCH", "/workspace/tasks/t1", Kind::Json, R"({"status":"doing"})", R"({"id":"t1","status":"doing"})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["status"] = "doing";
         EXPECT_EQ(run(c.updateTask(QStringLiteral("t1"), changes)).status, "doing");
     }},
    {"deleteTask", "DELETE", "/workspace/tasks/t1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteTask(QStringLiteral("t1"))); }},
    {"listReminders", "GET", "/workspace/reminders", Kind::Plain, {}, R"([{"id":"r1","message":"M"}])",
     [](const TamvoClient& c) {
         const std::vector<WorkspaceReminder> list = run(c.listReminders());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].message, "M");
     }},
    {"getReminder", "GET", "/workspace/reminders/r1", Kind::Plain, {}, R"({"id":"r1","notifiedAt":"2026-01-01T00:00:00Z"})",
     [](const TamvoClient& c) {
         EXPECT_EQ(run(c.getReminder(QStringLiteral("r1"))).notifiedAt, QStringLiteral("2026-01-01T00:00:00Z"));
     }},
    {"createReminder", "POST", "/workspace/reminders", Kind::Json,
     R"({"message":"Stretch","remindAt":"2026-03-01T10:00:00Z"})", R"({"id":"r2","message":"Stretch"})",
     [](const TamvoClient& c) {
         EXPECT_EQ(run(c.createReminder(QStringLiteral("Stretch"), QStringLiteral("2026-03-01T10:00:00Z"))).id, "r2");
     }},
    {"updateReminderJson", "PATCH", "/workspace/reminders/r1", Kind::Json, R"({"notifiedAt":"2026-03-01T10:00:05Z"})",
     R"({"id":"r1","notifiedAt":"2026-03-01T10:00:05Z"})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["notifiedAt"] = "2026-03-01T10:00:05Z";
         EXPECT_EQ(run(c.updateReminderJson(QStringLiteral("r1"), changes))["notifiedAt"], "2026-03-01T10:00:05Z");
     }},
    {"updateReminder", "PATCH", "/workspace/reminders/r1", Kind::Json, R"({"status":"done"})", R"({"id":"r1","status":"done"})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["status"] = "done";
         EXPECT_EQ(run(c.updateReminder(QStringLiteral("r1"), changes)).status, "done");
     }},
    {"deleteReminder", "DELETE", "/workspace/reminders/r1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteReminder(QStringLiteral("r1"))); }},
    {"listEvents", "GET", "/workspace/calendar", Kind::Plain, {}, R"([{"id":"e1","title":"Standup","allDay":true}])",
     [](const TamvoClient& c) {
         const std::vector<WorkspaceEvent> list = run(c.listEvents());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_TRUE(list[0].allDay);
     }},
    {"getEvent", "GET", "/workspace/calendar/e1", Kind::Plain, {}, R"({"id":"e1","location":"Room 4"})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.getEvent(QStringLiteral("e1"))).location, "Room 4"); }},
    {"deleteEvent", "DELETE", "/workspace/calendar/e1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteEvent(QStringLiteral("e1"))); }},
};

INSTANTIATE_TEST_SUITE_P(Workspace, OperationTest, ::testing::ValuesIn(kWorkspaceOps),
                         [](const auto& info) { return std::string(info.param.name); });

// --- meetings, dictation, rewrite, assistant history ---------------------------------------------

const OpCase kSessionOps[] = {
    {"listMeetingItems", "GET", "/meeting/sessions", Kind::Plain, {}, R"([{"id":"mt1","title":"Sync"},"x"])",
     [](const TamvoClient& c) {
         const std::vector<MeetingItem> list = run(c.listMeetingItems());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].title, "Sync");
     }},
    {"getMeeting", "GET", "/meeting/sessions/mt1", Kind::Plain, {}, R"({"id":"mt1","durationSeconds":61.9})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.getMeeting(QStringLiteral("mt1"))).durationSeconds, 61); }},
    {"updateMeeting", "PATCH", "/meeting/sessions/mt1", Kind::Json, R"({"title":"Renamed"})", R"({"id":"mt1","title":"Renamed"})",
     [](const TamvoClient& c) {
         OJson changes = OJson::object();
         changes["title"] = "Renamed";
         EXPECT_EQ(run(c.updateMeeting(QStringLiteral("mt1"), changes)).title, "Renamed");
     }},
    {"deleteMeeting", "DELETE", "/meeting/sessions/mt1", Kind::Plain, {}, {},
     [](const TamvoClient& c) { run(c.deleteMeeting(QStringLiteral("mt1"))); }},
    {"exportMeetingToNote", "POST", "/meeting/sessions/mt1/export-note", Kind::JsonEmpty, {}, R"({"id":"n5","title":"Sync"})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.exportMeetingToNote(QStringLiteral("mt1")))["id"], "n5"); }},
    {"createMeetingSession", "POST", "/meeting/sessions", Kind::MultipartByHand, {}, R"({"id":"ms1","status":"processing"})",
     [](const TamvoClient& c) {
         MeetingSessionUpload u;
         u.audioPath = test::writeTempFile(QStringLiteral("mic.m4a"), "MIC-BYTES");
         u.systemAudioPath = test::writeTempFile(QStringLiteral("sys.m4a"), "SYS-BYTES");
         u.meetingType = QStringLiteral("standup");
         u.summaryLanguage = QStringLiteral("en");
         u.summaryInstructions = QStringLiteral("short");
         u.spokenLanguageHint = QStringLiteral("nb");
         u.durationSeconds = 61;
         u.bookmarks = {1.5, 30.0};
         EXPECT_EQ(run(c.createMeetingSession(u))["id"], "ms1");
     },
     {{"meetingType", {}, {}, "standup"},
      {"summaryLanguage", {}, {}, "en"},
      {"durationSeconds", {}, {}, "61"},
      {"summaryInstructions", {}, {}, "short"},
      {"spokenLanguageHint", {}, {}, "nb"},
      {"bookmarks", {}, {}, "[1.5,30.0]"},
      {"audio", "mic.m4a", kOctet, "MIC-BYTES"},
      {"system", "sys.m4a", kOctet, "SYS-BYTES"}}},
    {"dictate", "POST", "/dictate/sessions", Kind::MultipartByHand, {}, R"({"text":"Hello."})",
     [](const TamvoClient& c) {
         DictateOptions o;
         o.appLabel = QStringLiteral("Mail");
         o.text = QStringLiteral("typed");
         o.wav = QByteArray("RIFF\x01\x02", 6);
         OJson part = OJson::object();
         part["index"] = 0;
         part["text"] = "sel";
         part["elapsedMs"] = 120;
         o.selectedParts = OJson::array({part});
         EXPECT_EQ(run(c.dictate(QStringLiteral("p1"), o))["text"], "Hello.");
     },
     {{"text", {}, {}, "typed"},
      {"appLabel", {}, {}, "Mail"},
      {"presetId", {}, {}, "p1"},
      {"selectedParts", {}, {}, R"([{"index":0,"text":"sel","elapsedMs":120}])"},
      {"speech", "speech.wav", kOctet, QByteArray("RIFF\x01\x02", 6)}}},
    {"listDictateSessions", "GET", "/dictate/sessions?limit=20", Kind::Plain, {},
     R"([{"id":"d1","text":"hi","appLabel":"Mail","createdAt":"2026-01-01T10:00:00Z"}])",
     [](const TamvoClient& c) {
         const std::vector<DictateSession> list = run(c.listDictateSessions());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].appLabel, "Mail");
         EXPECT_TRUE(list[0].createdAt.has_value());
     }},
    {"rewrite", "POST", "/rewrite", Kind::Json, R"({"text":"teh cat","action":"fix","instruction":"be brief"})",
     R"({"text":"the cat"})",
     [](const TamvoClient& c) {
         EXPECT_EQ(run(c.rewrite(QStringLiteral("fix"), QStringLiteral("be brief"), QStringLiteral("teh cat")))["text"],
                   "the cat");
     }},
    {"listAssistantSessions", "GET", "/assistant/sessions", Kind::Plain, {}, R"([{"id":"as1","actionCount":2}])",
     [](const TamvoClient& c) {
         const std::vector<AssistantSessionSummary> list = run(c.listAssistantSessions());
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].actionCount, 2);
         EXPECT_EQ(list[0].title, "Assistant session");
     }},
    {"getAssistantActions", "GET", "/assistant/sessions/as1", Kind::Plain, {},
     R"({"id":"as1","actions":[{"id":"x1","operation":"create","undoneAt":""},{"id":"x2","undoneAt":null}]})",
     [](const TamvoClient& c) {
         const std::vector<AssistantAction> list = run(c.getAssistantActions(QStringLiteral("as1")));
         ASSERT_EQ(list.size(), 2u);
         EXPECT_TRUE(list[0].undone);
         EXPECT_FALSE(list[1].undone);
     }},
    {"undoAssistantSession", "POST", "/assistant/sessions/as1/undo", Kind::Json, "{}", R"({"undoneCount":2})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.undoAssistantSession(QStringLiteral("as1"))), 2); }},
    {"undoAssistantAction", "POST", "/assistant/sessions/as1/actions/x1/undo", Kind::Json, "{}", R"({"undoneCount":1})",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.undoAssistantAction(QStringLiteral("as1"), QStringLiteral("x1"))), 1); }},
    {"undoAssistantTurn", "POST", "/assistant/sessions/run1/turns/3/undo", Kind::Json, "{}", "{}",
     [](const TamvoClient& c) { EXPECT_EQ(run(c.undoAssistantTurn(QStringLiteral("run1"), 3)), 0); }},
};

INSTANTIATE_TEST_SUITE_P(Sessions, OperationTest, ::testing::ValuesIn(kSessionOps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamvo
