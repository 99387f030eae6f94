#pragma once

#include "editor/editor_block.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

namespace tamvo::note_editor {

// The text style of a block's field, or the measuring style the overlays are placed by. Sizes are
// logical pixels, as everywhere in the desk.
struct BlockTextStyle {
    QString family;  // the family actually drawn with; the same for a field and its measuring style
    qreal fontSize = 15;
    int fontWeight = 400;
    std::optional<qreal> letterSpacing;
    std::optional<qreal> height;  // line height as a multiple of the font size
    bool italic = false;
    bool lineThrough = false;
    std::optional<QColor> color;  // none in a measuring style

    QFont font() const;
    // The font size times the line-height factor, taking 15 and 1.5 where the style sets none.
    qreal lineHeight() const;
};

// The family headings are set in: "Georgia" where it is installed, otherwise the serif face the font
// configuration gives in its place. Fields and the measurer both take it from here, so a heading is
// measured in the face it is drawn in.
QString headingFamily();
// The family of body text (the desk's sans face) and of code (the system's fixed-width face).
QString bodyFamily();
QString codeFamily();

// The style of a block's field by type (`checked` only matters to a to-do).
BlockTextStyle textStyleForBlock(editor::BlockType type, bool checked = false);
// The measuring style by type: the field style's sizes without colours, italics or strike.
BlockTextStyle styleForBlockType(editor::BlockType type);

}  // namespace tamvo::note_editor
