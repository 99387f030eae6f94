#pragma once

#include "editor/attributed_text.h"

#include <map>
#include <optional>

namespace tamvo::editor {

// Marks chosen at a collapsed caret for the next typed text, kept as on/off overrides of what the
// caret already shows, so switching a mark off inside a run cuts the run instead of destroying it.
class PendingMarks {
public:
    void toggle(InlineAttrKind kind, const AttributedText& text, int caret);
    bool isActive(InlineAttrKind kind, const AttributedText& text, int caret) const;
    std::optional<bool> overrideFor(InlineAttrKind kind) const;
    bool isEmpty() const { return _overrides.empty(); }
    void clear() { _overrides.clear(); }
    // Gives the inserted range [start, end) the overridden marks and consumes them.
    void applyToInsertion(AttributedText& text, int start, int end);

private:
    std::map<InlineAttrKind, bool> _overrides;
};

}  // namespace tamvo::editor
