#include "assistant/assistant_service.h"

#include "rules/assistant_rules.h"
#include "store/context.h"
#include "store/workspace_store.h"

#include <QLocale>
#include <QSqlQuery>
#include <QTimeZone>

namespace tamvo::backend::assistant {
namespace {

using rules::Intent;

QString when(const QDateTime& time, const QTimeZone& zone) {
    return QLocale(QLocale::English).toString(time.toTimeZone(zone), QStringLiteral("ddd d MMM 'at' HH:mm"));
}

QString quoted(const QString& text) {
    return QStringLiteral("“%1”").arg(text);
}

QString snippet(const QString& text) {
    return text.size() > 160 ? text.left(159) + QStringLiteral("…") : text;
}

struct Created {
    QString kind;
    QString id;
    QString label;
    Json card;
    QString confirmation;
};

Created perform(const Context& c, const QString& userId, const Intent& intent, const QTimeZone& zone) {
    Created out;
    switch (intent.kind) {
    case Intent::Kind::Reminder: {
        const Json r = workspace::createReminder(c, userId, intent.title, *intent.when);
        out = {QStringLiteral("reminder"), fromStd(r["id"].get<std::string>()), intent.title, Json::object(),
               QStringLiteral("Reminder set: %1 on %2.").arg(quoted(intent.title), when(*intent.when, zone))};
        out.card = {{"kind", "reminder"}, {"id", r["id"]}, {"message", r["message"]}, {"remindAt", r["remindAt"]},
                    {"status", r["status"]}};
        break;
    }
    case Intent::Kind::Task: {
        workspace::NewTask fields;
        fields.title = intent.title;
        fields.dueAt = intent.when;
        const Json t = workspace::createTask(c, userId, fields);
        QString text = QStringLiteral("Task added: %1").arg(quoted(intent.title));
        if (intent.when) text += QStringLiteral(", due %1").arg(when(*intent.when, zone));
        out = {QStringLiteral("task"), fromStd(t["id"].get<std::string>()), intent.title, Json::object(), text + u'.'};
        out.card = {{"kind", "task"}, {"id", t["id"]}, {"title", t["title"]}, {"status", t["status"]},
                    {"dueAt", t["dueAt"]}, {"priority", t["priority"]}, {"tags", Json::array()}};
        break;
    }
    case Intent::Kind::Note: {
        workspace::NewNote fields;
        fields.title = intent.title;
        fields.body = intent.body;
        fields.source = QStringLiteral("assistant");
        const Json n = workspace::createNote(c, userId, fields);
        out = {QStringLiteral("page"), fromStd(n["id"].get<std::string>()), intent.title, Json::object(),
               QStringLiteral("Note created: %1.").arg(quoted(intent.title))};
        out.card = {{"kind", "page"}, {"id", n["id"]}, {"title", n["title"]}, {"snippet", toStd(snippet(intent.body))},
                    {"updatedAt", n["updatedAt"]}, {"source", n["source"]}};
        break;
    }
    case Intent::Kind::Event: {
        workspace::NewEvent fields;
        fields.title = intent.title;
        fields.startsAt = *intent.when;
        fields.endsAt = intent.endsAt;
        fields.source = QStringLiteral("assistant");
        const Json e = workspace::createEvent(c, userId, fields);
        out = {QStringLiteral("event"), fromStd(e["id"].get<std::string>()), intent.title, Json::object(),
               QStringLiteral("Scheduled %1 for %2.").arg(quoted(intent.title), when(*intent.when, zone))};
        out.card = {{"kind", "event"}, {"id", e["id"]}, {"title", e["title"]}, {"startsAt", e["startsAt"]},
                    {"endsAt", e["endsAt"]}, {"allDay", e["allDay"]}, {"location", e["location"]}};
        break;
    }
    case Intent::Kind::Memory: {
        const QString id = newId();
        const QString key = intent.title.toLower().split(u' ', Qt::SkipEmptyParts).mid(0, 4).join(u'_');
        c.db.run(QStringLiteral("INSERT INTO memory_atoms (id, user_id, kind, key, value_text, origin, status, created_at) "
                                "VALUES (?, ?, 'fact', ?, ?, 'assistant', 'active', ?)"),
                 {id, userId, key, intent.title, c.nowIso()});
        out = {QStringLiteral("memory"), id, intent.title, Json(), QStringLiteral("Got it, I will remember that.")};
        break;
    }
    case Intent::Kind::Undo:
    case Intent::Kind::Unknown:
        break;
    }
    return out;
}

bool deleteItem(const Context& c, const QString& userId, const QString& kind, const QString& id) {
    static const QHash<QString, QString> tables = {
        {QStringLiteral("task"), QStringLiteral("tasks")},       {QStringLiteral("reminder"), QStringLiteral("reminders")},
        {QStringLiteral("event"), QStringLiteral("events")},     {QStringLiteral("page"), QStringLiteral("notes")},
        {QStringLiteral("memory"), QStringLiteral("memory_atoms")}};
    const auto table = tables.constFind(kind);
    if (table == tables.constEnd()) return false;
    if (kind == QStringLiteral("page")) {
        if (!c.db.scalar(QStringLiteral("SELECT 1 FROM notes WHERE id = ? AND user_id = ?"), {id, userId}).isValid()) {
            return false;
        }
        workspace::deleteNote(c, userId, id);
        return true;
    }
    // The table name comes from the fixed map above, never from input.
    QSqlQuery q = c.db.run(QStringLiteral("DELETE FROM %1 WHERE id = ? AND user_id = ?").arg(*table), {id, userId});
    return q.numRowsAffected() > 0;
}

void requireSession(const Context& c, const QString& userId, const QString& sessionId) {
    requireFound(c.db.scalar(QStringLiteral("SELECT 1 FROM assistant_sessions WHERE id = ? AND user_id = ?"),
                             {sessionId, userId})
                     .isValid(),
                 "Assistant session");
}

// Undoes the not-yet-undone actions the WHERE clause selects; `extra` binds after the session id.
Json undoWhere(const Context& c, const QString& userId, const QString& sessionId, const QString& condition,
               const QVariantList& extra) {
    Transaction tx(c.db);
    requireSession(c, userId, sessionId);
    QVariantList values{sessionId};
    values.append(extra);
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, item_kind, item_id FROM assistant_actions WHERE session_id = ? "
                                          "AND undone_at IS NULL %1 ORDER BY created_at DESC")
                               .arg(condition),
                           values);
    int64_t count = 0;
    const QString now = c.nowIso();
    while (q.next()) {
        deleteItem(c, userId, q.value(1).toString(), q.value(2).toString());
        c.db.run(QStringLiteral("UPDATE assistant_actions SET undone_at = ? WHERE id = ?"), {now, q.value(0)});
        ++count;
    }
    c.db.run(QStringLiteral("UPDATE assistant_sessions SET updated_at = ? WHERE id = ?"), {now, sessionId});
    tx.commit();
    return Json{{"undoneCount", count}};
}

// "“A”", "“A” and “B”", "“A”, “B” and “C”".
QString quotedList(const QStringList& labels) {
    QStringList quotedLabels;
    for (const QString& label : labels) quotedLabels << quoted(label);
    if (quotedLabels.size() < 2) return quotedLabels.join(QString());
    const QString last = quotedLabels.takeLast();
    return quotedLabels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Takes back what the session's last turn with something left to take back made; the labels of
// what it took back, none when nothing was left.
QStringList undoLastTurn(const Context& c, const QString& userId, const QString& sessionId) {
    const QVariant turn = c.db.scalar(QStringLiteral("SELECT turn_index FROM assistant_actions WHERE session_id = ? AND "
                                                     "undone_at IS NULL ORDER BY turn_index DESC LIMIT 1"),
                                      {sessionId});
    if (!turn.isValid()) return {};
    QStringList labels;
    QSqlQuery q = c.db.run(QStringLiteral("SELECT label FROM assistant_actions WHERE session_id = ? AND turn_index = ? AND "
                                          "undone_at IS NULL ORDER BY rowid"),
                           {sessionId, turn});
    while (q.next()) labels << q.value(0).toString();
    undoWhere(c, userId, sessionId, QStringLiteral("AND turn_index = ?"), {turn});
    return labels;
}

Json summaryFromRow(const Context& c, const QSqlQuery& q) {
    const QString id = q.value(0).toString();
    QSqlQuery counts = c.db.run(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(CASE WHEN undone_at IS NULL THEN 1 ELSE 0 END), 0) "
                                               "FROM assistant_actions WHERE session_id = ?"),
                                {id});
    counts.next();
    return Json{{"id", toStd(id)},
                {"title", toStd(q.value(1).toString())},
                {"lastReply", toStd(q.value(2).toString())},
                {"turnCount", q.value(3).toLongLong()},
                {"actionCount", counts.value(0).toLongLong()},
                {"undoableCount", counts.value(1).toLongLong()},
                {"createdAt", toStd(q.value(4).toString())},
                {"updatedAt", toStd(q.value(5).toString())}};
}

}  // namespace

Json runTurn(const Context& c, const TurnInput& input) {
    const QString text = input.text.trimmed();
    if (text.isEmpty()) throw HttpError(400, QStringLiteral("Say or type something first"));
    if (text.size() > 20'000) throw HttpError(400, QStringLiteral("The request is too long"));
    QTimeZone zone(input.timezone.toUtf8());
    if (input.timezone.isEmpty() || !zone.isValid()) zone = QTimeZone(workspace::userZone(c, input.userId).toUtf8());
    if (!zone.isValid()) zone = QTimeZone::utc();

    Transaction tx(c.db);
    const QString now = c.nowIso();
    QString sessionId = input.sessionId;
    const bool exists = !sessionId.isEmpty() &&
                        c.db.scalar(QStringLiteral("SELECT 1 FROM assistant_sessions WHERE id = ? AND user_id = ?"),
                                    {sessionId, input.userId})
                            .isValid();
    if (!exists) {
        if (!sessionId.isEmpty() && !input.createMissingSession) requireFound(false, "Assistant session");
        if (sessionId.isEmpty()) sessionId = newId();
        QString title = text.section(u'\n', 0, 0).left(60);
        c.db.run(QStringLiteral("INSERT INTO assistant_sessions (id, user_id, title, created_at, updated_at) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {sessionId, input.userId, title, now, now});
    }
    const int64_t turnIndex =
        c.db.scalar(QStringLiteral("SELECT turn_count FROM assistant_sessions WHERE id = ?"), {sessionId}).toLongLong();

    Json items = Json::array();
    QStringList confirmations;
    int64_t actions = 0;
    for (const Intent& intent : rules::interpret(text, c.now(), zone)) {
        if (intent.kind == Intent::Kind::Unknown) {
            // What was heard comes first, so that a request the recogniser or these rules got wrong
            // shows where it went wrong.
            QString heard = intent.title.simplified();
            if (heard.size() > 120) heard = heard.left(119) + QStringLiteral("…");
            confirmations << QStringLiteral("I heard %1 but did not know what to do with it. I can set reminders, add "
                                            "tasks, take notes and schedule events: try “remind me to call Sam at 5pm”.")
                                 .arg(quoted(heard));
            continue;
        }
        if (intent.kind == Intent::Kind::Undo) {
            const QStringList undone = undoLastTurn(c, input.userId, sessionId);
            confirmations << (undone.isEmpty() ? QStringLiteral("There is nothing to undo.")
                                               : QStringLiteral("Undone: %1.").arg(quotedList(undone)));
            continue;
        }
        if (!intent.missing.isEmpty()) {
            confirmations << intent.missing;
            continue;
        }
        const Created created = perform(c, input.userId, intent, zone);
        c.db.run(QStringLiteral("INSERT INTO assistant_actions (id, session_id, turn_index, operation, item_kind, item_id, "
                                "label, created_at) VALUES (?, ?, ?, 'create', ?, ?, ?, ?)"),
                 {newId(), sessionId, QVariant::fromValue(qint64(turnIndex)), created.kind, created.id, created.label, now});
        ++actions;
        if (!created.card.is_null()) items.push_back(created.card);
        confirmations << created.confirmation;
    }
    confirmations.removeDuplicates();
    const QString confirmation = confirmations.join(u' ');
    c.db.run(QStringLiteral("UPDATE assistant_sessions SET turn_count = turn_count + 1, last_reply = ?, updated_at = ? "
                            "WHERE id = ?"),
             {confirmation, now, sessionId});
    tx.commit();

    Json done;
    done["type"] = "done";
    done["sessionId"] = toStd(sessionId);
    done["runId"] = toStd(sessionId);
    done["turnIndex"] = turnIndex;
    done["transcript"] = toStd(text);
    done["confirmation"] = toStd(confirmation);
    done["ui"] = {{"items", items}};
    if (actions > 0) done["undo"] = {{"runId", toStd(sessionId)}, {"turnIndex", turnIndex}, {"actionCount", actions}};
    done["dismiss"] = false;
    return done;
}

Json listSessions(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, title, last_reply, turn_count, created_at, updated_at FROM "
                                          "assistant_sessions WHERE user_id = ? ORDER BY updated_at DESC, id"),
                           {userId});
    while (q.next()) out.push_back(summaryFromRow(c, q));
    return out;
}

Json session(const Context& c, const QString& userId, const QString& sessionId) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, title, last_reply, turn_count, created_at, updated_at FROM "
                                          "assistant_sessions WHERE id = ? AND user_id = ?"),
                           {sessionId, userId});
    requireFound(q.next(), "Assistant session");
    Json out = summaryFromRow(c, q);
    Json actions = Json::array();
    QSqlQuery a = c.db.run(QStringLiteral("SELECT id, turn_index, operation, item_kind, item_id, label, undone_at, created_at "
                                          "FROM assistant_actions WHERE session_id = ? ORDER BY turn_index, created_at, id"),
                           {sessionId});
    while (a.next()) {
        actions.push_back({{"id", toStd(a.value(0).toString())},
                           {"turnIndex", a.value(1).toLongLong()},
                           {"operation", toStd(a.value(2).toString())},
                           {"itemKind", toStd(a.value(3).toString())},
                           {"itemId", toStd(a.value(4).toString())},
                           {"label", toStd(a.value(5).toString())},
                           {"undoneAt", textOrNull(a.value(6))},
                           {"createdAt", toStd(a.value(7).toString())}});
    }
    out["actions"] = actions;
    return out;
}

Json undoSession(const Context& c, const QString& userId, const QString& sessionId) {
    return undoWhere(c, userId, sessionId, {}, {});
}

Json undoAction(const Context& c, const QString& userId, const QString& sessionId, const QString& actionId) {
    requireSession(c, userId, sessionId);
    requireFound(c.db.scalar(QStringLiteral("SELECT 1 FROM assistant_actions WHERE id = ? AND session_id = ?"),
                             {actionId, sessionId})
                     .isValid(),
                 "Assistant action");
    return undoWhere(c, userId, sessionId, QStringLiteral("AND id = ?"), {actionId});
}

Json undoTurn(const Context& c, const QString& userId, const QString& sessionId, int64_t turnIndex) {
    return undoWhere(c, userId, sessionId, QStringLiteral("AND turn_index = ?"), {QVariant::fromValue(turnIndex)});
}

}  // namespace tamvo::backend::assistant
