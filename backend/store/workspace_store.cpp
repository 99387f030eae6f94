#include "store/workspace_store.h"

#include "store/context.h"

#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace tamvo::backend::workspace {
namespace {

constexpr int kMaxTitle = 500;
constexpr int kMaxBody = 500'000;
constexpr int kSnippet = 160;

const QString kNoteColumns = QStringLiteral(
    "id, title, body, icon, parent_id, tags_csv, source, version, created_at, updated_at");

QString checkedTitle(const QString& title, const QString& fallback) {
    const QString trimmed = title.trimmed();
    if (trimmed.size() > kMaxTitle) throw HttpError(400, QStringLiteral("\"title\" is too long"));
    return trimmed.isEmpty() ? fallback : trimmed;
}

void checkBody(const QString& body) {
    if (body.size() > kMaxBody) throw HttpError(400, QStringLiteral("\"body\" is too long"));
}

QString tagsCsv(const QStringList& tags) {
    QStringList clean;
    for (const QString& tag : tags) {
        const QString t = tag.trimmed().remove(u',');
        if (!t.isEmpty() && !clean.contains(t)) clean << t;
    }
    return clean.join(u',');
}

// The chain of parent titles above a note, root first; a cycle ends the walk.
QString notePath(const Context& c, const QString& userId, std::optional<QString> parentId) {
    QStringList titles;
    QSet<QString> seen;
    while (parentId && !seen.contains(*parentId)) {
        seen.insert(*parentId);
        QSqlQuery q = c.db.run(QStringLiteral("SELECT title, parent_id FROM notes WHERE id = ? AND user_id = ?"),
                               {*parentId, userId});
        if (!q.next()) break;
        titles.prepend(q.value(0).toString());
        parentId = q.value(1).isNull() ? std::nullopt : std::optional<QString>(q.value(1).toString());
    }
    return titles.join(QStringLiteral(" / "));
}

Json noteFromRow(const Context& c, const QString& userId, const QSqlQuery& q) {
    const QVariant parent = q.value(4);
    Json n;
    n["id"] = toStd(q.value(0).toString());
    n["title"] = toStd(q.value(1).toString());
    n["body"] = toStd(q.value(2).toString());
    n["icon"] = toStd(q.value(3).toString());
    n["parentId"] = textOrNull(parent);
    n["path"] = toStd(notePath(c, userId, parent.isNull() ? std::nullopt : std::optional<QString>(parent.toString())));
    n["tagsCsv"] = toStd(q.value(5).toString());
    n["source"] = toStd(q.value(6).toString());
    n["version"] = q.value(7).toLongLong();
    n["spaceId"] = nullptr;
    n["createdAt"] = toStd(q.value(8).toString());
    n["updatedAt"] = toStd(q.value(9).toString());
    return n;
}

void requireNote(const Context& c, const QString& userId, const QString& id) {
    requireFound(c.db.scalar(QStringLiteral("SELECT 1 FROM notes WHERE id = ? AND user_id = ?"), {id, userId}).isValid(),
                 "Note");
}

// "[@Title](note:ID)" mentions in a body, each with the line it stands in.
QList<std::pair<QString, QString>> mentionsIn(const QString& body) {
    // The app writes "[", "]" and "\\" in a title with a backslash before them ("[@\\[Draft\\] Plan](note:…)").
    static const QRegularExpression mention(
        QStringLiteral(R"(\[@((?:[^\[\]\\]|\\[\s\S])+)\]\(note:([0-9a-zA-Z_-]+)\))"));
    QList<std::pair<QString, QString>> out;
    QSet<QString> seen;
    auto it = mention.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString target = m.captured(2);
        if (seen.contains(target)) continue;
        seen.insert(target);
        const qsizetype lineStart = body.lastIndexOf(u'\n', m.capturedStart()) + 1;
        qsizetype lineEnd = body.indexOf(u'\n', m.capturedEnd());
        if (lineEnd < 0) lineEnd = body.size();
        out.append({target, body.mid(lineStart, lineEnd - lineStart).trimmed().left(kSnippet)});
    }
    return out;
}

void relink(const Context& c, const QString& noteId, const QString& body) {
    c.db.run(QStringLiteral("DELETE FROM note_links WHERE source_id = ?"), {noteId});
    const QString now = c.nowIso();
    for (const auto& [target, context] : mentionsIn(body)) {
        if (target == noteId) continue;
        c.db.run(QStringLiteral("INSERT INTO note_links (source_id, target_id, context, created_at) VALUES (?, ?, ?, ?)"),
                 {noteId, target, context, now});
    }
}

void recordRevision(const Context& c, const QString& noteId) {
    c.db.run(QStringLiteral("INSERT INTO note_revisions (id, note_id, title, body, version, source, created_at) "
                            "SELECT ?, id, title, body, version, source, updated_at FROM notes WHERE id = ?"),
             {newId(), noteId});
}

void checkParent(const Context& c, const QString& userId, const QString& noteId, const QString& parentId) {
    requireFound(c.db.scalar(QStringLiteral("SELECT 1 FROM notes WHERE id = ? AND user_id = ?"), {parentId, userId})
                     .isValid(),
                 "Parent note");
    // Walking up from the new parent must not reach the note itself.
    QString cursor = parentId;
    QSet<QString> seen;
    while (!cursor.isEmpty() && !seen.contains(cursor)) {
        if (cursor == noteId) throw HttpError(400, QStringLiteral("A note cannot be placed inside itself"));
        seen.insert(cursor);
        cursor = c.db.scalar(QStringLiteral("SELECT parent_id FROM notes WHERE id = ?"), {cursor}).toString();
    }
}

QString statusValue(const QString& status, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed) {
        if (status == QLatin1String(a)) return status;
    }
    QStringList names;
    for (const char* a : allowed) names << QLatin1String(a);
    throw HttpError(400, QStringLiteral("\"status\" must be one of %1").arg(names.join(QStringLiteral(", "))));
}

std::optional<QDateTime> timeValue(const nlohmann::json& object, const char* key, const QString& zone) {
    const std::optional<QString> text = body::text(object, key);
    if (!text) return std::nullopt;
    const std::optional<QDateTime> time = parseIsoTime(*text, zone);
    if (!time) throw HttpError(400, QStringLiteral("\"%1\" is not an ISO 8601 time").arg(QLatin1String(key)));
    return time;
}

const QString kTaskColumns =
    QStringLiteral("id, title, body, status, priority, due_at, tags_csv, created_at, updated_at");

Json taskFromRow(const Context& c, const QSqlQuery& q) {
    const QString id = q.value(0).toString();
    Json mentions = Json::array();
    QSqlQuery m = c.db.run(QStringLiteral("SELECT m.note_id, COALESCE(n.title, ''), COALESCE(n.source, '') "
                                          "FROM task_mentions m LEFT JOIN notes n ON n.id = m.note_id "
                                          "WHERE m.task_id = ? ORDER BY m.position"),
                           {id});
    while (m.next()) {
        mentions.push_back({{"noteId", toStd(m.value(0).toString())},
                            {"title", toStd(m.value(1).toString())},
                            {"source", toStd(m.value(2).toString())}});
    }
    Json t;
    t["id"] = toStd(id);
    t["title"] = toStd(q.value(1).toString());
    t["body"] = toStd(q.value(2).toString());
    t["status"] = toStd(q.value(3).toString());
    t["priority"] = q.value(4).toLongLong();
    t["dueAt"] = textOrNull(q.value(5));
    t["tagsCsv"] = toStd(q.value(6).toString());
    t["mentions"] = mentions;
    t["spaceId"] = nullptr;
    t["createdAt"] = toStd(q.value(7).toString());
    t["updatedAt"] = toStd(q.value(8).toString());
    return t;
}

void setMentions(const Context& c, const QString& userId, const QString& taskId, const QStringList& noteIds) {
    c.db.run(QStringLiteral("DELETE FROM task_mentions WHERE task_id = ?"), {taskId});
    int position = 0;
    for (const QString& noteId : noteIds) {
        requireNote(c, userId, noteId);
        c.db.run(QStringLiteral("INSERT OR IGNORE INTO task_mentions (task_id, note_id, position) VALUES (?, ?, ?)"),
                 {taskId, noteId, position++});
    }
}

const QString kReminderColumns = QStringLiteral("id, message, remind_at, status, notified_at, created_at, updated_at");

Json reminderFromRow(const QSqlQuery& q) {
    Json r;
    r["id"] = toStd(q.value(0).toString());
    r["message"] = toStd(q.value(1).toString());
    r["remindAt"] = toStd(q.value(2).toString());
    r["status"] = toStd(q.value(3).toString());
    r["notifiedAt"] = textOrNull(q.value(4));
    r["spaceId"] = nullptr;
    r["createdAt"] = toStd(q.value(5).toString());
    r["updatedAt"] = toStd(q.value(6).toString());
    return r;
}

const QString kEventColumns = QStringLiteral("id, title, starts_at, ends_at, all_day, location, notes, source");

Json eventFromRow(const QSqlQuery& q) {
    Json e;
    e["id"] = toStd(q.value(0).toString());
    e["title"] = toStd(q.value(1).toString());
    e["startsAt"] = toStd(q.value(2).toString());
    e["endsAt"] = textOrNull(q.value(3));
    e["allDay"] = q.value(4).toBool();
    e["location"] = toStd(q.value(5).toString());
    e["notes"] = toStd(q.value(6).toString());
    e["source"] = toStd(q.value(7).toString());
    return e;
}

}  // namespace

QString userZone(const Context& c, const QString& userId) {
    const QVariant zone = c.db.scalar(QStringLiteral("SELECT timezone FROM users WHERE id = ?"), {userId});
    return zone.isValid() ? zone.toString() : QStringLiteral("UTC");
}

int priorityValue(int64_t value) {
    if (value < 1 || value > 5) throw HttpError(400, QStringLiteral("\"priority\" must be between 1 and 5"));
    return int(value);
}

// ---- notes

Json note(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM notes WHERE id = ? AND user_id = ?").arg(kNoteColumns),
                           {id, userId});
    requireFound(q.next(), "Note");
    return noteFromRow(c, userId, q);
}

Json listNotes(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(
        QStringLiteral("SELECT %1 FROM notes WHERE user_id = ? ORDER BY updated_at DESC, id").arg(kNoteColumns), {userId});
    while (q.next()) out.push_back(noteFromRow(c, userId, q));
    return out;
}

Json createNote(const Context& c, const QString& userId, const NewNote& fields) {
    checkBody(fields.body);
    const QString title = checkedTitle(fields.title, QStringLiteral("Untitled"));
    Transaction tx(c.db);
    const QString id = newId();
    if (fields.parentId) checkParent(c, userId, id, *fields.parentId);
    const QString now = c.nowIso();
    c.db.run(QStringLiteral("INSERT INTO notes (id, user_id, title, body, icon, parent_id, tags_csv, source, version, "
                            "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?)"),
             {id, userId, title, fields.body, fields.icon, fields.parentId ? QVariant(*fields.parentId) : QVariant(),
              tagsCsv(fields.tags), fields.source, now, now});
    recordRevision(c, id);
    relink(c, id, fields.body);
    Json answer = note(c, userId, id);
    tx.commit();
    return answer;
}

Json updateNote(const Context& c, const QString& userId, const QString& id, const nlohmann::json& changes) {
    Transaction tx(c.db);
    Json current = note(c, userId, id);
    const int64_t version = current["version"].get<int64_t>();
    if (const std::optional<int64_t> expected = body::integer(changes, "expectedVersion");
        expected && *expected != version) {
        throw HttpError(409, QStringLiteral("The note changed since version %1; it is now at version %2")
                                 .arg(*expected)
                                 .arg(version));
    }
    QString title = fromStd(current["title"].get<std::string>());
    QString bodyText = fromStd(current["body"].get<std::string>());
    QString icon = fromStd(current["icon"].get<std::string>());
    QString tags = fromStd(current["tagsCsv"].get<std::string>());
    QVariant parent = current["parentId"].is_null() ? QVariant() : QVariant(fromStd(current["parentId"].get<std::string>()));
    if (const auto t = body::text(changes, "title")) title = checkedTitle(*t, QStringLiteral("Untitled"));
    if (const auto b = body::text(changes, "body")) {
        checkBody(*b);
        bodyText = *b;
    }
    if (const auto i = body::text(changes, "icon")) icon = i->left(64);
    if (const auto list = body::textList(changes, "tags")) tags = tagsCsv(*list);
    if (const auto csv = body::text(changes, "tagsCsv")) tags = tagsCsv(csv->split(u','));
    if (changes.contains("parentId")) {
        const std::optional<QString> p = body::text(changes, "parentId");
        if (p && !p->isEmpty()) checkParent(c, userId, id, *p);
        parent = (p && !p->isEmpty()) ? QVariant(*p) : QVariant();
    }
    const bool contentChanged = title != fromStd(current["title"].get<std::string>()) ||
                                bodyText != fromStd(current["body"].get<std::string>());
    c.db.run(QStringLiteral("UPDATE notes SET title = ?, body = ?, icon = ?, tags_csv = ?, parent_id = ?, "
                            "version = version + 1, updated_at = ? WHERE id = ?"),
             {title, bodyText, icon, tags, parent, c.nowIso(), id});
    if (contentChanged) recordRevision(c, id);
    relink(c, id, bodyText);
    Json answer = note(c, userId, id);
    tx.commit();
    return answer;
}

void deleteNote(const Context& c, const QString& userId, const QString& id) {
    Transaction tx(c.db);
    const QVariant stored = c.db.scalar(QStringLiteral("SELECT parent_id FROM notes WHERE id = ? AND user_id = ?"),
                                        {id, userId});
    requireNote(c, userId, id);
    const QVariant parent = stored.isNull() ? QVariant() : stored;
    // Children move up rather than vanish with their parent.
    c.db.run(QStringLiteral("UPDATE notes SET parent_id = ? WHERE parent_id = ? AND user_id = ?"), {parent, id, userId});
    c.db.run(QStringLiteral("DELETE FROM note_links WHERE target_id = ?"), {id});
    c.db.run(QStringLiteral("DELETE FROM task_mentions WHERE note_id = ?"), {id});
    c.db.run(QStringLiteral("DELETE FROM notes WHERE id = ? AND user_id = ?"), {id, userId});
    tx.commit();
}

Json revisions(const Context& c, const QString& userId, const QString& id) {
    requireNote(c, userId, id);
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, title, body, version, created_at, source FROM note_revisions "
                                          "WHERE note_id = ? ORDER BY version DESC"),
                           {id});
    while (q.next()) {
        const QString body = q.value(2).toString();
        out.push_back({{"id", toStd(q.value(0).toString())},
                       {"noteId", toStd(id)},
                       {"title", toStd(q.value(1).toString())},
                       {"body", toStd(body)},
                       {"version", q.value(3).toLongLong()},
                       {"createdAt", toStd(q.value(4).toString())},
                       {"source", toStd(q.value(5).toString())},
                       {"wordCount", body.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size()}});
    }
    return out;
}

Json forwardLinks(const Context& c, const QString& userId, const QString& id) {
    requireNote(c, userId, id);
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT l.target_id, n.title, n.icon, l.context FROM note_links l "
                                          "JOIN notes n ON n.id = l.target_id AND n.user_id = ? "
                                          "WHERE l.source_id = ? ORDER BY n.title"),
                           {userId, id});
    while (q.next()) {
        const QString target = q.value(0).toString();
        out.push_back({{"id", toStd(id + u':' + target)},
                       {"sourceNoteId", toStd(id)},
                       {"targetNoteId", toStd(target)},
                       {"targetTitle", toStd(q.value(1).toString())},
                       {"targetNoteIcon", toStd(q.value(2).toString())},
                       {"contextSnippet", toStd(q.value(3).toString())}});
    }
    return out;
}

Json backlinks(const Context& c, const QString& userId, const QString& id) {
    requireNote(c, userId, id);
    Json out = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT l.source_id, n.title, n.icon, l.context, l.created_at "
                                          "FROM note_links l JOIN notes n ON n.id = l.source_id AND n.user_id = ? "
                                          "WHERE l.target_id = ? ORDER BY n.updated_at DESC"),
                           {userId, id});
    while (q.next()) {
        const QString source = q.value(0).toString();
        out.push_back({{"id", toStd(source + u':' + id)},
                       {"sourceNoteId", toStd(source)},
                       {"targetNoteId", toStd(id)},
                       {"sourceNoteTitle", toStd(q.value(1).toString())},
                       {"sourceNoteIcon", toStd(q.value(2).toString())},
                       {"contextSnippet", toStd(q.value(3).toString())},
                       {"createdAt", toStd(q.value(4).toString())}});
    }
    return out;
}

Json graph(const Context& c, const QString& userId) {
    Json nodes = Json::array();
    QSqlQuery q = c.db.run(QStringLiteral("SELECT id, title, icon FROM notes WHERE user_id = ? ORDER BY created_at, id"),
                           {userId});
    while (q.next()) {
        nodes.push_back({{"id", toStd(q.value(0).toString())},
                         {"title", toStd(q.value(1).toString())},
                         {"icon", toStd(q.value(2).toString())},
                         {"spaceId", nullptr}});
    }
    Json edges = Json::array();
    QSqlQuery e = c.db.run(QStringLiteral("SELECT l.source_id, l.target_id, s.title, t.title FROM note_links l "
                                          "JOIN notes s ON s.id = l.source_id AND s.user_id = ? "
                                          "JOIN notes t ON t.id = l.target_id AND t.user_id = ? "
                                          "ORDER BY l.source_id, l.target_id"),
                           {userId, userId});
    while (e.next()) {
        edges.push_back({{"source", toStd(e.value(0).toString())},
                         {"target", toStd(e.value(1).toString())},
                         {"sourceTitle", toStd(e.value(2).toString())},
                         {"targetTitle", toStd(e.value(3).toString())}});
    }
    return Json{{"nodes", nodes}, {"edges", edges}};
}

// ---- tasks

Json task(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM tasks WHERE id = ? AND user_id = ?").arg(kTaskColumns),
                           {id, userId});
    requireFound(q.next(), "Task");
    return taskFromRow(c, q);
}

Json listTasks(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(
        QStringLiteral("SELECT %1 FROM tasks WHERE user_id = ? ORDER BY created_at DESC, id").arg(kTaskColumns), {userId});
    while (q.next()) out.push_back(taskFromRow(c, q));
    return out;
}

Json createTask(const Context& c, const QString& userId, const NewTask& fields) {
    checkBody(fields.body);
    const QString title = checkedTitle(fields.title, {});
    if (title.isEmpty()) throw HttpError(400, QStringLiteral("\"title\" is required"));
    priorityValue(fields.priority);
    Transaction tx(c.db);
    const QString id = newId();
    const QString now = c.nowIso();
    c.db.run(QStringLiteral("INSERT INTO tasks (id, user_id, title, body, status, priority, due_at, tags_csv, "
                            "created_at, updated_at) VALUES (?, ?, ?, ?, 'todo', ?, ?, ?, ?, ?)"),
             {id, userId, title, fields.body, fields.priority, fields.dueAt ? QVariant(isoUtc(*fields.dueAt)) : QVariant(),
              tagsCsv(fields.tags), now, now});
    setMentions(c, userId, id, fields.mentionNoteIds);
    Json answer = task(c, userId, id);
    tx.commit();
    return answer;
}

Json updateTask(const Context& c, const QString& userId, const QString& id, const nlohmann::json& changes) {
    Transaction tx(c.db);
    task(c, userId, id);
    const QString zone = userZone(c, userId);
    const QString now = c.nowIso();
    if (const auto t = body::text(changes, "title")) {
        const QString title = checkedTitle(*t, {});
        if (title.isEmpty()) throw HttpError(400, QStringLiteral("\"title\" cannot be empty"));
        c.db.run(QStringLiteral("UPDATE tasks SET title = ? WHERE id = ?"), {title, id});
    }
    if (const auto b = body::text(changes, "body")) {
        checkBody(*b);
        c.db.run(QStringLiteral("UPDATE tasks SET body = ? WHERE id = ?"), {*b, id});
    }
    if (const auto s = body::text(changes, "status")) {
        c.db.run(QStringLiteral("UPDATE tasks SET status = ? WHERE id = ?"), {statusValue(*s, {"todo", "doing", "done"}), id});
    }
    if (const auto p = body::integer(changes, "priority")) {
        c.db.run(QStringLiteral("UPDATE tasks SET priority = ? WHERE id = ?"), {priorityValue(*p), id});
    }
    if (changes.contains("dueAt")) {
        const std::optional<QDateTime> due = timeValue(changes, "dueAt", zone);
        c.db.run(QStringLiteral("UPDATE tasks SET due_at = ? WHERE id = ?"), {due ? QVariant(isoUtc(*due)) : QVariant(), id});
    }
    if (const auto tags = body::textList(changes, "tags")) {
        c.db.run(QStringLiteral("UPDATE tasks SET tags_csv = ? WHERE id = ?"), {tagsCsv(*tags), id});
    }
    if (const auto mentions = body::textList(changes, "mentionNoteIds")) setMentions(c, userId, id, *mentions);
    c.db.run(QStringLiteral("UPDATE tasks SET updated_at = ? WHERE id = ?"), {now, id});
    Json answer = task(c, userId, id);
    tx.commit();
    return answer;
}

void deleteTask(const Context& c, const QString& userId, const QString& id) {
    Transaction tx(c.db);
    task(c, userId, id);
    c.db.run(QStringLiteral("DELETE FROM tasks WHERE id = ? AND user_id = ?"), {id, userId});
    tx.commit();
}

// ---- reminders

Json reminder(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM reminders WHERE id = ? AND user_id = ?").arg(kReminderColumns),
                           {id, userId});
    requireFound(q.next(), "Reminder");
    return reminderFromRow(q);
}

Json listReminders(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(
        QStringLiteral("SELECT %1 FROM reminders WHERE user_id = ? ORDER BY remind_at, id").arg(kReminderColumns),
        {userId});
    while (q.next()) out.push_back(reminderFromRow(q));
    return out;
}

Json createReminder(const Context& c, const QString& userId, const QString& message, const QDateTime& remindAt) {
    const QString text = message.trimmed();
    if (text.isEmpty()) throw HttpError(400, QStringLiteral("\"message\" is required"));
    if (text.size() > kMaxTitle * 4) throw HttpError(400, QStringLiteral("\"message\" is too long"));
    Transaction tx(c.db);
    const QString id = newId();
    const QString now = c.nowIso();
    c.db.run(QStringLiteral("INSERT INTO reminders (id, user_id, message, remind_at, status, created_at, updated_at) "
                            "VALUES (?, ?, ?, ?, 'pending', ?, ?)"),
             {id, userId, text, isoUtc(remindAt), now, now});
    Json answer = reminder(c, userId, id);
    tx.commit();
    return answer;
}

Json updateReminder(const Context& c, const QString& userId, const QString& id, const nlohmann::json& changes) {
    Transaction tx(c.db);
    reminder(c, userId, id);
    const QString zone = userZone(c, userId);
    if (const auto m = body::text(changes, "message")) {
        if (m->trimmed().isEmpty()) throw HttpError(400, QStringLiteral("\"message\" cannot be empty"));
        c.db.run(QStringLiteral("UPDATE reminders SET message = ? WHERE id = ?"), {m->trimmed(), id});
    }
    if (changes.contains("remindAt")) {
        const std::optional<QDateTime> at = timeValue(changes, "remindAt", zone);
        if (!at) throw HttpError(400, QStringLiteral("\"remindAt\" cannot be empty"));
        // A moved reminder is due again, so it must be able to fire again.
        c.db.run(QStringLiteral("UPDATE reminders SET remind_at = ?, notified_at = NULL WHERE id = ?"), {isoUtc(*at), id});
    }
    if (const auto s = body::text(changes, "status")) {
        c.db.run(QStringLiteral("UPDATE reminders SET status = ? WHERE id = ?"),
                 {statusValue(*s, {"pending", "done", "cancelled"}), id});
    }
    if (changes.contains("notifiedAt")) {
        const std::optional<QDateTime> at = timeValue(changes, "notifiedAt", zone);
        c.db.run(QStringLiteral("UPDATE reminders SET notified_at = ? WHERE id = ?"),
                 {at ? QVariant(isoUtc(*at)) : QVariant(), id});
    }
    c.db.run(QStringLiteral("UPDATE reminders SET updated_at = ? WHERE id = ?"), {c.nowIso(), id});
    Json answer = reminder(c, userId, id);
    tx.commit();
    return answer;
}

void deleteReminder(const Context& c, const QString& userId, const QString& id) {
    Transaction tx(c.db);
    reminder(c, userId, id);
    c.db.run(QStringLiteral("DELETE FROM reminders WHERE id = ? AND user_id = ?"), {id, userId});
    tx.commit();
}

// ---- events

Json event(const Context& c, const QString& userId, const QString& id) {
    QSqlQuery q = c.db.run(QStringLiteral("SELECT %1 FROM events WHERE id = ? AND user_id = ?").arg(kEventColumns),
                           {id, userId});
    requireFound(q.next(), "Event");
    return eventFromRow(q);
}

Json listEvents(const Context& c, const QString& userId) {
    Json out = Json::array();
    QSqlQuery q = c.db.run(
        QStringLiteral("SELECT %1 FROM events WHERE user_id = ? ORDER BY starts_at, id").arg(kEventColumns), {userId});
    while (q.next()) out.push_back(eventFromRow(q));
    return out;
}

Json createEvent(const Context& c, const QString& userId, const NewEvent& fields) {
    const QString title = checkedTitle(fields.title, {});
    if (title.isEmpty()) throw HttpError(400, QStringLiteral("\"title\" is required"));
    if (fields.endsAt && *fields.endsAt < fields.startsAt) {
        throw HttpError(400, QStringLiteral("\"endsAt\" is before \"startsAt\""));
    }
    Transaction tx(c.db);
    const QString id = newId();
    const QString now = c.nowIso();
    c.db.run(QStringLiteral("INSERT INTO events (id, user_id, title, starts_at, ends_at, all_day, location, notes, "
                            "source, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {id, userId, title, isoUtc(fields.startsAt), fields.endsAt ? QVariant(isoUtc(*fields.endsAt)) : QVariant(),
              fields.allDay ? 1 : 0, fields.location, fields.notes, fields.source, now, now});
    Json answer = event(c, userId, id);
    tx.commit();
    return answer;
}

void deleteEvent(const Context& c, const QString& userId, const QString& id) {
    Transaction tx(c.db);
    event(c, userId, id);
    c.db.run(QStringLiteral("DELETE FROM events WHERE id = ? AND user_id = ?"), {id, userId});
    tx.commit();
}

}  // namespace tamvo::backend::workspace
