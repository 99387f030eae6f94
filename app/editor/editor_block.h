#pragma once

#include "editor/attributed_text.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tamvo::editor {

// Declaration order is used as an index by the writer and the views.
enum class BlockType { paragraph, h1, h2, h3, bullet, numbered, todo, quote, callout, divider, code, table, columns };

using TableRows = std::vector<QStringList>;

struct EditorBlock {
    QString id;
    BlockType type = BlockType::paragraph;
    // `inline` is a C++ keyword.
    AttributedText inline_;
    bool checked = false;
    std::optional<QString> calloutIcon;
    std::optional<QString> codeLang;
    TableRows tableRows;
    QStringList columnMarkdowns;

    const QString& content() const { return inline_.plain; }
    bool operator==(const EditorBlock&) const = default;
};

extern const char* const defaultCalloutIcon;

QString generateBlockId();
EditorBlock createBlock(BlockType type, AttributedText inlineText = {}, bool checked = false,
                        std::optional<QString> calloutIcon = {}, std::optional<QString> codeLang = {},
                        TableRows tableRows = {}, QStringList columnMarkdowns = {});
// The record's second constructor: the text given as inline markdown.
EditorBlock createBlockFromMarkdown(BlockType type, const QString& content);

int numberedListOrdinal(const std::vector<EditorBlock>& blocks, int index);

struct MarkdownPrefix {
    std::optional<BlockType> type;
    QString remaining;
    int removed = 0;
    bool checked = false;
};
MarkdownPrefix detectMarkdownPrefix(const QString& text);

bool blockAllowsSoftContinuation(BlockType type);
// Whether typing "/" or "@" in a block may open the slash menu or the mention picker: not in code,
// where both are ordinary characters and Enter must stay a line break.
bool blockOpensInlineMenus(BlockType type);
void appendSoftContinuationLine(EditorBlock& block, const QString& line);

}  // namespace tamvo::editor
