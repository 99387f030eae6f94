#include "editor/block_direction.h"
#include "editor/block_markdown.h"
#include "platform/text_direction.h"

#include <gtest/gtest.h>

namespace tamvo::editor {
namespace block_direction_test {

constexpr auto L = Qt::LeftToRight;
constexpr auto Rt = Qt::RightToLeft;

const QString hebrew = QStringLiteral("שלום עולם");

std::vector<Qt::LayoutDirection> directions(const std::vector<EditorBlock>& blocks) {
    const Qt::LayoutDirection doc = documentTextDirection(blocks);
    std::vector<Qt::LayoutDirection> out;
    for (int i = 0; i < int(blocks.size()); ++i) out.push_back(resolveBlockTextDirection(blocks, i, doc));
    return out;
}

TEST(BlockDirection, NoTextIsLeftToRight) {
    const auto blocks = parseMarkdownToBlocks("---\n\n| a |");
    EXPECT_EQ(documentTextDirection(blocks), L);
    EXPECT_EQ(directions(blocks), (std::vector{L, L}));
}

TEST(BlockDirection, BlankBlocksFollowNeighbours) {
    std::vector<EditorBlock> blocks = {createBlock(BlockType::paragraph), createBlockFromMarkdown(BlockType::paragraph, hebrew),
                                       createBlock(BlockType::paragraph), createBlockFromMarkdown(BlockType::paragraph, "hello there"),
                                       createBlock(BlockType::divider)};
    EXPECT_EQ(directions(blocks), (std::vector{Rt, Rt, Rt, L, L}));
}

TEST(BlockDirection, TablesAndDividersBetweenRightToLeftParagraphs) {
    auto blocks = parseMarkdownToBlocks(hebrew + "\n\n| a b c d e f |\n\n---\n\n" + hebrew);
    blocks[1].inline_ = AttributedText("english words in a table block");
    EXPECT_EQ(directions(blocks), (std::vector{Rt, Rt, Rt, Rt}));
    EXPECT_EQ(resolveBlockTextDirection(blocks, 9, L), L);
}

TEST(TextDirectionVote, EdgeCases) {
    using tamvo::resolveTextDirection;
    EXPECT_EQ(resolveTextDirection(QStringLiteral("שלוםabcde")), L);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("שלוםabcde"), Rt), Rt);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("שלabc d")), L);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("של ab")), Rt);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("של ab"), L), L);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("# ") + hebrew), Rt);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("[@T](note:x) ![i](p) `c`")), L);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("[@T](note:x) `c`"), Rt), Rt);
    EXPECT_EQ(resolveTextDirection(QStringLiteral("12, 3."), Rt), Rt);
    EXPECT_EQ(tamvo::detectDocumentTextDirection(QStringLiteral("ab שלום")), Rt);
    EXPECT_EQ(tamvo::detectDocumentTextDirection(QStringLiteral("ab של")), L);
}

}  // namespace
}  // namespace tamvo::editor
