#pragma once

#include "editor/editor_block.h"

#include <QString>

#include <utility>
#include <vector>

namespace tamvo::editor {

// What a block row offers, apart from its drawing: the block actions menu, the placeholder by type,
// the code languages and which drops it accepts.

QString blockTypeName(BlockType type);   // the member name: "paragraph", "h1", ... "columns"
QString blockTypeLabel(BlockType type);  // "Text", "Heading 1", ... "Columns"

// One entry of the block actions menu; an empty value is a divider.
struct BlockMenuEntry {
    QString value;
    QString label;
    bool operator==(const BlockMenuEntry&) const = default;
};
std::vector<BlockMenuEntry> blockActionsMenu(bool canMoveUp, bool canMoveDown);

enum class BlockAction { none, duplicate, moveUp, moveDown, convert, remove };
struct ChosenBlockAction {
    BlockAction action = BlockAction::none;
    BlockType type = BlockType::paragraph;
};
// "type:" and a name converts to that type, or to a paragraph for an unknown name.
ChosenBlockAction blockActionFor(const QString& value);

// The placeholder of an empty field; none (empty) for a paragraph below the first block.
QString blockHint(BlockType type, int index);

// Code languages in menu order: value, label.
const std::vector<std::pair<QString, QString>>& codeLanguages();
// What a code block's header shows: its language, or "plain".
QString codeLanguageShown(const EditorBlock& block);

// A row accepts a dragged block while dragging is enabled and the block is not its own.
bool acceptsDrop(bool dragEnabled, int draggedIndex, int rowIndex);

}  // namespace tamvo::editor
