#include "assistant/assistant_service.h"
#include "routes/routes.h"
#include "rules/rewrite_rules.h"
#include "server/multipart.h"
#include "server/router.h"
#include "speech/speech.h"
#include "store/context.h"
#include "json/json_depth.h"

#include <QSqlQuery>

namespace tamvo::backend {
namespace {

constexpr qint64 kMaxSpeechBytes = 32LL * 1024 * 1024;

Response ndjson(const QList<Json>& frames) {
    Response r;
    r.contentType = "application/x-ndjson";
    for (const Json& frame : frames) r.body += QByteArray::fromStdString(frame.dump()) + '\n';
    return r;
}

QByteArray speechPart(const Multipart& form) {
    const Multipart::Part* part = form.find(QStringLiteral("speech"));
    if (!part || part->data.isEmpty()) return {};
    if (part->data.size() > kMaxSpeechBytes) throw HttpError(413, QStringLiteral("The speech file is too large"));
    return part->data;
}

// Transcribes `wav` when there is one, then calls `next` with the text (the typed text wins).
void withTranscript(Context& c, const QByteArray& wav, const QString& typed, const Reply& reply,
                    std::function<Response(const QString& transcript)> next) {
    if (wav.isEmpty()) {
        reply(next(typed));
        return;
    }
    const QString problem = Speech::checkWav(wav);
    if (!problem.isEmpty()) throw HttpError(400, problem);
    c.speech.transcribe(wav, [reply, typed, next = std::move(next)](Speech::Result result) {
        try {
            if (!result.text) {
                reply(Response::error(503, result.error));
                return;
            }
            reply(next(typed.isEmpty() ? *result.text : typed));
        } catch (const HttpError& e) {
            reply(Response::error(e.status(), e.message()));
        } catch (const std::exception& e) {
            qWarning("tamvo-backend: speech request failed: %s", e.what());
            reply(Response::error(500, QStringLiteral("Internal error")));
        }
    });
}

void assistantTurn(Context& c, const Request& request, const Reply& reply, const QString& sessionId) {
    const Multipart form = Multipart::parse(request);
    const QString typed = form.field(QStringLiteral("text")).value_or(QString()).trimmed();
    const QByteArray wav = speechPart(form);
    if (typed.isEmpty() && wav.isEmpty()) throw HttpError(400, QStringLiteral("Send \"text\" or a \"speech\" file"));
    if (!sessionId.isEmpty()) {
        requireFound(c.db.scalar(QStringLiteral("SELECT 1 FROM assistant_sessions WHERE id = ? AND user_id = ?"),
                                 {sessionId, request.userId})
                         .isValid(),
                     "Assistant session");
    }
    const QString requestId = form.field(QStringLiteral("requestId")).value_or(QString());
    const QString userId = request.userId;
    const Context* context = &c;
    withTranscript(c, wav, typed, reply, [context, userId, sessionId, requestId, heard = !wav.isEmpty()](const QString& text) {
        QList<Json> frames;
        if (heard) frames << Json{{"type", "transcript"}, {"text", toStd(text)}};
        assistant::TurnInput input;
        input.userId = userId;
        input.sessionId = sessionId;
        input.text = text;
        try {
            Json done = assistant::runTurn(*context, input);
            if (!requestId.isEmpty()) done["requestId"] = toStd(requestId);
            frames << Json{{"type", "run"}, {"runId", done["runId"]}};
            frames << Json{{"type", "assistant"}, {"text", "Working on it…"}};
            frames << done;
        } catch (const HttpError& e) {
            // Failures after the stream began travel as a frame, as the client reads them.
            frames << Json{{"type", "error"}, {"message", toStd(e.message())}};
        }
        return ndjson(frames);
    });
}

Json dictateFromRow(const QSqlQuery& q) {
    return Json{{"id", toStd(q.value(0).toString())},
                {"text", toStd(q.value(1).toString())},
                {"transcript", toStd(q.value(2).toString())},
                {"presetId", textOrNull(q.value(3))},
                {"presetLabel", toStd(q.value(4).toString())},
                {"intent", toStd(q.value(5).toString())},
                {"appLabel", toStd(q.value(6).toString())},
                {"createdAt", toStd(q.value(7).toString())}};
}

void dictate(Context& c, const Request& request, const Reply& reply) {
    const Multipart form = Multipart::parse(request);
    const QString typed = form.field(QStringLiteral("text")).value_or(QString());
    const QString appLabel = form.field(QStringLiteral("appLabel")).value_or(QString()).left(200);
    const QString presetId = form.field(QStringLiteral("presetId")).value_or(QString());
    if (const auto parts = form.field(QStringLiteral("selectedParts"))) {
        const std::string text = parts->toStdString();
        if (!::tamvo::json::nestingWithin(text)) throw HttpError(400, QStringLiteral("\"selectedParts\" must be a JSON list"));
        const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
        if (list.is_discarded() || !list.is_array()) {
            throw HttpError(400, QStringLiteral("\"selectedParts\" must be a JSON list"));
        }
    }
    const QByteArray wav = speechPart(form);
    if (typed.trimmed().isEmpty() && wav.isEmpty()) throw HttpError(400, QStringLiteral("Send \"text\" or a \"speech\" file"));
    QString presetLabel = QStringLiteral("Dictate");
    QString intent = QStringLiteral("paste");
    QString cleanup = QStringLiteral("medium");
    QString outputMode = QStringLiteral("transcribe");
    if (!presetId.isEmpty()) {
        QSqlQuery p = c.db.run(QStringLiteral("SELECT name, intent, cleanup_level, output_mode FROM presets "
                                              "WHERE id = ? AND user_id = ?"),
                               {presetId, request.userId});
        requireFound(p.next(), "Preset");
        presetLabel = p.value(0).toString();
        intent = p.value(1).toString();
        cleanup = p.value(2).toString();
        outputMode = p.value(3).toString();
    }
    const QString userId = request.userId;
    const Context* context = &c;
    withTranscript(c, wav, typed, reply,
                   [context, userId, presetId, presetLabel, intent, cleanup, outputMode, appLabel](const QString& transcript) {
        QStringList terms;
        QSqlQuery d = context->db.run(QStringLiteral("SELECT term FROM dictionary WHERE user_id = ?"), {userId});
        while (d.next()) terms << d.value(0).toString();
        QString text = cleanup == QStringLiteral("none")    ? transcript.trimmed()
                       : cleanup == QStringLiteral("light") ? rules::tidy(transcript)
                                                            : rules::dropFillers(transcript);
        if (outputMode != QStringLiteral("transcribe") && !outputMode.isEmpty()) {
            text = rules::rewrite(outputMode, outputMode, text);
        }
        text = rules::applyDictionary(text, terms);
        const QString id = newId();
        context->db.run(QStringLiteral("INSERT INTO dictate_sessions (id, user_id, text, transcript, preset_id, preset_label, "
                                       "intent, app_label, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                        {id, userId, text, transcript, presetId.isEmpty() ? QVariant() : QVariant(presetId), presetLabel,
                         intent, appLabel, context->nowIso()});
        QSqlQuery q = context->db.run(QStringLiteral("SELECT id, text, transcript, preset_id, preset_label, intent, app_label, "
                                                     "created_at FROM dictate_sessions WHERE id = ?"),
                                      {id});
        q.next();
        return Response::json(dictateFromRow(q), 201);
    });
}

}  // namespace

void addAssistantRoutes(Router& router, Context& context) {
    Context* c = &context;
    router.add("POST", QStringLiteral("/assistant/sessions"),
               [c](const Request& r, const Reply& reply) { assistantTurn(*c, r, reply, {}); });
    router.add("POST", QStringLiteral("/assistant/sessions/{id}/continue"), [c](const Request& r, const Reply& reply) {
        assistantTurn(*c, r, reply, r.param(QStringLiteral("id")));
    });
    router.addSync("GET", QStringLiteral("/assistant/sessions"),
                   [c](const Request& r) { return Response::json(assistant::listSessions(*c, r.userId)); });
    router.addSync("GET", QStringLiteral("/assistant/sessions/{id}"), [c](const Request& r) {
        return Response::json(assistant::session(*c, r.userId, r.param(QStringLiteral("id"))));
    });
    router.addSync("POST", QStringLiteral("/assistant/sessions/{id}/undo"), [c](const Request& r) {
        return Response::json(assistant::undoSession(*c, r.userId, r.param(QStringLiteral("id"))));
    });
    router.addSync("POST", QStringLiteral("/assistant/sessions/{id}/actions/{action}/undo"), [c](const Request& r) {
        return Response::json(
            assistant::undoAction(*c, r.userId, r.param(QStringLiteral("id")), r.param(QStringLiteral("action"))));
    });
    router.addSync("POST", QStringLiteral("/assistant/sessions/{id}/turns/{turn}/undo"), [c](const Request& r) {
        bool ok = false;
        const qint64 turn = r.param(QStringLiteral("turn")).toLongLong(&ok);
        if (!ok || turn < 0) throw HttpError(400, QStringLiteral("The turn index must be a whole number"));
        return Response::json(assistant::undoTurn(*c, r.userId, r.param(QStringLiteral("id")), turn));
    });

    router.add("POST", QStringLiteral("/dictate/sessions"), [c](const Request& r, const Reply& reply) { dictate(*c, r, reply); });
    router.addSync("GET", QStringLiteral("/dictate/sessions"), [c](const Request& r) {
        bool ok = true;
        const QString limitText = r.query.queryItemValue(QStringLiteral("limit"));
        const int limit = limitText.isEmpty() ? 20 : limitText.toInt(&ok);
        if (!ok || limit < 1 || limit > 200) throw HttpError(400, QStringLiteral("\"limit\" must be between 1 and 200"));
        Json out = Json::array();
        QSqlQuery q = c->db.run(QStringLiteral("SELECT id, text, transcript, preset_id, preset_label, intent, app_label, "
                                               "created_at FROM dictate_sessions WHERE user_id = ? "
                                               "ORDER BY created_at DESC, rowid DESC LIMIT ?"),
                                {r.userId, limit});
        while (q.next()) out.push_back(dictateFromRow(q));
        return Response::json(out);
    });

    router.addSync("POST", QStringLiteral("/rewrite"), [](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        const QString text = body::text(body, "text").value_or(QString());
        if (text.trimmed().isEmpty()) throw HttpError(400, QStringLiteral("\"text\" is required"));
        const QString action = body::text(body, "action").value_or(QStringLiteral("refine"));
        const QString instruction = body::text(body, "instruction").value_or(QString());
        const QString out = rules::rewrite(action, instruction, text);
        return Response::json(Json{{"text", toStd(out)}, {"action", toStd(action)}});
    });
}

}  // namespace tamvo::backend
