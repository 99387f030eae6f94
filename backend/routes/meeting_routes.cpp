#include "routes/routes.h"
#include "rules/meeting_rules.h"
#include "server/multipart.h"
#include "server/router.h"
#include "speech/recording_audio.h"
#include "speech/speech.h"
#include "store/context.h"
#include "store/workspace_store.h"
#include "json/json_depth.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtGlobal>

#include <optional>

namespace tamvo::backend {
namespace {

const QString kMeetingColumns = QStringLiteral("id, title, status, meeting_type, summary_language, duration_seconds, transcript, "
                                        "summary, note_id, error_message, created_at");

Json toList(const QStringList& items) {
    Json out = Json::array();
    for (const QString& item : items) out.push_back(toStd(item));
    return out;
}

Json meetingFromRow(const QSqlQuery& q) {
    const QString transcript = q.value(6).toString();
    Json m;
    m["id"] = toStd(q.value(0).toString());
    m["title"] = toStd(q.value(1).toString());
    m["status"] = toStd(q.value(2).toString());
    m["meetingType"] = toStd(q.value(3).toString());
    m["summaryLanguage"] = toStd(q.value(4).toString());
    m["durationSeconds"] = q.value(5).toLongLong();
    m["transcript"] = toStd(transcript);
    m["summary"] = toStd(q.value(7).toString());
    m["summaryPreview"] = toStd(q.value(7).toString().left(160));
    m["actionItems"] = toList(rules::meetingActionItems(transcript));
    m["keyTakeaways"] = toList(rules::meetingTakeaways(transcript));
    m["decisions"] = toList(rules::meetingDecisions(transcript));
    m["segments"] = Json::array();
    m["noteId"] = textOrNull(q.value(8));
    m["errorMessage"] = toStd(q.value(9).toString());
    m["createdAt"] = toStd(q.value(10).toString());
    return m;
}

Json meeting(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM meetings WHERE id = ? AND user_id = ?").arg(kMeetingColumns), {id, userId});
    requireFound(q.next(), "Meeting");
    return meetingFromRow(q);
}

QString meetingDir(const Context& c, const QString& id) {
    // The id is always one we generated, never input, so the folder stays under the data folder.
    return QDir(c.dataDir).filePath(QStringLiteral("meetings/") + id);
}

QString summaryOf(const QString& transcript, const QString& why) {
    if (transcript.trimmed().isEmpty()) return why;
    return rules::meetingSummary(transcript);
}

// The meeting's transcript and summary are in: it is ready. A meeting deleted meanwhile stays gone.
void storeSummary(const Context& c, const QString& id, const QString& transcript, const QString& why) {
    c.db.run(QStringLiteral("UPDATE meetings SET status = 'ready', transcript = ?, summary = ?, updated_at = ? WHERE id = ?"),
             {transcript, summaryOf(transcript, why), c.nowIso(), id});
    qInfo("tamvo-backend: meeting %s summary ready", qPrintable(id));
}

// Transcribes a stored meeting and summarises it. Runs after its upload was answered: the client
// follows the meeting until it is ready instead of holding its upload open meanwhile.
void summarize(Context& c, const QString& id, const QString& audioPath, const std::optional<QString>& systemPath) {
    if (!c.speech.canTranscribe()) {
        storeSummary(c, id, {}, QStringLiteral("No transcript: speech recognition is not installed on this backend."));
        return;
    }
    // The recogniser takes a 16 kHz mono WAV; an hour's recording is decoded into one a piece at a time.
    const QString wav = QDir(meetingDir(c, id)).filePath(QStringLiteral("speech.wav"));
    QString why;
    if (!writeSpeechWavFromRecording(audioPath, systemPath, wav, QDir(c.dataDir).filePath(QStringLiteral("tmp")), &why)) {
        storeSummary(c, id, {}, why);
        return;
    }
    qInfo("tamvo-backend: meeting %s transcription started", qPrintable(id));
    const Context* context = &c;
    c.speech.transcribeFile(wav, [context, id, wav](Speech::Result result) {
        QFile::remove(wav);
        try {
            storeSummary(*context, id, result.text.value_or(QString()), result.error);
        } catch (const std::exception& e) {
            qWarning("tamvo-backend: meeting failed: %s", e.what());
            context->db.run(QStringLiteral("UPDATE meetings SET status = 'failed', error_message = ?, updated_at = ? WHERE id = ?"),
                            {QStringLiteral("The meeting could not be summarised."), context->nowIso(), id});
        }
    });
}

void createMeeting(Context& c, const Request& request, const Reply& reply) {
    const Multipart form = Multipart::parse(request);
    const Multipart::Part* audio = form.find(QStringLiteral("audio"));
    if (!audio || !audio->filename || audio->data.isEmpty()) throw HttpError(400, QStringLiteral("An \"audio\" file is required"));
    bool ok = false;
    const qint64 duration = form.field(QStringLiteral("durationSeconds")).value_or(QStringLiteral("0")).toLongLong(&ok);
    if (!ok || duration < 0) throw HttpError(400, QStringLiteral("\"durationSeconds\" must be a whole number"));
    const QString type = form.field(QStringLiteral("meetingType")).value_or(QStringLiteral("general")).left(40);
    const QString language = form.field(QStringLiteral("summaryLanguage")).value_or(QStringLiteral("same_as_meeting")).left(40);
    if (const auto bookmarks = form.field(QStringLiteral("bookmarks"))) {
        const std::string text = bookmarks->toStdString();
        if (!::tamvo::json::nestingWithin(text)) throw HttpError(400, QStringLiteral("\"bookmarks\" must be a JSON list"));
        const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
        if (list.is_discarded() || !list.is_array()) throw HttpError(400, QStringLiteral("\"bookmarks\" must be a JSON list"));
    }
    const QString id = newId();
    const QString dir = meetingDir(c, id);
    QDir().mkpath(dir);
    const bool isWav = audio->data.startsWith("RIFF");
    const QString audioPath = QDir(dir).filePath(isWav ? QStringLiteral("audio.wav") : QStringLiteral("audio.m4a"));
    {
        QFile file(audioPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(audio->data) != audio->data.size()) {
            throw std::runtime_error("cannot store the meeting audio");
        }
    }
    std::optional<QString> systemPath;
    if (const Multipart::Part* system = form.find(QStringLiteral("system")); system && !system->data.isEmpty()) {
        QFile file(QDir(dir).filePath(QStringLiteral("system.audio")));
        if (!file.open(QIODevice::WriteOnly) || file.write(system->data) != system->data.size()) {
            throw std::runtime_error("cannot store the meeting system audio");
        }
        systemPath = file.fileName();
    }
    const QString now = c.nowIso();
    QString title = type;
    if (!title.isEmpty()) title[0] = title[0].toUpper();
    title += QStringLiteral(" meeting ") + c.now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    c.db.run(QStringLiteral("INSERT INTO meetings (id, user_id, title, status, meeting_type, summary_language, "
                            "duration_seconds, transcript, summary, created_at, updated_at) "
                            "VALUES (?, ?, ?, 'processing', ?, ?, ?, '', '', ?, ?)"),
             {id, request.userId, title, type, language, duration, now, now});
    qInfo("tamvo-backend: meeting %s stored (%lld bytes)", qPrintable(id), static_cast<long long>(audio->data.size()));
    // Answered once stored; the summary follows.
    reply(Response::json(meeting(c, request.userId, id), 201));
    Context* context = &c;
    QMetaObject::invokeMethod(
        &c.speech, [context, id, audioPath, systemPath] { summarize(*context, id, audioPath, systemPath); }, Qt::QueuedConnection);
}

}  // namespace

void addMeetingRoutes(Router& router, Context& context) {
    Context* c = &context;
    const auto id = [](const Request& r) { return r.param(QStringLiteral("id")); };
    router.add("POST", QStringLiteral("/meeting/sessions"), [c](const Request& r, const Reply& reply) { createMeeting(*c, r, reply); });
    router.addSync("GET", QStringLiteral("/meeting/sessions"), [c](const Request& r) {
        Json out = Json::array();
        QSqlQuery q = c->db.run(
            QStringLiteral("SELECT %1 FROM meetings WHERE user_id = ? ORDER BY created_at DESC, id").arg(kMeetingColumns), {r.userId});
        while (q.next()) out.push_back(meetingFromRow(q));
        return Response::json(out);
    });
    router.addSync("GET", QStringLiteral("/meeting/sessions/{id}"),
                   [c, id](const Request& r) { return Response::json(meeting(*c, r.userId, id(r))); });
    router.addSync("PATCH", QStringLiteral("/meeting/sessions/{id}"), [c, id](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        Transaction tx(c->db);
        meeting(*c, r.userId, id(r));
        if (const auto title = body::text(body, "title")) {
            if (title->trimmed().isEmpty()) throw HttpError(400, QStringLiteral("\"title\" cannot be empty"));
            c->db.run(QStringLiteral("UPDATE meetings SET title = ?, updated_at = ? WHERE id = ?"),
                      {title->trimmed().left(500), c->nowIso(), id(r)});
        }
        Json answer = meeting(*c, r.userId, id(r));
        tx.commit();
        return Response::json(answer);
    });
    router.addSync("DELETE", QStringLiteral("/meeting/sessions/{id}"), [c, id](const Request& r) {
        meeting(*c, r.userId, id(r));
        c->db.run(QStringLiteral("DELETE FROM meetings WHERE id = ? AND user_id = ?"), {id(r), r.userId});
        QDir(meetingDir(*c, id(r))).removeRecursively();
        return Response::empty();
    });
    router.addSync("POST", QStringLiteral("/meeting/sessions/{id}/export-note"), [c, id](const Request& r) {
        Transaction tx(c->db);
        const Json m = meeting(*c, r.userId, id(r));
        workspace::NewNote fields;
        fields.title = fromStd(m["title"].get<std::string>());
        fields.source = QStringLiteral("meeting");
        fields.body = QStringLiteral("## Summary\n\n%1\n\n## Transcript\n\n%2")
                          .arg(fromStd(m["summary"].get<std::string>()), fromStd(m["transcript"].get<std::string>()));
        Json note = workspace::createNote(*c, r.userId, fields);
        c->db.run(QStringLiteral("UPDATE meetings SET note_id = ? WHERE id = ?"), {fromStd(note["id"].get<std::string>()), id(r)});
        tx.commit();
        note["noteId"] = note["id"];
        return Response::json(note, 201);
    });
}

}  // namespace tamvo::backend
