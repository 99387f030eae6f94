#pragma once

#include "engine/encodable_value.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tamvo {

// A kind that no bubble card shows.
class BubbleItemKindError : public std::invalid_argument {
public:
    explicit BubbleItemKindError(const QString& kind);
};

// The flat map an assistant bubble card is drawn from, built from the backend's object of one
// task, reminder, event or note page ("task", "reminder", "event", "page"). Keys come in a fixed
// order; a value of the wrong type gets its default.
uiengine::EncodableMap bubbleItemFromDto(const QString& kind, const nlohmann::ordered_json& json);

// The one-line excerpt of a card: white space folded to single spaces, trimmed, and at most 160
// UTF-16 units, the last of them "…" when the text was cut.
QString bubbleSnippet(const QString& text);

}  // namespace tamvo
