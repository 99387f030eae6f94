#pragma once

// What the assistant panel host's sources share: the log area, the readers of a call's
// arguments, and the reply the panel shows.

#include "assistant_panel_host.h"
#include "capture_bubble.h"

#include "engine/encodable_value.h"

#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace tamvo::assistant_panel_host {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

inline const QString kAssistantArea = QStringLiteral("assistant-panel");

inline std::optional<QString> assistantArgString(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->toString();
}

inline std::optional<int64_t> assistantArgInt(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isInt()) return std::nullopt;
    return value->toInt();
}

// A finite floating-point number; integers do not count.
inline std::optional<double> assistantArgDouble(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isDouble() || !std::isfinite(value->toDouble())) return std::nullopt;
    return value->toDouble();
}

// A view identifier: an integer, or a floating-point number that holds a whole one.
inline std::optional<uiengine::ViewId> assistantArgViewId(const EncodableMap& map) {
    const EncodableValue* value = map.find(QStringLiteral("viewId"));
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (value->isDouble()) {
        const double number = value->toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 9.0e15)
            return static_cast<uiengine::ViewId>(number);
    }
    return std::nullopt;
}

inline const AssistantReply* assistantCurrentReply(const CaptureBubbleModel& model) {
    if (model.replyIndex < 0 || std::size_t(model.replyIndex) >= model.replies.size()) return nullptr;
    return &model.replies[std::size_t(model.replyIndex)];
}

}  // namespace tamvo::assistant_panel_host
