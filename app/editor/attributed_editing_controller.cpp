#include "editor/attributed_editing_controller.h"

#include <algorithm>

namespace tamvo::editor {

namespace {

TextSelection clampSelection(TextSelection s, int length) {
    if (!s.isValid()) return TextSelection::caret(length);
    return {std::clamp(s.base, 0, length), std::clamp(s.extent, 0, length)};
}

}  // namespace

AttributedEditingController::AttributedEditingController(const AttributedText& text) : _attributed(text.copy()) {
    _value.text = _attributed.plain;
}

void AttributedEditingController::replaceAttributed(const AttributedText& text) {
    if (text.plain != _attributed.plain) return;
    _attributed = text.copy();
}

void AttributedEditingController::notify() {
    if (onNotify) onNotify();
}

void AttributedEditingController::setValue(const TextEditingValue& incoming) {
    if (_syncing) {
        TextEditingValue v = incoming;
        v.text = _attributed.plain;
        v.selection = clampSelection(v.selection, int(v.text.size()));
        v.composing = {};
        const bool differs = !(v == _value);
        _value = v;
        if (differs) notify();
        return;
    }
    const QString& oldText = _value.text;
    const QString& newText = incoming.text;
    const bool textChanged = oldText != newText;
    if (textChanged) {
        // The edit is the part between the common beginning and the common end of the two texts.
        const int oldLen = int(oldText.size());
        const int newLen = int(newText.size());
        int p = 0;
        while (p < oldLen && p < newLen && oldText[p] == newText[p]) ++p;
        int i = oldLen;
        int j = newLen;
        while (i > p && j > p && oldText[i - 1] == newText[j - 1]) {
            --i;
            --j;
        }
        const QString inserted = newText.mid(p, j - p);
        _attributed.replace(p, i, inserted);
        if (_pending.applyToEdit(_attributed, p, i, j)) {
            std::stable_sort(_attributed.attrs.begin(), _attributed.attrs.end(), [](const InlineAttr& a, const InlineAttr& b) {
                return a.start != b.start ? a.start < b.start : a.end < b.end;
            });
        }
    }
    const int length = int(_attributed.plain.size());
    TextEditingValue v;
    v.text = _attributed.plain;
    v.selection = clampSelection(incoming.selection, length);
    v.composing = incoming.composing.isValid() && incoming.composing.end <= length ? incoming.composing : TextRange{};
    _value = v;
    notify();
    const bool composingEnded = _lastComposing.isValid() && !v.composing.isValid();
    _lastComposing = v.composing;
    if (v.composing.isValid()) return;
    if ((textChanged || composingEnded) && onChanged) onChanged(_attributed.copy());
}

void AttributedEditingController::setSelection(TextSelection selection) {
    TextEditingValue v = _value;
    v.selection = selection;
    setValue(v);
}

void AttributedEditingController::syncFrom(const AttributedText& text, std::optional<TextSelection> selection) {
    _syncing = true;
    _attributed = text.copy();
    TextEditingValue v;
    v.text = _attributed.plain;
    v.selection = selection ? *selection : TextSelection::caret(int(v.text.size()));
    setValue(v);
    _syncing = false;
    _lastComposing = {};
}

void AttributedEditingController::togglePendingMark(InlineAttrKind kind) {
    const int caret = _value.selection.isValid() ? _value.selection.extent : int(_value.text.size());
    _pending.toggle(kind, _attributed, caret);
}

std::set<InlineAttrKind> AttributedEditingController::pendingMarks() const {
    std::set<InlineAttrKind> out;
    const int caret = _value.selection.isValid() ? _value.selection.extent : int(_value.text.size());
    for (InlineAttrKind k : {InlineAttrKind::bold, InlineAttrKind::italic, InlineAttrKind::strike, InlineAttrKind::code})
        if (_pending.overrideFor(k, caret) && _pending.isActive(k, _attributed, caret)) out.insert(k);
    return out;
}

bool AttributedEditingController::tryDeleteMention(bool forward) {
    const TextSelection s = _value.selection;
    if (!s.isValid() || !s.isCollapsed()) return false;
    AttributedText next = _attributed.copy();
    const std::optional<int> caret = next.deleteMentionAt(s.base, forward);
    if (!caret) return false;
    syncFrom(next, TextSelection::caret(*caret));
    if (onChanged) onChanged(_attributed.copy());
    return true;
}

}  // namespace tamvo::editor
