#pragma once

// What the block editor controller's source files share.

#include "editor/editor_block.h"

namespace tamvo::editor {

// Dividers, tables and columns show no text field of their own.
inline bool showsTextField(const EditorBlock& b) {
    return b.type != BlockType::divider && b.type != BlockType::table && b.type != BlockType::columns;
}

}  // namespace tamvo::editor
