#include "editor/block_markdown.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

namespace tamvo::editor {
namespace block_markdown_test {

using test::describe;

struct BodyCase {
    const char* name;
    QString markdown;
    QString blocks;
    // What the blocks write back; empty means the input itself.
    QString rewritten = {};
};

class BodyRead : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyRead, GivesBlocksAndWritesPinnedForm) {
    const BodyCase& c = GetParam();
    const std::vector<EditorBlock> blocks = parseMarkdownToBlocks(c.markdown);
    EXPECT_EQ(describe(blocks), c.blocks);
    EXPECT_EQ(serializeBlocksToMarkdown(blocks), c.rewritten.isNull() ? c.markdown : c.rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Pinned, BodyRead,
    ::testing::Values(
        BodyCase{"empty", "", "p "},
        BodyCase{"blank", "  \n\t\n", "p ", ""},
        BodyCase{"softBreak", "a\nb", "p a\nb"},
        BodyCase{"twoParagraphs", "a\n\nb", "p a\np b"},
        BodyCase{"bulletContinues", "- a\nb", "bullet a\nb"},
        BodyCase{"twoBullets", "- a\n- b", "bullet a\nbullet b", "- a\n\n- b"},
        BodyCase{"quoteLines", "> a\n> b", "quote a\nb"},
        BodyCase{"twoQuotes", "> a\n\n> b", "quote a\nquote b"},
        BodyCase{"callout", "> 💡 a\n> b", "callout(💡) a\nb"},
        BodyCase{"otherIconIsQuote", "> 🔥 a", "quote 🔥 a"},
        BodyCase{"warningCallout", "> ⚠️ careful", "callout(⚠️) careful"},
        // The bare prefixes written for empty blocks read back as those empty blocks.
        BodyCase{"emptyBlocks", "# \n\n## \n\n### \n\n- \n\n* \n\n12. \n\n> ", "h1 \nh2 \nh3 \nbullet \nbullet \nnumbered \nquote ",
                 "# \n\n## \n\n### \n\n- \n\n- \n\n1. \n\n> "},
        BodyCase{"emptyQuoteLineContinues", "> a\n>\n> b", "quote a\n\nb", "> a\n> b"},
        BodyCase{"emptyTodo", "- [ ] ", "todo[ ] "},
        BodyCase{"checkedTodo", "- [X] done", "todo[x] done", "- [x] done"},
        BodyCase{"numberReset", "3. x", "numbered x", "1. x"},
        // Only ASCII digits number an item; any Unicode blank separates a marker.
        BodyCase{"arabicIndicDigits", "١. x", "p ١. x"},
        BodyCase{"noBreakSpaceAfterDash", "-\u00A0x", "bullet x", "- x"},
        BodyCase{"alignmentRowDropped", "| a | b |\n|:--|--:|\n| c | d |", "table a|b / c|d",
                 "| a | b |\n| --- | --- |\n| c | d |"},
        // Two tables written one after the other used to be read as one.
        BodyCase{"adjacentTablesStayTwo", "| a |\n| --- |\n| b |\n\n| c |\n| --- |\n| d |", "table a / b\ntable c / d"},
        // A row of dashes below the separator used to vanish.
        BodyCase{"dashRowKept", "| a | b |\n| --- | --- |\n| - | -- |", "table a|b / -|--"},
        BodyCase{"headerOnlyTable", "| a |", "table a", "| a |\n| --- |\n|  |"},
        BodyCase{"codeKeepsEmptyLine", "```js\nx\n\n```", "code(js) x\n"},
        // A fence line inside code used to end the block and open another that swallowed the body.
        BodyCase{"fenceInsideCode", "````md\n```\ninner\n```\n````\n\nafter", "code(md) ```\ninner\n```\np after"},
        BodyCase{"unclosedFence", "```\nx\n- y", "code(none) x\n- y", "```\nx\n- y\n```"},
        BodyCase{"bareFenceMakesNothing", "```", "p ", ""},
        // Text after a closing fence used to be dropped; only a line of backquotes closes now.
        BodyCase{"fenceWithTextIsCode", "```\nx\n```js\ny\n```", "code(none) x\n```js\ny", "````\nx\n```js\ny\n````"},
        // An open fence on the last line used to make nothing, losing the words after it.
        BodyCase{"openFenceWithWordsAtEnd", "text\n\n```python here", "p text\ncode(python here) ",
                 "text\n\n```python here\n\n```"},
        // Text after the container header used to be dropped with it.
        BodyCase{"columnsHeaderWithText", ":::columns of text", "p :::columns of text"},
        BodyCase{"columnsCountFromLanes", ":::columns 3\n:::col\na\n:::\n:::col\nb\n:::\n:::", "columns a || b",
                 ":::columns 2\n:::col\na\n:::\n:::col\nb\n:::\n:::"},
        // Lines outside a lane used to be dropped.
        BodyCase{"strayLineInColumnsKept", ":::columns\nstray\n:::col\nb\n:::\n:::\n\nafter",
                 "columns stray || b\np after", ":::columns 2\n:::col\nstray\n:::\n:::col\nb\n:::\n:::\n\nafter"},
        BodyCase{"bareColumns", ":::columns", "columns  || ", ":::columns 2\n:::col\n:::\n:::col\n:::\n:::"},
        BodyCase{"escapedColumnsLine", "\\:::columns\ntext", "p :::columns\ntext"},
        BodyCase{"escapedLaneLine", ":::columns 1\n:::col\na\n\\:::\n\\:::col x\n:::\n:::", "columns a\n:::\n:::col x"},
        BodyCase{"dividers", "---\n\n***\n\n___", "divider\ndivider\ndivider", "---\n\n---\n\n---"},
        BodyCase{"deepHeadingIsText", "#### x", "p #### x"},
        BodyCase{"plusItemIsText", "+ x", "p + x"},
        BodyCase{"markSpanningLines", "**a\nb**", "p a\nb {bold 0-3}"},
        BodyCase{"quoteMarkSpanningLines", "> *a\n> b*", "quote a\nb {italic 0-3}"},
        BodyCase{"bulletLinkX", "- [x](https://a.b)", "todo[x] (https://a.b)", "- [x] (https://a.b)"},
        BodyCase{"crlf", "a\r\nb\r\n\r\nc", "p a\nb\np c", "a\nb\n\nc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BodyRead, TitleHeadingRemovedOnlyWithMoreBlocks) {
    EXPECT_EQ(describe(parseMarkdownToBlocks("# plan \n\ntext", QStringLiteral(" Plan"))), "p text");
    EXPECT_EQ(describe(parseMarkdownToBlocks("# plan", QStringLiteral("Plan"))), "h1 plan");
    EXPECT_EQ(describe(parseMarkdownToBlocks("# other\n\ntext", QStringLiteral("Plan"))), "h1 other\np text");
}

TEST(BodyRead, EveryReadMakesFreshIds) {
    const auto a = parseMarkdownToBlocks("a\n\nb");
    const auto b = parseMarkdownToBlocks("a\n\nb");
    EXPECT_NE(a[0].id, b[0].id);
    EXPECT_NE(a[0].id, a[1].id);
    for (const auto& block : a) EXPECT_TRUE(block.id.startsWith("b_"));
}

TEST(BodyWrite, PinnedForms) {
    const auto block = [](BlockType t, const QString& md) { return createBlockFromMarkdown(t, md); };
    EditorBlock checked = block(BlockType::todo, "a");
    checked.checked = true;
    EditorBlock code = createBlock(BlockType::code, AttributedText("```\nx"), false, {}, QStringLiteral("md"));
    EditorBlock ragged = createBlock(BlockType::table);
    ragged.tableRows = {{"h1", "h|2", "h3"}, {"a\r\nb"}};
    EditorBlock lanes = createBlock(BlockType::columns);
    lanes.columnMarkdowns = {" a\n:::\n", "b"};
    const struct {
        std::vector<EditorBlock> blocks;
        QString markdown;
    } cases[] = {
        {{block(BlockType::paragraph, "")}, ""},
        {{block(BlockType::h1, ""), block(BlockType::bullet, ""), block(BlockType::numbered, ""), block(BlockType::quote, "")},
         "# \n\n- \n\n1. \n\n> "},
        {{checked, block(BlockType::callout, "a\n\n\nb")}, "- [x] a\n\n> 💡 a\n> b"},
        {{code}, "````md\n```\nx\n````"},
        {{ragged}, "| h1 | h\\|2 | h3 |\n| --- | --- | --- |\n| a b |  |  |"},
        {{createBlock(BlockType::table)}, "|   |   |\n| --- | --- |\n|   |   |"},
        {{lanes}, ":::columns 2\n:::col\na\n\\:::\n:::\n:::col\nb\n:::\n:::"},
        {{block(BlockType::paragraph, "x\n:::columns 2")}, "x\n\\:::columns 2"},
        {{block(BlockType::divider, "ignored")}, "---"},
    };
    for (const auto& c : cases) EXPECT_EQ(serializeBlocksToMarkdown(c.blocks), c.markdown);
}

TEST(TableRows, SplitUndoesWritingForAnyCell) {
    const QStringList cells = {"a|b", "\\|", "x\\", "", "-", "c | d"};
    const QString line = serializeTableRows({cells}).split(u'\n').front();
    EXPECT_EQ(splitTableRow(line), cells);
}

TEST(TableRows, SeparatorRecognition) {
    EXPECT_TRUE(isTableSeparatorRow({"---", ":--", "--:", ":-:"}));
    EXPECT_FALSE(isTableSeparatorRow({"---", "x"}));
    EXPECT_FALSE(isTableSeparatorRow({":"}));
}

TEST(NumberedOrdinal, CountsThroughOtherListItems) {
    const auto blocks = parseMarkdownToBlocks("1. a\n\n- b\n\n1. c\n\npara\n\n1. d");
    const int expected[] = {1, 1, 2, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(numberedListOrdinal(blocks, i), expected[i]) << i;
    EXPECT_EQ(numberedListOrdinal(blocks, 99), 1);
}

TEST(TypedPrefix, Table) {
    const struct {
        QString text;
        std::optional<BlockType> type;
        QString remaining;
    } cases[] = {
        {"# a", BlockType::h1, "a"},       {"## a", BlockType::h2, "a"},         {"### a", BlockType::h3, "a"},
        {"#### a", std::nullopt, "#### a"}, {"- a", BlockType::bullet, "a"},     {"* a", BlockType::bullet, "a"},
        {"12. a", BlockType::numbered, "a"}, {"12.a", std::nullopt, "12.a"},    {"[] a", BlockType::todo, "a"},
        {"[ ] a", BlockType::todo, "a"},   {"- [ ] a", BlockType::bullet, "[ ] a"}, {"> a", BlockType::quote, "a"},
        {"---", BlockType::divider, ""},   {"***", BlockType::divider, ""},      {"--- x", std::nullopt, "--- x"},
    };
    for (const auto& c : cases) {
        const MarkdownPrefix p = detectMarkdownPrefix(c.text);
        EXPECT_EQ(p.type, c.type) << c.text.toStdString();
        EXPECT_EQ(p.remaining, c.remaining) << c.text.toStdString();
        EXPECT_FALSE(p.checked);
    }
}

TEST(SoftContinuation, AppendsLineOrReplacesEmptyText) {
    EditorBlock empty = createBlock(BlockType::todo);
    appendSoftContinuationLine(empty, "**a**");
    EXPECT_EQ(describe(std::vector<EditorBlock>{empty}), "todo[ ] a {bold 0-1}");
    appendSoftContinuationLine(empty, "b");
    EXPECT_EQ(empty.content(), "a\nb");
    EXPECT_TRUE(blockAllowsSoftContinuation(BlockType::callout));
    EXPECT_FALSE(blockAllowsSoftContinuation(BlockType::code));
}

TEST(InlineMenus, NeverOpenInCodeBlocks) {
    // "ls /tmp" + Enter in a code block used to convert the block and delete from the "/" on.
    EXPECT_FALSE(blockOpensInlineMenus(BlockType::code));
    for (BlockType t : {BlockType::paragraph, BlockType::h2, BlockType::todo, BlockType::quote, BlockType::callout})
        EXPECT_TRUE(blockOpensInlineMenus(t)) << int(t);
}

}  // namespace
}  // namespace tamvo::editor
