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
    // The number written before a numbered item where it was read or typed ("3", "007"); empty when
    // the item was made otherwise. Kept as written, so that saving gives back the number it came with.
    QString listNumber;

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

// The number a numbered item shows: the first item of its list shows its own number (1 when it has
// none), each later one the number before it plus one. Bullets and to-dos between items are passed over.
int numberedListOrdinal(const std::vector<EditorBlock>& blocks, int index);
// The ordinals of every block at once (1 for a block that is not a numbered item).
std::vector<int> numberedListOrdinals(const std::vector<EditorBlock>& blocks);

// A list number as both typing and reading take it: one to three ASCII digits. "2023. was a good
// year" begins a sentence with a year; it is text whether typed here or read from a body.
constexpr int maxListNumberDigits = 3;

struct MarkdownPrefix {
    std::optional<BlockType> type;
    QString remaining;
    int removed = 0;
    bool checked = false;
    // The digits of a numbered item's prefix.
    QString number;
};
MarkdownPrefix detectMarkdownPrefix(const QString& text);

bool blockAllowsSoftContinuation(BlockType type);
// Whether typing "/" or "@" in a block may open the slash menu or the mention picker: not in code,
// where both are ordinary characters and Enter must stay a line break.
bool blockOpensInlineMenus(BlockType type);
void appendSoftContinuationLine(EditorBlock& block, const QString& line);

}  // namespace tamvo::editor
