#include "client_contract.h"

#include "api/models/account_models.h"
#include "api/models/activity_models.h"
#include "api/models/meeting_models.h"
#include "api/models/memory_models.h"
#include "api/models/workspace_models.h"

#include <QTest>

#include <algorithm>

namespace tamvo::backend::test {
namespace test_client_activity {

class ActivityContract : public ClientContractTest {
protected:
    // One assistant turn over the stream route; answers its "done" frame.
    nlohmann::ordered_json turn(const QString& path, const QByteArray& text) {
        const HttpResult r = sendForm(path, {{"requestId", "req-1", {}}, {"text", text, {}}}, _token);
        EXPECT_EQ(r.status, 200) << r.body.constData();
        nlohmann::ordered_json done;
        for (const QByteArray& line : r.body.split('\n')) {
            if (line.trimmed().isEmpty()) continue;
            const nlohmann::ordered_json frame = nlohmann::ordered_json::parse(line.toStdString());
            if (frame["type"] == "done") done = frame;
        }
        EXPECT_TRUE(done.is_object()) << r.body.constData();
        return done;
    }
    // The meeting once its summary is made: it is answered as soon as it is stored, still processing.
    MeetingItem summarized(const QString& id) {
        MeetingItem meeting;
        const bool ready = QTest::qWaitFor([&] {
            meeting = call(_client->getMeeting(id));
            return meeting.status != QLatin1String("processing");
        }, 30000);
        EXPECT_TRUE(ready) << "the meeting is still being summarised";
        return meeting;
    }
    QStringList taskTitles() {
        QStringList titles;
        for (const WorkspaceTask& task : call(_client->listTasks())) titles << task.title;
        titles.sort();
        return titles;
    }
};

TEST_F(ActivityContract, MeetingUploadReadRenameExportAndDelete) {
    MeetingSessionUpload upload;
    upload.audioPath = writeFile(QStringLiteral("meeting.m4a"), QByteArray("not really aac"));
    upload.systemAudioPath = writeFile(QStringLiteral("system.m4a"), QByteArray("system side"));
    upload.meetingType = QStringLiteral("standup");
    upload.summaryLanguage = QStringLiteral("en");
    upload.summaryInstructions = QStringLiteral("Bullet points");
    upload.spokenLanguageHint = QStringLiteral("en-US");
    upload.durationSeconds = 95;
    upload.bookmarks = {12.5, 60};
    const nlohmann::ordered_json answer = call(_client->createMeetingSession(upload));
    ASSERT_TRUE(answer.contains("id"));
    const MeetingItem created = MeetingItem::fromJson(answer);
    EXPECT_EQ(created.status, QStringLiteral("processing"));
    EXPECT_EQ(created.meetingType, QStringLiteral("standup"));
    EXPECT_EQ(created.summaryLanguage, QStringLiteral("en"));
    EXPECT_EQ(created.durationSeconds, 95);
    EXPECT_FALSE(created.noteId.has_value());
    const MeetingItem ready = summarized(created.id);
    EXPECT_EQ(ready.status, QStringLiteral("ready"));
    EXPECT_FALSE(ready.summary.isEmpty()) << "the summary says why there is no transcript";

    const MeetingItem renamed = call(_client->updateMeeting(created.id, {{"title", "Monday standup"}}));
    EXPECT_EQ(renamed.title, QStringLiteral("Monday standup"));
    const MeetingItem fetched = call(_client->getMeeting(created.id));
    EXPECT_EQ(fetched.title, QStringLiteral("Monday standup"));
    EXPECT_EQ(fetched.durationSeconds, 95);
    const std::vector<MeetingItem> meetings = call(_client->listMeetingItems());
    ASSERT_EQ(meetings.size(), 1u);
    EXPECT_EQ(meetings[0].id, created.id);

    const nlohmann::ordered_json exported = call(_client->exportMeetingToNote(created.id));
    ASSERT_TRUE(exported["noteId"].is_string());
    const QString noteId = QString::fromStdString(exported["noteId"].get<std::string>());
    const WorkspaceNote note = call(_client->getNote(noteId));
    EXPECT_TRUE(note.isMeeting());
    EXPECT_EQ(note.title, QStringLiteral("Monday standup"));
    EXPECT_EQ(call(_client->getMeeting(created.id)).noteId, noteId);

    call(_client->deleteMeeting(created.id));
    EXPECT_TRUE(call(_client->listMeetingItems()).empty());
    EXPECT_EQ(refusedStatus(_client->getMeeting(created.id)), 404);
    EXPECT_EQ(call(_client->getNote(noteId)).id, noteId) << "the exported note stays";
}

TEST_F(ActivityContract, SpokenMeetingIsTranscribed) {
    const QByteArray wav = silenceWav(0.5);
    MeetingSessionUpload upload;
    upload.audioPath = writeFile(QStringLiteral("meeting.wav"), wav);
    upload.meetingType = QStringLiteral("general");
    upload.summaryLanguage = QStringLiteral("same_as_meeting");
    upload.durationSeconds = 1;
    const MeetingItem created = MeetingItem::fromJson(call(_client->createMeetingSession(upload)));
    EXPECT_EQ(summarized(created.id).transcript, heard(wav));
}

TEST_F(ActivityContract, DictationTypedSpokenWithPresetAndHistory) {
    DictateOptions typed;
    typed.text = QStringLiteral("um hello there");
    typed.appLabel = QStringLiteral("Mail");
    typed.selectedParts = nlohmann::ordered_json::array({{{"index", 0}, {"text", "hello"}, {"elapsedMs", 120}}});
    const nlohmann::ordered_json first = call(_client->dictate(std::nullopt, typed));
    EXPECT_EQ(first["text"], "Hello there.");

    const QByteArray wav = silenceWav(0.1);
    DictateOptions spoken;
    spoken.wav = wav;
    const nlohmann::ordered_json second = call(_client->dictate(std::nullopt, spoken));
    EXPECT_EQ(QString::fromStdString(second["transcript"].get<std::string>()), heard(wav));

    VoicePreset raw;
    raw.name = QStringLiteral("Raw");
    raw.cleanupLevel = QStringLiteral("none");
    const VoicePreset preset = call(_client->createPreset(raw.toBody()));
    DictateOptions withPreset;
    withPreset.text = QStringLiteral("um keep it all, café ✓");
    const nlohmann::ordered_json third = call(_client->dictate(preset.id, withPreset));
    EXPECT_EQ(third["text"], "um keep it all, café ✓");

    const std::vector<DictateSession> history = call(_client->listDictateSessions());
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0].presetLabel, QStringLiteral("Raw"));
    EXPECT_EQ(history[2].text, QStringLiteral("Hello there."));
    EXPECT_EQ(history[2].transcript, QStringLiteral("um hello there"));
    EXPECT_EQ(history[2].appLabel, QStringLiteral("Mail"));
    EXPECT_TRUE(history[2].createdAt.has_value());

    const nlohmann::ordered_json rewritten = call(_client->rewrite(QStringLiteral("formal"), std::nullopt, QStringLiteral("hey, can't make it")));
    EXPECT_EQ(rewritten["text"], "Hello, cannot make it.");
    const nlohmann::ordered_json instructed =
        call(_client->rewrite(QStringLiteral("custom"), QStringLiteral("make it upper case"), QStringLiteral("ok then")));
    EXPECT_EQ(instructed["text"], "OK THEN.");
}

TEST_F(ActivityContract, AssistantHistoryAndUndoByActionTurnAndSession) {
    const nlohmann::ordered_json firstTurn = turn(QStringLiteral("/assistant/sessions"),
                                          "add a task call the bank; remember that the office code is 42");
    const QString sessionId = QString::fromStdString(firstTurn["sessionId"].get<std::string>());
    EXPECT_EQ(firstTurn["turnIndex"], 0);
    const nlohmann::ordered_json secondTurn =
        turn(QStringLiteral("/assistant/sessions/%1/continue").arg(sessionId), "add a task buy milk; add a task pay rent");
    EXPECT_EQ(secondTurn["turnIndex"], 1);
    EXPECT_EQ(taskTitles(), QStringList({QStringLiteral("Buy milk"), QStringLiteral("Call the bank"), QStringLiteral("Pay rent")}));

    std::vector<AssistantSessionSummary> sessions = call(_client->listAssistantSessions());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].id, sessionId);
    EXPECT_EQ(sessions[0].actionCount, 4);
    EXPECT_EQ(sessions[0].undoableCount, 4);
    EXPECT_TRUE(sessions[0].updatedAt.has_value());

    const std::vector<AssistantAction> actions = call(_client->getAssistantActions(sessionId));
    ASSERT_EQ(actions.size(), 4u);
    for (const AssistantAction& action : actions) {
        EXPECT_EQ(action.operation, QStringLiteral("create"));
        EXPECT_FALSE(action.undone);
    }
    const auto memory = std::find_if(actions.begin(), actions.end(),
                                     [](const AssistantAction& a) { return a.itemKind == QStringLiteral("memory"); });
    ASSERT_NE(memory, actions.end());

    // One action, then the second turn, then whatever is left of the session.
    EXPECT_EQ(call(_client->undoAssistantAction(sessionId, memory->id)), 1);
    EXPECT_TRUE(call(_client->listMemoryAtoms()).empty());
    EXPECT_EQ(call(_client->undoAssistantAction(sessionId, memory->id)), 0) << "already undone";
    EXPECT_EQ(call(_client->undoAssistantTurn(sessionId, 1)), 2);
    EXPECT_EQ(taskTitles(), QStringList{QStringLiteral("Call the bank")});
    EXPECT_EQ(call(_client->undoAssistantSession(sessionId)), 1);
    EXPECT_TRUE(taskTitles().isEmpty());
    EXPECT_EQ(call(_client->undoAssistantSession(sessionId)), 0);

    for (const AssistantAction& action : call(_client->getAssistantActions(sessionId))) EXPECT_TRUE(action.undone);
    sessions = call(_client->listAssistantSessions());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].undoableCount, 0);
    EXPECT_EQ(refusedStatus(_client->undoAssistantSession(QStringLiteral("no-such-session"))), 404);
    EXPECT_EQ(refusedStatus(_client->undoAssistantAction(sessionId, QStringLiteral("no-such-action"))), 404);
}

}  // namespace
}  // namespace tamvo::backend::test
