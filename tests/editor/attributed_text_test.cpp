#include "editor/attributed_text.h"
#include "editor/pending_marks.h"
#include "editor_test_support.h"

#include <gtest/gtest.h>

namespace tamvo::editor {
namespace attributed_text_test {

using test::describe;
using K = InlineAttrKind;

struct ReplaceCase {
    const char* name;
    AttributedText before;
    int start;
    int end;
    QString text;
    QString plain;
    QString ranges;
};

class Replace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(Replace, MovesExtendsOrDropsRanges) {
    const ReplaceCase& c = GetParam();
    AttributedText t = c.before;
    t.replace(c.start, c.end, c.text);
    EXPECT_EQ(t.plain, c.plain);
    EXPECT_EQ(describe(t), c.ranges);
    for (const InlineAttr& a : t.attrs) {
        EXPECT_GE(a.start, 0);
        EXPECT_LE(a.end, t.length());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Replace,
    ::testing::Values(
        ReplaceCase{"typeInsideBoldExtends", test::text("abcd", {{1, 3, K::bold}}), 2, 2, "X", "abXcd", "bold 1-4"},
        ReplaceCase{"typeAtBoldEndDoesNot", test::text("abcd", {{1, 3, K::bold}}), 3, 3, "X", "abcXd", "bold 1-3"},
        ReplaceCase{"typeAtBoldStartMovesIt", test::text("abcd", {{1, 3, K::bold}}), 1, 1, "X", "aXbcd", "bold 2-4"},
        ReplaceCase{"typeInsideLinkDropsIt", test::text("abcd", {{1, 3, K::link, "https://u"}}), 2, 2, "X", "abXcd", ""},
        ReplaceCase{"deleteWholeMarkDropsIt", test::text("abcd", {{1, 3, K::italic}}), 0, 4, "", "", ""},
        ReplaceCase{"replaceTailTakesMark", test::text("abcd", {{0, 2, K::bold}}), 1, 3, "XY", "aXYd", "bold 0-3"},
        ReplaceCase{"clampsAndOrders", test::text("abcd", {{2, 4, K::code}}), 9, -3, "Z", "Z", ""},
        ReplaceCase{"shiftsLaterRanges", test::text("abcd", {{2, 4, K::strike}}), 0, 1, "XYZ", "XYZbcd", "strike 4-6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttributedText, SplitAndAppendRestoreTextAndCoverage) {
    const AttributedText t = test::text("ab @Plan cd", {{0, 5, K::bold}, {3, 8, K::mention, "n", "Plan"}, {9, 11, K::code}});
    for (int c = 0; c <= t.length(); ++c) {
        auto [first, second] = t.split(c);
        EXPECT_EQ(first.length(), c);
        AttributedText joined = first;
        joined.append(second);
        EXPECT_EQ(joined.plain, t.plain);
        // A mention cut in two is two pieces of the same unit; compare marks only.
        AttributedText a = joined, b = t;
        std::erase_if(a.attrs, [](const InlineAttr& r) { return r.kind == K::mention; });
        std::erase_if(b.attrs, [](const InlineAttr& r) { return r.kind == K::mention; });
        EXPECT_EQ(describe(a), describe(b)) << "split at " << c;
    }
}

TEST(AttributedText, SliceClipsAndKeepsUnits) {
    const AttributedText t = test::text("hello world", {{0, 5, K::bold}, {6, 11, K::link, "https://w"}});
    const AttributedText s = t.slice(8, 3);
    EXPECT_EQ(s.plain, "lo wo");
    EXPECT_EQ(describe(s), "bold 0-2, link 3-5 https://w");
}

TEST(AttributedText, InsertAttributedMergesWithSameMark) {
    // Pasting bold text into a bold word leaves one run, which writes as one pair of markers.
    AttributedText t = test::text("abcd", {{0, 4, K::bold}});
    t.insertAttributed(2, test::text("x", {{0, 1, K::bold}}));
    EXPECT_EQ(describe(t), "bold 0-5");
    EXPECT_EQ(t.toMarkdown(), "**abxcd**");
    AttributedText same = t;
    same.insertAttributed(1, AttributedText());
    EXPECT_EQ(same, t);
}

TEST(AttributedText, ToggleMark) {
    AttributedText t = test::text("abcdef", {{0, 6, K::bold}});
    t.toggleMark(2, 4, K::bold);
    EXPECT_EQ(describe(t), "") << "toggling off part of a run removes the run";
    t.toggleMark(1, 3, K::italic);
    t.toggleMark(2, 5, K::italic);
    EXPECT_EQ(describe(t), "italic 2-5") << "toggling over an overlapping run replaces it";
    t.toggleMark(2, 2, K::bold);
    t.toggleMark(0, 3, K::link);
    EXPECT_EQ(describe(t), "italic 2-5");
}

TEST(AttributedText, ToggleOffAcrossRunReadFromPieces) {
    // A run read back as adjacent pieces is still one run for toggling.
    AttributedText t = test::text("abcde", {{0, 2, K::bold}, {2, 5, K::bold}});
    t.toggleMark(1, 4, K::bold);
    EXPECT_EQ(describe(t), "");
}

TEST(AttributedText, HasMarkAndActiveMarks) {
    const AttributedText t = test::text("abcdef", {{1, 3, K::bold}, {2, 6, K::link, "https://u"}, {0, 1, K::mention, "m", "x"}});
    EXPECT_TRUE(t.hasMark(1, 3, K::bold));
    EXPECT_FALSE(t.hasMark(0, 3, K::bold));
    EXPECT_TRUE(t.hasMark(3, 3, K::bold)) << "caret at a run's end";
    EXPECT_TRUE(t.hasMark(1, 1, K::bold)) << "caret at a run's start";
    EXPECT_FALSE(t.hasMark(4, 4, K::bold));
    EXPECT_EQ(t.activeMarks(2, 3), (std::set<K>{K::bold, K::link}));
    EXPECT_EQ(t.activeMarks(0, 0), (std::set<K>{}));
}

TEST(AttributedText, Links) {
    AttributedText t = test::text("@a bcd", {{0, 2, K::mention, "m", "a"}, {3, 5, K::bold}});
    t.applyLink(1, 4, "https://u v");
    EXPECT_EQ(describe(t), "link 1-4 https://u v, bold 3-5") << "the address as given";
    ASSERT_TRUE(t.linkAtOffset(4));
    EXPECT_FALSE(t.linkAtOffset(5));
    t.applyLink(2, 2, "https://z");
    t.clearLink(3, 4);
    EXPECT_EQ(describe(t), "bold 3-5");
}

TEST(AttributedText, InsertMentionReplacesQueryAndClearsOverlaps) {
    AttributedText t = test::text("say @pl now", {{0, 11, K::bold}});
    const int after = t.insertMention(7, "n1", 4, "Plan");
    EXPECT_EQ(t.plain, "say @Plan now");
    EXPECT_EQ(after, 9);
    EXPECT_EQ(describe(t), "mention 4-9 n1 \"Plan\"") << "the overlapping bold is removed whole";
    AttributedText u;
    EXPECT_EQ(u.insertMention(0, "n2", std::nullopt, ""), 9);
    EXPECT_EQ(u.plain, "@Untitled");
}

TEST(AttributedText, InsertMentionWithCaretBeforeTheAt) {
    // The caret moved before "@" while the picker stayed open: the mention replaces the text between
    // them and sits where it began, not over the following characters.
    AttributedText t(QStringLiteral("ab @q cd"));
    const int after = t.insertMention(1, "n", 3, "T");
    EXPECT_EQ(t.plain, "a@T@q cd");
    EXPECT_EQ(describe(t), "mention 1-3 n \"T\"");
    EXPECT_EQ(t.slice(1, 3).plain, "@T");
    EXPECT_EQ(after, 3);
}

TEST(AttributedText, MentionLookupsAndDeletion) {
    const AttributedText base = test::text("@Plan x", {{0, 5, K::mention, "n", "Plan"}});
    EXPECT_FALSE(base.mentionBeforeCaret(0)) << "nothing lies before the first position";
    EXPECT_TRUE(base.mentionAfterCaret(0));
    EXPECT_TRUE(base.mentionBeforeCaret(5));
    EXPECT_TRUE(base.mentionBeforeCaret(6)) << "a mention's end counts as inside it";
    EXPECT_FALSE(base.mentionBeforeCaret(7));

    AttributedText backspaceAtStart = base;
    EXPECT_FALSE(backspaceAtStart.deleteMentionAt(0, false));
    EXPECT_EQ(backspaceAtStart.plain, "@Plan x");

    AttributedText backspace = base;
    EXPECT_EQ(backspace.deleteMentionAt(6, false), 0);
    EXPECT_EQ(backspace.plain, " x");

    AttributedText del = base;
    EXPECT_EQ(del.deleteMentionAt(5, true), 0);
    EXPECT_EQ(del.plain, " x");

    EXPECT_EQ(base.snapCaretAroundMention(2, true), 0);
    EXPECT_EQ(base.snapCaretAroundMention(2, false), 5);
    EXPECT_EQ(base.snapCaretAroundMention(5, true), 5);
}

TEST(PendingMarks, BoldOffInsideRunCutsTheRunInsteadOfDestroyingIt) {
    AttributedText t = test::text("abcd", {{0, 4, K::bold}});
    PendingMarks pending;
    pending.toggle(K::bold, t, 2);
    EXPECT_FALSE(pending.isActive(K::bold, t, 2));
    t.insert(2, "X");
    EXPECT_TRUE(pending.applyToEdit(t, 2, 2, 3));
    EXPECT_EQ(t.plain, "abXcd");
    EXPECT_EQ(describe(t), "bold 0-2, bold 3-5");
    EXPECT_TRUE(pending.isEmpty());
}

TEST(PendingMarks, BoldOnAtPlainCaretMarksTypedText) {
    AttributedText t = test::text("ab", {{0, 1, K::italic}});
    PendingMarks pending;
    pending.toggle(K::bold, t, 2);
    pending.toggle(K::italic, t, 2);
    pending.toggle(K::italic, t, 2);
    EXPECT_EQ(pending.overrideFor(K::italic, 2), std::nullopt) << "toggling twice returns to what the caret shows";
    t.insert(2, "cd");
    pending.applyToEdit(t, 2, 2, 4);
    EXPECT_EQ(describe(t), "italic 0-1, bold 2-4");
}

// A field hears of typing one character at a time: the word typed after the mark was chosen is
// marked as a whole, a Backspace keeps the typing going, and choosing the mark again ends it.
TEST(PendingMarks, TypingGoesOnWithTheMarksItBeganWith) {
    AttributedText t = test::text("a ", {});
    PendingMarks pending;
    pending.toggle(K::bold, t, 2);
    int caret = 2;
    const auto type = [&](const QString& letters) {
        for (const QChar c : letters) {
            t.insert(caret, QString(c));
            pending.applyToEdit(t, caret, caret, caret + 1);
            ++caret;
        }
    };
    type(QStringLiteral("tom"));
    EXPECT_EQ(describe(t), "bold 2-5");
    t.deleteRange(caret - 1, caret);
    pending.applyToEdit(t, caret - 1, caret, caret - 1);
    --caret;
    type(QStringLiteral("mato"));
    EXPECT_EQ(t.plain, "a tomato");
    EXPECT_EQ(describe(t), "bold 2-8");
    EXPECT_TRUE(pending.isActive(K::bold, t, caret)) << "the caret shows what typing there goes on with";
    pending.toggle(K::bold, t, caret);
    EXPECT_FALSE(pending.isActive(K::bold, t, caret));
    type(QStringLiteral(" x"));
    EXPECT_EQ(describe(t), "bold 2-8");

    // Typing somewhere else starts afresh.
    pending.toggle(K::italic, t, caret);
    type(QStringLiteral("y"));
    t.insert(0, QStringLiteral("z"));
    pending.applyToEdit(t, 0, 0, 1);
    ++caret;
    EXPECT_EQ(describe(t), "bold 3-9, italic 11-12");
}

}  // namespace
}  // namespace tamvo::editor
