#include "api/models/workspace_models.h"

#include "api/models/json_fields.h"
#include "clock/clock.h"

#include <algorithm>

namespace tamvo {

namespace {

int64_t clampPriority(int64_t p) { return std::clamp<int64_t>(p, 1, 5); }

}  // namespace

WorkspaceNote WorkspaceNote::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "WorkspaceNote");
    WorkspaceNote n;
    n.id = f.text("id");
    n.title = f.text("title");
    n.body = f.text("body");
    n.icon = f.text("icon");
    n.parentId = f.optionalText("parentId");
    n.path = f.text("path");
    n.tagsCsv = f.text("tagsCsv");
    n.source = f.text("source", QStringLiteral("manual"));
    n.version = f.integer("version", 1);
    n.spaceId = f.optionalText("spaceId");
    n.updatedAt = f.text("updatedAt");
    n.createdAt = f.text("createdAt");
    return n;
}

QStringList WorkspaceNote::tags() const { return splitTags(tagsCsv); }

bool WorkspaceNote::isMeeting() const {
    return source == QLatin1String("meeting") || body.contains(QLatin1String("## Transcript"));
}

bool WorkspaceNote::isAssistant() const { return source == QLatin1String("assistant"); }

TaskMention TaskMention::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "TaskMention");
    TaskMention m;
    m.noteId = f.text(f.firstPresent({"noteId", "pageId", "id"}));
    m.pageId = m.noteId;
    m.title = f.text("title");
    m.source = f.text("source");
    return m;
}

nlohmann::ordered_json TaskMention::toJson() const {
    nlohmann::ordered_json j;
    j["noteId"] = noteId.toStdString();
    j["pageId"] = pageId.toStdString();
    j["title"] = title.toStdString();
    j["source"] = source.toStdString();
    return j;
}

int64_t parseTaskPriority(const nlohmann::ordered_json* value) {
    if (!value) return 4;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) return value->get<uint64_t>() > 5 ? 5 : clampPriority(value->get<int64_t>());
        return clampPriority(value->get<int64_t>());
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        if (d >= 5.0) return 5;
        if (d < 1.0) return 1;
        return clampPriority(static_cast<int64_t>(d));
    }
    if (value->is_string()) {
        const QString word = jsonString(*value).trimmed().toLower();
        if (word == QLatin1String("urgent")) return 1;
        if (word == QLatin1String("high")) return 2;
        if (word == QLatin1String("medium")) return 3;
        if (word == QLatin1String("none")) return 4;
        if (word == QLatin1String("low") || word == QLatin1String("small")) return 5;
        bool ok = false;
        const qlonglong n = word.toLongLong(&ok, 10);
        return ok ? clampPriority(n) : 4;
    }
    return 4;
}

WorkspaceTask WorkspaceTask::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "WorkspaceTask");
    WorkspaceTask t;
    t.mentions = parseObjectList<TaskMention>(f, "mentions", /*strict=*/false);
    t.id = f.text("id");
    t.title = f.text("title");
    t.body = f.text("body");
    t.status = f.text("status", QStringLiteral("todo"));
    t.priority = parseTaskPriority(f.find("priority"));
    t.dueAt = f.optionalText("dueAt");
    t.tagsCsv = f.text("tagsCsv");
    f.text("spaceId");
    f.text("createdAt");
    f.text("updatedAt");
    return t;
}

QStringList WorkspaceTask::tags() const { return splitTags(tagsCsv); }

bool WorkspaceTask::isOpen() const {
    const QString s = status.toLower();
    return s != QLatin1String("done") && s != QLatin1String("completed") && s != QLatin1String("cancelled");
}

WorkspaceReminder WorkspaceReminder::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "WorkspaceReminder");
    WorkspaceReminder r;
    r.id = f.text("id");
    r.message = f.text("message");
    r.remindAt = f.text("remindAt");
    r.status = f.text("status");
    r.notifiedAt = f.optionalText("notifiedAt");
    f.text("spaceId");
    f.text("createdAt");
    f.text("updatedAt");
    return r;
}

bool WorkspaceReminder::isOpen() const {
    const QString s = status.toLower();
    return s != QLatin1String("done") && s != QLatin1String("cancelled");
}

bool WorkspaceReminder::isOverdue() const {
    if (!isOpen()) return false;
    const std::optional<QDateTime> at = parseIsoDateTime(remindAt);
    return at && *at < clock().now();
}

uiengine::EncodableMap WorkspaceReminder::toNative() const {
    return uiengine::EncodableMap{
        {QStringLiteral("id"), id},
        {QStringLiteral("message"), message},
        {QStringLiteral("remindAt"), remindAt},
        {QStringLiteral("status"), status},
        {QStringLiteral("notifiedAt"), notifiedAt ? uiengine::EncodableValue(*notifiedAt) : uiengine::EncodableValue()},
    };
}

WorkspaceEvent WorkspaceEvent::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "WorkspaceEvent");
    WorkspaceEvent e;
    e.id = f.text("id");
    e.title = f.text("title");
    e.startsAt = f.text("startsAt");
    e.endsAt = f.optionalText("endsAt");
    e.allDay = f.truth("allDay", false);
    e.location = f.text("location");
    e.notes = f.text("notes");
    f.text("source");
    return e;
}

NoteRevision NoteRevision::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "NoteRevision");
    f.text(f.firstPresent({"noteId", "pageId"}));
    f.text("id");
    NoteRevision r;
    r.title = f.text("title");
    r.body = f.text("body");
    r.version = f.integer("version", 1);
    r.createdAt = f.text("createdAt");
    f.text("source");
    f.integer("wordCount", 0);
    return r;
}

ForwardLinkView ForwardLinkView::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "ForwardLinkView");
    f.text(f.firstPresent({"sourceNoteId", "sourcePageId"}));
    ForwardLinkView l;
    l.targetNoteId = f.text(f.firstPresent({"targetNoteId", "targetPageId"}));
    f.text(f.firstPresent({"targetNoteIcon", "targetPageIcon"}));
    f.text("id");
    l.targetTitle = f.text("targetTitle");
    f.text("contextSnippet");
    return l;
}

BacklinkView BacklinkView::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "BacklinkView");
    BacklinkView l;
    l.sourceNoteId = f.text(f.firstPresent({"sourceNoteId", "sourcePageId"}));
    f.text(f.firstPresent({"targetNoteId", "targetPageId"}));
    l.sourceNoteTitle = f.text(f.firstPresent({"sourceNoteTitle", "sourcePageTitle"}));
    f.text(f.firstPresent({"sourceNoteIcon", "sourcePageIcon"}));
    f.text("id");
    f.text("contextSnippet");
    f.text("createdAt");
    return l;
}

GraphNode GraphNode::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "GraphNode");
    GraphNode n;
    n.id = f.text("id");
    n.title = f.text("title");
    n.icon = f.text("icon");
    f.text("spaceId");
    return n;
}

GraphEdge GraphEdge::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "GraphEdge");
    GraphEdge e;
    e.source = f.text("source");
    e.target = f.text("target");
    f.text("sourceTitle");
    f.text("targetTitle");
    return e;
}

GraphDataResponse GraphDataResponse::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "GraphDataResponse");
    GraphDataResponse g;
    g.nodes = parseObjectList<GraphNode>(f, "nodes", /*strict=*/true);
    g.edges = parseObjectList<GraphEdge>(f, "edges", /*strict=*/true);
    return g;
}

}  // namespace tamvo
