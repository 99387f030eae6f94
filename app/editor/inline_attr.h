#pragma once

#include <QString>

#include <optional>

namespace tamvo::editor {

// Declaration order is the nesting order of markers on writing (bold outermost, code innermost).
enum class InlineAttrKind { bold, italic, strike, code, link, mention };

struct InlineAttr {
    int start = 0;
    int end = 0;
    InlineAttrKind kind = InlineAttrKind::bold;
    std::optional<QString> url;
    std::optional<QString> noteId;
    std::optional<QString> noteTitle;

    bool isEmpty() const { return end <= start; }
    InlineAttr copyWith(std::optional<int> newStart = {}, std::optional<int> newEnd = {}) const;

    bool operator==(const InlineAttr&) const = default;
};

}  // namespace tamvo::editor
