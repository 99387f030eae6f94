#include "editor/block_row_model.h"

namespace tamvo::editor {

namespace {

constexpr BlockType allTypes[] = {BlockType::paragraph, BlockType::h1,      BlockType::h2,      BlockType::h3,
                                  BlockType::bullet,    BlockType::numbered, BlockType::todo,    BlockType::quote,
                                  BlockType::callout,   BlockType::divider, BlockType::code,    BlockType::table,
                                  BlockType::columns};

}  // namespace

QString blockTypeName(BlockType type) {
    static const char* const names[] = {"paragraph", "h1",      "h2",      "h3",   "bullet", "numbered", "todo",
                                        "quote",     "callout", "divider", "code", "table",  "columns"};
    return QString::fromLatin1(names[int(type)]);
}

QString blockTypeLabel(BlockType type) {
    static const char* const labels[] = {"Text",  "Heading 1", "Heading 2", "Heading 3", "Bulleted list",
                                         "Numbered list", "To-do", "Quote", "Callout", "Divider",
                                         "Code",  "Table",     "Columns"};
    return QString::fromLatin1(labels[int(type)]);
}

std::vector<BlockMenuEntry> blockActionsMenu(bool canMoveUp, bool canMoveDown) {
    std::vector<BlockMenuEntry> out{{QStringLiteral("duplicate"), QStringLiteral("Duplicate")}};
    if (canMoveUp) out.push_back({QStringLiteral("up"), QStringLiteral("Move up")});
    if (canMoveDown) out.push_back({QStringLiteral("down"), QStringLiteral("Move down")});
    out.push_back({});
    for (BlockType t : allTypes)
        out.push_back({QStringLiteral("type:") + blockTypeName(t), QStringLiteral("Turn into ") + blockTypeLabel(t)});
    out.push_back({});
    out.push_back({QStringLiteral("delete"), QStringLiteral("Delete")});
    return out;
}

ChosenBlockAction blockActionFor(const QString& value) {
    if (value == u"delete") return {BlockAction::remove};
    if (value == u"duplicate") return {BlockAction::duplicate};
    if (value == u"up") return {BlockAction::moveUp};
    if (value == u"down") return {BlockAction::moveDown};
    if (value.startsWith(QStringLiteral("type:"))) {
        const QString name = value.mid(5);
        for (BlockType t : allTypes)
            if (blockTypeName(t) == name) return {BlockAction::convert, t};
        return {BlockAction::convert, BlockType::paragraph};
    }
    return {};
}

QString blockHint(BlockType type, int index) {
    switch (type) {
    case BlockType::paragraph: return index == 0 ? QStringLiteral("Type '/' for commands…") : QString();
    case BlockType::h1:
    case BlockType::h2:
    case BlockType::h3: return blockTypeLabel(type);
    case BlockType::bullet:
    case BlockType::numbered: return QStringLiteral("List");
    case BlockType::todo: return QStringLiteral("To-do");
    case BlockType::quote: return QStringLiteral("Empty quote");
    case BlockType::callout: return QStringLiteral("Callout");
    case BlockType::code: return QStringLiteral("// Write code here…");
    default: return QString();
    }
}

const std::vector<std::pair<QString, QString>>& codeLanguages() {
    static const std::vector<std::pair<QString, QString>> languages = {
        {"", "plain"},  {"dart", "dart"}, {"ts", "typescript"}, {"js", "javascript"}, {"json", "json"},
        {"sql", "sql"}, {"bash", "bash"}, {"python", "python"}, {"rust", "rust"},      {"go", "go"}};
    return languages;
}

QString codeLanguageShown(const EditorBlock& block) {
    return block.codeLang && !block.codeLang->isEmpty() ? *block.codeLang : QStringLiteral("plain");
}

bool acceptsDrop(bool dragEnabled, int draggedIndex, int rowIndex) { return dragEnabled && draggedIndex != rowIndex; }

}  // namespace tamvo::editor
