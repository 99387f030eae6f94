#pragma once

#include "editor/editor_block.h"

#include <Qt>

#include <vector>

namespace tamvo::editor {

Qt::LayoutDirection documentTextDirection(const std::vector<EditorBlock>& blocks);
Qt::LayoutDirection resolveBlockTextDirection(const std::vector<EditorBlock>& blocks, int index,
                                              Qt::LayoutDirection documentDefault);

}  // namespace tamvo::editor
