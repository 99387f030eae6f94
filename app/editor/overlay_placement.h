#pragma once

#include "editor/block_editor_controller.h"

#include <QPointF>
#include <QSizeF>

namespace tamvo::editor {

// Where the floating overlays go, from measurements of the block's laid-out text. Sizes assumed for
// the overlays: slash menu 280 by 320, mention menu 300 by 280, selection toolbar 320 by 46.
QSizeF menuSize(MenuKind kind);
constexpr QSizeF selectionToolbarSize{320, 46};
// The menu's offset from its row when the block's field cannot be measured.
constexpr QPointF menuFallbackOffset{24, 28};

struct CaretMeasure {
    QPointF caret;            // the caret's offset in the field's text layout
    qreal lineHeight = 22.5;  // of the block's text style
    qreal fieldWidth = 0;
    bool rightToLeft = false;
    qreal lineTopInWindow = 0;  // the top of the caret's line in the window
    qreal windowHeight = 0;
};

// The menu's top-left corner from the field's origin: beside the caret, kept inside the field, below
// the caret's line unless there is too little room below and more above.
QPointF menuOffset(MenuKind kind, const CaretMeasure& m);

// The toolbar's top-left corner in the editor, from the selection's anchor there (the middle of its
// boxes, at their top): centred over it, kept inside the editor, above it unless that is within 58 of
// the editor's top, then below the selection's first line.
QPointF selectionToolbarPosition(QPointF anchor, qreal editorWidth, qreal lineHeight);

}  // namespace tamvo::editor
