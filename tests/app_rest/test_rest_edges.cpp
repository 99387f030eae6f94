// Per-operation rules beyond the common road: optional body keys, upload variants, own error
// messages, result shapes, refused arguments, and routing on the shared test server.

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/models/automation_models.h"
#include "api/models/meeting_models.h"
#include "api/models/memory_models.h"
#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "rest_test_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>

namespace tamvo {
namespace test_rest_edges {

using test::PartSpec;
using test::run;
using test::ScriptedResponse;
using OJson = nlohmann::ordered_json;

const QByteArray kOctet = "application/octet-stream";

class RestTest : public ::testing::Test {
protected:
    TamvoClient client(std::optional<QString> token = QStringLiteral("tok")) const {
        return TamvoClient(server.origin() + QStringLiteral("/api/v1"), test::fixedToken(std::move(token)));
    }
    void answerAll(const ScriptedResponse& r) {
        server.handler = [r](const test::RecordedRequest&) { return r; };
    }
    const test::RecordedRequest& only() const {
        EXPECT_EQ(server.requests.size(), 1);
        return server.requests.front();
    }

    test::FakeHttpServer server;
};

// --- createTask, createNote, rewrite bodies -----------------------------------------------------

struct TaskBodyCase {
    const char* name;
    CreateTaskOptions options;
    const char* body;
};
void PrintTo(const TaskBodyCase& c, std::ostream* os) { *os << c.name; }


class CreateTaskBodyTest : public RestTest, public ::testing::WithParamInterface<TaskBodyCase> {};

TEST_P(CreateTaskBodyTest, OptionalKeysAndClampedPriority) {
    answerAll(ScriptedResponse::json(R"({"id":"t"})"));
    run(client().createTask(QStringLiteral("T"), GetParam().options));
    EXPECT_EQ(only().body, QByteArray(GetParam().body));
}

CreateTaskOptions withPriority(int64_t p) {
    CreateTaskOptions o;
    o.priority = p;
    return o;
}

CreateTaskOptions withEmptyLists() {
    CreateTaskOptions o;
    o.mentionNoteIds = QStringList{};
    o.tags = {};
    o.dueAt = QString();  // given, so sent even when empty
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, CreateTaskBodyTest,
    ::testing::Values(TaskBodyCase{"defaults", {}, R"({"title":"T","priority":4})"},
                      TaskBodyCase{"priority_0_sends_1", withPriority(0), R"({"title":"T","priority":1})"},
                      TaskBodyCase{"priority_9_sends_5", withPriority(9), R"({"title":"T","priority":5})"},
                      TaskBodyCase{"priority_negative", withPriority(-7), R"({"title":"T","priority":1})"},
                      TaskBodyCase{"priority_kept", withPriority(2), R"({"title":"T","priority":2})"},
                      TaskBodyCase{"empty_lists_left_out", withEmptyLists(), R"({"title":"T","dueAt":"","priority":4})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestTest, CreateNoteWithoutParentSendsTitleAndSourceOnly) {
    answerAll(ScriptedResponse::json(R"({"id":"n"})"));
    run(client().createNote(QStringLiteral("Ünïcode \"q\"")));
    EXPECT_EQ(only().body, QStringLiteral(R"({"title":"Ünïcode \"q\"","source":"manual"})").toUtf8());
}

TEST_F(RestTest, RewriteLeavesOutAnEmptyOrMissingInstruction) {
    answerAll(ScriptedResponse::json(R"({"text":"x"})"));
    run(client().rewrite(QStringLiteral("fix"), std::nullopt, QStringLiteral("a")));
    run(client().rewrite(QStringLiteral("fix"), QString(), QStringLiteral("b")));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(server.requests[0].body, R"({"text":"a","action":"fix"})");
    EXPECT_EQ(server.requests[1].body, R"({"text":"b","action":"fix"})");
}

// --- uploads -----------------------------------------------------------------------------------

TEST_F(RestTest, OnboardingWithAnEmptyWavStillUsesTheSpokenForm) {
    answerAll(ScriptedResponse::json(R"({"ok":true})"));
    run(client().replyOnboarding(1, 0, QString(), QByteArray()));
    const test::RecordedRequest& r = only();
    EXPECT_EQ(r.target, "/api/v1/me/onboarding/speech");
    test::expectParts(r, {{"version", {}, {}, "1"}, {"step", {}, {}, "0"}, {"text", {}, {}, ""}, {"speech", "speech.wav", kOctet, ""}});
}

TEST_F(RestTest, DictateWithAnEmptyWavSendsNoFilePart) {
    answerAll(ScriptedResponse::json(R"({"text":"t"})"));
    DictateOptions o;
    o.text = QStringLiteral("run again");
    o.wav = QByteArray();
    o.appLabel = QString();
    run(client().dictate(QString(), o));
    test::expectParts(only(), {{"text", {}, {}, "run again"}});
}

TEST_F(RestTest, DictateWithNothingSendsAnEmptyForm) {
    answerAll(ScriptedResponse::json(R"({"text":""})"));
    run(client().dictate(std::nullopt));
    test::expectParts(only(), {});
}

TEST_F(RestTest, DictateTextFieldsOutsideAsciiCarryTheirCharset) {
    answerAll(ScriptedResponse::json(R"({"text":""})"));
    DictateOptions o;
    o.text = QStringLiteral("Grüße");
    run(client().dictate(std::nullopt, o));
    test::expectParts(only(), {{"text", {}, "text/plain; charset=utf-8", QStringLiteral("Grüße").toUtf8()}});
}

TEST_F(RestTest, MeetingWithoutSystemAudioOrExtrasSendsTheAlwaysFields) {
    answerAll(ScriptedResponse::json(R"({"id":"m","status":"ready"})"));
    MeetingSessionUpload u;
    u.audioPath = test::writeTempFile(QStringLiteral("only.m4a"), "A");
    u.systemAudioPath = QString();
    EXPECT_EQ(run(client().createMeetingSession(u))["status"], "ready");
    test::expectParts(only(), {{"meetingType", {}, {}, ""},
                               {"summaryLanguage", {}, {}, ""},
                               {"durationSeconds", {}, {}, "0"},
                               {"audio", "only.m4a", kOctet, "A"}});
}

TEST_F(RestTest, MeetingProcessingFailureIs502EvenOnHttp200) {
    answerAll(ScriptedResponse::json(R"({"id":"m","status":"failed"})"));
    MeetingSessionUpload u;
    u.audioPath = test::writeTempFile(QStringLiteral("f.m4a"), "A");
    try {
        run(client().createMeetingSession(u));
        FAIL() << "expected a failure";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 502);
        EXPECT_EQ(e.message(), QStringLiteral("Meeting processing failed"));
    }
}

TEST_F(RestTest, MeetingWithAnUnreadableFileFailsBeforeSending) {
    MeetingSessionUpload u;
    u.audioPath = test::tempHome() + QStringLiteral("/missing.m4a");
    EXPECT_THROW(run(client().createMeetingSession(u)), ApiArgumentError);
    u.audioPath = test::writeTempFile(QStringLiteral("ok.m4a"), "A");
    u.systemAudioPath = test::tempHome() + QStringLiteral("/missing-system.m4a");
    EXPECT_THROW(run(client().createMeetingSession(u)), ApiArgumentError);
    EXPECT_EQ(server.connections, 0);
}

// --- own error messages ---------------------------------------------------------------------------

struct OwnErrorCase {
    const char* name;
    int status;
    const char* answer;
    std::function<void(const TamvoClient&)> call;
    int64_t expectedStatus;
    const char* message;
};
void PrintTo(const OwnErrorCase& c, std::ostream* os) { *os << c.name; }


class OwnErrorTest : public RestTest, public ::testing::WithParamInterface<OwnErrorCase> {};

TEST_P(OwnErrorTest, WrongShapeIsTheOperationsOwnClientError) {
    answerAll(ScriptedResponse::json(GetParam().answer, GetParam().status, "Whatever"));
    try {
        GetParam().call(client());
        FAIL() << "expected TamvoClientException";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), GetParam().expectedStatus);
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message));
    }
}

const QString kId = QStringLiteral("x1");

INSTANTIATE_TEST_SUITE_P(
    Messages, OwnErrorTest,
    ::testing::Values(
        OwnErrorCase{"tasks_other_key", 200, R"({"tasks":[]})", [](const TamvoClient& c) { run(c.listTasks()); }, 200,
                     "Unexpected tasks list payload"},
        OwnErrorCase{"tasks_data_not_array", 201, R"({"data":{}})", [](const TamvoClient& c) { run(c.listTasks()); }, 201,
                     "Unexpected tasks list payload"},
        OwnErrorCase{"tasks_empty_body", 200, "", [](const TamvoClient& c) { run(c.listTasks()); }, 200,
                     "Unexpected tasks list payload"},
        OwnErrorCase{"task_array", 200, "[]", [](const TamvoClient& c) { run(c.getTask(kId)); }, 200,
                     "Unexpected task payload"},
        OwnErrorCase{"create_task_text", 201, R"("made")",
                     [](const TamvoClient& c) { run(c.createTask(QStringLiteral("T"))); }, 201,
                     "Unexpected create-task payload"},
        OwnErrorCase{"meetings_other", 200, R"({"items":[]})", [](const TamvoClient& c) { run(c.listMeetingItems()); },
                     200, "Unexpected meeting list payload"},
        OwnErrorCase{"meeting_number", 200, "7", [](const TamvoClient& c) { run(c.getMeeting(kId)); }, 200,
                     "Unexpected meeting detail payload"},
        // A backend error keeps its status and message.
        OwnErrorCase{"backend_404", 404, R"({"error":{"message":"Note not found"}})",
                     [](const TamvoClient& c) { run(c.deleteNote(kId)); }, 404, "Note not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- result shapes ---------------------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    const char* answer;
    std::function<void(const TamvoClient&)> call;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }


class TypeErrorTest : public RestTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(TypeErrorTest, WrongJsonKindIsATypeError) {
    answerAll(ScriptedResponse::json(GetParam().answer));
    EXPECT_THROW(GetParam().call(client()), ApiTypeError);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TypeErrorTest,
    ::testing::Values(
        ShapeCase{"dictionary_strict", R"([{"id":"d"},3])", [](const TamvoClient& c) { run(c.listDictionary()); }},
        ShapeCase{"notes_strict", R"([{"id":"n"},"x"])", [](const TamvoClient& c) { run(c.listNotes()); }},
        ShapeCase{"automations_not_array", R"({"data":[]})", [](const TamvoClient& c) { run(c.listAutomations()); }},
        ShapeCase{"actions_not_object", "[]", [](const TamvoClient& c) { run(c.getAssistantActions(kId)); }},
        ShapeCase{"actions_not_array", R"({"actions":{}})", [](const TamvoClient& c) { run(c.getAssistantActions(kId)); }},
        ShapeCase{"actions_strict", R"({"actions":[1]})", [](const TamvoClient& c) { run(c.getAssistantActions(kId)); }},
        ShapeCase{"undo_count_fraction", R"({"undoneCount":1.5})",
                  [](const TamvoClient& c) { run(c.undoAssistantTurn(kId, 0)); }},
        ShapeCase{"undo_not_object", "[1]", [](const TamvoClient& c) { run(c.undoAssistantSession(kId)); }},
        ShapeCase{"task_json_not_map", "[]",
                  [](const TamvoClient& c) { run(c.updateTaskJson(kId, OJson::object())); }},
        ShapeCase{"onboarding_not_map", "3", [](const TamvoClient& c) { run(c.getOnboarding()); }},
        ShapeCase{"meeting_upload_not_map", "[]",
                  [](const TamvoClient& c) {
                      MeetingSessionUpload u;
                      u.audioPath = test::writeTempFile(QStringLiteral("t.m4a"), "A");
                      run(c.createMeetingSession(u));
                  }},
        ShapeCase{"me_wrong_key_type", R"({"stripSilence":"yes"})", [](const TamvoClient& c) { run(c.me()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty body is no answer: operations with a result fail, and never hand back defaults that
// would pass for the user's data (an empty configuration would wipe presets and macros).
class EmptyAnswerTest : public RestTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(EmptyAnswerTest, IsADecodingError) {
    answerAll(ScriptedResponse::empty(200, "OK"));
    EXPECT_THROW(GetParam().call(client()), ApiDecodingError);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EmptyAnswerTest,
    ::testing::Values(
        ShapeCase{"capture_config", "", [](const TamvoClient& c) { run(c.captureConfig()); }},
        ShapeCase{"me", "", [](const TamvoClient& c) { run(c.me()); }},
        ShapeCase{"assistant_actions", "", [](const TamvoClient& c) { run(c.getAssistantActions(kId)); }},
        ShapeCase{"undo", "", [](const TamvoClient& c) { run(c.undoAssistantAction(kId, kId)); }},
        ShapeCase{"memory_summary", "", [](const TamvoClient& c) { run(c.memorySummary()); }},
        ShapeCase{"note", "", [](const TamvoClient& c) { run(c.getNote(kId)); }},
        ShapeCase{"onboarding", "", [](const TamvoClient& c) { run(c.getOnboarding()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestTest, OperationsWithoutAResultTakeAnEmptyAnswer) {
    answerAll(ScriptedResponse::empty(200, "OK"));
    EXPECT_NO_THROW(run(client().deleteNote(kId)));
    EXPECT_NO_THROW(run(client().wipeMemory()));
    // The memory export hands over whatever the backend sent, an empty answer as an empty object.
    EXPECT_EQ(run(client().exportMemory()), nlohmann::ordered_json::object());
}

TEST_F(RestTest, ACaptureConfigurationNeedsOneOfItsKeys) {
    // Any one key may be missing; an object with none of them is some other answer.
    for (const char* other : {R"({})", R"({"items":[1,2]})", R"({"data":{"me":{}}})"}) {
        answerAll(ScriptedResponse::json(other));
        EXPECT_THROW(run(client().captureConfig()), ApiDecodingError) << other;
    }
    answerAll(ScriptedResponse::json(R"({"presets":[]})"));
    const CaptureConfig config = run(client().captureConfig());
    EXPECT_TRUE(config.presets.empty());
    EXPECT_TRUE(config.macros.empty());
    EXPECT_EQ(config.me.timezone, "UTC");
}

TEST_F(RestTest, ExportMemoryReturnsAnyJsonUnchanged) {
    answerAll(ScriptedResponse::json(R"("plain text export")"));
    EXPECT_EQ(run(client().exportMemory()), nlohmann::ordered_json("plain text export"));
}

// --- refused before sending ------------------------------------------------------------------------

using Call = std::function<void(const TamvoClient&)>;

class RefusedTest : public RestTest, public ::testing::WithParamInterface<std::pair<const char*, Call>> {};

TEST_P(RefusedTest, NothingLeavesTheProcess) {
    EXPECT_THROW(GetParam().second(client()), ApiArgumentError);
    EXPECT_EQ(server.connections, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedTest,
    ::testing::Values(
        std::pair<const char*, Call>{"empty_note_id", [](const TamvoClient& c) { run(c.getNote(QString())); }},
        std::pair<const char*, Call>{"dot_task_id", [](const TamvoClient& c) { run(c.deleteTask(QStringLiteral("."))); }},
        std::pair<const char*, Call>{"dotdot_session", [](const TamvoClient& c) { run(c.undoAssistantSession(QStringLiteral(".."))); }},
        std::pair<const char*, Call>{"dot_action", [](const TamvoClient& c) {
                                         run(c.undoAssistantAction(QStringLiteral("s"), QStringLiteral(".")));
                                     }},
        std::pair<const char*, Call>{"empty_meeting_export", [](const TamvoClient& c) { run(c.exportMeetingToNote(QString())); }},
        std::pair<const char*, Call>{"profile_changes_array", [](const TamvoClient& c) { run(c.updateMe(OJson::array())); }},
        std::pair<const char*, Call>{"memory_content_text", [](const TamvoClient& c) { run(c.putMemoryProfile(OJson("x"))); }},
        std::pair<const char*, Call>{"selected_parts_object", [](const TamvoClient& c) {
                                         DictateOptions o;
                                         o.selectedParts = OJson::object();
                                         run(c.dictate(std::nullopt, o));
                                     }}),
    [](const auto& info) { return std::string(info.param.first); });

class NoTokenTest : public RestTest, public ::testing::WithParamInterface<std::pair<const char*, Call>> {};

TEST_P(NoTokenTest, UploadsAndCallsFailWith401) {
    try {
        GetParam().second(client(QString()));
        FAIL() << "expected 401";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 401);
        EXPECT_EQ(e.message(), QStringLiteral("Not signed in"));
    }
    EXPECT_EQ(server.connections, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, NoTokenTest,
    ::testing::Values(
        std::pair<const char*, Call>{"onboarding_speech", [](const TamvoClient& c) { run(c.replyOnboarding(1, 1, {}, QByteArray("w"))); }},
        std::pair<const char*, Call>{"dictate", [](const TamvoClient& c) { run(c.dictate(std::nullopt)); }},
        std::pair<const char*, Call>{"meeting", [](const TamvoClient& c) {
                                         MeetingSessionUpload u;
                                         u.audioPath = test::writeTempFile(QStringLiteral("n.m4a"), "A");
                                         run(c.createMeetingSession(u));
                                     }},
        std::pair<const char*, Call>{"run_automation", [](const TamvoClient& c) { run(c.runAutomation(QStringLiteral("a"))); }},
        std::pair<const char*, Call>{"undo_turn", [](const TamvoClient& c) { run(c.undoAssistantTurn(QStringLiteral("r"), 1)); }}),
    [](const auto& info) { return std::string(info.param.first); });

// --- the shared test server -------------------------------------------------------------------------

// "/presets/reorder" and "/presets/{id}", "/workspace/notes/graph" and "/workspace/notes/{id}"
// share a shape; the literal route wins whatever order the routes were added in.
TEST_F(RestTest, CollidingPathsReachTheirOwnRoutes) {
    server.route("PATCH", "/api/v1/presets/*", {ScriptedResponse::json(R"({"id":"by-id"})")});
    server.route("PATCH", "/api/v1/presets/reorder", {ScriptedResponse::json(R"([{"id":"p1"}])")});
    server.route("GET", "/api/v1/workspace/notes/*", {ScriptedResponse::json(R"({"id":"note"})")});
    server.route("GET", "/api/v1/workspace/notes/graph", {ScriptedResponse::json(R"({"nodes":[{"id":"g"}]})")});
    const TamvoClient c = client();
    EXPECT_EQ(run(c.reorderPresets({QStringLiteral("p1")}))[0].id, "p1");
    EXPECT_EQ(run(c.updatePreset(QStringLiteral("p7"), OJson::object())).id, "by-id");
    EXPECT_EQ(run(c.getGraphData()).nodes.at(0).id, "g");
    EXPECT_EQ(run(c.getNote(QStringLiteral("n1"))).id, "note");
    EXPECT_EQ(server.requestsTo("PATCH", "/api/v1/presets/p7").size(), 1);
}

TEST_F(RestTest, ScriptedAnswersComeInTurnAndTheLastRepeats) {
    server.route("GET", "/api/v1/me", {ScriptedResponse::json(R"({"email":"1"})"), ScriptedResponse::json(R"({"email":"2"})")});
    const TamvoClient c = client();
    EXPECT_EQ(run(c.me()).email, "1");
    EXPECT_EQ(run(c.me()).email, "2");
    EXPECT_EQ(run(c.me()).email, "2");
}

TEST_F(RestTest, QueryRoutesMatchTheQueryAndUnroutedRequestsGet404) {
    server.route("GET", "/api/v1/dictate/sessions?limit=20", {ScriptedResponse::json("[]")});
    EXPECT_TRUE(run(client().listDictateSessions()).empty());
    try {
        run(client().listDictionary());
        FAIL() << "expected 404";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 404);
    }
}

TEST_F(RestTest, AnAnswerSentInChunksIsReadWhole) {
    ScriptedResponse r = ScriptedResponse::json({});
    r.chunks = {R"({"email":)", R"("chunked@x",)", R"("timezone":"Europe/Rome"})"};
    server.route("GET", "/api/v1/me", QList<ScriptedResponse>{r});
    const Me me = run(client().me());
    EXPECT_EQ(me.email, "chunked@x");
    EXPECT_EQ(me.timezone, "Europe/Rome");
}

}  // namespace
}  // namespace tamvo
