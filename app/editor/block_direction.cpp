#include "editor/block_direction.h"

#include "platform/text_direction.h"

namespace tamvo::editor {

namespace {

// Only a block's own text votes: table cells and lanes never do.
bool votes(const EditorBlock& b) {
    return b.type != BlockType::table && b.type != BlockType::columns && b.type != BlockType::divider &&
           !b.content().trimmed().isEmpty();
}

}  // namespace

Qt::LayoutDirection documentTextDirection(const std::vector<EditorBlock>& blocks) {
    QString joined;
    for (const EditorBlock& b : blocks) {
        const QString t = b.content().trimmed();
        if (t.isEmpty()) continue;
        joined += t;
        joined += u'\n';
    }
    return detectDocumentTextDirection(joined);
}

Qt::LayoutDirection resolveBlockTextDirection(const std::vector<EditorBlock>& blocks, int index,
                                              Qt::LayoutDirection documentDefault) {
    const int n = int(blocks.size());
    if (index < 0 || index >= n) return documentDefault;
    const auto decide = [&](int i) {
        return resolveTextDirection(blocks[std::size_t(i)].content(), documentDefault);
    };
    if (votes(blocks[std::size_t(index)])) return decide(index);
    for (int i = index - 1; i >= 0; --i)
        if (votes(blocks[std::size_t(i)])) return decide(i);
    for (int i = index + 1; i < n; ++i)
        if (votes(blocks[std::size_t(i)])) return decide(i);
    return documentDefault;
}

}  // namespace tamvo::editor
