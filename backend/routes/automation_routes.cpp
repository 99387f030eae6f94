#include "routes/routes.h"
#include "server/router.h"
#include "store/context.h"

#include <QSqlQuery>
#include <QTimeZone>

namespace tamvo::backend {
namespace {

const QStringList kKinds = {QStringLiteral("once"), QStringLiteral("hourly"), QStringLiteral("daily"),
                            QStringLiteral("weekdays"), QStringLiteral("weekly")};
const QStringList kResources = {QStringLiteral("memory"), QStringLiteral("notes"), QStringLiteral("tasks"),
                                QStringLiteral("reminders"), QStringLiteral("calendar")};

// The first run at or after `now`, stepping from `anchor` by the schedule's period in its zone.
std::optional<QDateTime> nextRun(const QString& kind, const QDateTime& anchor, const QDateTime& now, const QTimeZone& zone) {
    if (kind == QStringLiteral("once")) return anchor > now ? std::optional<QDateTime>(anchor) : std::nullopt;
    QDateTime next = anchor.toTimeZone(zone);
    for (int guard = 0; guard < 100000 && (next <= now || (kind == QStringLiteral("weekdays") && next.date().dayOfWeek() > 5));
         ++guard) {
        if (kind == QStringLiteral("hourly")) next = next.addSecs(3600);
        else if (kind == QStringLiteral("weekly")) next = next.addDays(7);
        else next = next.addDays(1);
    }
    return next.toUTC();
}

Json automationFromRow(const Context& c, const QSqlQuery& q) {
    const QString kind = q.value(6).toString();
    const QString zoneName = q.value(7).toString();
    QTimeZone zone(zoneName.toUtf8());
    if (!zone.isValid()) zone = QTimeZone::utc();
    const std::optional<QDateTime> anchor = parseIsoTime(q.value(8).toString());
    const bool active = q.value(3).toString() == QStringLiteral("active");
    const std::optional<QDateTime> next = active && anchor ? nextRun(kind, *anchor, c.now(), zone) : std::nullopt;
    const Json nextJson = next ? Json(toStd(isoUtc(*next))) : Json(nullptr);
    Json a;
    a["id"] = toStd(q.value(0).toString());
    a["name"] = toStd(q.value(1).toString());
    a["instructions"] = toStd(q.value(2).toString());
    a["status"] = toStd(q.value(3).toString());
    a["version"] = q.value(4).toLongLong();
    a["scheduleKind"] = toStd(kind);
    a["timezone"] = toStd(zoneName);
    a["runAt"] = textOrNull(q.value(8));
    a["nextRunAt"] = nextJson;
    a["resourcePolicy"] = Json::parse(q.value(9).toString().toStdString());
    a["deliveryPolicy"] = Json::parse(q.value(10).toString().toStdString());
    a["schedule"] = {{"kind", toStd(kind)}, {"label", toStd(kind.left(1).toUpper() + kind.mid(1))},
                     {"timezone", toStd(zoneName)}, {"nextRunAt", nextJson}};
    a["systemKey"] = nullptr;
    a["createdAt"] = toStd(q.value(11).toString());
    a["updatedAt"] = toStd(q.value(12).toString());
    return a;
}

const QString kAutomationColumns = QStringLiteral("id, name, instructions, status, version, user_id, schedule_kind, timezone, run_at, "
                                        "resource_policy, delivery_policy, created_at, updated_at");

Json automation(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM automations WHERE id = ? AND user_id = ?").arg(kAutomationColumns), {id, userId});
    requireFound(q.next(), "Automation");
    return automationFromRow(c, q);
}

// Reads and checks the editor's fields; each present key becomes one column value.
QVariantMap editorFields(const nlohmann::json& body, bool creating) {
    QVariantMap out;
    if (const auto name = body::text(body, "name"); name || creating) {
        if (!name || name->trimmed().isEmpty()) throw HttpError(400, QStringLiteral("\"name\" is required"));
        out[QStringLiteral("name")] = name->trimmed().left(200);
    }
    if (const auto text = body::text(body, "instructions"); text || creating) {
        if (!text || text->trimmed().isEmpty()) throw HttpError(400, QStringLiteral("\"instructions\" is required"));
        out[QStringLiteral("instructions")] = text->trimmed().left(20000);
    }
    if (const auto kind = body::text(body, "scheduleKind"); kind || creating) {
        if (!kind || !kKinds.contains(*kind)) {
            throw HttpError(400, QStringLiteral("\"scheduleKind\" must be one of %1").arg(kKinds.join(QStringLiteral(", "))));
        }
        out[QStringLiteral("schedule_kind")] = *kind;
    }
    if (const auto tz = body::text(body, "timezone"); tz || creating) {
        const QString zone = tz.value_or(QStringLiteral("UTC")).trimmed();
        if (!QTimeZone::isTimeZoneIdAvailable(zone.toUtf8())) throw HttpError(400, QStringLiteral("\"timezone\" is not a known time zone"));
        out[QStringLiteral("timezone")] = zone;
    }
    if (const auto runAt = body::text(body, "runAt"); runAt || creating) {
        const std::optional<QDateTime> at = runAt ? parseIsoTime(*runAt) : std::nullopt;
        if (!at) throw HttpError(400, QStringLiteral("\"runAt\" must be an ISO 8601 time"));
        out[QStringLiteral("run_at")] = isoUtc(*at);
    }
    if (const auto policy = body.find("resourcePolicy"); policy != body.end() || creating) {
        Json clean{{"kinds", Json::array()}, {"allowWrites", false}};
        if (policy != body.end() && !policy->is_null()) {
            if (!policy->is_object()) throw HttpError(400, QStringLiteral("\"resourcePolicy\" must be an object"));
            for (const QString& kind : body::textList(*policy, "kinds").value_or(QStringList())) {
                if (!kResources.contains(kind)) throw HttpError(400, QStringLiteral("Unknown resource kind \"%1\"").arg(kind.left(40)));
                if (std::find(clean["kinds"].begin(), clean["kinds"].end(), toStd(kind)) == clean["kinds"].end()) {
                    clean["kinds"].push_back(toStd(kind));
                }
            }
            clean["allowWrites"] = body::boolean(*policy, "allowWrites").value_or(false);
        }
        out[QStringLiteral("resource_policy")] = QString::fromStdString(clean.dump());
    }
    if (const auto policy = body.find("deliveryPolicy"); policy != body.end() || creating) {
        Json clean{{"inApp", true}, {"email", false}};
        if (policy != body.end() && !policy->is_null()) {
            if (!policy->is_object()) throw HttpError(400, QStringLiteral("\"deliveryPolicy\" must be an object"));
            clean["inApp"] = body::boolean(*policy, "inApp").value_or(true);
            clean["email"] = body::boolean(*policy, "email").value_or(false);
        }
        out[QStringLiteral("delivery_policy")] = QString::fromStdString(clean.dump());
    }
    if (const auto status = body::text(body, "status")) {
        if (*status != QStringLiteral("active") && *status != QStringLiteral("paused")) {
            throw HttpError(400, QStringLiteral("\"status\" must be active or paused"));
        }
        out[QStringLiteral("status")] = *status;
    }
    return out;
}

// A deterministic digest of what the automation may read: counts of the user's items.
QString runOutput(const Context& c, const QString& userId, const Json& automation) {
    QStringList lines;
    const Json& kinds = automation["resourcePolicy"]["kinds"];
    auto has = [&kinds](const char* kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    auto count = [&c, &userId](const QString& sql) { return c.db.scalar(sql, {userId}).toLongLong(); };
    if (has("tasks")) {
        lines << QStringLiteral("Open tasks: %1").arg(count(QStringLiteral("SELECT COUNT(*) FROM tasks WHERE user_id = ? AND status != 'done'")));
    }
    if (has("reminders")) {
        lines << QStringLiteral("Pending reminders: %1")
                     .arg(count(QStringLiteral("SELECT COUNT(*) FROM reminders WHERE user_id = ? AND status = 'pending'")));
    }
    if (has("calendar")) {
        lines << QStringLiteral("Events: %1").arg(count(QStringLiteral("SELECT COUNT(*) FROM events WHERE user_id = ?")));
    }
    if (has("notes")) lines << QStringLiteral("Notes: %1").arg(count(QStringLiteral("SELECT COUNT(*) FROM notes WHERE user_id = ?")));
    if (has("memory")) {
        lines << QStringLiteral("Memories: %1")
                     .arg(count(QStringLiteral("SELECT COUNT(*) FROM memory_atoms WHERE user_id = ? AND status = 'active'")));
    }
    if (lines.isEmpty()) lines << QStringLiteral("Nothing to read: the automation has no resources.");
    return fromStd(automation["name"].get<std::string>()) + QStringLiteral("\n") + lines.join(u'\n');
}

Json runFromRow(const QSqlQuery& q) {
    return Json{{"id", toStd(q.value(0).toString())},         {"automationId", toStd(q.value(1).toString())},
                {"trigger", toStd(q.value(2).toString())},    {"status", toStd(q.value(3).toString())},
                {"scheduledFor", textOrNull(q.value(4))},     {"startedAt", textOrNull(q.value(5))},
                {"finishedAt", textOrNull(q.value(6))},       {"outputText", toStd(q.value(7).toString())},
                {"errorCode", toStd(q.value(8).toString())},  {"attemptCount", q.value(9).toLongLong()},
                {"toolTrace", Json::array()}};
}

const QString kRunColumns = QStringLiteral("id, automation_id, trigger_kind, status, scheduled_for, started_at, finished_at, "
                                           "output_text, error_code, attempt_count");

}  // namespace

void addAutomationRoutes(Router& router, Context& context) {
    Context* c = &context;
    const auto id = [](const Request& r) { return r.param(QStringLiteral("id")); };
    router.addSync("GET", QStringLiteral("/me/automations"), [c](const Request& r) {
        Json out = Json::array();
        QSqlQuery q = c->db.run(
            QStringLiteral("SELECT %1 FROM automations WHERE user_id = ? ORDER BY created_at, id").arg(kAutomationColumns), {r.userId});
        while (q.next()) out.push_back(automationFromRow(*c, q));
        return Response::json(out);
    });
    router.addSync("POST", QStringLiteral("/me/automations"), [c](const Request& r) {
        const QVariantMap f = editorFields(r.jsonObject(), true);
        const QString newIdText = newId();
        const QString now = c->nowIso();
        c->db.run(QStringLiteral("INSERT INTO automations (id, user_id, name, instructions, status, version, schedule_kind, "
                                 "timezone, run_at, resource_policy, delivery_policy, created_at, updated_at) "
                                 "VALUES (?, ?, ?, ?, 'active', 1, ?, ?, ?, ?, ?, ?, ?)"),
                  {newIdText, r.userId, f[QStringLiteral("name")], f[QStringLiteral("instructions")],
                   f[QStringLiteral("schedule_kind")], f[QStringLiteral("timezone")], f[QStringLiteral("run_at")],
                   f[QStringLiteral("resource_policy")], f[QStringLiteral("delivery_policy")], now, now});
        return Response::json(automation(*c, r.userId, newIdText), 201);
    });
    router.addSync("PATCH", QStringLiteral("/me/automations/{id}"), [c, id](const Request& r) {
        const QVariantMap f = editorFields(r.jsonObject(), false);
        Transaction tx(c->db);
        automation(*c, r.userId, id(r));
        // Column names are the fixed keys editorFields writes; values are bound.
        for (auto it = f.cbegin(); it != f.cend(); ++it) {
            c->db.run(QStringLiteral("UPDATE automations SET %1 = ? WHERE id = ?").arg(it.key()), {it.value(), id(r)});
        }
        c->db.run(QStringLiteral("UPDATE automations SET version = version + 1, updated_at = ? WHERE id = ?"),
                  {c->nowIso(), id(r)});
        Json answer = automation(*c, r.userId, id(r));
        tx.commit();
        return Response::json(answer);
    });
    router.addSync("DELETE", QStringLiteral("/me/automations/{id}"), [c, id](const Request& r) {
        automation(*c, r.userId, id(r));
        c->db.run(QStringLiteral("DELETE FROM automations WHERE id = ? AND user_id = ?"), {id(r), r.userId});
        return Response::empty();
    });
    router.addSync("POST", QStringLiteral("/me/automations/{id}/run"), [c, id](const Request& r) {
        const Json a = automation(*c, r.userId, id(r));
        const QString runId = newId();
        const QString now = c->nowIso();
        c->db.run(QStringLiteral("INSERT INTO automation_runs (id, automation_id, trigger_kind, status, scheduled_for, "
                                 "started_at, finished_at, output_text) VALUES (?, ?, 'manual', 'succeeded', ?, ?, ?, ?)"),
                  {runId, id(r), now, now, now, runOutput(*c, r.userId, a)});
        QSqlQuery q = c->db.run(QStringLiteral("SELECT %1 FROM automation_runs WHERE id = ?").arg(kRunColumns), {runId});
        q.next();
        return Response::json(runFromRow(q), 201);
    });
    router.addSync("GET", QStringLiteral("/me/automations/{id}/runs"), [c, id](const Request& r) {
        automation(*c, r.userId, id(r));
        Json out = Json::array();
        QSqlQuery q = c->db.run(
            QStringLiteral("SELECT %1 FROM automation_runs WHERE automation_id = ? ORDER BY started_at DESC, rowid DESC")
                .arg(kRunColumns),
            {id(r)});
        while (q.next()) out.push_back(runFromRow(q));
        return Response::json(out);
    });
}

}  // namespace tamvo::backend
