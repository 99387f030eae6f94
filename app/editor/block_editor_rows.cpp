// The row actions: add, delete, duplicate, turn into, reorder and move blocks, and the fields of
// to-dos, code, tables and columns.

#include "editor/block_editor_controller.h"

#include "editor/block_editor_shared.h"
#include "editor/block_markdown.h"

namespace tamvo::editor {

void BlockEditorController::toggleTodo(const QString& blockId) {
    _controller.toggleTodo(blockId);
    rebuild();
    emitChange();
}

void BlockEditorController::clickBelowLastBlock() {
    const std::vector<EditorBlock>& blocks = _controller.blocks();
    const EditorBlock& last = blocks.back();
    if (!showsTextField(last)) {
        addBelow(int(blocks.size()) - 1);
        return;
    }
    focusBlock(last.id, TextSelection::caret(int(last.content().size())));
    rebuild();
}

void BlockEditorController::addBelow(int index) {
    _controller.addBelow(index);
    rebuildAndEmit();
}

void BlockEditorController::deleteBlock(const QString& blockId) {
    _controller.deleteBlock(blockId);
    rebuildAndEmit();
}

void BlockEditorController::duplicate(int index) {
    _controller.duplicate(index);
    rebuildAndEmit();
}

void BlockEditorController::turnInto(const QString& blockId, BlockType type) {
    _controller.convertType(blockId, type, type == BlockType::callout ? std::optional(QString::fromUtf8(defaultCalloutIcon))
                                                                      : std::nullopt);
    rebuildAndEmit();
}

void BlockEditorController::setCodeLang(const QString& blockId, const QString& lang) {
    _controller.setCodeLang(blockId, lang.isEmpty() ? std::nullopt : std::optional(lang));
    rebuild();
    emitChange();
}

void BlockEditorController::setTableRows(const QString& blockId, TableRows rows) {
    _controller.setTableRows(blockId, std::move(rows));
    rebuild();
    emitChange();
}

void BlockEditorController::setColumnMarkdowns(const QString& blockId, QStringList lanes) {
    _controller.setColumnMarkdowns(blockId, std::move(lanes));
    rebuild();
    emitChange();
}

void BlockEditorController::reorder(int from, int to) {
    _controller.reorder(from, to);
    rebuildAndEmit();
}

void BlockEditorController::move(int index, int delta) {
    _controller.move(index, delta);
    rebuildAndEmit();
}

}  // namespace tamvo::editor
