#include "editor/pending_marks.h"

namespace tamvo::editor {

void PendingMarks::toggle(InlineAttrKind kind, const AttributedText& text, int caret) {
    if (kind == InlineAttrKind::link || kind == InlineAttrKind::mention) return;
    // Typing that goes on here carries its marks: toggling starts from them.
    if (caret == _typingEnd)
        for (const auto& [typed, on] : _typing) _overrides.try_emplace(typed, on);
    _typing.clear();
    _typingEnd = -1;
    const bool shown = text.hasMark(caret, caret, kind);
    const bool wanted = !isActive(kind, text, caret);
    if (wanted == shown) {
        _overrides.erase(kind);
    } else {
        _overrides[kind] = wanted;
    }
}

bool PendingMarks::isActive(InlineAttrKind kind, const AttributedText& text, int caret) const {
    const std::optional<bool> chosen = overrideFor(kind, caret);
    return chosen ? *chosen : text.hasMark(caret, caret, kind);
}

std::optional<bool> PendingMarks::overrideFor(InlineAttrKind kind, int caret) const {
    if (const auto it = _overrides.find(kind); it != _overrides.end()) return it->second;
    if (caret == _typingEnd)
        if (const auto it = _typing.find(kind); it != _typing.end()) return it->second;
    return std::nullopt;
}

void PendingMarks::clear() {
    _overrides.clear();
    _typing.clear();
    _typingEnd = -1;
}

bool PendingMarks::applyToEdit(AttributedText& text, int start, int removedEnd, int insertedEnd) {
    if (insertedEnd <= start) {
        // A deletion at the end of what was just typed leaves the typing where it now ends.
        if (!_typing.empty() && removedEnd == _typingEnd) {
            _typingEnd = start;
        } else {
            _typing.clear();
            _typingEnd = -1;
        }
        return false;
    }
    std::map<InlineAttrKind, bool> marks;
    if (!_overrides.empty()) {
        marks = std::move(_overrides);
        _overrides.clear();
    } else if (!_typing.empty() && start == _typingEnd && removedEnd == start) {
        marks = _typing;
    }
    if (marks.empty()) {
        _typing.clear();
        _typingEnd = -1;
        return false;
    }
    for (const auto& [kind, on] : marks) text.setMark(start, insertedEnd, kind, on);
    _typing = std::move(marks);
    _typingEnd = insertedEnd;
    return true;
}

}  // namespace tamvo::editor
