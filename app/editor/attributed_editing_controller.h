#pragma once

#include "editor/attributed_text.h"
#include "editor/pending_marks.h"

#include <QString>

#include <functional>
#include <optional>
#include <set>

namespace tamvo::editor {

// A selection in UTF-16 code units: `base` where it was started, `extent` where it ends. A negative
// base means no valid selection.
struct TextSelection {
    int base = -1;
    int extent = -1;

    static TextSelection caret(int offset) { return {offset, offset}; }
    bool isValid() const { return base >= 0 && extent >= 0; }
    bool isCollapsed() const { return base == extent; }
    int start() const { return base < extent ? base : extent; }
    int end() const { return base < extent ? extent : base; }
    bool operator==(const TextSelection&) const = default;
};

// A range of text under input-method composition; empty (-1, -1) when none is in progress.
struct TextRange {
    int start = -1;
    int end = -1;
    bool isValid() const { return start >= 0 && end >= start; }
    bool operator==(const TextRange&) const = default;
};

// What a plain text field holds: its text, selection and composing range.
struct TextEditingValue {
    QString text;
    TextSelection selection;
    TextRange composing;
    bool operator==(const TextEditingValue&) const = default;
};

// The text controller behind every block field and column lane: keeps an attributed text in step with
// the field's plain-text edits, holds the marks chosen at a collapsed caret for the next typed text,
// and deletes a mention as one unit.
class AttributedEditingController {
public:
    explicit AttributedEditingController(const AttributedText& text = {});

    const TextEditingValue& value() const { return _value; }
    const QString& text() const { return _value.text; }
    const TextSelection& selection() const { return _value.selection; }
    const AttributedText& attributed() const { return _attributed; }
    // Takes over marks changed elsewhere for the same plain text, without notifying anyone.
    void replaceAttributed(const AttributedText& text);

    // Every edit of the field arrives here.
    void setValue(const TextEditingValue& value);
    void setSelection(TextSelection selection);
    // Replaces the whole content from outside; the caret goes to the end when no selection is given.
    void syncFrom(const AttributedText& text, std::optional<TextSelection> selection = {});

    void togglePendingMark(InlineAttrKind kind);
    // The marks the next typed text will carry as switched at the caret (on or off), for the toolbar.
    std::set<InlineAttrKind> pendingMarks() const;
    bool hasPendingMarks() const { return !_pending.isEmpty(); }
    bool tryDeleteMention(bool forward);

    std::function<void(const AttributedText&)> onChanged;
    std::function<void(const QString& noteId)> onMentionTap;
    // Runs on every change of the value, the selection included.
    std::function<void()> onNotify;

private:
    TextEditingValue _value;
    AttributedText _attributed;
    PendingMarks _pending;
    bool _syncing = false;
    TextRange _lastComposing;

    void notify();
};

}  // namespace tamvo::editor
