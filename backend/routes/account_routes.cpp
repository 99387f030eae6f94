#include "routes/routes.h"
#include "server/multipart.h"
#include "server/router.h"
#include "speech/speech.h"
#include "store/context.h"

#include <QSqlQuery>
#include <QTimeZone>

namespace tamvo::backend {
namespace {

constexpr int kMaxText = 4000;

QString limited(const QString& text, const char* key, int max = kMaxText) {
    if (text.size() > max) throw HttpError(400, QStringLiteral("\"%1\" is too long").arg(QLatin1String(key)));
    return text;
}

// ---- me

Json me(const Context& c, const QString& userId) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, email, display_name, image_url, active_voice_preset_id, "
                                          "spoken_language_hint, strip_silence, timezone, default_meeting_type, "
                                          "default_summary_language, meeting_summary_instructions, email_reminder_enabled "
                                          "FROM users WHERE id = ?"),
                           {userId});
    requireFound(q.next(), "User");
    return Json{{"id", toStd(q.value(0).toString())},
                {"email", toStd(q.value(1).toString())},
                {"displayName", toStd(q.value(2).toString())},
                {"imageUrl", toStd(q.value(3).toString())},
                {"activeVoicePresetId", textOrNull(q.value(4))},
                {"spokenLanguageHint", toStd(q.value(5).toString())},
                {"stripSilence", q.value(6).toBool()},
                {"timezone", toStd(q.value(7).toString())},
                {"defaultMeetingType", toStd(q.value(8).toString())},
                {"defaultSummaryLanguage", toStd(q.value(9).toString())},
                {"meetingSummaryInstructions", toStd(q.value(10).toString())},
                {"emailReminderEnabled", q.value(11).toBool()}};
}

Json updateMe(const Context& c, const QString& userId, const nlohmann::json& changes) {
    static const std::pair<const char*, const char*> textColumns[] = {
        {"spokenLanguageHint", "spoken_language_hint"},
        {"defaultMeetingType", "default_meeting_type"},
        {"defaultSummaryLanguage", "default_summary_language"},
        {"meetingSummaryInstructions", "meeting_summary_instructions"},
        {"displayName", "display_name"},
    };
    static const std::pair<const char*, const char*> boolColumns[] = {
        {"stripSilence", "strip_silence"},
        {"emailReminderEnabled", "email_reminder_enabled"},
    };
    Transaction tx(c.db);
    me(c, userId);
    // Column names come from the fixed tables above; only values are bound.
    for (const auto& [key, column] : textColumns) {
        if (const auto v = body::text(changes, key)) {
            c.db.run(QStringLiteral("UPDATE users SET %1 = ? WHERE id = ?").arg(QLatin1String(column)),
                     {limited(*v, key), userId});
        }
    }
    for (const auto& [key, column] : boolColumns) {
        if (const auto v = body::boolean(changes, key)) {
            c.db.run(QStringLiteral("UPDATE users SET %1 = ? WHERE id = ?").arg(QLatin1String(column)), {*v ? 1 : 0, userId});
        }
    }
    if (const auto tz = body::text(changes, "timezone")) {
        if (!QTimeZone::isTimeZoneIdAvailable(tz->toUtf8())) {
            throw HttpError(400, QStringLiteral("\"timezone\" is not a known time zone"));
        }
        c.db.run(QStringLiteral("UPDATE users SET timezone = ? WHERE id = ?"), {*tz, userId});
    }
    if (changes.contains("activeVoicePresetId")) {
        const auto preset = body::text(changes, "activeVoicePresetId");
        if (preset && !preset->isEmpty()) {
            requireFound(c.db.scalar(QStringLiteral("SELECT 1 FROM presets WHERE id = ? AND user_id = ?"), {*preset, userId})
                             .isValid(),
                         "Preset");
        }
        c.db.run(QStringLiteral("UPDATE users SET active_voice_preset_id = ? WHERE id = ?"),
                 {preset && !preset->isEmpty() ? QVariant(*preset) : QVariant(), userId});
    }
    c.bumpConfigRevision(userId);
    Json answer = me(c, userId);
    tx.commit();
    return answer;
}

// ---- presets, macros, dictionary

const QString kPresetColumns = QStringLiteral(
    "id, name, short_label, intent, output_mode, output_language, custom_output_language, cleanup_level, "
    "writing_style, style_instruction, selection_context, is_built_in, position");

Json presetFromRow(const QSqlQuery& q) {
    return Json{{"id", toStd(q.value(0).toString())},
                {"name", toStd(q.value(1).toString())},
                {"shortLabel", toStd(q.value(2).toString())},
                {"intent", toStd(q.value(3).toString())},
                {"outputMode", toStd(q.value(4).toString())},
                {"outputLanguage", toStd(q.value(5).toString())},
                {"customOutputLanguage", toStd(q.value(6).toString())},
                {"cleanupLevel", toStd(q.value(7).toString())},
                {"writingStyle", toStd(q.value(8).toString())},
                {"styleInstruction", toStd(q.value(9).toString())},
                {"selectionContext", q.value(10).toBool()},
                {"isBuiltIn", q.value(11).toBool()},
                {"slot", q.value(12).toLongLong() + 1}};
}

Json preset(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM presets WHERE id = ? AND user_id = ?").arg(kPresetColumns),
                           {id, userId});
    requireFound(q.next(), "Preset");
    return presetFromRow(q);
}

Json listPresets(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(
        QStringLiteral("SELECT %1 FROM presets WHERE user_id = ? ORDER BY position, created_at").arg(kPresetColumns), {userId});
    while (q.next()) out.push_back(presetFromRow(q));
    return out;
}

void writePresetFields(const Context& c, const QString& id, const nlohmann::json& body) {
    static const std::pair<const char*, const char*> textColumns[] = {
        {"name", "name"},
        {"shortLabel", "short_label"},
        {"intent", "intent"},
        {"outputMode", "output_mode"},
        {"outputLanguage", "output_language"},
        {"customOutputLanguage", "custom_output_language"},
        {"cleanupLevel", "cleanup_level"},
        {"writingStyle", "writing_style"},
        {"styleInstruction", "style_instruction"},
    };
    for (const auto& [key, column] : textColumns) {
        if (const auto v = body::text(body, key)) {
            if (QLatin1String(key) == QLatin1String("name") && v->trimmed().isEmpty()) {
                throw HttpError(400, QStringLiteral("\"name\" cannot be empty"));
            }
            c.db.run(QStringLiteral("UPDATE presets SET %1 = ? WHERE id = ?").arg(QLatin1String(column)),
                     {limited(v->trimmed(), key), id});
        }
    }
    if (const auto v = body::boolean(body, "selectionContext")) {
        c.db.run(QStringLiteral("UPDATE presets SET selection_context = ? WHERE id = ?"), {*v ? 1 : 0, id});
    }
}

Json createPreset(const Context& c, const QString& userId, const nlohmann::json& body) {
    const QString name = body::requiredText(body, "name");
    Transaction tx(c.db);
    const QString id = newId();
    const int position =
        c.db.scalar(QStringLiteral("SELECT COALESCE(MAX(position) + 1, 0) FROM presets WHERE user_id = ?"), {userId}).toInt();
    c.db.run(QStringLiteral("INSERT INTO presets (id, user_id, name, position, created_at) VALUES (?, ?, ?, ?, ?)"),
             {id, userId, limited(name.trimmed(), "name"), position, c.nowIso()});
    writePresetFields(c, id, body);
    c.bumpConfigRevision(userId);
    Json answer = preset(c, userId, id);
    tx.commit();
    return answer;
}

Json updatePreset(const Context& c, const QString& userId, const QString& id, const nlohmann::json& body) {
    Transaction tx(c.db);
    preset(c, userId, id);
    writePresetFields(c, id, body);
    c.bumpConfigRevision(userId);
    Json answer = preset(c, userId, id);
    tx.commit();
    return answer;
}

Json reorderPresets(const Context& c, const QString& userId, const nlohmann::json& body) {
    const std::optional<QStringList> ids = body::textList(body, "ids");
    if (!ids) throw HttpError(400, QStringLiteral("\"ids\" is required"));
    Transaction tx(c.db);
    QStringList existing;
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id FROM presets WHERE user_id = ?"), {userId});
    while (q.next()) existing << q.value(0).toString();
    QStringList sortedIds = *ids;
    sortedIds.sort();
    existing.sort();
    if (sortedIds != existing) throw HttpError(400, QStringLiteral("\"ids\" must list every preset exactly once"));
    for (qsizetype i = 0; i < ids->size(); ++i) {
        c.db.run(QStringLiteral("UPDATE presets SET position = ? WHERE id = ?"), {int(i), ids->at(i)});
    }
    c.bumpConfigRevision(userId);
    Json answer = listPresets(c, userId);
    tx.commit();
    return answer;
}

Json macro(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, name, instruction FROM macros WHERE id = ? AND user_id = ?"), {id, userId});
    requireFound(q.next(), "Macro");
    return Json{{"id", toStd(q.value(0).toString())}, {"name", toStd(q.value(1).toString())},
                {"instruction", toStd(q.value(2).toString())}};
}

Json listMacros(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id FROM macros WHERE user_id = ? ORDER BY created_at, id"), {userId});
    while (q.next()) out.push_back(macro(c, userId, q.value(0).toString()));
    return out;
}

Json term(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, term, hint, origin FROM dictionary WHERE id = ? AND user_id = ?"),
                           {id, userId});
    requireFound(q.next(), "Dictionary term");
    return Json{{"id", toStd(q.value(0).toString())}, {"term", toStd(q.value(1).toString())},
                {"hint", toStd(q.value(2).toString())}, {"origin", toStd(q.value(3).toString())}};
}

Json listTerms(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id FROM dictionary WHERE user_id = ? ORDER BY term COLLATE NOCASE, id"),
                           {userId});
    while (q.next()) out.push_back(term(c, userId, q.value(0).toString()));
    return out;
}

// Macros and dictionary terms share one shape: two text columns and a revision bump.
struct SimpleTable {
    const char* table;
    const char* what;
    const char* firstKey;
    const char* secondKey;
    const char* secondColumn;
    Json (*read)(const Context&, const QString&, const QString&);
};

const SimpleTable kMacros{"macros", "Macro", "name", "instruction", "instruction", &macro};
const SimpleTable kTerms{"dictionary", "Dictionary term", "term", "hint", "hint", &term};

Json createSimple(const Context& c, const SimpleTable& t, const QString& userId, const nlohmann::json& body) {
    const QString first = limited(body::requiredText(body, t.firstKey).trimmed(), t.firstKey, 500);
    const QString second = limited(body::text(body, t.secondKey).value_or(QString()), t.secondKey);
    Transaction tx(c.db);
    const QString id = newId();
    c.db.run(QStringLiteral("INSERT INTO %1 (id, user_id, %2, %3, created_at) VALUES (?, ?, ?, ?, ?)")
                 .arg(QLatin1String(t.table), QLatin1String(t.firstKey), QLatin1String(t.secondColumn)),
             {id, userId, first, second, c.nowIso()});
    c.bumpConfigRevision(userId);
    Json answer = t.read(c, userId, id);
    tx.commit();
    return answer;
}

Json updateSimple(const Context& c, const SimpleTable& t, const QString& userId, const QString& id,
                  const nlohmann::json& body) {
    Transaction tx(c.db);
    t.read(c, userId, id);
    if (const auto first = body::text(body, t.firstKey)) {
        if (first->trimmed().isEmpty()) throw HttpError(400, QStringLiteral("\"%1\" cannot be empty").arg(QLatin1String(t.firstKey)));
        c.db.run(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(QLatin1String(t.table), QLatin1String(t.firstKey)),
                 {limited(first->trimmed(), t.firstKey, 500), id});
    }
    if (const auto second = body::text(body, t.secondKey)) {
        c.db.run(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(QLatin1String(t.table), QLatin1String(t.secondColumn)),
                 {limited(*second, t.secondKey), id});
    }
    c.bumpConfigRevision(userId);
    Json answer = t.read(c, userId, id);
    tx.commit();
    return answer;
}

void deleteFrom(const Context& c, const char* table, const char* what, const QString& userId, const QString& id,
                bool bump) {
    Transaction tx(c.db);
    QSqlQuery q = c.db.run(QStringLiteral("DELETE FROM %1 WHERE id = ? AND user_id = ?").arg(QLatin1String(table)), {id, userId});
    requireFound(q.numRowsAffected() > 0, what);
    if (bump) c.bumpConfigRevision(userId);
    tx.commit();
}

Json captureConfig(const Context& c, const QString& userId) {
    const QVariant revision = c.db.scalar(QStringLiteral("SELECT config_revision FROM users WHERE id = ?"), {userId});
    return Json{{"revision", toStd(revision.toString())},
                {"me", me(c, userId)},
                {"presets", listPresets(c, userId)},
                {"macros", listMacros(c, userId)},
                {"dictionary", listTerms(c, userId)}};
}

// ---- memory

Json profile(const Context& c, const QString& userId) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, version, content_json FROM memory_profiles WHERE user_id = ?"), {userId});
    if (!q.next()) return nullptr;
    return Json{{"id", toStd(q.value(0).toString())},
                {"origin", "user"},
                {"version", q.value(1).toLongLong()},
                {"content", Json::parse(q.value(2).toString().toStdString())}};
}

int listLimit(const Request& r, int fallback, int max) {
    const QString text = r.query.queryItemValue(QStringLiteral("limit"));
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const int limit = text.toInt(&ok);
    if (!ok || limit < 1 || limit > max) throw HttpError(400, QStringLiteral("\"limit\" must be between 1 and %1").arg(max));
    return limit;
}

QString statusFilter(const Request& r) {
    const QString status = r.query.queryItemValue(QStringLiteral("status"));
    if (status.isEmpty()) return QStringLiteral("active");
    if (status != QStringLiteral("active") && status != QStringLiteral("forgotten")) {
        throw HttpError(400, QStringLiteral("\"status\" must be active or forgotten"));
    }
    return status;
}

Json atoms(const Context& c, const QString& userId, const QString& status, int limit) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, kind, key, value_text, origin, status FROM memory_atoms "
                                          "WHERE user_id = ? AND status = ? ORDER BY created_at DESC, id LIMIT ?"),
                           {userId, status, limit});
    while (q.next()) {
        out.push_back({{"id", toStd(q.value(0).toString())}, {"kind", toStd(q.value(1).toString())},
                       {"key", toStd(q.value(2).toString())}, {"valueText", toStd(q.value(3).toString())},
                       {"origin", toStd(q.value(4).toString())}, {"status", toStd(q.value(5).toString())}});
    }
    return out;
}

Json scenarios(const Context& c, const QString& userId, const QString& status, int limit) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, title, body, origin FROM memory_scenarios "
                                          "WHERE user_id = ? AND status = ? ORDER BY created_at DESC, id LIMIT ?"),
                           {userId, status, limit});
    while (q.next()) {
        out.push_back({{"id", toStd(q.value(0).toString())}, {"title", toStd(q.value(1).toString())},
                       {"body", toStd(q.value(2).toString())}, {"origin", toStd(q.value(3).toString())}});
    }
    return out;
}

Json putProfile(const Context& c, const QString& userId, const nlohmann::json& body) {
    const auto content = body.find("content");
    if (content == body.end() || !content->is_object()) throw HttpError(400, QStringLiteral("\"content\" must be an object"));
    Json clean;
    clean["sketch"] = toStd(limited(body::text(*content, "sketch").value_or(QString()), "sketch", 20'000));
    Json conditions = Json::array();
    for (const QString& condition : body::textList(*content, "conditions").value_or(QStringList())) {
        if (!condition.trimmed().isEmpty()) conditions.push_back(toStd(limited(condition.trimmed(), "conditions")));
    }
    clean["conditions"] = conditions;
    Transaction tx(c.db);
    const QVariant existing = c.db.scalar(QStringLiteral("SELECT id FROM memory_profiles WHERE user_id = ?"), {userId});
    if (existing.isValid()) {
        c.db.run(QStringLiteral("UPDATE memory_profiles SET version = version + 1, content_json = ?, updated_at = ? "
                                "WHERE user_id = ?"),
                 {QString::fromStdString(clean.dump()), c.nowIso(), userId});
    } else {
        c.db.run(QStringLiteral("INSERT INTO memory_profiles (user_id, id, version, content_json, updated_at) "
                                "VALUES (?, ?, 1, ?, ?)"),
                 {userId, newId(), QString::fromStdString(clean.dump()), c.nowIso()});
    }
    Json answer = profile(c, userId);
    tx.commit();
    return answer;
}

// ---- onboarding: four fixed questions, one per milestone

struct Question {
    const char* key;
    const char* text;
    std::initializer_list<const char*> suggestions;
};
const Question kQuestions[] = {
    {"role", "Hi! I am Tamvo. What kind of work do you do most days?", {"Engineering", "Design", "Management", "Writing"}},
    {"apps", "Where do you write the most: email, chat, documents or code?", {"Email", "Chat", "Documents", "Code"}},
    {"tone", "How should your writing sound by default?", {"Friendly", "Neutral", "Formal"}},
    {"goal", "Last one: what should Tamvo help you with first?", {"Dictation", "Reminders and tasks", "Meeting notes"}},
};
constexpr int kQuestionCount = int(std::size(kQuestions));

Json freshOnboarding() {
    Json record;
    record["status"] = "pending";
    record["isComplete"] = false;
    record["step"] = 0;
    record["version"] = 1;
    record["milestone"] = 1;
    record["assistantMessage"] = kQuestions[0].text;
    Json suggestions = Json::array();
    for (const char* s : kQuestions[0].suggestions) suggestions.push_back(s);
    record["suggestions"] = suggestions;
    record["history"] = Json::array({{{"role", "assistant"}, {"content", kQuestions[0].text}}});
    record["answers"] = Json::object();
    return record;
}

Json loadOnboarding(const Context& c, const QString& userId) {
    const QVariant stored = c.db.scalar(QStringLiteral("SELECT record_json FROM onboarding WHERE user_id = ?"), {userId});
    if (!stored.isValid()) return freshOnboarding();
    return Json::parse(stored.toString().toStdString());
}

void storeOnboarding(const Context& c, const QString& userId, const Json& record) {
    c.db.run(QStringLiteral("INSERT INTO onboarding (user_id, record_json) VALUES (?, ?) "
                            "ON CONFLICT(user_id) DO UPDATE SET record_json = excluded.record_json"),
             {userId, QString::fromStdString(record.dump())});
}

Json replyOnboarding(const Context& c, const QString& userId, int64_t version, int64_t step, const QString& text) {
    const QString answer = limited(text.trimmed(), "text");
    if (answer.isEmpty()) throw HttpError(400, QStringLiteral("\"text\" is required"));
    Transaction tx(c.db);
    Json record = loadOnboarding(c, userId);
    if (record["status"] != "pending") throw HttpError(409, QStringLiteral("Onboarding is already finished"));
    if (record["version"].get<int64_t>() != version || record["step"].get<int64_t>() != step) {
        throw HttpError(409, QStringLiteral("Onboarding moved on; reload it"));
    }
    const int index = int(step);
    record["answers"][kQuestions[index].key] = toStd(answer);
    record["history"].push_back({{"role", "user"}, {"content", toStd(answer)}});
    record["version"] = version + 1;
    if (index + 1 >= kQuestionCount) {
        record["status"] = "completed";
        record["isComplete"] = true;
        record["step"] = kQuestionCount;
        record["milestone"] = 4;
        record["assistantMessage"] = "Thanks! Tamvo is set up for you.";
        record["suggestions"] = Json::array();
    } else {
        const Question& next = kQuestions[index + 1];
        record["step"] = index + 1;
        record["milestone"] = index + 2;
        record["assistantMessage"] = next.text;
        Json suggestions = Json::array();
        for (const char* s : next.suggestions) suggestions.push_back(s);
        record["suggestions"] = suggestions;
    }
    record["history"].push_back({{"role", "assistant"}, {"content", record["assistantMessage"]}});
    storeOnboarding(c, userId, record);
    tx.commit();
    return record;
}

Json saveOnboarding(const Context& c, const QString& userId, const nlohmann::json& body) {
    Transaction tx(c.db);
    Json record = loadOnboarding(c, userId);
    if (const auto status = body::text(body, "status")) {
        if (*status != QStringLiteral("pending") && *status != QStringLiteral("completed") &&
            *status != QStringLiteral("skipped")) {
            throw HttpError(400, QStringLiteral("\"status\" must be pending, completed or skipped"));
        }
        record["status"] = toStd(*status);
        record["isComplete"] = *status != QStringLiteral("pending");
    }
    if (const auto step = body::integer(body, "step")) {
        if (*step < 0 || *step > kQuestionCount) throw HttpError(400, QStringLiteral("\"step\" is out of range"));
        record["step"] = *step;
    }
    if (const auto answers = body.find("answers"); answers != body.end() && !answers->is_null()) {
        if (!answers->is_object()) throw HttpError(400, QStringLiteral("\"answers\" must be an object"));
        for (const auto& [key, value] : answers->items()) record["answers"][key] = value;
    }
    record["version"] = record["version"].get<int64_t>() + 1;
    storeOnboarding(c, userId, record);
    tx.commit();
    return record;
}

int64_t formInteger(const Multipart& form, const char* key) {
    bool ok = false;
    const int64_t value = form.field(QLatin1String(key)).value_or(QString()).toLongLong(&ok);
    if (!ok) throw HttpError(400, QStringLiteral("\"%1\" must be a whole number").arg(QLatin1String(key)));
    return value;
}

}  // namespace

void addAccountRoutes(Router& router, Context& context) {
    Context* c = &context;
    const auto id = [](const Request& r) { return r.param(QStringLiteral("id")); };

    router.addSync("GET", QStringLiteral("/me"), [c](const Request& r) { return Response::json(me(*c, r.userId)); });
    router.addSync("PATCH", QStringLiteral("/me"),
                   [c](const Request& r) { return Response::json(updateMe(*c, r.userId, r.jsonObject())); });
    router.addSync("GET", QStringLiteral("/me/capture-config"),
                   [c](const Request& r) { return Response::json(captureConfig(*c, r.userId)); });

    router.addSync("POST", QStringLiteral("/presets"),
                   [c](const Request& r) { return Response::json(createPreset(*c, r.userId, r.jsonObject()), 201); });
    router.addSync("PATCH", QStringLiteral("/presets/reorder"),
                   [c](const Request& r) { return Response::json(reorderPresets(*c, r.userId, r.jsonObject())); });
    router.addSync("PATCH", QStringLiteral("/presets/{id}"),
                   [c, id](const Request& r) { return Response::json(updatePreset(*c, r.userId, id(r), r.jsonObject())); });
    router.addSync("DELETE", QStringLiteral("/presets/{id}"), [c, id](const Request& r) {
        Transaction tx(c->db);
        c->db.run(QStringLiteral("UPDATE users SET active_voice_preset_id = NULL WHERE id = ? AND active_voice_preset_id = ?"),
                  {r.userId, id(r)});
        deleteFrom(*c, "presets", "Preset", r.userId, id(r), true);
        tx.commit();
        return Response::empty();
    });

    router.addSync("POST", QStringLiteral("/rewrite/macros"),
                   [c](const Request& r) { return Response::json(createSimple(*c, kMacros, r.userId, r.jsonObject()), 201); });
    router.addSync("PATCH", QStringLiteral("/rewrite/macros/{id}"), [c, id](const Request& r) {
        return Response::json(updateSimple(*c, kMacros, r.userId, id(r), r.jsonObject()));
    });
    router.addSync("DELETE", QStringLiteral("/rewrite/macros/{id}"), [c, id](const Request& r) {
        deleteFrom(*c, "macros", "Macro", r.userId, id(r), true);
        return Response::empty();
    });

    router.addSync("GET", QStringLiteral("/dictionary"), [c](const Request& r) { return Response::json(listTerms(*c, r.userId)); });
    router.addSync("POST", QStringLiteral("/dictionary"),
                   [c](const Request& r) { return Response::json(createSimple(*c, kTerms, r.userId, r.jsonObject()), 201); });
    router.addSync("PATCH", QStringLiteral("/dictionary/{id}"), [c, id](const Request& r) {
        return Response::json(updateSimple(*c, kTerms, r.userId, id(r), r.jsonObject()));
    });
    router.addSync("DELETE", QStringLiteral("/dictionary/{id}"), [c, id](const Request& r) {
        deleteFrom(*c, "dictionary", "Dictionary term", r.userId, id(r), true);
        return Response::empty();
    });

    router.addSync("GET", QStringLiteral("/me/memory"), [c](const Request& r) {
        const QVariant atomCount = c->db.scalar(
            QStringLiteral("SELECT COUNT(*) FROM memory_atoms WHERE user_id = ? AND status = 'active'"), {r.userId});
        const QVariant scenarioCount = c->db.scalar(
            QStringLiteral("SELECT COUNT(*) FROM memory_scenarios WHERE user_id = ? AND status = 'active'"), {r.userId});
        return Response::json(Json{{"profile", profile(*c, r.userId)},
                                   {"atomCount", atomCount.toLongLong()},
                                   {"scenarioCount", scenarioCount.toLongLong()}});
    });
    router.addSync("DELETE", QStringLiteral("/me/memory"), [c](const Request& r) {
        Transaction tx(c->db);
        c->db.run(QStringLiteral("DELETE FROM memory_atoms WHERE user_id = ?"), {r.userId});
        c->db.run(QStringLiteral("DELETE FROM memory_scenarios WHERE user_id = ?"), {r.userId});
        c->db.run(QStringLiteral("DELETE FROM memory_profiles WHERE user_id = ?"), {r.userId});
        tx.commit();
        return Response::empty();
    });
    router.addSync("GET", QStringLiteral("/me/memory/atoms"), [c](const Request& r) {
        return Response::json(atoms(*c, r.userId, statusFilter(r), listLimit(r, 200, 1000)));
    });
    router.addSync("DELETE", QStringLiteral("/me/memory/atoms/{id}"), [c, id](const Request& r) {
        deleteFrom(*c, "memory_atoms", "Memory", r.userId, id(r), false);
        return Response::empty();
    });
    router.addSync("GET", QStringLiteral("/me/memory/scenarios"), [c](const Request& r) {
        return Response::json(scenarios(*c, r.userId, statusFilter(r), listLimit(r, 100, 1000)));
    });
    router.addSync("DELETE", QStringLiteral("/me/memory/scenarios/{id}"), [c, id](const Request& r) {
        deleteFrom(*c, "memory_scenarios", "Scenario", r.userId, id(r), false);
        return Response::empty();
    });
    router.addSync("PUT", QStringLiteral("/me/memory/profile"),
                   [c](const Request& r) { return Response::json(putProfile(*c, r.userId, r.jsonObject())); });
    router.addSync("POST", QStringLiteral("/me/memory/export"), [c](const Request& r) {
        return Response::json(Json{{"exportedAt", toStd(c->nowIso())},
                                   {"profile", profile(*c, r.userId)},
                                   {"atoms", atoms(*c, r.userId, QStringLiteral("active"), 100000)},
                                   {"scenarios", scenarios(*c, r.userId, QStringLiteral("active"), 100000)}});
    });

    router.addSync("GET", QStringLiteral("/me/onboarding"),
                   [c](const Request& r) { return Response::json(loadOnboarding(*c, r.userId)); });
    router.addSync("PUT", QStringLiteral("/me/onboarding"),
                   [c](const Request& r) { return Response::json(saveOnboarding(*c, r.userId, r.jsonObject())); });
    router.addSync("POST", QStringLiteral("/me/onboarding/reply"), [c](const Request& r) {
        const nlohmann::json body = r.jsonObject();
        const auto version = body::integer(body, "version");
        const auto step = body::integer(body, "step");
        if (!version || !step) throw HttpError(400, QStringLiteral("\"version\" and \"step\" are required"));
        return Response::json(replyOnboarding(*c, r.userId, *version, *step, body::text(body, "text").value_or(QString())));
    });
    router.add("POST", QStringLiteral("/me/onboarding/speech"), [c](const Request& r, const Reply& reply) {
        const Multipart form = Multipart::parse(r);
        const int64_t version = formInteger(form, "version");
        const int64_t step = formInteger(form, "step");
        const QString typed = form.field(QStringLiteral("text")).value_or(QString()).trimmed();
        const Multipart::Part* speech = form.find(QStringLiteral("speech"));
        const QString userId = r.userId;
        if (!speech || speech->data.isEmpty() || !typed.isEmpty()) {
            reply(Response::json(replyOnboarding(*c, userId, version, step, typed)));
            return;
        }
        const QString problem = Speech::checkWav(speech->data);
        if (!problem.isEmpty()) throw HttpError(400, problem);
        c->speech.transcribe(speech->data, [c, reply, userId, version, step](Speech::Result result) {
            try {
                if (!result.text) {
                    reply(Response::error(503, result.error));
                } else if (result.text->trimmed().isEmpty()) {
                    reply(Response::error(422, QStringLiteral("No words were heard; try again or type the answer")));
                } else {
                    reply(Response::json(replyOnboarding(*c, userId, version, step, *result.text)));
                }
            } catch (const HttpError& e) {
                reply(Response::error(e.status(), e.message()));
            } catch (const std::exception& e) {
                reply(Response::error(500, QStringLiteral("Internal error")));
            }
        });
    });
}

}  // namespace tamvo::backend
