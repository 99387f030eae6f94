#include "editor/block_controller.h"
#include "editor/block_markdown.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace tamvo::editor {
namespace block_controller_test {

using test::describe;
using K = InlineAttrKind;

class Controller : public ::testing::Test {
protected:
    BlockController c{parseMarkdownToBlocks("- one\n\n## Head\n\ntext\n\n---\n\nafter")};
    QString id(int i) const { return c.blocks()[std::size_t(i)].id; }
};

TEST_F(Controller, EmptyListBecomesOneParagraph) {
    const BlockController empty;
    ASSERT_EQ(empty.blocks().size(), 1u);
    EXPECT_EQ(empty.blocks()[0].type, BlockType::paragraph);
    EXPECT_FALSE(empty.focusedBlockId());
    EXPECT_FALSE(empty.caretOffset());
}

TEST_F(Controller, EnterSplitsAndContinuesLists) {
    c.handleEnter(id(0), 1);
    EXPECT_EQ(describe(c.blocks()).section('\n', 0, 1), "bullet o\nbullet ne");
    EXPECT_EQ(c.focusedBlockId(), id(1));
    EXPECT_EQ(c.caretOffset(), 0);
    c.handleEnter(id(3), 4);
    EXPECT_EQ(c.blocks()[4].type, BlockType::paragraph) << "a heading continues as a paragraph";
    EXPECT_EQ(c.blocks()[4].content(), "");
}

TEST_F(Controller, EnterOnBlankListItemLeavesTheList) {
    c.setInline(id(0), AttributedText(" "));
    const std::size_t before = c.blocks().size();
    c.handleEnter(id(0), 0);
    EXPECT_EQ(c.blocks().size(), before);
    EXPECT_EQ(c.blocks()[0].type, BlockType::paragraph);
    EXPECT_EQ(c.blocks()[0].content(), " ");
}

TEST_F(Controller, EnterInsideMentionSplitsAfterIt) {
    c.insertMention(id(2), 2, "n", std::nullopt, "Plan");
    EXPECT_EQ(c.blocks()[2].content(), "te@Plan xt");
    EXPECT_EQ(c.caretOffset(), 8);
    c.handleEnter(id(2), 4);
    EXPECT_EQ(c.blocks()[2].content(), "te@Plan");
    EXPECT_EQ(c.blocks()[3].content(), " xt");
}

TEST_F(Controller, BackspaceAtStart) {
    EXPECT_TRUE(c.handleBackspaceAtStart(id(1)));
    EXPECT_EQ(c.blocks()[1].type, BlockType::paragraph) << "a heading only turns into a paragraph";
    EXPECT_EQ(c.blocks().size(), 5u);

    EXPECT_TRUE(c.handleBackspaceAtStart(id(2)));
    EXPECT_EQ(c.blocks()[1].content(), "Headtext");
    EXPECT_EQ(c.focusedBlockId(), id(1));
    EXPECT_EQ(c.caretOffset(), 4);

    EXPECT_FALSE(c.handleBackspaceAtStart(id(3))) << "a paragraph with text after a divider stays";
    c.setInline(id(3), AttributedText());
    EXPECT_TRUE(c.handleBackspaceAtStart(id(3)));
    EXPECT_EQ(c.blocks().back().type, BlockType::divider);
    EXPECT_EQ(c.focusedBlockId(), c.blocks().back().id);

    BlockController first{parseMarkdownToBlocks("a")};
    EXPECT_FALSE(first.handleBackspaceAtStart(first.blocks()[0].id));
    EXPECT_FALSE(first.canUndo());
}

TEST_F(Controller, BackspaceAfterTableOrColumnsKeepsTheParagraph) {
    // Joining used to move the text into a block that never shows or writes it.
    for (const char* body : {"| a |\n| --- |\n| b |\n\ntext", ":::columns 2\n:::col\na\n:::\n:::\n\ntext"}) {
        BlockController t{parseMarkdownToBlocks(body)};
        EXPECT_FALSE(t.handleBackspaceAtStart(t.blocks()[1].id)) << body;
        EXPECT_EQ(t.blocks().size(), 2u);
        EXPECT_TRUE(t.toMarkdown().endsWith("\n\ntext"));
        EXPECT_FALSE(t.canUndo());
    }
}

TEST_F(Controller, ConvertType) {
    c.setInline(id(2), AttributedText("word /hea"));
    c.convertType(id(2), BlockType::h1, std::nullopt, std::pair(5, 9));
    EXPECT_EQ(c.blocks()[2].type, BlockType::h1);
    EXPECT_EQ(c.blocks()[2].content(), "word");
    EXPECT_EQ(c.caretOffset(), 4);

    // A block with text keeps it: the table comes after it.
    c.convertType(id(2), BlockType::table);
    EXPECT_EQ(describe({c.blocks()[2]}), "h1 word");
    EXPECT_EQ(describe({c.blocks()[3]}), "table Name|Status / | / |");
    c.convertType(id(3), BlockType::paragraph);
    c.convertType(id(3), BlockType::table);
    EXPECT_EQ(c.blocks()[3].tableRows.size(), 3u) << "rows survive conversions";
    c.setInline(id(2), AttributedText());
    c.convertType(id(2), BlockType::table);
    EXPECT_EQ(describe({c.blocks()[2]}), "table Name|Status / | / |") << "an empty block becomes the table";

    c.convertType(id(1), BlockType::callout);
    EXPECT_EQ(c.blocks()[1].calloutIcon, "💡");
    c.convertType(id(1), BlockType::callout, QStringLiteral("📌"));
    EXPECT_EQ(c.blocks()[1].calloutIcon, "📌");
    const QString headText = c.blocks()[1].content();
    c.convertType(id(1), BlockType::divider);
    EXPECT_EQ(c.blocks()[1].content(), headText);
    EXPECT_EQ(c.blocks()[2].type, BlockType::divider);
    c.setCodeLang(id(0), QStringLiteral("js"));
    c.convertType(id(0), BlockType::code);
    EXPECT_FALSE(c.blocks()[0].codeLang);
}

TEST_F(Controller, TypedPrefixConvertsAndIsUndoable) {
    AttributedText typed = test::text("# Title", {{2, 7, K::bold}});
    c.setInline(id(2), typed);
    EXPECT_EQ(describe({c.blocks()[2]}), "h1 Title {bold 0-5}");
    EXPECT_TRUE(c.undo());
    EXPECT_EQ(describe({c.blocks()[2]}), "p text") << "back to the paragraph before the last keystroke";
}

TEST_F(Controller, MovingDuplicatingDeletingAdding) {
    const QString first = id(0);
    c.reorder(0, 2);
    EXPECT_EQ(id(2), first);
    EXPECT_EQ(c.focusedBlockId(), first);
    c.move(2, -2);
    EXPECT_EQ(id(0), first);
    const std::size_t steps = c.undoDepth();
    c.move(0, -1);
    c.reorder(1, 1);
    c.reorder(0, 9);
    EXPECT_EQ(c.undoDepth(), steps) << "invalid moves record nothing";

    c.duplicate(0);
    EXPECT_NE(id(1), id(0));
    EXPECT_EQ(c.blocks()[1].content(), c.blocks()[0].content());
    EXPECT_EQ(c.caretOffset(), 3);

    c.addBelow(99);
    EXPECT_EQ(c.blocks().back().content(), "");
    EXPECT_EQ(c.focusedBlockId(), c.blocks().back().id);

    c.deleteBlock(id(0));
    EXPECT_EQ(c.focusedBlockId(), id(0)) << "removing the first focuses the new first";
    EXPECT_EQ(c.adjacentBlockId(id(0), -1), std::nullopt);
    EXPECT_EQ(c.adjacentBlockId(id(0), 1), id(1));
    EXPECT_EQ(c.adjacentBlockId("nope", 1), std::nullopt);
}

TEST_F(Controller, DeletingTheOnlyBlockAndUndoBringsItsIdBack) {
    BlockController one{parseMarkdownToBlocks("solo")};
    const QString solo = one.blocks()[0].id;
    one.deleteBlock(solo);
    ASSERT_EQ(one.blocks().size(), 1u);
    EXPECT_EQ(one.blocks()[0].content(), "");
    EXPECT_EQ(one.caretOffset(), 0);
    EXPECT_TRUE(one.undo());
    EXPECT_EQ(one.blocks()[0].id, solo);
    EXPECT_EQ(one.blocks()[0].content(), "solo");
}

TEST_F(Controller, ToggleTodoOnlyForTodos) {
    BlockController t{parseMarkdownToBlocks("- [ ] a\n\nb")};
    t.toggleTodo(t.blocks()[0].id);
    EXPECT_TRUE(t.blocks()[0].checked);
    t.toggleTodo(t.blocks()[1].id);
    EXPECT_FALSE(t.blocks()[1].checked);
    EXPECT_EQ(t.undoDepth(), 1u);
}

TEST_F(Controller, UndoLimitAndRedoClearing) {
    for (int i = 0; i < 101; ++i) c.recordSnapshot(i);
    EXPECT_EQ(c.undoDepth(), BlockController::undoLimit);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.caretOffset(), 1) << "the oldest step was dropped";
    EXPECT_FALSE(c.undo());
    EXPECT_EQ(c.redoDepth(), 100u);
    EXPECT_TRUE(c.redo());
    EXPECT_EQ(c.redoDepth(), 99u) << "redo does not empty the redo stack";
    c.addBelow(0);
    EXPECT_EQ(c.redoDepth(), 0u) << "a new step empties it";
}

TEST_F(Controller, UndoRedoRestoreSameBodyAndIds) {
    const QString original = c.toMarkdown();
    std::vector<QString> ids;
    for (const auto& b : c.blocks()) ids.push_back(b.id);
    c.handleEnter(id(2), 2);
    const QString split = c.toMarkdown();
    c.setInline(id(3), AttributedText("typed"));
    const QString edited = c.toMarkdown();
    // Typing is a step of its own, then the split.
    EXPECT_TRUE(c.undo());
    EXPECT_EQ(c.toMarkdown(), split);
    EXPECT_TRUE(c.undo());
    EXPECT_EQ(c.toMarkdown(), original);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(c.blocks()[i].id, ids[i]);
    EXPECT_EQ(c.caretOffset(), 2);
    EXPECT_TRUE(c.redo());
    EXPECT_TRUE(c.redo());
    EXPECT_EQ(c.toMarkdown(), edited);
}

TEST_F(Controller, SnapshotsAreDeepAndRestorableRepeatedly) {
    c.recordSnapshot();
    c.setInline(id(2), AttributedText("changed"));
    c.setTableRows(id(2), {{"x"}});
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.blocks()[2].content(), "text");
    EXPECT_TRUE(c.blocks()[2].tableRows.empty());
    ASSERT_TRUE(c.redo());
    EXPECT_EQ(c.blocks()[2].content(), "changed") << "the redo step holds the state undo replaced";
    EXPECT_EQ(c.blocks()[2].tableRows.size(), 1u);
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.blocks()[2].content(), "text") << "restored again, from its own copy";
    EXPECT_TRUE(c.blocks()[2].tableRows.empty());
    c.setInline(id(2), AttributedText("again"));
    EXPECT_FALSE(c.canRedo()) << "typing after an undo is a new step";
}

TEST_F(Controller, UndoFocusFallsBackToFirstBlock) {
    c.recordSnapshot();
    c.addBelow(0);
    ASSERT_TRUE(c.undo());
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.focusedBlockId(), id(0));
}

TEST_F(Controller, UnknownIdsChangeNothing) {
    const QString before = c.toMarkdown();
    c.handleEnter("x", 0);
    EXPECT_FALSE(c.handleBackspaceAtStart("x"));
    c.convertType("x", BlockType::h1);
    c.insertMention("x", 0, "n", std::nullopt, "t");
    c.deleteBlock("x");
    c.toggleTodo("x");
    c.setInline("x", AttributedText("# y"));
    c.duplicate(-1);
    EXPECT_EQ(c.toMarkdown(), before);
    EXPECT_FALSE(c.canUndo());
}

TEST_F(Controller, ReplaceAllIsUndoable) {
    const QString before = c.toMarkdown();
    c.replaceAll({});
    EXPECT_EQ(c.toMarkdown(), "");
    EXPECT_TRUE(c.undo());
    EXPECT_EQ(c.toMarkdown(), before);
}


// A body from elsewhere (a merge with another device's edits) is no step of this editor: undo and
// redo take back the edits made here, on top of the other device's, and put the caret where the
// undone edit was.
struct FollowCase {
    const char* name;
    QString start;
    // The edits made here, on `c`.
    std::function<void(BlockController& c)> edit;
    QString followed;
    // The blocks after each undo, in order.
    QStringList undone;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class Following : public ::testing::TestWithParam<FollowCase> {};

// Typing in block `index` that leaves it holding `text`.
std::function<void(BlockController&)> typing(int index, const QString& text) {
    return [index, text](BlockController& c) { c.setInline(c.blocks()[std::size_t(index)].id, AttributedText(text)); };
}

TEST_P(Following, UndoTakesBackOnlyTheEditsMadeHere) {
    const FollowCase& t = GetParam();
    BlockController c(parseMarkdownToBlocks(t.start));
    t.edit(c);
    const QString edited = describe(c.blocks());
    const std::size_t depth = c.undoDepth();
    c.followBody(parseMarkdownToBlocks(t.followed));
    const QString followed = describe(c.blocks());
    EXPECT_EQ(followed, describe(parseMarkdownToBlocks(t.followed)));
    EXPECT_EQ(c.undoDepth(), depth) << "following is no step";
    for (const QString& expected : t.undone) {
        ASSERT_TRUE(c.undo());
        EXPECT_EQ(describe(c.blocks()), expected);
    }
    EXPECT_FALSE(c.undo()) << "nothing of the other device's is undone";
    for (qsizetype i = 0; i < t.undone.size(); ++i) ASSERT_TRUE(c.redo());
    EXPECT_EQ(describe(c.blocks()), followed) << "redo comes back to the followed body, not to " << edited.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, Following,
    ::testing::Values(
        FollowCase{"blockAppendedElsewhere", "Start\n\ntwo", typing(1, "two three"), "Start\n\ntwo three\n\nREMOTE LINE",
                   {"p Start\np two\np REMOTE LINE"}},
        FollowCase{"otherBlockChangedElsewhere", "a\n\nb", typing(1, "b!"), "a remote\n\nb!", {"p a remote\np b"}},
        FollowCase{"blockRemovedElsewhere", "a\n\nb\n\nc", typing(2, "c!"), "b\n\nc!", {"p b\np c"}},
        // Both changed the same block: the merge keeps theirs and ours; undo takes back ours only.
        FollowCase{"sameBlockChangedOnBothSides", "a\n\nb", typing(1, "b mine"), "a\n\nb theirs\n\n> ⚠️ Both\n\nb mine",
                   {"p a\np b theirs\ncallout(⚠️) Both\np b"}},
        // Steps of their own: a split, then typing in the new block.
        FollowCase{"splitThenTyped", "a",
                   [](BlockController& c) {
                       c.handleEnter(c.blocks()[0].id, 1);
                       c.setInline(c.blocks()[1].id, AttributedText("x"));
                   },
                   "R\n\na\n\nx", {"p R\np a\np ", "p R\np a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Bodies followed one after another, with typing between them: each step is carried over all that
// came after it, redo too.
TEST(FollowedBodies, StepsAreCarriedOverEveryBodyFollowedSince) {
    BlockController c(parseMarkdownToBlocks("a\n\nb"));
    typing(0, "a1")(c);
    c.followBody(parseMarkdownToBlocks("a1\n\nb\n\nR1"));
    typing(1, "b2")(c);
    c.followBody(parseMarkdownToBlocks("R0\n\na1\n\nb2\n\nR1"));
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(describe(c.blocks()), "p R0\np a1\np b\np R1");
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(describe(c.blocks()), "p R0\np a\np b\np R1");
    EXPECT_FALSE(c.undo());
    ASSERT_TRUE(c.redo());
    ASSERT_TRUE(c.redo());
    EXPECT_EQ(describe(c.blocks()), "p R0\np a1\np b2\np R1");
    // A body followed after an undo carries the redo steps too.
    ASSERT_TRUE(c.undo());
    c.followBody(parseMarkdownToBlocks("R0\n\na1\n\nb\n\nR1\n\nR2"));
    ASSERT_TRUE(c.redo());
    EXPECT_EQ(describe(c.blocks()), "p R0\np a1\np b2\np R1\np R2");
}

TEST_F(Controller, AFollowedBodyKeepsTheIdsOfWhatStayedAndUndoFindsTheEditedBlock) {
    std::vector<QString> ids;
    for (const auto& b : c.blocks()) ids.push_back(b.id);
    c.setInline(id(4), AttributedText("after more"));
    c.followBody(parseMarkdownToBlocks("- one\n\n## Head changed\n\ntext\n\n---\n\nafter more"));
    EXPECT_EQ(id(0), ids[0]);
    EXPECT_NE(id(1), ids[1]) << "a block changed elsewhere is a new block";
    EXPECT_EQ(id(2), ids[2]);
    EXPECT_EQ(id(4), ids[4]);
    ASSERT_TRUE(c.undo());
    EXPECT_EQ(c.focusedBlockId(), ids[4]) << "the caret goes back to the block typed in";
    EXPECT_EQ(c.caretOffset(), 5);
    EXPECT_EQ(c.blocks()[1].content(), "Head changed");
    std::set<QString> unique;
    for (const auto& b : c.blocks()) EXPECT_TRUE(unique.insert(b.id).second) << "ids stay unique";
}

}  // namespace
}  // namespace tamvo::editor
