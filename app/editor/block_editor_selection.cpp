// The selection toolbar: the selection it acts on, its marks and its link row, and the formats it
// applies.

#include "editor/block_editor_controller.h"

namespace tamvo::editor {

QString normalizeLinkInput(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return t;
    if (t.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        t.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return t;
    return QStringLiteral("https://") + t;
}

void BlockEditorController::setFieldFocused(const QString& blockId, bool focused) {
    if (focused) {
        _focusedField = blockId;
    } else if (_focusedField == blockId) {
        _focusedField.reset();
    }
    onSelectionTick(blockId);
}

void BlockEditorController::onSelectionTick(const QString& blockId) {
    if (_quiet) return;
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    // A caret moved away from the query closes its menu; an edit is followed when it arrives.
    const EditorBlock* block = _controller.block(blockId);
    if (_menu && _menu->typed && _menu->blockId == blockId && block && f->text() == block->content() &&
        !followTypedMenu(blockId))
        refresh();
    const bool focused = _focusedField == blockId;
    const TextSelection s = f->selection();
    if (focused && s.isValid() && !s.isCollapsed()) {
        if (_toolbarBlockId == blockId && _toolbarSelection == s) return;
        _toolbarSelection = s;
        _toolbarBlockId = blockId;
        refresh();
    } else if (_toolbarBlockId == blockId && focused && !_linkEditing) {
        _toolbarBlockId.reset();
        _toolbarSelection.reset();
        _linkEditing = false;
        _linkUrl.reset();
        refresh();
    }
}

std::optional<TextSelection> BlockEditorController::activeSelection(const QString& blockId) const {
    const AttributedEditingController* f = field(blockId);
    if (!f) return std::nullopt;
    const TextSelection s = f->selection();
    if (s.isValid() && !s.isCollapsed()) return s;
    if (_toolbarBlockId == blockId && _toolbarSelection && !_toolbarSelection->isCollapsed() &&
        _toolbarSelection->end() <= f->text().size())
        return _toolbarSelection;
    return std::nullopt;
}

std::set<InlineAttrKind> BlockEditorController::activeMarksForToolbar() const {
    if (!_toolbarBlockId) return {};
    const AttributedEditingController* f = field(*_toolbarBlockId);
    if (!f) return {};
    std::set<InlineAttrKind> marks = f->pendingMarks();
    std::optional<TextSelection> range = activeSelection(*_toolbarBlockId);
    if (!range && f->selection().isValid()) range = f->selection();
    if (range) {
        const std::set<InlineAttrKind> shown = f->attributed().activeMarks(range->start(), range->end());
        marks.insert(shown.begin(), shown.end());
    }
    return marks;
}

void BlockEditorController::toggleSelectionMark(const QString& blockId, InlineAttrKind kind) {
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    std::optional<TextSelection> range = activeSelection(blockId);
    if (!range && f->selection().isValid()) range = f->selection();
    if (!range) return;
    if (range->isCollapsed()) {
        f->togglePendingMark(kind);
        focusBlock(blockId, *range);
        rebuild();
        return;
    }
    AttributedText next = f->attributed().copy();
    next.toggleMark(range->start(), range->end(), kind);
    storeAndResync(blockId, next, *range);
    _toolbarSelection = f->selection();
    emitChange();
    rebuild();
}

void BlockEditorController::applySelectionFormat(SelectionFormat format, const QString& linkUrl) {
    if (!_toolbarBlockId) return;
    const QString blockId = *_toolbarBlockId;
    AttributedEditingController* f = field(blockId);
    if (!f) return;
    std::optional<TextSelection> range = activeSelection(blockId);
    if (!range && f->selection().isValid()) range = f->selection();
    if (!range) return;
    focusBlock(blockId, *range);
    switch (format) {
    case SelectionFormat::bold: toggleSelectionMark(blockId, InlineAttrKind::bold); return;
    case SelectionFormat::italic: toggleSelectionMark(blockId, InlineAttrKind::italic); return;
    case SelectionFormat::strike: toggleSelectionMark(blockId, InlineAttrKind::strike); return;
    case SelectionFormat::code: toggleSelectionMark(blockId, InlineAttrKind::code); return;
    case SelectionFormat::link: break;
    }
    if (range->isCollapsed()) return;
    AttributedText next = f->attributed().copy();
    if (linkUrl.isEmpty()) {
        next.clearLink(range->start(), range->end());
    } else {
        next.applyLink(range->start(), range->end(), linkUrl);
    }
    storeAndResync(blockId, next, *range);
    _toolbarSelection = f->selection();
    _linkEditing = false;
    _linkUrl.reset();
    emitChange();
    rebuild();
}

void BlockEditorController::mentionFromSelection() {
    if (!_toolbarBlockId) return;
    const QString blockId = *_toolbarBlockId;
    AttributedEditingController* f = field(blockId);
    const std::optional<TextSelection> range = activeSelection(blockId);
    if (!f || !range) return;
    focusBlock(blockId, *range);
    openMenu(OverlayMenu{MenuKind::mention, blockId, f->text().mid(range->start(), range->end() - range->start()).trimmed(),
                         range->start()});
}

}  // namespace tamvo::editor
