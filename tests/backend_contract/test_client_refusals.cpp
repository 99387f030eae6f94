#include "client_contract.h"

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/models/automation_models.h"
#include "api/models/meeting_models.h"
#include "api/models/memory_models.h"
#include "api/models/workspace_models.h"

#include <functional>

namespace tamvo::backend::test {
namespace test_client_refusals {

// What one user has, as the client reads it: one row of everything a refused request could touch.
struct Seeded {
    WorkspaceNote note;
    WorkspaceTask task;
    WorkspaceReminder reminder;
    VoicePreset preset;
    RewriteMacro macro;
    DictionaryTerm term;
    QString meetingId;
    Automation automation;
    QString sessionId;
};

// One client call; its answer is dropped.
using Call = std::function<QCoro::Task<void>(const TamvoClient&, const Seeded&)>;

struct Case {
    const char* what;
    int64_t status;
    Call call;
};

template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
    co_await std::move(task);
}

class RefusalContract : public ClientContractTest {
protected:
    void SetUp() override {
        ClientContractTest::SetUp();
        _seeded.note = call(_client->createNote(QStringLiteral("Keep")));
        _seeded.task = call(_client->createTask(QStringLiteral("Keep task")));
        _seeded.reminder = call(_client->createReminder(QStringLiteral("Keep reminder"), QStringLiteral("2026-09-01T08:00:00Z")));
        VoicePreset preset;
        preset.name = QStringLiteral("Keep preset");
        _seeded.preset = call(_client->createPreset(preset.toBody()));
        _seeded.macro = call(_client->createMacro({{"name", "Keep macro"}, {"instruction", "shorter"}}));
        _seeded.term = call(_client->createDictionaryTerm({{"term", "Keep term"}, {"hint", ""}}));
        MeetingSessionUpload upload;
        upload.audioPath = writeFile(QStringLiteral("keep.m4a"), QByteArray("audio"));
        upload.meetingType = QStringLiteral("general");
        upload.summaryLanguage = QStringLiteral("same_as_meeting");
        _seeded.meetingId = QString::fromStdString(call(_client->createMeetingSession(upload))["id"].get<std::string>());
        _seeded.automation = call(_client->createAutomation(
            {{"name", "Keep automation"}, {"instructions", "x"}, {"scheduleKind", "once"}, {"timezone", "UTC"},
             {"runAt", "2030-01-01T00:00:00Z"}, {"resourcePolicy", {{"kinds", {"tasks"}}, {"allowWrites", false}}},
             {"deliveryPolicy", {{"inApp", true}, {"email", false}}}}));
        call(_client->putMemoryProfile({{"sketch", "kept"}, {"conditions", nlohmann::ordered_json::array()}}));
        const HttpResult turn = sendForm(QStringLiteral("/assistant/sessions"), {{"text", "add a task keep me", {}}}, _token);
        ASSERT_EQ(turn.status, 200);
        _seeded.sessionId = call(_client->listAssistantSessions()).at(0).id;
    }

    // Everything the user has, as the client's lists show it.
    std::string snapshot() {
        nlohmann::ordered_json all;
        all["notes"] = call(_client->get(QStringLiteral("/workspace/notes"))).value;
        all["revisions"] = call(_client->get(QStringLiteral("/workspace/notes/%1/revisions").arg(_seeded.note.id))).value;
        all["tasks"] = call(_client->get(QStringLiteral("/workspace/tasks"))).value;
        all["reminders"] = call(_client->get(QStringLiteral("/workspace/reminders"))).value;
        all["events"] = call(_client->get(QStringLiteral("/workspace/calendar"))).value;
        all["meetings"] = call(_client->get(QStringLiteral("/meeting/sessions"))).value;
        all["automations"] = call(_client->get(QStringLiteral("/me/automations"))).value;
        all["config"] = call(_client->get(QStringLiteral("/me/capture-config"))).value;
        all["memory"] = call(_client->exportMemory());
        all["memory"].erase("exportedAt");
        all["onboarding"] = call(_client->getOnboarding());
        all["dictation"] = call(_client->get(QStringLiteral("/dictate/sessions"))).value;
        all["assistant"] = call(_client->get(QStringLiteral("/assistant/sessions/") + _seeded.sessionId)).value;
        return all.dump(2);
    }

    // Runs every case and checks each is refused with its status and a message, and that none
    // of them changed anything.
    void expectRefusedWithoutChanges(const std::vector<Case>& cases) {
        const std::string before = snapshot();
        for (const Case& c : cases) {
            const std::optional<TamvoClientException> e = refusal(c.call(*_client, _seeded));
            ASSERT_TRUE(e.has_value()) << c.what << ": accepted";
            EXPECT_EQ(e->statusCode(), c.status) << c.what << ": " << qPrintable(e->message().value_or(QString()));
            EXPECT_FALSE(e->message().value_or(QString()).trimmed().isEmpty()) << c.what;
        }
        EXPECT_EQ(snapshot(), before);
    }

    Seeded _seeded;
};

TEST_F(RefusalContract, WrongTypesAndValuesAreRefusedAndChangeNothing) {
    const QString emptyAudio = writeFile(QStringLiteral("empty.m4a"), {});
    const std::vector<Case> cases = {
        {"note title of the wrong type", 400, [](auto& c, auto& s) { return drop(c.updateNote(s.note.id, {{"title", 5}})); }},
        {"note tags as text", 400, [](auto& c, auto& s) { return drop(c.updateNote(s.note.id, {{"body", "x"}, {"tags", "a,b"}})); }},
        {"note version as text", 400,
         [](auto& c, auto& s) { return drop(c.updateNote(s.note.id, {{"body", "x"}, {"expectedVersion", "1"}})); }},
        {"note placed inside itself", 400,
         [](auto& c, auto& s) { return drop(c.updateNote(s.note.id, {{"parentId", s.note.id.toStdString()}})); }},
        {"note under an unknown parent", 404,
         [](auto& c, auto&) { return drop(c.createNote(QStringLiteral("Orphan"), QStringLiteral("no-such-note"))); }},
        {"task status unknown after a valid title", 400,
         [](auto& c, auto& s) { return drop(c.updateTask(s.task.id, {{"title", "changed"}, {"status", "finished"}})); }},
        {"task priority out of range", 400, [](auto& c, auto& s) { return drop(c.updateTask(s.task.id, {{"priority", 9}})); }},
        {"task due time unreadable", 400, [](auto& c, auto& s) { return drop(c.updateTask(s.task.id, {{"dueAt", "next week"}})); }},
        {"task mentions an unknown note", 404,
         [](auto& c, auto& s) { return drop(c.updateTaskJson(s.task.id, {{"mentionNoteIds", {"no-such-note"}}})); }},
        {"task without a title", 400, [](auto& c, auto&) { return drop(c.createTask(QStringLiteral("   "))); }},
        {"task due time not a time", 400,
         [](auto& c, auto&) {
             CreateTaskOptions options;
             options.dueAt = QStringLiteral("soon");
             return drop(c.createTask(QStringLiteral("Later"), options));
         }},
        {"reminder time unreadable", 400,
         [](auto& c, auto&) { return drop(c.createReminder(QStringLiteral("x"), QStringLiteral("tomorrow-ish"))); }},
        {"reminder without a message", 400,
         [](auto& c, auto&) { return drop(c.createReminder(QString(), QStringLiteral("2026-01-01T00:00:00Z"))); }},
        {"reminder status unknown", 400,
         [](auto& c, auto& s) { return drop(c.updateReminder(s.reminder.id, {{"status", "snoozed"}})); }},
        {"reminder time removed", 400,
         [](auto& c, auto& s) { return drop(c.updateReminderJson(s.reminder.id, {{"remindAt", nullptr}})); }},
        {"profile zone unknown after a valid hint", 400,
         [](auto& c, auto&) { return drop(c.updateMe({{"spokenLanguageHint", "changed"}, {"timezone", "Mars/Olympus"}})); }},
        {"profile flag as text", 400, [](auto& c, auto&) { return drop(c.updateMe({{"stripSilence", "no"}})); }},
        {"profile picks an unknown preset", 404,
         [](auto& c, auto&) { return drop(c.updateMe({{"activeVoicePresetId", "no-such-preset"}})); }},
        {"preset without a name", 400, [](auto& c, auto&) { return drop(c.createPreset({{"name", ""}})); }},
        {"preset flag as text", 400,
         [](auto& c, auto& s) { return drop(c.updatePreset(s.preset.id, {{"name", "changed"}, {"selectionContext", "yes"}})); }},
        {"presets reordered without all of them", 400,
         [](auto& c, auto&) { return drop(c.reorderPresets({QStringLiteral("no-such-preset")})); }},
        {"macro without a name", 400, [](auto& c, auto&) { return drop(c.createMacro({{"instruction", "x"}})); }},
        {"dictionary term emptied", 400, [](auto& c, auto& s) { return drop(c.updateDictionaryTerm(s.term.id, {{"term", "  "}})); }},
        {"automation schedule unknown", 400,
         [](auto& c, auto&) {
             return drop(c.createAutomation({{"name", "x"}, {"instructions", "y"}, {"scheduleKind", "yearly"},
                                             {"timezone", "UTC"}, {"runAt", "2030-01-01T00:00:00Z"}}));
         }},
        {"automation status unknown", 400,
         [](auto& c, auto& s) { return drop(c.updateAutomation(s.automation.id, {{"status", "deleted"}})); }},
        {"automation reads an unknown kind", 400,
         [](auto& c, auto& s) {
             return drop(c.updateAutomation(s.automation.id, {{"name", "changed"}, {"resourcePolicy", {{"kinds", {"email"}}}}}));
         }},
        {"memory sketch as a number", 400, [](auto& c, auto&) { return drop(c.putMemoryProfile({{"sketch", 5}})); }},
        {"onboarding reply without text", 400, [](auto& c, auto&) { return drop(c.replyOnboarding(1, 0, QString())); }},
        {"onboarding spoken reply that is not audio", 400,
         [](auto& c, auto&) { return drop(c.replyOnboarding(1, 0, QString(), QByteArray("not a wav file at all"))); }},
        {"onboarding status unknown", 400, [](auto& c, auto&) { return drop(c.saveOnboarding({{"status", "done"}})); }},
        {"meeting title emptied", 400, [](auto& c, auto& s) { return drop(c.updateMeeting(s.meetingId, {{"title", " "}})); }},
        {"meeting without audio", 400,
         [emptyAudio](auto& c, auto&) {
             MeetingSessionUpload upload;
             upload.audioPath = emptyAudio;
             return drop(c.createMeetingSession(upload));
         }},
        {"dictation with neither text nor speech", 400, [](auto& c, auto&) { return drop(c.dictate(std::nullopt, {})); }},
        {"dictation with an unknown preset", 404,
         [](auto& c, auto&) {
             DictateOptions options;
             options.text = QStringLiteral("hello");
             return drop(c.dictate(QStringLiteral("no-such-preset"), options));
         }},
        {"dictation speech that is not audio", 400,
         [](auto& c, auto&) {
             DictateOptions options;
             options.wav = QByteArray("RIFF but nothing else");
             return drop(c.dictate(std::nullopt, options));
         }},
        {"rewrite of blank text", 400, [](auto& c, auto&) { return drop(c.rewrite(QStringLiteral("refine"), std::nullopt, QStringLiteral("  "))); }},
    };
    expectRefusedWithoutChanges(cases);
}

TEST_F(RefusalContract, UnknownIdsAreNotFoundAndChangeNothing) {
    const QString none = QStringLiteral("no-such-id");
    const std::vector<Case> cases = {
        {"getNote", 404, [none](auto& c, auto&) { return drop(c.getNote(none)); }},
        {"updateNote", 404, [none](auto& c, auto&) { return drop(c.updateNote(none, {{"title", "x"}})); }},
        {"deleteNote", 404, [none](auto& c, auto&) { return c.deleteNote(none); }},
        {"getRevisions", 404, [none](auto& c, auto&) { return drop(c.getRevisions(none)); }},
        {"getForwardLinks", 404, [none](auto& c, auto&) { return drop(c.getForwardLinks(none)); }},
        {"getBacklinks", 404, [none](auto& c, auto&) { return drop(c.getBacklinks(none)); }},
        {"getTask", 404, [none](auto& c, auto&) { return drop(c.getTask(none)); }},
        {"updateTask", 404, [none](auto& c, auto&) { return drop(c.updateTask(none, {{"status", "done"}})); }},
        {"deleteTask", 404, [none](auto& c, auto&) { return c.deleteTask(none); }},
        {"getReminder", 404, [none](auto& c, auto&) { return drop(c.getReminder(none)); }},
        {"updateReminder", 404, [none](auto& c, auto&) { return drop(c.updateReminder(none, {{"status", "done"}})); }},
        {"deleteReminder", 404, [none](auto& c, auto&) { return c.deleteReminder(none); }},
        {"getEvent", 404, [none](auto& c, auto&) { return drop(c.getEvent(none)); }},
        {"deleteEvent", 404, [none](auto& c, auto&) { return c.deleteEvent(none); }},
        {"getMeeting", 404, [none](auto& c, auto&) { return drop(c.getMeeting(none)); }},
        {"updateMeeting", 404, [none](auto& c, auto&) { return drop(c.updateMeeting(none, {{"title", "x"}})); }},
        {"deleteMeeting", 404, [none](auto& c, auto&) { return c.deleteMeeting(none); }},
        {"exportMeetingToNote", 404, [none](auto& c, auto&) { return drop(c.exportMeetingToNote(none)); }},
        {"updateAutomation", 404, [none](auto& c, auto&) { return drop(c.updateAutomation(none, {{"status", "paused"}})); }},
        {"deleteAutomation", 404, [none](auto& c, auto&) { return c.deleteAutomation(none); }},
        {"runAutomation", 404, [none](auto& c, auto&) { return drop(c.runAutomation(none)); }},
        {"listAutomationRuns", 404, [none](auto& c, auto&) { return drop(c.listAutomationRuns(none)); }},
        {"forgetMemoryAtom", 404, [none](auto& c, auto&) { return c.forgetMemoryAtom(none); }},
        {"forgetMemoryScenario", 404, [none](auto& c, auto&) { return c.forgetMemoryScenario(none); }},
        {"updateDictionaryTerm", 404, [none](auto& c, auto&) { return drop(c.updateDictionaryTerm(none, {{"term", "x"}})); }},
        {"deleteDictionaryTerm", 404, [none](auto& c, auto&) { return c.deleteDictionaryTerm(none); }},
        {"updatePreset", 404, [none](auto& c, auto&) { return drop(c.updatePreset(none, {{"name", "x"}})); }},
        {"deletePreset", 404, [none](auto& c, auto&) { return c.deletePreset(none); }},
        {"updateMacro", 404, [none](auto& c, auto&) { return drop(c.updateMacro(none, {{"name", "x"}})); }},
        {"deleteMacro", 404, [none](auto& c, auto&) { return c.deleteMacro(none); }},
        {"getAssistantActions", 404, [none](auto& c, auto&) { return drop(c.getAssistantActions(none)); }},
        {"undoAssistantSession", 404, [none](auto& c, auto&) { return drop(c.undoAssistantSession(none)); }},
        {"undoAssistantTurn", 404, [none](auto& c, auto&) { return drop(c.undoAssistantTurn(none, 0)); }},
        {"undoAssistantAction", 404, [none](auto& c, auto& s) { return drop(c.undoAssistantAction(s.sessionId, none)); }},
    };
    expectRefusedWithoutChanges(cases);
}

TEST_F(RefusalContract, OversizedBodiesAndUploadsAreRefusedAndChangeNothing) {
    const std::vector<Case> cases = {
        {"note body over the note limit", 400,
         [](auto& c, auto& s) { return drop(c.updateNote(s.note.id, {{"body", std::string(600'000, 'a')}})); }},
        {"JSON body over the request limit", 413,
         [](auto& c, auto& s) { return drop(c.updateNote(s.note.id, {{"body", std::string(1'200'000, 'a')}})); }},
        {"dictation speech over the upload limit", 413,
         [](auto& c, auto&) {
             DictateOptions options;
             options.wav = silenceWav(1100.0);  // 35 MB
             return drop(c.dictate(std::nullopt, options));
         }},
    };
    expectRefusedWithoutChanges(cases);
}

TEST_F(RefusalContract, MissingUnknownAndRevokedTokensAreRefusedAndChangeNothing) {
    const std::string before = snapshot();
    // Signed out: the client refuses before sending anything.
    const auto signedOut = refusal(clientWithToken({})->createNote(QStringLiteral("Sneaky")));
    ASSERT_TRUE(signedOut.has_value());
    EXPECT_EQ(signedOut->statusCode(), 401);
    EXPECT_EQ(signedOut->message(), QStringLiteral("Not signed in"));

    const auto unknown = refusal(clientWithToken(QStringLiteral("not-a-real-token"))->createNote(QStringLiteral("Sneaky")));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->statusCode(), 401);
    EXPECT_FALSE(unknown->message().value_or(QString()).isEmpty());

    const QString mainToken = _token;
    const QString second = signIn();
    ASSERT_NE(second, mainToken);
    const std::unique_ptr<TamvoClient> secondClient = clientWithToken(second);
    EXPECT_EQ(call(secondClient->me()).id, call(_client->me()).id);
    ASSERT_EQ(send("DELETE", QStringLiteral("/desktop-auth/session"), {}, {}, second).status / 100, 2);
    EXPECT_EQ(refusedStatus(secondClient->createTask(QStringLiteral("Sneaky"))), 401);
    EXPECT_EQ(refusedStatus(secondClient->deleteNote(_seeded.note.id)), 401);
    EXPECT_EQ(refusedStatus(secondClient->wipeMemory()), 401);

    EXPECT_EQ(snapshot(), before) << "the other token still works and nothing changed";
}

}  // namespace
}  // namespace tamvo::backend::test
