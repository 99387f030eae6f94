// Notes, tasks, reminders, calendar events, meetings, dictation, rewrite and the assistant's
// history.

#include "api/models/activity_models.h"
#include "api/models/json_fields.h"
#include "api/models/meeting_models.h"
#include "api/models/workspace_models.h"
#include "api/result_shapes.h"
#include "api/tamvo_client.h"

#include <algorithm>

namespace tamvo {

using client_detail::requireObject;
using client_detail::shaped;

namespace {

nlohmann::ordered_json textArray(const QStringList& texts) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& text : texts) list.push_back(text.toStdString());
    return list;
}

QString notePath(const QString& id, const char* tail = "") {
    return QStringLiteral("/workspace/notes/") + TamvoClient::pathSegment(id) + QLatin1String(tail);
}

QString assistantSessionPath(const QString& sessionId) {
    return QStringLiteral("/assistant/sessions/") + TamvoClient::pathSegment(sessionId);
}

}  // namespace

// --- notes ----------------------------------------------------------------------------------

QCoro::Task<std::vector<WorkspaceNote>> TamvoClient::listNotes() const {
    return shaped(get(QStringLiteral("/workspace/notes")), strictArrayResult<WorkspaceNote>);
}

QCoro::Task<WorkspaceNote> TamvoClient::getNote(const QString& id) const {
    return shaped(get(notePath(id)), objectResult<WorkspaceNote>);
}

QCoro::Task<WorkspaceNote> TamvoClient::createNote(const QString& title, const std::optional<QString>& parentId,
                                                   const QString& idempotencyKey) const {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["title"] = title.toStdString();
    if (parentId) body["parentId"] = parentId->toStdString();
    body["source"] = "manual";
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/workspace/notes"), body, idempotencyKey), objectResult<WorkspaceNote>);
}

QCoro::Task<WorkspaceNote> TamvoClient::updateNote(const QString& id, const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, notePath(id), requireObject(changes, "note changes")),
                  objectResult<WorkspaceNote>);
}

QCoro::Task<void> TamvoClient::deleteNote(const QString& id) const { return remove(notePath(id)); }

QCoro::Task<GraphDataResponse> TamvoClient::getGraphData() const {
    return shaped(get(QStringLiteral("/workspace/notes/graph")), objectResult<GraphDataResponse>);
}

QCoro::Task<std::vector<NoteRevision>> TamvoClient::getRevisions(const QString& id) const {
    return shaped(get(notePath(id, "/revisions")), strictArrayResult<NoteRevision>);
}

QCoro::Task<std::vector<ForwardLinkView>> TamvoClient::getForwardLinks(const QString& id) const {
    return shaped(get(notePath(id, "/forward-links")), strictArrayResult<ForwardLinkView>);
}

QCoro::Task<std::vector<BacklinkView>> TamvoClient::getBacklinks(const QString& id) const {
    return shaped(get(notePath(id, "/backlinks")), strictArrayResult<BacklinkView>);
}

// --- tasks ----------------------------------------------------------------------------------

QCoro::Task<std::vector<WorkspaceTask>> TamvoClient::listTasks() const {
    return shaped(get(QStringLiteral("/workspace/tasks")), [](const ApiAnswer& answer) {
        return arrayOrDataResult<WorkspaceTask>(answer, QStringLiteral("Unexpected tasks list payload"));
    });
}

QCoro::Task<WorkspaceTask> TamvoClient::getTask(const QString& id) const {
    return shaped(get(QStringLiteral("/workspace/tasks/") + pathSegment(id)), [](const ApiAnswer& answer) {
        return checkedObjectResult<WorkspaceTask>(answer, QStringLiteral("Unexpected task payload"));
    });
}

QCoro::Task<WorkspaceTask> TamvoClient::createTask(const QString& title, const CreateTaskOptions& options) const {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["title"] = title.toStdString();
    if (!options.body.isEmpty()) body["body"] = options.body.toStdString();
    if (options.dueAt) body["dueAt"] = options.dueAt->toStdString();
    body["priority"] = std::clamp<int64_t>(options.priority, 1, 5);
    if (!options.tags.isEmpty()) body["tags"] = textArray(options.tags);
    if (options.mentionNoteIds && !options.mentionNoteIds->isEmpty())
        body["mentionNoteIds"] = textArray(*options.mentionNoteIds);
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/workspace/tasks"), body, options.idempotencyKey.value_or(QString())),
                  [](const ApiAnswer& answer) {
        return checkedObjectResult<WorkspaceTask>(answer, QStringLiteral("Unexpected create-task payload"));
    });
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::updateTaskJson(const QString& id, const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/workspace/tasks/") + pathSegment(id),
                           requireObject(changes, "task changes")),
                  mapResult);
}

QCoro::Task<WorkspaceTask> TamvoClient::updateTask(const QString& id, const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/workspace/tasks/") + pathSegment(id),
                           requireObject(changes, "task changes")),
                  [](const ApiAnswer& answer) { return WorkspaceTask::fromJson(mapResult(answer)); });
}

QCoro::Task<void> TamvoClient::deleteTask(const QString& id) const {
    return remove(QStringLiteral("/workspace/tasks/") + pathSegment(id));
}

// --- reminders ------------------------------------------------------------------------------

QCoro::Task<std::vector<WorkspaceReminder>> TamvoClient::listReminders() const {
    return shaped(get(QStringLiteral("/workspace/reminders")), strictArrayResult<WorkspaceReminder>);
}

QCoro::Task<WorkspaceReminder> TamvoClient::getReminder(const QString& id) const {
    return shaped(get(QStringLiteral("/workspace/reminders/") + pathSegment(id)), objectResult<WorkspaceReminder>);
}

QCoro::Task<WorkspaceReminder> TamvoClient::createReminder(const QString& message, const QString& remindAt,
                                                           const QString& idempotencyKey) const {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["message"] = message.toStdString();
    body["remindAt"] = remindAt.toStdString();
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/workspace/reminders"), body, idempotencyKey),
                  objectResult<WorkspaceReminder>);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::updateReminderJson(const QString& id,
                                                            const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/workspace/reminders/") + pathSegment(id),
                           requireObject(changes, "reminder changes")),
                  mapResult);
}

QCoro::Task<WorkspaceReminder> TamvoClient::updateReminder(const QString& id,
                                                           const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/workspace/reminders/") + pathSegment(id),
                           requireObject(changes, "reminder changes")),
                  [](const ApiAnswer& answer) { return WorkspaceReminder::fromJson(mapResult(answer)); });
}

QCoro::Task<void> TamvoClient::deleteReminder(const QString& id) const {
    return remove(QStringLiteral("/workspace/reminders/") + pathSegment(id));
}

// --- calendar -------------------------------------------------------------------------------

QCoro::Task<std::vector<WorkspaceEvent>> TamvoClient::listEvents() const {
    return shaped(get(QStringLiteral("/workspace/calendar")), strictArrayResult<WorkspaceEvent>);
}

QCoro::Task<WorkspaceEvent> TamvoClient::getEvent(const QString& id) const {
    return shaped(get(QStringLiteral("/workspace/calendar/") + pathSegment(id)), objectResult<WorkspaceEvent>);
}

QCoro::Task<void> TamvoClient::deleteEvent(const QString& id) const {
    return remove(QStringLiteral("/workspace/calendar/") + pathSegment(id));
}

// --- meetings -------------------------------------------------------------------------------

QCoro::Task<std::vector<MeetingItem>> TamvoClient::listMeetingItems() const {
    return shaped(get(QStringLiteral("/meeting/sessions")), [](const ApiAnswer& answer) {
        return arrayOrDataResult<MeetingItem>(answer, QStringLiteral("Unexpected meeting list payload"));
    });
}

QCoro::Task<MeetingItem> TamvoClient::getMeeting(const QString& id) const {
    return shaped(get(QStringLiteral("/meeting/sessions/") + pathSegment(id)), [](const ApiAnswer& answer) {
        return checkedObjectResult<MeetingItem>(answer, QStringLiteral("Unexpected meeting detail payload"));
    });
}

QCoro::Task<MeetingItem> TamvoClient::updateMeeting(const QString& id, const nlohmann::ordered_json& changes) const {
    return shaped(sendJson(HttpMethod::Patch, QStringLiteral("/meeting/sessions/") + pathSegment(id),
                           requireObject(changes, "meeting changes")),
                  objectResult<MeetingItem>);
}

QCoro::Task<void> TamvoClient::deleteMeeting(const QString& id) const {
    return remove(QStringLiteral("/meeting/sessions/") + pathSegment(id));
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::exportMeetingToNote(const QString& id) const {
    // The backend expects the JSON content type here although nothing is sent.
    return shaped(postEmpty(QStringLiteral("/meeting/sessions/") + pathSegment(id) + QStringLiteral("/export-note"), true),
                  mapResult);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::createMeetingSession(const MeetingSessionUpload& upload) const {
    MultipartForm form;
    form.addFile(QStringLiteral("audio"), upload.audioPath);
    if (upload.systemAudioPath && !upload.systemAudioPath->isEmpty())
        form.addFile(QStringLiteral("system"), *upload.systemAudioPath);
    form.addField(QStringLiteral("meetingType"), upload.meetingType);
    form.addField(QStringLiteral("summaryLanguage"), upload.summaryLanguage);
    form.addField(QStringLiteral("durationSeconds"), QString::number(upload.durationSeconds));
    form.addFieldIfNotEmpty(QStringLiteral("summaryInstructions"), upload.summaryInstructions);
    form.addFieldIfNotEmpty(QStringLiteral("spokenLanguageHint"), upload.spokenLanguageHint);
    if (!upload.bookmarks.empty()) {
        const nlohmann::ordered_json seconds = upload.bookmarks;
        form.addField(QStringLiteral("bookmarks"), QString::fromStdString(seconds.dump()));
    }
    return shaped(postMultipart(QStringLiteral("/meeting/sessions"), form, MultipartAuth::ByHand,
                                upload.idempotencyKey.value_or(QString())),
                  [](const ApiAnswer& answer) {
        nlohmann::ordered_json map = mapResult(answer);
        const auto status = map.find("status");
        if (status != map.end() && *status == "failed")
            throw TamvoClientException(502, QStringLiteral("Meeting processing failed"));
        return map;
    });
}

// --- dictation and rewrite ------------------------------------------------------------------

QCoro::Task<nlohmann::ordered_json> TamvoClient::dictate(const std::optional<QString>& presetId,
                                                 const DictateOptions& options) const {
    const nlohmann::ordered_json& parts = options.selectedParts;
    if (!parts.is_null() && !parts.is_array())
        throw ApiArgumentError(QStringLiteral("The selected parts must be a JSON array"));
    MultipartForm form;
    form.addFieldIfNotEmpty(QStringLiteral("text"), options.text);
    form.addFieldIfNotEmpty(QStringLiteral("appLabel"), options.appLabel);
    form.addFieldIfNotEmpty(QStringLiteral("presetId"), presetId);
    if (parts.is_array() && !parts.empty())
        form.addField(QStringLiteral("selectedParts"), QString::fromStdString(parts.dump()));
    if (options.wav && !options.wav->isEmpty()) form.addSpeech(*options.wav);
    return shaped(postMultipart(QStringLiteral("/dictate/sessions"), form, MultipartAuth::ByHand,
                                options.idempotencyKey.value_or(QString())),
                  mapResult);
}

QCoro::Task<std::vector<DictateSession>> TamvoClient::listDictateSessions() const {
    return shaped(get(QStringLiteral("/dictate/sessions?limit=20")), strictArrayResult<DictateSession>);
}

QCoro::Task<nlohmann::ordered_json> TamvoClient::rewrite(const QString& action, const std::optional<QString>& instruction,
                                                 const QString& text) const {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["text"] = text.toStdString();
    body["action"] = action.toStdString();
    if (instruction && !instruction->isEmpty()) body["instruction"] = instruction->toStdString();
    return shaped(sendJson(HttpMethod::Post, QStringLiteral("/rewrite"), body), mapResult);
}

// --- assistant history and undo -------------------------------------------------------------

QCoro::Task<std::vector<AssistantSessionSummary>> TamvoClient::listAssistantSessions() const {
    return shaped(get(QStringLiteral("/assistant/sessions")), strictArrayResult<AssistantSessionSummary>);
}

QCoro::Task<std::vector<AssistantAction>> TamvoClient::getAssistantActions(const QString& sessionId) const {
    return shaped(get(assistantSessionPath(sessionId)), [](const ApiAnswer& answer) {
        shapes_detail::requireContent(answer);
        const JsonFields fields(answer.value, "assistant session");
        const nlohmann::ordered_json* actions = fields.array("actions");
        if (!actions) return std::vector<AssistantAction>{};
        return shapes_detail::parseArray<AssistantAction>(*actions, true);
    });
}

QCoro::Task<int64_t> TamvoClient::_undoAssistant(const QString& path) const {
    return shaped(sendJson(HttpMethod::Post, path, nlohmann::ordered_json::object()), countResult);
}

QCoro::Task<int64_t> TamvoClient::undoAssistantSession(const QString& sessionId) const {
    return _undoAssistant(assistantSessionPath(sessionId) + QStringLiteral("/undo"));
}

QCoro::Task<int64_t> TamvoClient::undoAssistantAction(const QString& sessionId, const QString& actionId) const {
    return _undoAssistant(assistantSessionPath(sessionId) + QStringLiteral("/actions/") + pathSegment(actionId) +
                          QStringLiteral("/undo"));
}

QCoro::Task<int64_t> TamvoClient::undoAssistantTurn(const QString& runId, int64_t turnIndex) const {
    return _undoAssistant(assistantSessionPath(runId) + QStringLiteral("/turns/") + QString::number(turnIndex) +
                          QStringLiteral("/undo"));
}

}  // namespace tamvo
