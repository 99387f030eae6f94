#pragma once

#include "editor/attributed_editing_controller.h"
#include "editor/block_editor_controller.h"

#include <QPointF>
#include <QSizeF>

#include <optional>

namespace tamvo::note_editor {

// What the estimates read of a block's field: its text and selection, and where the laid-out field
// stands. A block whose field is missing or not laid out is passed as none.
struct FieldMeasure {
    editor::BlockType type = editor::BlockType::paragraph;
    QString text;
    editor::TextSelection selection;
    QSizeF size;          // the field's laid-out size
    QPointF inRow;        // the field's origin from its row's anchor
    QPointF inWindow;     // the field's origin in the window
};

// The editor the toolbar is placed in: its laid-out size and its origin in the window.
struct EditorMeasure {
    QSizeF size;
    QPointF inWindow;
};

// The top-left corner of the menu of `kind` from its block row's anchor: the block's text is laid out
// again in its measuring style, and the menu goes beside the caret, inside the field, below the caret's
// line unless there is too little room below it and more above. (24, 28) when the field cannot be
// measured.
QPointF estimateCaretOffset(editor::MenuKind kind, const std::optional<FieldMeasure>& field, qreal windowHeight);

// The selection toolbar's top-left corner in the editor, centred over the boxes of the selected text,
// or none when there is nothing to place it by (no field, an empty range, nothing laid out).
// `active` is the editor's active selection; without one the field's own selection is used.
std::optional<QPointF> estimateSelectionToolbarPosition(const std::optional<FieldMeasure>& field,
                                                        const std::optional<editor::TextSelection>& active,
                                                        const std::optional<EditorMeasure>& editorArea);

}  // namespace tamvo::note_editor
