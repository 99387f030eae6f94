#include "api/models/activity_models.h"

#include "api/models/json_fields.h"

namespace tamvo {

AssistantSessionSummary AssistantSessionSummary::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "AssistantSessionSummary");
    AssistantSessionSummary s;
    s.id = f.text("id");
    s.title = f.text("title", QStringLiteral("Assistant session"));
    f.text("lastReply");
    f.integer("turnCount", 0);
    s.actionCount = f.integer("actionCount", 0);
    s.undoableCount = f.integer("undoableCount", 0);
    f.dateTime("createdAt");
    s.updatedAt = f.dateTime("updatedAt");
    return s;
}

AssistantAction AssistantAction::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "AssistantAction");
    AssistantAction a;
    a.id = f.text("id");
    f.integer("turnIndex", 0);
    a.operation = f.text("operation");
    a.itemKind = f.text("itemKind");
    a.label = f.text("label");
    a.undone = f.find("undoneAt") != nullptr;
    f.dateTime("createdAt");
    return a;
}

DictateSession DictateSession::fromJson(const nlohmann::ordered_json& json) {
    const JsonFields f(json, "DictateSession");
    DictateSession d;
    d.createdAt = f.dateTime("createdAt");
    d.id = f.text("id");
    d.text = f.text("text");
    d.transcript = f.text("transcript");
    f.text("presetId");
    d.presetLabel = f.text("presetLabel");
    f.text("intent");
    d.appLabel = f.text("appLabel");
    return d;
}

}  // namespace tamvo
