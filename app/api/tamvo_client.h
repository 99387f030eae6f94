#pragma once

#include "api/multipart_form.h"
#include "api/tamvo_client_exception.h"
#include "clock/clock.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tamvo {

struct Automation;
struct AutomationRun;
struct BacklinkView;
struct CaptureConfig;
struct DictateSession;
struct DictionaryTerm;
struct ForwardLinkView;
struct GraphDataResponse;
struct Me;
struct MeetingItem;
struct MemoryAtom;
struct MemoryProfile;
struct MemoryScenario;
struct MemorySummary;
struct NoteRevision;
struct RewriteMacro;
struct VoicePreset;
struct WorkspaceEvent;
struct WorkspaceNote;
struct WorkspaceReminder;
struct WorkspaceTask;
struct AssistantAction;
struct AssistantSessionSummary;

// Asked anew for every request; none or empty means signed out.
using TokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

enum class HttpMethod { Get, Post, Patch, Put, Delete };

// A decoded 2xx answer; the status is kept for the result shapes that quote it in their errors.
// An empty body decodes to an empty object, which only the operations without a result accept:
// for the others it is no answer at all.
struct ApiAnswer {
    int64_t statusCode = 0;
    nlohmann::ordered_json value;
    bool empty = false;
};

// A complete HTTP answer before decoding.
struct HttpResponse {
    int64_t statusCode = 0;
    std::optional<QString> reasonPhrase;
    QByteArray contentType;
    QByteArray body;
};

// How a multipart upload is signed: by hand (token first, then the request id) or through the
// shared header builder (request id first).
enum class MultipartAuth { ByHand, Headers };

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// The named options of `createTask`.
struct CreateTaskOptions {
    QString body;                                // sent only when non-empty
    std::optional<QString> dueAt;                // ISO 8601 as the caller formats it
    std::optional<QStringList> mentionNoteIds;   // sent only when non-empty
    int64_t priority = 4;                        // clamped to 1..5
    QStringList tags;                            // sent only when non-empty
    // Sent as the Idempotency-Key header: a repeat of the create makes nothing more.
    std::optional<QString> idempotencyKey;
};

// The named options of `dictate`; empty values are left out of the upload.
struct DictateOptions {
    std::optional<QString> appLabel;
    nlohmann::ordered_json selectedParts = nlohmann::ordered_json::array();  // [{"index","text","elapsedMs"}]
    std::optional<QString> text;
    std::optional<QByteArray> wav;
    // Sent as the Idempotency-Key header.
    std::optional<QString> idempotencyKey;
};

// One finished meeting recording for `createMeetingSession`.
struct MeetingSessionUpload {
    QString audioPath;
    std::optional<QString> systemAudioPath;
    QString meetingType;
    QString summaryLanguage;
    QString summaryInstructions;
    QString spokenLanguageHint;
    int64_t durationSeconds = 0;
    std::vector<double> bookmarks;  // seconds into the recording
    // Sent as the Idempotency-Key header: the meeting is made and transcribed once, however often
    // it is uploaded.
    std::optional<QString> idempotencyKey;
};

// The REST client of the backend. Stateless between calls: every call asks for the token, gets a
// fresh request id and its own HTTP client, and nothing is cached or retried. Every call has a
// time-out on the clock layer and fails with ApiTimeoutError when it passes.
class TamvoClient {
public:
    // The whole exchange of an ordinary call, from sending to the last byte of the answer.
    static constexpr Millis kCallTimeout{30000};
    // Uploads and the assistant turn may take long as a whole; they fail only when nothing moves
    // either way for this long.
    static constexpr Millis kUploadIdleTimeout{120000};

    TamvoClient(QString apiBase, TokenProvider tokenProvider);

    const QString& apiBase() const { return _apiBase; }

    // One identifier as one percent-encoded path segment. Empty, "." and ".." would change
    // which resource the path names and are refused with ApiArgumentError.
    static QString pathSegment(const QString& id);

    // The roads of one call; `path` begins with "/" and may end in a literal query.
    QCoro::Task<ApiAnswer> get(const QString& path) const;
    // The answer is decoded (so it must be empty or JSON) and dropped.
    QCoro::Task<void> remove(const QString& path) const;
    // A non-empty `idempotencyKey` goes as the Idempotency-Key header.
    QCoro::Task<ApiAnswer> sendJson(HttpMethod method, const QString& path, const nlohmann::ordered_json& body,
                                    const QString& idempotencyKey = {}) const;
    // A POST without a body, with or without the JSON content type.
    QCoro::Task<ApiAnswer> postEmpty(const QString& path, bool jsonContentType) const;
    QCoro::Task<ApiAnswer> postMultipart(const QString& path, const MultipartForm& form,
                                         MultipartAuth auth = MultipartAuth::ByHand, const QString& idempotencyKey = {}) const;

    // Turns a complete answer into its JSON value or the matching error.
    static nlohmann::ordered_json _decode(const HttpResponse& response);

    // Maps are JSON objects; caller maps are sent with their keys in the caller's order, and a
    // caller map that is not an object is refused with ApiArgumentError before any request.

    // Profile and capture configuration.
    QCoro::Task<Me> me() const;
    QCoro::Task<Me> updateMe(const nlohmann::ordered_json& changes) const;
    QCoro::Task<CaptureConfig> captureConfig() const;

    // Onboarding.
    QCoro::Task<nlohmann::ordered_json> getOnboarding() const;
    QCoro::Task<nlohmann::ordered_json> saveOnboarding(const nlohmann::ordered_json& state) const;
    // Any `wav`, even an empty one, selects the spoken form.
    QCoro::Task<nlohmann::ordered_json> replyOnboarding(int64_t version, int64_t step, const QString& text,
                                                const std::optional<QByteArray>& wav = std::nullopt) const;

    // Automations.
    QCoro::Task<std::vector<Automation>> listAutomations() const;
    QCoro::Task<Automation> createAutomation(const nlohmann::ordered_json& fields, const QString& idempotencyKey = {}) const;
    QCoro::Task<Automation> updateAutomation(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<void> deleteAutomation(const QString& id) const;
    QCoro::Task<AutomationRun> runAutomation(const QString& id) const;
    QCoro::Task<std::vector<AutomationRun>> listAutomationRuns(const QString& id) const;

    // Memory.
    QCoro::Task<MemorySummary> memorySummary() const;
    QCoro::Task<void> wipeMemory() const;
    QCoro::Task<std::vector<MemoryAtom>> listMemoryAtoms() const;
    QCoro::Task<void> forgetMemoryAtom(const QString& id) const;
    QCoro::Task<std::vector<MemoryScenario>> listMemoryScenarios() const;
    QCoro::Task<void> forgetMemoryScenario(const QString& id) const;
    QCoro::Task<MemoryProfile> putMemoryProfile(const nlohmann::ordered_json& content) const;
    // Any JSON value, as the backend sent it.
    QCoro::Task<nlohmann::ordered_json> exportMemory() const;

    // Dictionary, presets and macros.
    QCoro::Task<std::vector<DictionaryTerm>> listDictionary() const;
    QCoro::Task<DictionaryTerm> createDictionaryTerm(const nlohmann::ordered_json& fields) const;
    QCoro::Task<DictionaryTerm> updateDictionaryTerm(const QString& id, const nlohmann::ordered_json& fields) const;
    QCoro::Task<void> deleteDictionaryTerm(const QString& id) const;
    QCoro::Task<VoicePreset> createPreset(const nlohmann::ordered_json& fields) const;
    QCoro::Task<VoicePreset> updatePreset(const QString& id, const nlohmann::ordered_json& fields) const;
    QCoro::Task<void> deletePreset(const QString& id) const;
    QCoro::Task<std::vector<VoicePreset>> reorderPresets(const QStringList& ids) const;
    QCoro::Task<RewriteMacro> createMacro(const nlohmann::ordered_json& fields) const;
    QCoro::Task<RewriteMacro> updateMacro(const QString& id, const nlohmann::ordered_json& fields) const;
    QCoro::Task<void> deleteMacro(const QString& id) const;

    // Notes.
    QCoro::Task<std::vector<WorkspaceNote>> listNotes() const;
    QCoro::Task<WorkspaceNote> getNote(const QString& id) const;
    QCoro::Task<WorkspaceNote> createNote(const QString& title, const std::optional<QString>& parentId = std::nullopt,
                                          const QString& idempotencyKey = {}) const;
    QCoro::Task<WorkspaceNote> updateNote(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<void> deleteNote(const QString& id) const;
    QCoro::Task<GraphDataResponse> getGraphData() const;
    QCoro::Task<std::vector<NoteRevision>> getRevisions(const QString& id) const;
    QCoro::Task<std::vector<ForwardLinkView>> getForwardLinks(const QString& id) const;
    QCoro::Task<std::vector<BacklinkView>> getBacklinks(const QString& id) const;

    // Tasks.
    QCoro::Task<std::vector<WorkspaceTask>> listTasks() const;
    QCoro::Task<WorkspaceTask> getTask(const QString& id) const;
    QCoro::Task<WorkspaceTask> createTask(const QString& title, const CreateTaskOptions& options = {}) const;
    QCoro::Task<nlohmann::ordered_json> updateTaskJson(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<WorkspaceTask> updateTask(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<void> deleteTask(const QString& id) const;

    // Reminders.
    QCoro::Task<std::vector<WorkspaceReminder>> listReminders() const;
    QCoro::Task<WorkspaceReminder> getReminder(const QString& id) const;
    QCoro::Task<WorkspaceReminder> createReminder(const QString& message, const QString& remindAt,
                                                  const QString& idempotencyKey = {}) const;
    QCoro::Task<nlohmann::ordered_json> updateReminderJson(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<WorkspaceReminder> updateReminder(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<void> deleteReminder(const QString& id) const;

    // Calendar.
    QCoro::Task<std::vector<WorkspaceEvent>> listEvents() const;
    QCoro::Task<WorkspaceEvent> getEvent(const QString& id) const;
    QCoro::Task<void> deleteEvent(const QString& id) const;

    // Meetings.
    QCoro::Task<std::vector<MeetingItem>> listMeetingItems() const;
    QCoro::Task<MeetingItem> getMeeting(const QString& id) const;
    QCoro::Task<MeetingItem> updateMeeting(const QString& id, const nlohmann::ordered_json& changes) const;
    QCoro::Task<void> deleteMeeting(const QString& id) const;
    QCoro::Task<nlohmann::ordered_json> exportMeetingToNote(const QString& id) const;
    // An answer whose "status" is "failed" is TamvoClientException 502 "Meeting processing failed".
    QCoro::Task<nlohmann::ordered_json> createMeetingSession(const MeetingSessionUpload& upload) const;

    // Dictation and rewrite.
    QCoro::Task<nlohmann::ordered_json> dictate(const std::optional<QString>& presetId, const DictateOptions& options = {}) const;
    QCoro::Task<std::vector<DictateSession>> listDictateSessions() const;
    QCoro::Task<nlohmann::ordered_json> rewrite(const QString& action, const std::optional<QString>& instruction,
                                        const QString& text) const;

    // Assistant history and undo.
    QCoro::Task<std::vector<AssistantSessionSummary>> listAssistantSessions() const;
    QCoro::Task<std::vector<AssistantAction>> getAssistantActions(const QString& sessionId) const;
    QCoro::Task<int64_t> undoAssistantSession(const QString& sessionId) const;
    QCoro::Task<int64_t> undoAssistantAction(const QString& sessionId, const QString& actionId) const;
    QCoro::Task<int64_t> undoAssistantTurn(const QString& runId, int64_t turnIndex) const;

    // One assistant turn over HTTP: typed text, recorded speech or both; a non-empty `sessionId`
    // continues that conversation. The backend answers with one JSON object or streams NDJSON
    // frames; the result is the reply object (the last "done" frame of a stream). A stream's
    // "error" frame fails the call with its message even after a "done".
    QCoro::Task<nlohmann::ordered_json> assistant(const std::optional<QString>& sessionId, const std::optional<QString>& text,
                                          const std::optional<QByteArray>& wav) const;

private:
    QCoro::Task<int64_t> _undoAssistant(const QString& path) const;

    QString _root() const;
    static QString _requestId();
    static QCoro::Task<HeaderList> _headers(TokenProvider tokens, bool json = true);
    // The session token, or TamvoClientException 401 "Not signed in".
    static QCoro::Task<QString> _requireToken(TokenProvider tokens);
    static QCoro::Task<ApiAnswer> _send(QString url, HttpMethod method, HeaderList headers,
                                        std::optional<QByteArray> body);
    static QCoro::Task<ApiAnswer> _call(QString url, TokenProvider tokens, HttpMethod method,
                                        std::optional<QByteArray> body, bool json, QString idempotencyKey = {});
    static QCoro::Task<ApiAnswer> _multipart(QString url, TokenProvider tokens, MultipartForm form,
                                             MultipartAuth auth, QString idempotencyKey = {});
    static QCoro::Task<nlohmann::ordered_json> _assistant(QString url, TokenProvider tokens, std::optional<QString> text,
                                                  std::optional<QByteArray> wav);

    QString _apiBase;
    TokenProvider _tokenProvider;
};

namespace client_detail {
// Awaits one call and shapes its answer; free of the client, so a call outlives the client.
template <typename Shape>
auto shaped(QCoro::Task<ApiAnswer> call, Shape shape) -> QCoro::Task<decltype(shape(std::declval<const ApiAnswer&>()))> {
    const ApiAnswer answer = co_await std::move(call);
    co_return shape(answer);
}
// Refuses a caller's map that is not a JSON object.
const nlohmann::ordered_json& requireObject(const nlohmann::ordered_json& map, const char* what);
}  // namespace client_detail

}  // namespace tamvo
