#pragma once

#include "editor/attributed_text.h"

#include <map>
#include <optional>

namespace tamvo::editor {

// Marks chosen at a collapsed caret for the next typed text, kept as on/off overrides of what the
// caret already shows, so switching a mark off inside a run cuts the run instead of destroying it.
// Typing goes on with the marks it began with: a field is told one character at a time, and a
// word typed after Ctrl+B is meant bold as a whole, not in its first letter.
class PendingMarks {
public:
    void toggle(InlineAttrKind kind, const AttributedText& text, int caret);
    bool isActive(InlineAttrKind kind, const AttributedText& text, int caret) const;
    // The caret's override: one chosen there, or the one typing at the caret goes on with.
    std::optional<bool> overrideFor(InlineAttrKind kind, int caret) const;
    bool isEmpty() const { return _overrides.empty(); }
    void clear();
    // Every change of the text: [start, removedEnd) became [start, insertedEnd). Gives inserted
    // text the chosen marks (which it consumes) or those of the typing it continues; answers
    // whether marks were set.
    bool applyToEdit(AttributedText& text, int start, int removedEnd, int insertedEnd);

private:
    std::map<InlineAttrKind, bool> _overrides;
    // The marks of the text typed last, and where it ended.
    std::map<InlineAttrKind, bool> _typing;
    int _typingEnd = -1;
};

}  // namespace tamvo::editor
