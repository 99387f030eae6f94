#include "editor/pending_marks.h"

namespace tamvo::editor {

void PendingMarks::toggle(InlineAttrKind kind, const AttributedText& text, int caret) {
    if (kind == InlineAttrKind::link || kind == InlineAttrKind::mention) return;
    const bool shown = text.hasMark(caret, caret, kind);
    const bool wanted = !isActive(kind, text, caret);
    if (wanted == shown) {
        _overrides.erase(kind);
    } else {
        _overrides[kind] = wanted;
    }
}

bool PendingMarks::isActive(InlineAttrKind kind, const AttributedText& text, int caret) const {
    const auto it = _overrides.find(kind);
    return it != _overrides.end() ? it->second : text.hasMark(caret, caret, kind);
}

std::optional<bool> PendingMarks::overrideFor(InlineAttrKind kind) const {
    const auto it = _overrides.find(kind);
    if (it == _overrides.end()) return std::nullopt;
    return it->second;
}

void PendingMarks::applyToInsertion(AttributedText& text, int start, int end) {
    if (start >= end) return;
    for (const auto& [kind, on] : _overrides) text.setMark(start, end, kind, on);
    _overrides.clear();
}

}  // namespace tamvo::editor
