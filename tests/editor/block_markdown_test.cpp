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
        BodyCase{"emptyBlocks", "# \n\n## \n\n### \n\n- \n\n1. \n\n> ", "h1 \nh2 \nh3 \nbullet \nnumbered \nquote "},
        // Only those: other short lines a numbered item or bullet pattern does not accept are text.
        BodyCase{"yearIsText", "2023.", "p 2023."},
        BodyCase{"numberIsText", "42.", "p 42."},
        BodyCase{"loneAsteriskIsText", "*", "p *", "\\*"},
        BodyCase{"numberWithoutBlankIsText", "3.x", "p 3.x"},
        BodyCase{"fourHashesAreText", "####", "p ####"},
        // A text line the writer escaped reads back as the text it was.
        BodyCase{"escapedLines",
                 "\\# a\n\n\\- b\n\n\\1. c\n\n\\> d\n\n\\---\n\n\\| e |\n\n\\#\n\n\\1.\n\n\\\\# f",
                 "p # a\np - b\np 1. c\np > d\np ---\np | e |\np #\np 1.\np \\# f"},
        BodyCase{"backslashBeforeTextStays", "\\x and \\2023.", "p \\x and \\2023."},
        BodyCase{"escapedIconInQuote", "> \\💡 a\n> \\📌 b", "quote 💡 a\n📌 b"},
        // The empty line stays in the quote, written with its guard.
        BodyCase{"emptyQuoteLineContinues", "> a\n>\n> b", "quote a\n\nb", "> a\n> \\\n> b"},
        // An icon line after a quote starts a callout, as the pattern says.
        BodyCase{"iconLineAfterQuote", "> a\n> 💡 b", "quote a\ncallout(💡) b", "> a\n\n> 💡 b"},
        BodyCase{"emptyTodo", "- [ ] ", "todo[ ] "},
        BodyCase{"checkedTodo", "- [X] done", "todo[x] done", "- [x] done"},
        // A bullet that begins with a link labelled "x" is no checked box, nor its address the text.
        BodyCase{"bulletBeginningWithALink", "- [x](https://a.b) more", "bullet x more {link 0-1 https://a.b}"},
        BodyCase{"numberKept", "3. x", "numbered(3) x"},
        // Only ASCII digits number an item; any Unicode blank separates a marker.
        BodyCase{"arabicIndicDigits", "١. x", "p ١. x"},
        BodyCase{"noBreakSpaceAfterDash", "-\u00A0x", "bullet x", "- x"},
        BodyCase{"alignmentRowDropped", "| a | b |\n|:--|--:|\n| c | d |", "table a|b / c|d",
                 "| a | b |\n| --- | --- |\n| c | d |"},
        // Blank lines between rows are skipped when more rows follow them.
        BodyCase{"rowsAcrossBlankLines", "| a | b |\n| --- | --- |\n| c | d |\n\n| e | f |\n\n\n| g | h |",
                 "table a|b / c|d / e|f / g|h", "| a | b |\n| --- | --- |\n| c | d |\n| e | f |\n| g | h |"},
        BodyCase{"separatorAcrossBlankLines", "| a |\n\n| --- |\n\n| b |", "table a / b", "| a |\n| --- |\n| b |"},
        BodyCase{"blankThenTextEndsTheTable", "| a |\n| --- |\n| b |\n\ntext", "table a / b\np text"},
        BodyCase{"textEndsTheTable", "| a |\n| --- |\n| b |\ntext", "table a / b\np text",
                 "| a |\n| --- |\n| b |\n\ntext"},
        BodyCase{"blankLinesAtTheEnd", "| a |\n| --- |\n| b |\n\n\n", "table a / b", "| a |\n| --- |\n| b |"},
        // A header with its separator row after a blank line begins a table of its own: that is how the
        // writer puts two tables one after the other, which must not come back as one.
        BodyCase{"adjacentTablesStayTwo", "| a |\n| --- |\n| b |\n\n| c |\n| --- |\n| d |", "table a / b\ntable c / d"},
        BodyCase{"adjacentTablesOfOtherWidths", "| a | b | c |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n\n| d |\n| --- |\n| 4 |",
                 "table a|b|c / 1|2|3\ntable d / 4"},
        // A run of separator rows alone across blank lines: its first line goes on as text, the rest are gone.
        BodyCase{"separatorsAloneAcrossBlankLines", "| --- |\n\n| --- |\n\nafter", "p | --- |\np after",
                 "\\| --- |\n\nafter"},
        // Separator rows are dropped wherever they stand; the writer escapes a cell of dashes.
        BodyCase{"separatorRowsAnywhere", "| a | b |\n| --- | --- |\n| - | :--: |\n| c | d |", "table a|b / c|d",
                 "| a | b |\n| --- | --- |\n| c | d |"},
        BodyCase{"escapedDashRowKept", "| a | b |\n| --- | --- |\n| \\- | \\-- |", "table a|b / -|--"},
        BodyCase{"escapedDashHeaderKept", "| \\- | \\\\- |\n| --- | --- |\n| x | y |", "table -|\\- / x|y"},
        // A run of separator rows alone: its first line goes on as text.
        BodyCase{"onlySeparatorRows", "| --- |\n| --- |", "p | --- |", "\\| --- |"},
        // A table of one row keeps one row.
        BodyCase{"headerOnlyTable", "| a |", "table a", "| a |\n| --- |"},
        BodyCase{"codeKeepsEmptyLine", "```js\nx\n\n```", "code(js) x\n"},
        // A fence line inside code used to end the block and open another that swallowed the body.
        BodyCase{"fenceInsideCode", "````md\n```\ninner\n```\n````\n\nafter", "code(md) ```\ninner\n```\np after"},
        BodyCase{"unclosedFence", "```\nx\n- y", "code(none) x\n- y", "```\nx\n- y\n```"},
        BodyCase{"bareFenceMakesNothing", "```", "p ", ""},
        // A line starting with the fence closes it; words after the closing fence are kept as text.
        BodyCase{"fenceLineWithWordsCloses", "```\nx\n```js\ny", "code(none) x\np js\ny", "```\nx\n```\n\njs\ny"},
        BodyCase{"shorterFenceInsideLongerIsCode", "````\n```js\n````", "code(none) ```js", "````\n```js\n````"},
        // An open fence on the last line used to make nothing, losing the words after it.
        BodyCase{"openFenceWithWordsAtEnd", "text\n\n```python here", "p text\ncode(python here) ",
                 "text\n\n```python here\n\n```"},
        // Any header the pattern accepts opens a container; words after it are kept before it.
        BodyCase{"columnsHeaderWithWords", ":::columns of text", "p of text\ncolumns  || ",
                 "of text\n\n:::columns 2\n:::col\n:::\n:::col\n:::\n:::"},
        BodyCase{"columnsWordIsText", ":::columnsx", "p :::columnsx"},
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
        BodyCase{"bulletLinkX", "- [x](https://a.b)", "bullet x {link 0-1 https://a.b}"},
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

struct EscapeCase {
    BlockType type;
    QString text;
    QString written;
};

// Text that looks like markup is written so that it reads back as the same block with the same text.
TEST(BodyWrite, TextThatLooksLikeMarkupReadsBackUnchanged) {
    using B = BlockType;
    const EscapeCase cases[] = {
        {B::paragraph, "2023.", "2023."},
        {B::paragraph, "42.", "42."},
        {B::paragraph, "1.", "\\1."},
        {B::paragraph, "#", "\\#"},
        {B::paragraph, "##", "\\##"},
        {B::paragraph, "####", "####"},
        {B::paragraph, "*", "\\*"},
        {B::paragraph, "-", "\\-"},
        {B::paragraph, ">", "\\>"},
        {B::paragraph, "# a", "\\# a"},
        {B::paragraph, "- a", "\\- a"},
        {B::paragraph, "* a", "\\\\* a"},
        {B::paragraph, "12. a", "\\12. a"},
        {B::paragraph, "> a", "\\> a"},
        {B::paragraph, "> 💡 a", "\\> 💡 a"},
        {B::paragraph, "---", "\\---"},
        {B::paragraph, "___", "\\___"},
        {B::paragraph, "***", "\\*\\*\\*"},
        {B::paragraph, "| a | b |", "\\| a | b |"},
        {B::paragraph, "```js", "\\`\\`\\`js"},
        {B::paragraph, ":::columns 2", "\\:::columns 2"},
        {B::paragraph, "\\# a", "\\\\# a"},
        {B::paragraph, "\\\\- a", "\\\\\\\\- a"},
        {B::paragraph, "a\n# b\n- c", "a\n\\# b\n\\- c"},
        {B::paragraph, "2*3*4 ~~x~~ `y`", "2\\*3\\*4 \\~\\~x\\~\\~ \\`y\\`"},
        {B::paragraph, "[x](https://a.b) [@T](note:n)", "\\[x](https://a.b) \\[@T](note:n)"},
        {B::paragraph, "a\\", "a\\\\"},
        {B::paragraph, "a\\b \\[", "a\\b \\\\\\["},
        {B::h1, "# a\n- b", "# # a\n\\- b"},
        {B::bullet, "[ ] x", "- \\[ ] x"},
        {B::numbered, "1.", "1. 1."},
        {B::todo, "a\n1. b", "- [ ] a\n\\1. b"},
        {B::quote, "💡 a\n📌 b\n# c", "> \\💡 a\n> \\📌 b\n> # c"},
        {B::callout, "📌 a\n⚠️ b", "> 💡 📌 a\n> \\⚠️ b"},
        {B::paragraph, "שלום 😀 \u200F۱. x", "שלום 😀 \u200F۱. x"},
    };
    for (const EscapeCase& c : cases) {
        const std::vector<EditorBlock> blocks{createBlock(c.type, AttributedText(c.text))};
        const QString written = serializeBlocksToMarkdown(blocks);
        EXPECT_EQ(written, c.written) << c.text.toStdString();
        const std::vector<EditorBlock> back = parseMarkdownToBlocks(written);
        ASSERT_EQ(back.size(), 1u) << written.toStdString();
        EXPECT_EQ(back[0].type, c.type) << written.toStdString();
        EXPECT_EQ(back[0].content(), c.text) << written.toStdString();
        EXPECT_TRUE(back[0].inline_.attrs.empty()) << written.toStdString();
    }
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
        {{checked, block(BlockType::callout, "a\n\n\nb")}, "- [x] a\n\n> 💡 a\n> \\\n> \\\n> b"},
        {{code}, "````md\n```\nx\n````"},
        {{ragged}, "| h1 | h\\|2 | h3 |\n| --- | --- | --- |\n| a b |  |  |"},
        {{createBlock(BlockType::table)}, "|   |   |\n| --- | --- |\n|   |   |"},
        {{lanes}, ":::columns 2\n:::col\na\n\\:::\n:::\n:::col\nb\n:::\n:::"},
        {{block(BlockType::paragraph, "x\n:::columns 2")}, "x\n\\:::columns 2"},
        {{block(BlockType::paragraph, "x\n:::columns of text")}, "x\n\\:::columns of text"},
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
        // A line break after a number is Enter inside the block: the number stays text.
        {"2023.\n", std::nullopt, "2023.\n"}, {"1.\nx", std::nullopt, "1.\nx"}, {"7.\u00A0x", BlockType::numbered, "x"},
        // A year is not a list number.
        {"2023. was", std::nullopt, "2023. was"}, {"123. a", BlockType::numbered, "a"},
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

// Blanks are text: whitespace-only lines, indentation, blanks at a line's end and empty lines inside
// a block come back as typed in every type of block that holds text.
TEST(BodyWhitespace, KeptInEveryTextBlock) {
    const QStringList texts = {"a\n \nb",  "a\n\t\nb",  "a\n    b",    "a  ",      "  a",       "a\n\nb",  "\na",
                               "a\n",      " ",         "\t\u00A0x\u00A0", "a \\\nb", "\\ a",     "a \\",    "\\",
                               "x\n\\\ny", "  # h",     "  - b",       "- b  ",    "--- ",      "\u00A0x", "x\u2003"};
    const BlockType types[] = {BlockType::paragraph, BlockType::h1, BlockType::h3,    BlockType::bullet,
                               BlockType::numbered,  BlockType::todo, BlockType::quote, BlockType::callout};
    for (const QString& text : texts) {
        for (BlockType type : types) {
            std::vector<EditorBlock> blocks = {createBlock(BlockType::paragraph, AttributedText(QStringLiteral("before"))),
                                               createBlock(type, AttributedText(text)),
                                               createBlock(BlockType::paragraph, AttributedText(QStringLiteral("after")))};
            const QString written = serializeBlocksToMarkdown(blocks);
            const std::vector<EditorBlock> back = parseMarkdownToBlocks(written);
            ASSERT_EQ(back.size(), 3u) << test::typeName(type) << " " << text.toStdString() << "\n" << written.toStdString();
            EXPECT_EQ(back[1].type, type) << text.toStdString();
            EXPECT_EQ(back[1].content(), text) << test::typeName(type) << "\n" << written.toStdString();
            EXPECT_EQ(serializeBlocksToMarkdown(back), written);
        }
    }
}

TEST(BodyWhitespace, InlineCodeAcrossALineBreakKeepsItsText) {
    const QStringList texts = {"a\nb", "a \n b", " a\nb ", "`a\nb`", "a\n\nb", "a``\n``b", "\\\n\\", "x \\\n\\ y"};
    for (const QString& code : texts) {
        const QString plain = QStringLiteral("before ") + code + QStringLiteral(" after");
        AttributedText t(plain, {InlineAttr{7, 7 + int(code.size()), InlineAttrKind::code}});
        const std::vector<EditorBlock> blocks = {createBlock(BlockType::paragraph, t)};
        const QString written = serializeBlocksToMarkdown(blocks);
        const std::vector<EditorBlock> back = parseMarkdownToBlocks(written);
        ASSERT_EQ(back.size(), 1u) << written.toStdString();
        EXPECT_EQ(back[0].content(), plain) << written.toStdString();
        EXPECT_EQ(describe(back[0].inline_), describe(t)) << written.toStdString();
    }
}

TEST(BodyWhitespace, ForeignBlankLinesStillEndBlocks) {
    // Bodies written elsewhere: a blank or whitespace-only line ends a block, lines are trimmed.
    EXPECT_EQ(describe(parseMarkdownToBlocks("a\n  \nb")), "p a\np b");
    EXPECT_EQ(describe(parseMarkdownToBlocks("  indented\n  lines  ")), "p indented\nlines");
}

TEST(BodyLinks, SchemesInAnyCaseAreLinks) {
    const struct {
        const char* markdown;
        const char* url;
    } cases[] = {{"[docs](HTTPS://example.com)", "HTTPS://example.com"},
                 {"[docs](Http://example.com/a)", "Http://example.com/a"},
                 {"[docs](hTtPs://x.y)", "hTtPs://x.y"}};
    for (const auto& c : cases) {
        const std::vector<EditorBlock> blocks = parseMarkdownToBlocks(QString::fromUtf8(c.markdown));
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].content(), "docs") << c.markdown;
        ASSERT_EQ(blocks[0].inline_.attrs.size(), 1u) << c.markdown;
        EXPECT_EQ(blocks[0].inline_.attrs[0].url.value_or(QString()), QString::fromUtf8(c.url));
        EXPECT_EQ(serializeBlocksToMarkdown(blocks), QString::fromUtf8(c.markdown));
    }
    EXPECT_TRUE(AttributedText::looksLikeMarkdown("[a](HTTP://b)"));
    EXPECT_EQ(describe(parseMarkdownToBlocks("[a](ftp://b)")), "p [a](ftp://b)") << "other schemes stay text";
}

// Bodies that once changed on a second save: one save reaches the form that every later save keeps.
TEST(BodyFixedPoint, OneSaveSettles) {
    const QString bodies[] = {"a ``\nb",          "``\nb",           "a **\n**b",        "```a`b\nx\n```",
                              "```` `\nx\n````",  "```\u0060\u0060\nx", "| a |\n| --- |",   "| a | b |\n| - | - |",
                              "| a |",            "|",               "| --- |\n| --- |", "> ``\n> x",
                              "- ``\nb",          "a\n``\n``\nb",    "*`*`\n*",          "**a** ``  \n  b",
                              "\\\n\\",           "x \\\n\\ y",      "\u00A0\n\u00A0",   "a\u0000b\u0001\n\u007f"};
    for (const QString& body : bodies) {
        const QString once = serializeBlocksToMarkdown(parseMarkdownToBlocks(body));
        const QString twice = serializeBlocksToMarkdown(parseMarkdownToBlocks(once));
        EXPECT_EQ(twice, once) << body.toStdString();
    }
}

// The writer an editor keeps writes what serializeBlocksToMarkdown writes, whatever changed since
// its last body: blocks typed in, their types, lines added, joined and taken away in long texts,
// texts growing past and shrinking below the length it escapes in place, blocks added and removed.
TEST(BodyWriterProperty, WritesWhatTheBodyWriterWrites) {
    unsigned r = 12345u;
    const auto next = [&r](unsigned n) {
        r = r * 1103515245u + 12345u;
        return (r >> 16) % n;
    };
    // Lines that look like markup, so that escaping has work to do.
    const QStringList pieces = {"# heading", "- item", "1. one", "> quote", "plain words here", "---", "💡 idea",
                                "  indented", "text  ", "**bold**", "```", "|a|b|", "\\", ""};
    const auto longText = [&](int lines) {
        QStringList out;
        for (int i = 0; i < lines; ++i) out << pieces[int(next(unsigned(pieces.size())))] + QString::number(next(100));
        return out.join(u'\n');
    };
    const BlockType types[] = {BlockType::paragraph, BlockType::quote, BlockType::callout, BlockType::bullet, BlockType::h2,
                               BlockType::code, BlockType::todo};
    std::vector<EditorBlock> blocks;
    for (int i = 0; i < 4; ++i) blocks.push_back(createBlock(types[next(7)], AttributedText(longText(int(next(400))))));
    BodyWriter writer;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        EditorBlock& b = blocks[next(unsigned(blocks.size()))];
        QString text = b.inline_.plain;
        const int at = int(next(unsigned(text.size()) + 1));
        switch (next(8)) {
        case 0: text.insert(at, u'\n'); break;
        case 1: text.insert(at, pieces[int(next(unsigned(pieces.size())))]); break;
        case 2: text.remove(at, int(next(40))); break;
        case 3: text.insert(at, u'\n' + pieces[int(next(unsigned(pieces.size())))] + u'\n'); break;
        case 4: if (text.indexOf(u'\n', at) >= 0) text.remove(int(text.indexOf(u'\n', at)), 1); break;
        case 5: b.type = types[next(7)]; break;
        case 6: text = next(2) ? longText(int(next(600))) : text.left(int(next(200))); break;
        default:
            if (next(2) && blocks.size() > 1) blocks.erase(blocks.begin() + next(unsigned(blocks.size())));
            else blocks.insert(blocks.begin() + next(unsigned(blocks.size()) + 1), createBlock(types[next(7)], AttributedText(longText(int(next(300))))));
            break;
        }
        for (EditorBlock& any : blocks)
            if (&any == &b) any.inline_ = AttributedText(text);
        ASSERT_EQ(writer.write(blocks), serializeBlocksToMarkdown(blocks));
    }
}

}  // namespace
}  // namespace tamvo::editor
