#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include "engine/encodable_value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tamvo {

struct WorkspaceNote {
    QString id;
    QString title;
    QString body;  // Markdown
    QString icon;
    std::optional<QString> parentId;  // none for a top-level page
    QString path;
    QString tagsCsv;
    QString source = QStringLiteral("manual");
    int64_t version = 1;
    std::optional<QString> spaceId;
    QString updatedAt;
    QString createdAt;

    static WorkspaceNote fromJson(const nlohmann::ordered_json& json);
    QStringList tags() const;
    bool isMeeting() const;
    bool isAssistant() const;
    // Field by field: a list loaded again that equals the one shown changes nothing on screen.
    bool operator==(const WorkspaceNote&) const = default;
};

struct TaskMention {
    QString noteId;
    QString pageId;  // always equal to noteId
    QString title;
    QString source;

    static TaskMention fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;
    bool operator==(const TaskMention&) const = default;
};

// 1 is the most urgent; everything unreadable is 4.
int64_t parseTaskPriority(const nlohmann::ordered_json* value);

struct WorkspaceTask {
    std::vector<TaskMention> mentions;
    QString id;
    QString title;
    QString body;
    QString status = QStringLiteral("todo");
    int64_t priority = 4;
    std::optional<QString> dueAt;
    QString tagsCsv;

    static WorkspaceTask fromJson(const nlohmann::ordered_json& json);
    QStringList tags() const;
    bool isOpen() const;
    bool operator==(const WorkspaceTask&) const = default;
};

struct WorkspaceReminder {
    QString id;
    QString message;
    QString remindAt;
    QString status;
    std::optional<QString> notifiedAt;

    static WorkspaceReminder fromJson(const nlohmann::ordered_json& json);
    bool isOpen() const;
    // Against tamvo::clock().now().
    bool isOverdue() const;
    uiengine::EncodableMap toNative() const;
    bool operator==(const WorkspaceReminder&) const = default;
};

struct WorkspaceEvent {
    QString id;
    QString title;
    QString startsAt;
    std::optional<QString> endsAt;
    bool allDay = false;
    QString location;
    QString notes;

    static WorkspaceEvent fromJson(const nlohmann::ordered_json& json);
    bool operator==(const WorkspaceEvent&) const = default;
};

struct NoteRevision {
    QString title;
    QString body;
    int64_t version = 1;
    QString createdAt;

    static NoteRevision fromJson(const nlohmann::ordered_json& json);
};

struct ForwardLinkView {
    QString targetNoteId;
    QString targetTitle;

    static ForwardLinkView fromJson(const nlohmann::ordered_json& json);
};

struct BacklinkView {
    QString sourceNoteId;
    QString sourceNoteTitle;

    static BacklinkView fromJson(const nlohmann::ordered_json& json);
};

struct GraphNode {
    QString id;
    QString title;
    QString icon;

    static GraphNode fromJson(const nlohmann::ordered_json& json);
};

struct GraphEdge {
    QString source;  // the linking note
    QString target;  // the linked note

    static GraphEdge fromJson(const nlohmann::ordered_json& json);
};

struct GraphDataResponse {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;

    static GraphDataResponse fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tamvo
