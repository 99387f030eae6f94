#include "backend_fixture.h"

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/models/automation_models.h"
#include "api/models/meeting_models.h"
#include "api/models/memory_models.h"
#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "support/test_env.h"

#include <QFile>

namespace tamvo::backend::test {
namespace test_contract {

// The app's own client and models against the backend: every answer must parse with the
// model the client uses for it.
class ContractTest : public BackendFixture {
protected:
    void SetUp() override {
        BackendFixture::SetUp();
        signIn();
        const QString token = _token;
        _client = std::make_unique<TamvoClient>(base(), [token]() -> QCoro::Task<std::optional<QString>> { co_return token; });
    }
    nlohmann::json getJson(const QString& path) { return tamvo::test::run(_client->get(path)).value; }
    nlohmann::json sendJson(HttpMethod method, const QString& path, const nlohmann::ordered_json& body) {
        return tamvo::test::run(_client->sendJson(method, path, body)).value;
    }
    template <typename T>
    std::vector<T> parseList(const nlohmann::json& list) {
        EXPECT_TRUE(list.is_array());
        std::vector<T> out;
        for (const nlohmann::json& element : list) out.push_back(T::fromJson(element));
        return out;
    }
    std::unique_ptr<TamvoClient> _client;
};

TEST_F(ContractTest, WorkspaceAnswersParseWithTheClientModels) {
    const WorkspaceNote target = WorkspaceNote::fromJson(
        sendJson(HttpMethod::Post, QStringLiteral("/workspace/notes"), {{"title", "Target"}, {"source", "manual"}}));
    const WorkspaceNote source = WorkspaceNote::fromJson(sendJson(
        HttpMethod::Post, QStringLiteral("/workspace/notes"), {{"title", "Source"}, {"parentId", target.id.toStdString()}, {"source", "manual"}}));
    const WorkspaceNote saved = WorkspaceNote::fromJson(
        sendJson(HttpMethod::Patch, QStringLiteral("/workspace/notes/") + TamvoClient::pathSegment(source.id),
                 {{"title", "Source"}, {"icon", ""}, {"body", "see [@Target](note:" + target.id.toStdString() + ")"},
                  {"tags", {"x", "y"}}, {"expectedVersion", source.version}}));
    EXPECT_EQ(saved.version, source.version + 1);
    EXPECT_EQ(saved.parentId, target.id);
    EXPECT_EQ(saved.tags(), QStringList({QStringLiteral("x"), QStringLiteral("y")}));

    EXPECT_EQ(parseList<WorkspaceNote>(getJson(QStringLiteral("/workspace/notes"))).size(), 2u);
    const auto back = parseList<BacklinkView>(getJson(QStringLiteral("/workspace/notes/%1/backlinks").arg(target.id)));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].sourceNoteId, source.id);
    const auto forward = parseList<ForwardLinkView>(getJson(QStringLiteral("/workspace/notes/%1/forward-links").arg(source.id)));
    ASSERT_EQ(forward.size(), 1u);
    EXPECT_EQ(forward[0].targetTitle, QStringLiteral("Target"));
    EXPECT_EQ(parseList<NoteRevision>(getJson(QStringLiteral("/workspace/notes/%1/revisions").arg(source.id))).size(), 2u);
    const GraphDataResponse graph = GraphDataResponse::fromJson(getJson(QStringLiteral("/workspace/notes/graph")));
    EXPECT_EQ(graph.edges.size(), 1u);

    const WorkspaceTask task = WorkspaceTask::fromJson(sendJson(
        HttpMethod::Post, QStringLiteral("/workspace/tasks"),
        {{"title", "Do it"}, {"dueAt", "2026-05-01T12:00:00.000Z"}, {"priority", 4}, {"mentionNoteIds", {target.id.toStdString()}}}));
    EXPECT_EQ(task.mentions.size(), 1u);
    EXPECT_EQ(WorkspaceTask::fromJson(sendJson(HttpMethod::Patch, QStringLiteral("/workspace/tasks/") + task.id, {{"status", "done"}})).status,
              QStringLiteral("done"));
    const WorkspaceReminder reminder = WorkspaceReminder::fromJson(sendJson(
        HttpMethod::Post, QStringLiteral("/workspace/reminders"), {{"message", "Ping"}, {"remindAt", "2026-05-01T09:00:00.000"}}));
    EXPECT_EQ(reminder.status, QStringLiteral("pending"));
    EXPECT_EQ(parseList<WorkspaceReminder>(getJson(QStringLiteral("/workspace/reminders"))).size(), 1u);
    EXPECT_TRUE(parseList<WorkspaceEvent>(getJson(QStringLiteral("/workspace/calendar"))).empty());
    tamvo::test::run(_client->remove(QStringLiteral("/workspace/tasks/") + task.id));
    EXPECT_TRUE(parseList<WorkspaceTask>(getJson(QStringLiteral("/workspace/tasks"))).empty());
}

TEST_F(ContractTest, AccountAnswersParseWithTheClientModels) {
    removeStartingPresets();
    const Me me = Me::fromJson(sendJson(HttpMethod::Patch, QStringLiteral("/me"), {{"timezone", "Europe/Paris"}}));
    EXPECT_EQ(me.timezone, QStringLiteral("Europe/Paris"));
    const VoicePreset preset = VoicePreset::fromJson(sendJson(
        HttpMethod::Post, QStringLiteral("/presets"),
        {{"name", "Notes"}, {"shortLabel", "N"}, {"intent", "paste"}, {"outputMode", "transcribe"}, {"outputLanguage", "en"},
         {"customOutputLanguage", ""}, {"cleanupLevel", "medium"}, {"writingStyle", ""}, {"styleInstruction", ""},
         {"selectionContext", false}}));
    EXPECT_FALSE(preset.selectionContext);
    const RewriteMacro macro =
        RewriteMacro::fromJson(sendJson(HttpMethod::Post, QStringLiteral("/rewrite/macros"), {{"name", "M"}, {"instruction", "shorter"}}));
    const DictionaryTerm term = DictionaryTerm::fromJson(sendJson(HttpMethod::Post, QStringLiteral("/dictionary"), {{"term", "Kubernetes"}, {"hint", ""}}));
    EXPECT_EQ(term.term, QStringLiteral("Kubernetes"));
    const CaptureConfig config = CaptureConfig::fromJson(getJson(QStringLiteral("/me/capture-config")));
    ASSERT_EQ(config.presets.size(), 1u);
    EXPECT_EQ(config.presets[0].id, preset.id);
    ASSERT_EQ(config.macros.size(), 1u);
    EXPECT_EQ(config.macros[0].id, macro.id);
    EXPECT_FALSE(config.revision.isEmpty());
    const auto reordered = parseList<VoicePreset>(sendJson(HttpMethod::Patch, QStringLiteral("/presets/reorder"), {{"ids", {preset.id.toStdString()}}}));
    EXPECT_EQ(reordered.size(), 1u);

    const MemoryProfile profile = MemoryProfile::fromJson(
        sendJson(HttpMethod::Put, QStringLiteral("/me/memory/profile"), {{"content", {{"sketch", "s"}, {"conditions", {"c"}}}}}));
    EXPECT_EQ(profile.conditions(), QStringList{QStringLiteral("c")});
    const MemorySummary summary = MemorySummary::fromJson(getJson(QStringLiteral("/me/memory")));
    EXPECT_TRUE(summary.profile.has_value());
    EXPECT_TRUE(parseList<MemoryAtom>(getJson(QStringLiteral("/me/memory/atoms?status=active&limit=200"))).empty());
    EXPECT_TRUE(parseList<MemoryScenario>(getJson(QStringLiteral("/me/memory/scenarios?status=active&limit=100"))).empty());
    EXPECT_TRUE(tamvo::test::run(_client->postEmpty(QStringLiteral("/me/memory/export"), false)).value.is_object());

    const Automation automation = Automation::fromJson(sendJson(
        HttpMethod::Post, QStringLiteral("/me/automations"),
        {{"name", "Digest"}, {"instructions", "Sum up"}, {"scheduleKind", "daily"}, {"timezone", "UTC"},
         {"runAt", "2026-01-01T08:00:00.000Z"}, {"resourcePolicy", {{"kinds", {"tasks"}}, {"allowWrites", false}}},
         {"deliveryPolicy", {{"inApp", true}, {"email", false}}}}));
    const AutomationRun run = AutomationRun::fromJson(
        tamvo::test::run(_client->postEmpty(QStringLiteral("/me/automations/%1/run").arg(automation.id), false)).value);
    EXPECT_TRUE(run.outputText.contains(QStringLiteral("Open tasks: 0")));
    EXPECT_EQ(parseList<AutomationRun>(getJson(QStringLiteral("/me/automations/%1/runs").arg(automation.id))).size(), 1u);
    EXPECT_EQ(parseList<Automation>(getJson(QStringLiteral("/me/automations"))).size(), 1u);
}

TEST_F(ContractTest, ActivityAnswersParseAndMeetingsExportToNotes) {
    // The turn answers an NDJSON stream, which the client reads on its own road.
    ASSERT_EQ(sendForm(QStringLiteral("/assistant/sessions"), {{"requestId", "r-1", {}}, {"text", "add a task call the bank", {}}},
                       _token)
                  .status,
              200);
    const auto sessions = parseList<AssistantSessionSummary>(getJson(QStringLiteral("/assistant/sessions")));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].actionCount, 1);
    const nlohmann::json detail = getJson(QStringLiteral("/assistant/sessions/") + sessions[0].id);
    ASSERT_EQ(parseList<AssistantAction>(detail["actions"]).size(), 1u);

    MultipartForm dictation;
    dictation.addField(QStringLiteral("text"), QStringLiteral("hello there"));
    EXPECT_EQ(tamvo::test::run(_client->postMultipart(QStringLiteral("/dictate/sessions"), dictation)).value["text"], "Hello there.");
    EXPECT_EQ(parseList<DictateSession>(getJson(QStringLiteral("/dictate/sessions?limit=20"))).size(), 1u);

    const QString audioPath = tamvo::test::tempHome() + QStringLiteral("/meeting.m4a");
    QFile audio(audioPath);
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("not really aac");
    audio.close();
    MultipartForm meetingForm;
    meetingForm.addFile(QStringLiteral("audio"), audioPath);
    meetingForm.addField(QStringLiteral("meetingType"), QStringLiteral("general"));
    meetingForm.addField(QStringLiteral("summaryLanguage"), QStringLiteral("same_as_meeting"));
    meetingForm.addField(QStringLiteral("durationSeconds"), QStringLiteral("65"));
    const MeetingItem meeting =
        MeetingItem::fromJson(tamvo::test::run(_client->postMultipart(QStringLiteral("/meeting/sessions"), meetingForm)).value);
    EXPECT_EQ(meeting.durationSeconds, 65);
    EXPECT_EQ(parseList<MeetingItem>(getJson(QStringLiteral("/meeting/sessions"))).size(), 1u);
    const nlohmann::json exported = tamvo::test::run(_client->postEmpty(QStringLiteral("/meeting/sessions/%1/export-note").arg(meeting.id), true)).value;
    const WorkspaceNote note = WorkspaceNote::fromJson(exported);
    EXPECT_TRUE(note.isMeeting());
    EXPECT_EQ(MeetingItem::fromJson(getJson(QStringLiteral("/meeting/sessions/") + meeting.id)).noteId, note.id);
}

TEST_F(ContractTest, ServerErrorsReachTheClientAsStatusAndMessage) {
    try {
        getJson(QStringLiteral("/workspace/notes/missing"));
        FAIL() << "expected an error";
    } catch (const TamvoClientException& e) {
        EXPECT_EQ(e.statusCode(), 404);
        EXPECT_EQ(e.message().value_or(QString()), QStringLiteral("Note not found"));
    }
}

}  // namespace
}  // namespace tamvo::backend::test
