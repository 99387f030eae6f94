// Copy and paste: the clipboard's forms of a selection, and text pasted into one block.

#include "editor/block_editor_controller.h"

namespace tamvo::editor {

const char* const internalClipboardMime = "application/x-tamvo-note-inline";

void BlockEditorController::pasteText(const QString& blockId, const QString& text) {
    if (text.isEmpty()) return;
    // Code holds its text as it is: "a**2 + b**2" pasted there keeps its asterisks.
    const EditorBlock* b = _controller.block(blockId);
    const bool literal = b && b->type == BlockType::code;
    pasteAttributed(blockId, !literal && AttributedText::looksLikeMarkdown(text) ? AttributedText::fromMarkdown(text)
                                                                                 : AttributedText::fromPlain(text));
}

void BlockEditorController::pasteInternal(const QString& blockId, const QString& internal) {
    if (internal.isEmpty()) return;
    const AttributedText read = AttributedText::fromMarkdown(internal);
    const EditorBlock* b = _controller.block(blockId);
    // Into code go the characters that were copied, without their marks.
    pasteAttributed(blockId, b && b->type == BlockType::code ? AttributedText::fromPlain(read.plain) : read);
}

std::optional<ClipboardContent> BlockEditorController::copySelection(const QString& blockId) const {
    const AttributedEditingController* f = field(blockId);
    if (!f) return std::nullopt;
    const TextSelection s = f->selection();
    if (!s.isValid() || s.isCollapsed()) return std::nullopt;
    const AttributedText part = f->attributed().slice(s.start(), s.end());
    const QString markdown = part.toMarkdown();
    // Text without marks goes as it is: escaped markers would show their backslashes elsewhere.
    return ClipboardContent{part.attrs.empty() ? part.plain : markdown, markdown, markdown};
}

void BlockEditorController::pasteAttributed(const QString& blockId, const AttributedText& read) {
    AttributedEditingController* f = field(blockId);
    if (!f || read.plain.isEmpty()) return;
    const TextSelection s = f->selection();
    if (!s.isValid()) return;
    AttributedText next = f->attributed().copy();
    next.deleteRange(s.start(), s.end());
    const int inserted = read.length();
    next.insertAttributed(s.start(), read);
    _controller.setInline(blockId, next);
    const EditorBlock* b = _controller.block(blockId);
    _quiet = true;
    if (b && b->content() == next.plain) {
        f->syncFrom(b->inline_, TextSelection::caret(s.start() + inserted));
    } else if (b) {
        f->syncFrom(b->inline_);
    }
    _quiet = false;
    _menu.reset();
    _menuIndex = -1;
    rebuild();
    emitChange();
}

}  // namespace tamvo::editor
