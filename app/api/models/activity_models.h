#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace tamvo {

// A row of the assistant activity.
struct AssistantSessionSummary {
    QString id;
    QString title = QStringLiteral("Assistant session");
    int64_t actionCount = 0;
    int64_t undoableCount = 0;
    std::optional<QDateTime> updatedAt;

    static AssistantSessionSummary fromJson(const nlohmann::ordered_json& json);
    bool operator==(const AssistantSessionSummary&) const = default;
};

// One change an assistant session made in the workspace.
struct AssistantAction {
    QString id;
    QString operation;  // "create", "update", "delete"
    QString itemKind;
    QString label;
    bool undone = false;

    static AssistantAction fromJson(const nlohmann::ordered_json& json);
};

// A row of the dictation history.
struct DictateSession {
    std::optional<QDateTime> createdAt;
    QString id;
    QString text;        // the final text
    QString transcript;  // the raw transcript
    QString presetLabel;
    QString appLabel;    // the application dictated into

    static DictateSession fromJson(const nlohmann::ordered_json& json);
};

}  // namespace tamvo
