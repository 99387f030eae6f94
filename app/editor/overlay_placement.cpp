#include "editor/overlay_placement.h"

#include <algorithm>

namespace tamvo::editor {

QSizeF menuSize(MenuKind kind) { return kind == MenuKind::slash ? QSizeF(280, 320) : QSizeF(300, 280); }

QPointF menuOffset(MenuKind kind, const CaretMeasure& m) {
    const QSizeF size = menuSize(kind);
    const qreal x = m.rightToLeft ? m.fieldWidth - m.caret.x() - size.width() : m.caret.x() + 8;
    const qreal left = std::clamp(x, 8.0, std::max(m.fieldWidth - size.width(), 8.0));
    const qreal below = m.windowHeight - (m.lineTopInWindow + m.lineHeight);
    const bool above = below < size.height() + 16 && m.lineTopInWindow > below;
    const qreal top = above ? m.caret.y() - size.height() - 8 : m.caret.y() + m.lineHeight + 4;
    return {left, top};
}

QPointF selectionToolbarPosition(QPointF anchor, qreal editorWidth, qreal lineHeight) {
    const qreal left = std::clamp(anchor.x() - 160, 8.0, std::max(editorWidth - 320 - 8, 8.0));
    const qreal top = anchor.y() >= 58 ? anchor.y() - 46 - 8 : anchor.y() + lineHeight + 6;
    return {left, top};
}

}  // namespace tamvo::editor
