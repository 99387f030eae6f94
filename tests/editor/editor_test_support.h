#pragma once

#include "editor/attributed_text.h"
#include "editor/editor_block.h"

#include <QString>

#include <initializer_list>
#include <vector>

namespace tamvo::editor::test {

struct R {
    int start;
    int end;
    InlineAttrKind kind;
    QString target = {};
    QString title = {};
};

// A text with the given ranges; a link's target is its url, a mention's is its note id.
AttributedText text(const QString& plain, std::initializer_list<R> ranges = {});

// "bold 0-5, italic 2-4, link 6-9 https://x" after normalising a copy: compares coverage, not range lists.
QString describe(const AttributedText& t);

// One line per block: "h1 Title", "todo[x] buy", "table a|b / c|d", "columns a || b", "code(js) x".
QString describe(const std::vector<EditorBlock>& blocks);

const char* kindName(InlineAttrKind kind);
const char* typeName(BlockType type);

}  // namespace tamvo::editor::test

#include "support/qt_printers.h"
