// The block editor driven headless through its controllers: typing, Enter, Backspace at every edge,
// the "/" menu and "@" picker, marks and links, copy and paste, rows, tables, columns, undo and redo.
#include "editor/block_editor_controller.h"
#include "editor/block_markdown.h"
#include "editor/grid_editing.h"
#include "editor_test_support.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tamvo::editor {
namespace editor_controller_test {

using test::describe;

// A stand-in for the text fields: keys the editor passes on do what a plain field does with them.
class Harness {
public:
    explicit Harness(const QString& markdown) : ed(markdown) {
        ed.onChanged = [this](const QString& md) { emitted.append(md); };
        ed.setClipboardText = [this](const QString& t) { clipboard = t; };
        ed.clipboardText = [this]() -> std::optional<QString> {
            return clipboard.isEmpty() ? std::nullopt : std::optional(clipboard);
        };
        ed.setPages({{"n1", "Plan", "", false},
                     {"n2", "Meeting notes", "", true},
                     {"n3", "Project", "📁", false},
                     {"n4", "", "", false},
                     {"n5", "Draft", "", false}});
    }

    BlockEditorController ed;
    QStringList emitted;
    QString clipboard;

    QString id(int i) const { return ed.blocks().blocks()[std::size_t(i)].id; }
    int indexOf(const QString& id) const {
        for (std::size_t i = 0; i < ed.blocks().blocks().size(); ++i)
            if (ed.blocks().blocks()[i].id == id) return int(i);
        return -1;
    }
    AttributedEditingController& field() const { return *ed.field(*ed.focusedBlockId()); }

    void focus(int block, int base, int extent) {
        ed.setFieldFocused(id(block), true);
        ed.field(id(block))->setSelection({base, extent});
        ed.setFieldFocused(id(block), true);
    }

    void type(const QString& s) {
        for (const QChar c : s) insert(QString(c));
    }

    void insert(const QString& s) {
        AttributedEditingController& f = field();
        const TextSelection sel = f.selection();
        QString text = f.text();
        text.replace(sel.start(), sel.end() - sel.start(), s);
        f.setValue({text, TextSelection::caret(sel.start() + int(s.size())), {}});
    }

    // "S+" Shift, "M+" Mod, "A+" Alt, then a key name or one letter or digit.
    bool key(QString chord) {
        KeyPress k;
        for (;;) {
            if (chord.startsWith("S+")) k.shift = true;
            else if (chord.startsWith("M+")) k.mod = true;
            else if (chord.startsWith("A+")) k.alt = true;
            else break;
            chord = chord.mid(2);
        }
        static const QMap<QString, int> names = {
            {"Enter", Qt::Key_Return}, {"KeypadEnter", Qt::Key_Enter}, {"Backspace", Qt::Key_Backspace},
            {"Delete", Qt::Key_Delete}, {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}, {"Up", Qt::Key_Up},
            {"Down", Qt::Key_Down}, {"Escape", Qt::Key_Escape}, {"Tab", Qt::Key_Tab}, {"Home", Qt::Key_Home},
            {"End", Qt::Key_End}};
        k.key = names.value(chord, chord.size() == 1 ? int(chord[0].toUpper().unicode()) : 0);
        if (k.key == Qt::Key_Enter) k.keypad = true;
        const QString blockId = *ed.focusedBlockId();
        if (ed.handleKey(blockId, k)) return true;
        passOn(k);
        return false;
    }

    void passOn(const KeyPress& k) {
        AttributedEditingController& f = field();
        const TextSelection s = f.selection();
        if (k.mod) return;
        if (k.key == Qt::Key_Return || k.key == Qt::Key_Enter) {
            insert(QStringLiteral("\n"));
        } else if (k.key == Qt::Key_Backspace || k.key == Qt::Key_Delete) {
            QString text = f.text();
            int a = s.start(), b = s.end();
            if (a == b) (k.key == Qt::Key_Backspace ? a : b) += k.key == Qt::Key_Backspace ? -1 : 1;
            a = std::max(a, 0);
            b = std::min(b, int(text.size()));
            if (a >= b) return;
            text.remove(a, b - a);
            f.setValue({text, TextSelection::caret(a), {}});
        } else if (k.key == Qt::Key_Left || k.key == Qt::Key_Right) {
            const int c = std::clamp(s.extent + (k.key == Qt::Key_Left ? -1 : 1), 0, int(f.text().size()));
            f.setSelection(TextSelection::caret(c));
        }
    }

    // Runs a script of steps separated by " | ": "@b:c" caret c in block b, "@b:a-e" a selection,
    // "t:text" typing, "k:key", "slash:n" or "mention:n" choosing entry n of the open menu.
    void run(const QString& script) {
        for (const QString& raw : script.split(QStringLiteral(" | "))) {
            const QString step = raw;
            if (step.startsWith("@")) {
                const QStringList parts = step.mid(1).split(':');
                const QStringList range = parts[1].split('-');
                focus(parts[0].toInt(), range[0].toInt(), range.value(range.size() - 1).toInt());
            } else if (step.startsWith("t:")) {
                type(step.mid(2).replace("\\n", "\n"));
            } else if (step.startsWith("k:")) {
                key(step.mid(2));
            } else if (step.startsWith("slash:")) {
                ed.selectSlash(ed.slashEntries()[std::size_t(step.mid(6).toInt())]);
            } else if (step.startsWith("mention:")) {
                ed.selectMention(ed.mentionEntries()[std::size_t(step.mid(8).toInt())]);
            } else if (step.startsWith("paste:")) {
                // Text from another application on the clipboard, pasted with the key.
                clipboard = step.mid(6);
                key("M+V");
            } else if (step.startsWith("link:")) {
                // Mod+K over the selection, the address typed into the link row and applied.
                key("M+K");
                ed.applySelectionFormat(SelectionFormat::link, normalizeLinkInput(step.mid(5)));
            } else {
                ADD_FAILURE() << "unknown step " << step.toStdString();
            }
        }
    }

    QString where() const {
        if (!ed.focusedBlockId()) return "none";
        const TextSelection s = ed.field(*ed.focusedBlockId())->selection();
        return QStringLiteral("%1:%2").arg(indexOf(*ed.focusedBlockId())).arg(s.extent);
    }
};

struct EditCase {
    const char* name;
    QString markdown;
    QString script;
    QString blocks;
    QString caret;
    QString menu = {};
};

class Editing : public ::testing::TestWithParam<EditCase> {};

TEST_P(Editing, KeysAndTypingGiveBlocksAndCaret) {
    const EditCase& c = GetParam();
    Harness h(c.markdown);
    h.run(c.script);
    EXPECT_EQ(describe(h.ed.blocks().blocks()), c.blocks);
    EXPECT_EQ(h.where(), c.caret);
    QString menu = "closed";
    if (h.ed.menu())
        menu = QStringLiteral("%1 \"%2\" %3")
                   .arg(h.ed.menu()->kind == MenuKind::slash ? "slash" : "mention", h.ed.menu()->query)
                   .arg(h.ed.menuIndex());
    EXPECT_EQ(menu, c.menu.isNull() ? QStringLiteral("closed") : c.menu);
    // What the owner last heard is the body as it now stands.
    EXPECT_EQ(h.ed.lastMarkdown(), h.ed.blocks().toMarkdown());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Editing,
    ::testing::Values(
        EditCase{"typingStoresText", "", "@0:0 | t:hello", "p hello", "0:5"},
        EditCase{"typingInsideBoldExtends", "**ab**", "@0:1 | t:x", "p axb {bold 0-3}", "0:2"},
        EditCase{"typingAtBoldEndDoesNot", "**ab**", "@0:2 | t:x", "p abx {bold 0-2}", "0:3"},
        EditCase{"enterAddsLineBreak", "abc", "@0:3 | k:Enter", "p abc\n", "0:4"},
        EditCase{"enterAfterYearKeepsIt", "", "@0:0 | t:2023. | k:Enter | k:Enter | t:#", "p 2023.\np #", "1:1"},
        EditCase{"secondEnterEndsBlock", "abc", "@0:3 | k:Enter | k:Enter", "p abc\np ", "1:0"},
        EditCase{"shiftEnterSplits", "abcd", "@0:2 | k:S+Enter", "p ab\np cd", "1:0"},
        EditCase{"shiftEnterInBulletContinues", "- abcd", "@0:2 | k:S+Enter", "bullet ab\nbullet cd", "1:0"},
        EditCase{"enterOnEmptyBulletLeavesList", "- a\n\n- ", "@1:0 | k:Enter", "bullet a\np ", "1:0"},
        EditCase{"enterEndsTodoWithNewTodo", "- [x] a", "@0:1 | k:Enter | k:Enter", "todo[x] a\ntodo[ ] ", "1:0"},
        EditCase{"enterAtHeadingEndGivesParagraph", "# T", "@0:1 | k:S+Enter", "h1 T\np ", "1:0"},
        EditCase{"keypadEnterIsNotEnter", "abc", "@0:3 | k:KeypadEnter", "p abc\n", "0:4"},
        EditCase{"enterInCodeStaysInCode", "```\nx\n```", "@0:1 | t:/ | k:Enter | t:y", "code(none) x/\ny", "0:4"},
        EditCase{"backspaceAtStartJoins", "ab\n\ncd", "@1:0 | k:Backspace", "p abcd", "0:2"},
        EditCase{"backspaceAtStartOfFirstDoesNothing", "ab", "@0:0 | k:Backspace", "p ab", "0:0"},
        EditCase{"backspaceAtHeadingStartConverts", "# ab", "@0:0 | k:Backspace", "p ab", "0:0"},
        EditCase{"backspaceAfterDividerKeepsText", "---\n\nab", "@1:0 | k:Backspace", "divider\np ab", "1:0"},
        // The focus goes to the divider, which has no text field to hold the keyboard.
        EditCase{"backspaceBlankAfterDividerRemoves", "---\n\nx", "@1:1 | k:Backspace | k:Backspace", "divider", "none"},
        EditCase{"backspaceAfterTableKeepsText", "| a |\n| --- |\n| b |\n\ncd", "@1:0 | k:Backspace",
                 "table a / b\np cd", "1:0"},
        EditCase{"backspaceInsideDeletesCharacter", "abc", "@0:2 | k:Backspace", "p ac", "0:1"},
        EditCase{"backspaceOnSelectionAtStartDeletesIt", "ab\n\ncd", "@1:0-1 | k:Backspace", "p ab\np d", "1:0"},
        EditCase{"backspaceAfterMentionRemovesIt", "see [@Plan](note:n1)", "@0:9 | k:Backspace", "p see ", "0:4"},
        EditCase{"backspaceAtStartBeforeMentionJoins", "a\n\n[@Plan](note:n1)", "@1:0 | k:Backspace",
                 "p a@Plan {mention 1-6 n1 \"Plan\"}", "0:1"},
        EditCase{"deleteBeforeMentionRemovesIt", "[@Plan](note:n1) x", "@0:0 | k:Delete", "p  x", "0:0"},
        EditCase{"deleteAtEndDoesNotJoin", "ab\n\ncd", "@0:2 | k:Delete", "p ab\np cd", "0:2"},
        EditCase{"leftSkipsMention", "a [@Plan](note:n1)", "@0:7 | k:Left", "p a @Plan {mention 2-7 n1 \"Plan\"}", "0:2"},
        EditCase{"rightSkipsMention", "a [@Plan](note:n1)", "@0:2 | k:Right", "p a @Plan {mention 2-7 n1 \"Plan\"}", "0:7"},
        EditCase{"upAtStartMovesToBlockAbove", "ab\n\ncd", "@1:0 | k:Up", "p ab\np cd", "0:2"},
        EditCase{"upInsideIsPassedOn", "ab\n\ncd", "@1:1 | k:Up", "p ab\np cd", "1:1"},
        EditCase{"downAtEndMovesToBlockBelow", "ab\n\ncd", "@0:2 | k:Down", "p ab\np cd", "1:0"},
        EditCase{"downOntoDividerKeepsTheField", "ab\n\n---", "@0:2 | k:Down", "p ab\ndivider", "0:2"},
        EditCase{"typedPrefixConverts", "", "@0:0 | t:# Title", "h1 Title", "0:5"},
        EditCase{"typedBulletThenTodo", "", "@0:0 | t:- [ ] x", "todo[ ] x", "0:1"},
        // Code holds any text: a typed prefix stays in it.
        EditCase{"typedPrefixInCodeStaysCode", "```\n\n```", "@0:0 | t:# x", "code(none) # x", "0:3"},
        EditCase{"modAltDigitConverts", "ab", "@0:1 | k:M+A+2", "h2 ab", "0:2"},
        EditCase{"modAltZeroBackToParagraph", "# ab", "@0:1 | k:M+A+0", "p ab", "0:2"},
        EditCase{"slashOpensMenu", "", "@0:0 | t:/hea", "p /hea", "0:4", "slash \"hea\" -1"},
        EditCase{"slashAfterLetterDoesNot", "", "@0:0 | t:a/b", "p a/b", "0:3"},
        EditCase{"slashAfterBlankDoes", "", "@0:0 | t:a /b", "p a /b", "0:4", "slash \"b\" -1"},
        EditCase{"slashEnterChoosesFirst", "", "@0:0 | t:x /hea | k:Enter", "h1 x", "0:1"},
        EditCase{"slashDownDownEnter", "", "@0:0 | t:/hea | k:Down | k:Down | k:Enter", "h2 ", "0:0"},
        EditCase{"slashUpFromNoneIsLast", "", "@0:0 | t:/ | k:Up", "p /", "0:1", "slash \"\" 12"},
        EditCase{"slashDownWraps", "", "@0:0 | t:/hea | k:Up | k:Down", "p /hea", "0:4", "slash \"hea\" 0"},
        EditCase{"slashHighlightClamped", "", "@0:0 | t:/h | k:Up | t:ea", "p /hea", "0:4", "slash \"hea\" 2"},
        EditCase{"slashEscapeCloses", "", "@0:0 | t:/ | k:Escape", "p /", "0:1"},
        EditCase{"slashNoMatchLetsEnterThrough", "", "@0:0 | t:/xyz | k:Enter", "p /xyz\n", "0:5"},
        EditCase{"slashLineBreakCloses", "", "@0:0 | t:/a\\n", "p /a\n", "0:3"},
        EditCase{"shiftEnterInMenuChooses", "", "@0:0 | t:x /a | k:S+Enter", "p x", "0:1"},
        EditCase{"slashLongQueryCloses", "", "@0:0 | t:/abcdefghijabcdefghijabcdefghij", "p /abcdefghijabcdefghijabcdefghij", "0:31"},
        // The text before the "/" stays; the divider comes after it.
        EditCase{"slashDivider", "", "@0:0 | t:ab /div | slash:0", "p ab\ndivider", "0:2"},
        EditCase{"slashCallout", "", "@0:0 | t:ab /tip | slash:1", "callout(💡) ab", "0:2"},
        EditCase{"slashTable", "", "@0:0 | t:/table | slash:0", "table Name|Status / | / |", "0:0"},
        EditCase{"noSlashMenuInCode", "```\nx\n```", "@0:1 | t: /p", "code(none) x /p", "0:4"},
        EditCase{"mentionPicker", "", "@0:0 | t:see @pl", "p see @pl", "0:7", "mention \"pl\" -1"},
        EditCase{"mentionAfterLetterDoesNot", "", "@0:0 | t:a@b", "p a@b", "0:3"},
        EditCase{"mentionChoose", "", "@0:0 | t:see @pro | k:Enter",
                 "p see @Project  {mention 4-12 n3 \"Project\"}", "0:13"},
        // Typing on after a chosen mention opens no picker for the mention's own "@".
        EditCase{"mentionThenTyping", "", "@0:0 | t:see @pro | k:Enter | t:x",
                 "p see @Project x {mention 4-12 n3 \"Project\"}", "0:14"},
        EditCase{"mentionUntitled", "", "@0:0 | t:@ | mention:2", "p @Untitled  {mention 0-9 n4 \"Untitled\"}", "0:10"},
        EditCase{"mentionSkipsMeetings", "", "@0:0 | t:@mee", "p @mee", "0:4", "mention \"mee\" -1"},
        // The caret moved before the "@" while the picker was open: the picker closes, the text stays.
        EditCase{"mentionClosesWhenCaretLeaves", "", "@0:0 | t:ab @pl | @0:1", "p ab @pl", "0:1"},
        // The typing after the split is a step of its own, then the split.
        EditCase{"undoStructuralStep", "ab", "@0:1 | k:S+Enter | t:x | k:M+Z | k:M+Z", "p ab", "0:1"},
        EditCase{"redoAfterUndo", "ab", "@0:1 | k:S+Enter | k:M+Z | k:M+S+Z", "p a\np b", "1:0"},
        EditCase{"redoWithModY", "ab", "@0:1 | k:S+Enter | k:M+Z | k:M+Y", "p a\np b", "1:0"},
        EditCase{"undoEmptyPassesOn", "ab", "@0:1 | k:M+Z", "p ab", "0:1"},
        EditCase{"undoPrefixConversion", "", "@0:0 | t:# x | k:M+Z | k:M+Z", "p #", "0:1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Marks, ModKeysToggleMarksOverTheSelection) {
    const struct {
        const char* key;
        const char* ranges;
    } cases[] = {{"M+B", "bold 1-3"}, {"M+I", "italic 1-3"}, {"M+E", "code 1-3"}, {"M+S+X", "strike 1-3"}};
    for (const auto& c : cases) {
        Harness h("abcd");
        h.run("@0:1-3");
        EXPECT_TRUE(h.key(c.key));
        EXPECT_EQ(describe(h.ed.blocks().blocks()[0].inline_), c.ranges) << c.key;
        EXPECT_EQ(h.field().selection(), (TextSelection{1, 3})) << c.key;
        EXPECT_EQ(h.ed.lastMarkdown(), h.ed.blocks().toMarkdown());
        // The same keys again take the mark off.
        h.key(c.key);
        EXPECT_EQ(describe(h.ed.blocks().blocks()[0].inline_), "") << c.key;
    }
}

TEST(Marks, PendingMarkAtACaretGoesToTheNextTypedText) {
    Harness h("ab");
    h.run("@0:2 | k:M+B");
    EXPECT_EQ(h.ed.lastMarkdown(), "ab") << "nothing visible changes";
    h.run("k:Backspace | t:X");
    EXPECT_EQ(describe(h.ed.blocks().blocks()[0].inline_), "bold 1-2") << "a Backspace keeps the pending mark";
    h.run("t:y");
    EXPECT_EQ(describe(h.ed.blocks().blocks()[0].inline_), "bold 1-3") << "typing goes on in bold";
    h.run("k:M+B | t:z");
    EXPECT_EQ(h.ed.lastMarkdown(), "a**Xy**z") << "the same keys end it";
}

TEST(Marks, SwitchingBoldOffInsideARunCutsIt) {
    Harness h("**abcd**");
    h.run("@0:2 | k:M+B | t:x");
    EXPECT_EQ(h.ed.blocks().blocks()[0].content(), "abxcd");
    EXPECT_EQ(describe(h.ed.blocks().blocks()[0].inline_), "bold 0-2, bold 3-5");
}

TEST(Toolbar, FollowsTheSelectionAndAppliesFormats) {
    Harness h("hello world");
    h.run("@0:0-5");
    ASSERT_EQ(h.ed.toolbarBlockId(), h.id(0));
    h.ed.applySelectionFormat(SelectionFormat::bold);
    EXPECT_EQ(h.ed.lastMarkdown(), "**hello** world");
    EXPECT_EQ(h.ed.activeMarksForToolbar(), std::set<InlineAttrKind>{InlineAttrKind::bold});
    // The selection moved to the toolbar's link field: the remembered one still serves.
    h.ed.setFieldFocused(h.id(0), false);
    h.ed.field(h.id(0))->setSelection(TextSelection::caret(11));
    h.ed.applySelectionFormat(SelectionFormat::link, normalizeLinkInput(" example.org "));
    EXPECT_EQ(h.ed.lastMarkdown(), "**[hello](https://example.org)** world");
    h.ed.applySelectionFormat(SelectionFormat::link, normalizeLinkInput("   "));
    EXPECT_EQ(h.ed.lastMarkdown(), "**hello** world");
    // A collapsed caret in the focused field hides the toolbar.
    h.run("@0:3");
    EXPECT_FALSE(h.ed.toolbarBlockId());
}

TEST(Toolbar, ModKOpensTheLinkRowWithTheLinkUnderTheSelection) {
    Harness h("[site](https://a.b) x");
    h.run("@0:1-3");
    EXPECT_TRUE(h.key("M+K"));
    EXPECT_TRUE(h.ed.linkEditing());
    EXPECT_EQ(h.ed.linkUrl(), "https://a.b");
    Harness none("abc");
    none.run("@0:1");
    EXPECT_FALSE(none.key("M+K")) << "no range, nothing to link";
}

TEST(Toolbar, LinkInputGetsAScheme) {
    EXPECT_EQ(normalizeLinkInput("a.b/c"), "https://a.b/c");
    EXPECT_EQ(normalizeLinkInput("HTTP://A.B"), "HTTP://A.B");
    EXPECT_EQ(normalizeLinkInput(" https://x "), "https://x");
    EXPECT_EQ(normalizeLinkInput(" \t"), "");
}

TEST(Toolbar, MentionFromSelectionReplacesTheWords) {
    Harness h("go to plan now");
    h.run("@0:6-10");
    h.ed.mentionFromSelection();
    ASSERT_TRUE(h.ed.menu());
    EXPECT_EQ(h.ed.menu()->query, "plan");
    h.ed.selectMention(h.ed.mentionEntries()[0]);
    EXPECT_EQ(h.ed.lastMarkdown(), "go to [@Plan](note:n1)  now");
    EXPECT_FALSE(h.ed.toolbarBlockId());
}

TEST(Clipboard, CopyWritesInlineMarkdownAndPasteReadsIt) {
    Harness h("a **bold** word\n\nx");
    h.run("@0:2-6 | k:M+C");
    EXPECT_EQ(h.clipboard, "**bold**");
    h.run("@1:1 | k:M+V");
    EXPECT_EQ(describe(h.ed.blocks().blocks()[1].inline_), "bold 1-5");
    EXPECT_EQ(h.where(), "1:5");
    h.run("@1:0-1 | k:M+C");
    EXPECT_EQ(h.clipboard, "x") << "text without marks is copied as it is";
    h.run("@1:5 | t:2*3 | @1:5-8 | k:M+C");
    EXPECT_EQ(h.clipboard, "2*3");
    h.run("@1:5-8 | k:Backspace | @1:5");
    h.clipboard = "two\nlines";
    h.run("k:M+V");
    EXPECT_EQ(h.ed.blocks().blocks().size(), 2u) << "a paste never makes blocks";
    EXPECT_EQ(h.ed.blocks().blocks()[1].content(), "xboldtwo\nlines");
    // Text with a pair of single asterisks is taken for markdown; a lone asterisk is text.
    h.clipboard = "2*3*4";
    h.run("@1:0-14 | k:M+V");
    EXPECT_EQ(describe(h.ed.blocks().blocks()[1].inline_), "italic 1-2");
    h.clipboard = "a*b";
    h.run("@1:0-3 | k:M+V");
    EXPECT_EQ(h.ed.blocks().blocks()[1].content(), "a*b");
}

TEST(Owner, OnlyChangedBodiesAreEmittedAndEchoesIgnored) {
    Harness h("a");
    h.run("@0:1 | t:b");
    ASSERT_EQ(h.emitted, QStringList{"ab"});
    h.run("k:M+B");
    EXPECT_EQ(h.emitted.size(), 1) << "a pending mark changes no body";
    const QString before = describe(h.ed.blocks().blocks());
    const QString firstId = h.id(0);
    h.ed.setMarkdown("ab");
    EXPECT_EQ(h.id(0), firstId) << "the echo of the last emission rebuilds nothing";
    h.ed.setMarkdown("# new");
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "h1 new");
    EXPECT_EQ(h.emitted.size(), 1) << "a body from the owner is not sent back";
    h.run("@0:3 | k:M+Z");
    EXPECT_EQ(describe(h.ed.blocks().blocks()), before) << "the replacement can be undone";
}

// A body merged with changes made elsewhere comes from the owner while the user types: the caret
// stays in the text it was in, wherever that block now stands.
TEST(Owner, ANewBodyKeepsTheCaretInItsText) {
    Harness h("first\n\nsecond typed");
    h.run("@1:6");
    h.ed.setMarkdown("added above\n\nfirst\n\nsecond typed\n\nadded below");
    EXPECT_EQ(h.where(), "2:6");
    ASSERT_TRUE(h.ed.takeFocusRequest());
    h.run("t:!");
    EXPECT_EQ(h.ed.lastMarkdown(), "added above\n\nfirst\n\nsecond! typed\n\nadded below");
    // Its own text changed there too: the caret stays at its place in the block.
    h.ed.setMarkdown("added above\n\nfirst\n\nsecond! typed, and more");
    EXPECT_EQ(h.where(), "2:7");
}

// The first heading that repeats the title is shown by the title field, and stays in the body.
TEST(Owner, AHeadingRepeatingTheTitleStaysInTheBody) {
    BlockEditorController ed("# Plan\n\nbody", "Plan");
    QStringList emitted;
    ed.onChanged = [&](const QString& md) { emitted << md; };
    EXPECT_EQ(describe(ed.blocks().blocks()), "p body");
    EXPECT_EQ(ed.lastMarkdown(), "# Plan\n\nbody");
    ed.setFieldFocused(ed.blocks().blocks()[0].id, true);
    AttributedEditingController& f = *ed.field(ed.blocks().blocks()[0].id);
    f.setValue({"body!", TextSelection::caret(5), {}});
    EXPECT_EQ(emitted, QStringList{"# Plan\n\nbody!"});
}

TEST(Owner, TypingTellsTheViewsWhichBlockAloneChanged) {
    Harness h("a\n\nb");
    QStringList seen;
    h.ed.onRebuild = [&] { seen.append(h.ed.changedOnly().value_or("all")); };
    h.run("@1:1 | t:c");
    EXPECT_EQ(seen.last(), h.id(1));
    h.run("@1:0 | t:# ");
    EXPECT_EQ(seen.last(), "all") << "a typed prefix changed the block's type";
    h.run("@0:1 | k:S+Enter");
    EXPECT_EQ(seen.last(), "all");
    EXPECT_FALSE(h.ed.changedOnly()) << "only while the views rebuild";
}

TEST(Owner, SourceViewPassesRawEditsThenTheParsedBody) {
    Harness h("a");
    h.ed.setSourceMode(true);
    h.ed.setSourceText("3. x");
    EXPECT_EQ(h.emitted.last(), "3. x");
    h.ed.setSourceMode(false);
    EXPECT_EQ(h.emitted.last(), "3. x") << "the number stays";
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "numbered(3) x");
}

TEST(Rows, ActionsChangeBlocksAndFocus) {
    Harness h("a\n\n- [ ] b\n\nc");
    h.ed.toggleTodo(h.id(1));
    EXPECT_EQ(h.ed.lastMarkdown(), "a\n\n- [x] b\n\nc");
    h.ed.addBelow(0);
    EXPECT_EQ(h.where(), "1:0");
    h.ed.duplicate(2);
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "p a\np \ntodo[x] b\ntodo[x] b\np c");
    h.ed.move(4, -1);
    EXPECT_EQ(h.where(), "3:1");
    h.ed.reorder(0, 4);
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "p \ntodo[x] b\np c\ntodo[x] b\np a");
    h.ed.turnInto(h.id(4), BlockType::callout);
    h.ed.deleteBlock(h.id(0));
    EXPECT_EQ(h.ed.lastMarkdown(), "- [x] b\n\nc\n\n- [x] b\n\n> 💡 a");
}

TEST(Grid, TableEditsKeepTheShapeRules) {
    EditorBlock bare = createBlock(BlockType::table);
    EXPECT_EQ(normalizeTableRows(bare), (TableRows{{"Name", "Status"}, {"", ""}}));
    TableGrid g(normalizeTableRows(bare));
    ASSERT_TRUE(g.setCell(1, 0, "x"));
    EXPECT_EQ(g.rows(), (TableRows{{"Name", "Status"}, {"x", ""}}));
    EXPECT_FALSE(g.setInput(g.rows())) << "the echo of its own edit keeps the cells";
    EXPECT_TRUE(g.setInput({{"a", "b", "c"}, {"d"}}));
    g.addRow();
    EXPECT_EQ(g.rows().back().size(), 3) << "a new row takes the first row's width";
    g.addColumn();
    EXPECT_EQ(g.rows()[1].size(), 2);
    EXPECT_TRUE(g.removeColumn(int(g.rows().front().size()) - 1));
    EXPECT_EQ(g.rows(), (TableRows{{"a", "b", "c"}, {"d", ""}, {"", "", ""}}));
    EXPECT_TRUE(g.removeColumn(2)) << "a short row without that cell keeps its cells";
    EXPECT_EQ(g.rows()[1], (QStringList{"d", ""}));
    TableGrid one({{"h"}});
    EXPECT_FALSE(one.canRemoveRow());
    EXPECT_FALSE(one.removeRow(0));
    EXPECT_FALSE(one.removeColumn(0));
    EXPECT_EQ(one.rows(), (TableRows{{"h"}}));
    EXPECT_EQ(TableGrid(TableRows{}).rows(), (TableRows{{"", ""}, {"", ""}}));
    TableGrid spaced({{"a"}});
    spaced.setCell(0, 0, "  a b  ");
    EXPECT_EQ(spaced.rows()[0][0], "  a b  ") << "cells are kept as typed";
}

TEST(Grid, ColumnLanesStayTwoOrThree) {
    ColumnLanes lanes(QStringList{});
    EXPECT_EQ(lanes.lanes(), (QStringList{"", ""}));
    EXPECT_TRUE(lanes.canAddColumn());
    EXPECT_FALSE(lanes.canRemoveColumn());
    EXPECT_EQ(lanes.withLane(1, "**b**"), (QStringList{"", "**b**"}));
    lanes.setInput(lanes.withColumnAdded());
    EXPECT_EQ(lanes.lanes().size(), 3);
    EXPECT_FALSE(lanes.canAddColumn());
    EXPECT_EQ(lanes.withColumnAdded().size(), 3);
    lanes.setInput({"a", "b", "c"});
    EXPECT_EQ(lanes.withLastColumnRemoved(), (QStringList{"a", "b"}));
}

TEST(Grid, TableAndColumnsEditsReachTheBody) {
    Harness h("| a |\n| --- |\n| b |\n\n:::columns 2\n:::col\nx\n:::\n:::col\ny\n:::\n:::");
    TableGrid g(h.ed.blocks().blocks()[0].tableRows);
    g.setCell(1, 0, "-");
    h.ed.setTableRows(h.id(0), g.rows());
    ColumnLanes lanes(h.ed.blocks().blocks()[1].columnMarkdowns);
    h.ed.setColumnMarkdowns(h.id(1), lanes.withLane(0, ":::"));
    EXPECT_EQ(h.ed.lastMarkdown(), "| a |\n| --- |\n| \\- |\n\n:::columns 2\n:::col\n\\:::\n:::\n:::col\ny\n:::\n:::");
    EXPECT_EQ(h.ed.blocks().undoDepth(), 0u) << "grid edits record no undo step";
}

TEST(FieldController, EditsFoundByCommonBeginningAndEnd) {
    AttributedEditingController f(test::text("aab", {{0, 2, InlineAttrKind::bold}}));
    int changes = 0;
    f.onChanged = [&](const AttributedText&) { ++changes; };
    // Typing "a" between the two: the common beginning puts the insertion after both, at the run's end.
    f.setValue({"aaab", TextSelection::caret(2), {}});
    EXPECT_EQ(describe(f.attributed()), "bold 0-2");
    f.setValue({"aaab", TextSelection::caret(1), {}});
    EXPECT_EQ(changes, 1) << "a caret move alone is not a change";
    // A composition is heard of once, when it ends, even when it commits nothing new.
    f.setValue({"aaabx", TextSelection::caret(5), {4, 5}});
    EXPECT_EQ(changes, 1);
    f.setValue({"aaabx", TextSelection::caret(5), {}});
    EXPECT_EQ(changes, 2);
    f.syncFrom(AttributedText("zz"));
    EXPECT_EQ(f.selection(), TextSelection::caret(2));
    EXPECT_EQ(changes, 2) << "syncFrom never reports a change";
    f.setValue({"zz", {-1, -1}, {7, 9}});
    EXPECT_EQ(f.selection(), TextSelection::caret(2)) << "an invalid selection becomes a caret at the end";
    EXPECT_FALSE(f.value().composing.isValid()) << "a composing range outside the text is dropped";
}

TEST(Filters, SlashMenuTable) {
    const struct {
        QString query;
        QStringList titles;
    } cases[] = {
        {"", {"Text", "Heading 1", "Heading 2", "Heading 3", "To-do", "Bulleted list", "Numbered list", "Quote",
              "Callout", "Divider", "Code", "Table", "Columns"}},
        {"  HEAD ", {"Heading 1", "Heading 2", "Heading 3"}},
        {"spreadsheet", {"Text", "Table"}},
        {"grid", {"Table", "Columns"}},
        {"note", {"Callout"}},
        {"xyz", {}},
    };
    for (const auto& c : cases) {
        QStringList titles;
        for (const SlashMenuItem& item : filterSlashItems(c.query)) titles.append(item.title);
        EXPECT_EQ(titles, c.titles) << c.query.toStdString();
    }
    EXPECT_EQ(slashMenuItems().back().description, QString::fromUtf8("2\u20133 column layout"));
}

TEST(Filters, MentionPickerTable) {
    std::vector<MentionPage> pages;
    for (int i = 0; i < 30; ++i) pages.push_back({QString::number(i), QStringLiteral("Note %1").arg(i), "", i == 1});
    const std::vector<MentionPage> first = filterMentionPages(pages, "");
    ASSERT_EQ(first.size(), 12u);
    EXPECT_EQ(first[0].id, "0");
    EXPECT_EQ(first[1].id, "2") << "meeting notes are never offered";
    EXPECT_EQ(filterMentionPages(pages, "  NOTE 2 ").size(), 11u);
    EXPECT_TRUE(filterMentionPages(pages, "body words").empty());
}

TEST(Lines, BlankLineAtCaret) {
    const struct {
        QString text;
        int caret;
        bool blank;
    } cases[] = {{"", 0, true}, {"  ", 1, true}, {"ab", 2, false}, {"ab\n", 3, true}, {"ab\n  \ncd", 4, true},
                 {"ab\ncd", 2, false}, {"ab\ncd", 3, false}, {"ab\n", 99, true}};
    for (const auto& c : cases) EXPECT_EQ(isEmptyLineAtCaret(c.text, c.caret), c.blank) << c.text.toStdString() << c.caret;
}

// Text the user typed or saved before is never taken away by a rule meant for what is being typed.
INSTANTIATE_TEST_SUITE_P(
    KeptText, Editing,
    ::testing::Values(
        // A saved paragraph that begins with a year keeps it whatever is typed after it.
        EditCase{"savedYearKeptWhenTypingAtEnd", "\\2023. was a good year", "@0:21 | t:!", "p 2023. was a good year!",
                 "0:22"},
        EditCase{"savedYearKeptWhenTypingInside", "\\2023. was a good year", "@0:9 | t:x", "p 2023. wasx a good year",
                 "0:10"},
        EditCase{"savedBareYearKeptWhenAppending", "2023.", "@0:5 | t: Offline edit", "p 2023. Offline edit", "0:18"},
        EditCase{"savedHashKeptWhenTypingBlank", "\\#", "@0:1 | t: x", "p # x", "0:3"},
        EditCase{"savedDashesKeptWhenOneIsDeleted", "----", "@0:4 | k:Backspace", "p ---", "0:3"},
        EditCase{"typedYearStaysText", "", "@0:0 | t:2023. was a good year", "p 2023. was a good year", "0:21"},
        // Typed now, the same prefixes still turn the block.
        EditCase{"typedNumberTurnsTheBlock", "", "@0:0 | t:1. x", "numbered x", "0:1"},
        EditCase{"typedHashBeforeSavedTextTurnsIt", "hello", "@0:0 | t:# ", "h1 hello", "0:5"},
        EditCase{"typedDividerTurnsTheBlockOnEnter", "", "@0:0 | t:--- | k:Enter", "divider\np ", "1:0"},
        // Code holds any text: no prefix rule runs there.
        EditCase{"hashInCodeStaysCode", "```\n# install\n```", "@0:9 | t:x", "code(none) # installx", "0:10"},
        EditCase{"typedHashInCodeStaysCode", "```\nx\n```", "@0:0 | t:# ", "code(none) # x", "0:2"},
        EditCase{"typedDashInCodeStaysCode", "```\nx\n```", "@0:0 | t:- ", "code(none) - x", "0:2"},
        // A "/" in prose is text; Enter keeps its meaning.
        EditCase{"slashBetweenBlanksIsText", "", "@0:0 | t:a / three | k:Enter", "p a / three\n", "0:10"},
        EditCase{"slashWordNamingNoEntryIsText", "", "@0:0 | t:see /api | k:Enter", "p see /api\n", "0:9"},
        EditCase{"slashMenuStaysOpenForAWordThatNamesNothing", "", "@0:0 | t:see /api", "p see /api", "0:8",
                 "slash \"api\" -1"},
        EditCase{"slashCommandStillConverts", "", "@0:0 | t:/h1 | k:Enter", "h1 ", "0:0"},
        EditCase{"slashCommandKeepsTextBeforeIt", "", "@0:0 | t:intro /head | k:Enter", "h1 intro", "0:5"},
        EditCase{"dividerPickKeepsTextBeforeIt", "", "@0:0 | t:intro /div | k:Enter", "p intro\ndivider", "0:5"},
        EditCase{"tablePickKeepsTextBeforeIt", "", "@0:0 | t:intro /table | k:Down | k:Enter",
                 "p intro\ntable Name|Status / | / |", "0:5"},
        EditCase{"highlightedEntryIsChosenWhateverTheWord", "", "@0:0 | t:see /api | k:Down | k:Enter", "p see", "0:3"},
        EditCase{"atBeforeBlankIsText", "", "@0:0 | t:meet @ home | k:Enter", "p meet @ home\n", "0:12"},
        // Tab has no meaning in a block: the editor passes it on.
        EditCase{"tabIsPassedOn", "ab", "@0:2 | k:Tab", "p ab", "0:2"}));

// What is typed, pasted or chosen is what is stored, and reading the stored body back gives it
// again: the texts and keys that once lost or changed text.
struct StoredCase {
    const char* name;
    QString markdown;
    QString script;
    QString stored;
    QString blocks;
};

class StoredAsTyped : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredAsTyped, TheBodyHoldsWhatWasMade) {
    const StoredCase& c = GetParam();
    Harness h(c.markdown);
    h.run(c.script);
    EXPECT_EQ(h.ed.lastMarkdown(), c.stored);
    EXPECT_EQ(describe(h.ed.blocks().blocks()), c.blocks);
    // Reopened, the note is the same, and saving it again changes nothing.
    const std::vector<EditorBlock> reopened = parseMarkdownToBlocks(c.stored);
    EXPECT_EQ(describe(reopened), c.blocks);
    EXPECT_EQ(serializeBlocksToMarkdown(reopened), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Kept, StoredAsTyped,
    ::testing::Values(
        // A "/" typed at the start of a line: the menu's query is what follows the "/" up to the caret,
        // nothing of the text after it, and a pick takes away the "/" alone.
        StoredCase{"slashAtStartOfText", "", "@0:0 | t:Meeting plan for Q3 | @0:0 | t:/ | k:Down | k:Enter",
                   "Meeting plan for Q3", "p Meeting plan for Q3"},
        StoredCase{"slashAtStartThenHeading", "", "@0:0 | t:Meeting plan for Q3 | @0:0 | t:/h1 | k:Enter",
                   "# Meeting plan for Q3", "h1 Meeting plan for Q3"},
        StoredCase{"slashInsideText", "ab cd", "@0:3 | t:/quote | k:Enter", "> ab cd", "quote ab cd"},
        // An "@" typed after the slash's words opens the picker, not the slash menu. The blank after
        // the chosen mention is kept by the line's guard.
        StoredCase{"mentionAfterSlashWords", "", "@0:0 | t:and /code x | t: @Draft | k:Enter", "and /code x [@Draft](note:n5) \\",
                   "p and /code x @Draft  {mention 12-18 n5 \"Draft\"}"},
        // A divider's marker becomes a divider on Enter, and the keys after it go below it; a line
        // holding more than the marker is text.
        StoredCase{"dividerThenText", "", "@0:0 | t:--- | k:Enter | t:after rule", "---\n\nafter rule", "divider\np after rule"},
        StoredCase{"starsDivider", "", "@0:0 | t:*** | k:Enter | t:x", "---\n\nx", "divider\np x"},
        StoredCase{"dashesRunIntoText", "", "@0:0 | t:---after rule", "---after rule", "p ---after rule"},
        StoredCase{"sectionEndLine", "", "@0:0 | t:--- end of section ---", "--- end of section ---",
                   "p --- end of section ---"},
        // Pasted into code: literal.
        StoredCase{"powersPastedIntoCode", "```\n\n```", "@0:0 | paste:y = a**2 + b**2", "```\ny = a**2 + b**2\n```",
                   "code(none) y = a**2 + b**2"},
        StoredCase{"pointersPastedIntoCode", "```\n\n```", "@0:0 | paste:int *p = *q;", "```\nint *p = *q;\n```",
                   "code(none) int *p = *q;"},
        // Elsewhere pasted markdown is read as markdown.
        StoredCase{"markdownPastedIntoText", "", "@0:0 | paste:a **b** c", "a **b** c", "p a b c {bold 2-3}"},
        // A number read from the body stays through typing.
        StoredCase{"yearSentenceFromTheBody", "2023. was a good year", "@0:21 | t: ok", "2023. was a good year ok",
                   "p 2023. was a good year ok"},
        StoredCase{"listNumberFromTheBody", "3. third\n\n4. fourth", "@1:6 | t:!", "3. third\n\n4. fourth!",
                   "numbered(3) third\nnumbered(4) fourth!"},
        StoredCase{"typedListNumber", "", "@0:0 | t:5. fifth | k:S+Enter | t:sixth", "5. fifth\n\n1. sixth",
                   "numbered(5) fifth\nnumbered sixth"},
        // Empty paragraphs made as spacing stay.
        StoredCase{"spacingParagraphs", "", "@0:0 | t:a | k:S+Enter | k:S+Enter | t:b", "a\n\n\\\n\nb", "p a\np \np b"},
        // A table of one row keeps one row; the text typed before it is saved with it.
        StoredCase{"oneRowTable", "x\n\n| a | b |\n| --- | --- |", "@0:1 | t:y", "xy\n\n| a | b |\n| --- | --- |",
                   "p xy\ntable a|b"},
        // Link addresses keep their parentheses and blanks.
        StoredCase{"linkWithParenthesisAndBlank", "docs", "@0:0-4 | link:https://x.example/a (b)",
                   "[docs](<https://x.example/a (b)>)", "p docs {link 0-4 https://x.example/a (b)}"},
        StoredCase{"linkWithClosingParenthesis", "wiki", "@0:0-4 | link:https://en.example/Foo_(bar)",
                   "[wiki](<https://en.example/Foo_(bar)>)", "p wiki {link 0-4 https://en.example/Foo_(bar)}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Undo, PlainTypingIsUndoneAndRedone) {
    Harness h("start");
    h.run("@0:5 | t: more | k:Backspace | k:Backspace");
    EXPECT_EQ(h.ed.blocks().blocks()[0].content(), "start mo");
    ASSERT_TRUE(h.key("M+Z")) << "typing recorded a step";
    EXPECT_EQ(h.ed.blocks().blocks()[0].content(), "start");
    EXPECT_EQ(h.where(), "0:5");
    EXPECT_EQ(h.ed.lastMarkdown(), "start");
    ASSERT_TRUE(h.key("M+S+Z"));
    EXPECT_EQ(h.ed.blocks().blocks()[0].content(), "start mo");

    // A run of typing in another block is a step of its own; a structural edit ends a run.
    Harness g("a\n\nb");
    g.run("@0:1 | t:x | @1:1 | t:y | k:S+Enter | t:z");
    EXPECT_EQ(describe(g.ed.blocks().blocks()), "p ax\np by\np z");
    g.key("M+Z");
    EXPECT_EQ(describe(g.ed.blocks().blocks()), "p ax\np by\np ");
    g.key("M+Z");
    EXPECT_EQ(describe(g.ed.blocks().blocks()), "p ax\np by");
    g.key("M+Z");
    EXPECT_EQ(describe(g.ed.blocks().blocks()), "p ax\np b");
    g.key("M+Z");
    EXPECT_EQ(describe(g.ed.blocks().blocks()), "p a\np b");
    EXPECT_FALSE(g.key("M+Z")) << "nothing left: the key reaches the field";
}

// Another device's block merged into the note while the user typed: one Ctrl+Z takes back what was
// typed here, keeps the other device's block, and the caret is where the undone text was.
TEST(Undo, AMergedBodyIsNoStepAndUndoKeepsTheOtherDevicesEdit) {
    Harness h("Start\n\ntwo");
    h.run("@1:3 | t: three");
    ASSERT_EQ(h.emitted.back(), "Start\n\ntwo three");
    const AttributedEditingController* typedIn = h.ed.field(h.id(1));
    const qsizetype emittedBefore = h.emitted.size();
    h.ed.followMarkdown("Start\n\ntwo three\n\nREMOTE LINE");
    EXPECT_EQ(h.emitted.size(), emittedBefore) << "the owner's own body is not handed back";
    EXPECT_EQ(h.ed.field(h.id(1)), typedIn) << "the block typed in keeps its field";
    EXPECT_EQ(h.where(), "1:9") << "and its caret";
    ASSERT_TRUE(h.key("M+Z"));
    EXPECT_EQ(h.ed.lastMarkdown(), "Start\n\ntwo\n\nREMOTE LINE");
    EXPECT_EQ(h.emitted.back(), "Start\n\ntwo\n\nREMOTE LINE");
    h.ed.takeFocusRequest();
    EXPECT_EQ(h.where(), "1:3") << "the caret goes where the undone text was";
    h.run("t:X");
    EXPECT_EQ(h.emitted.back(), "Start\n\ntwoX\n\nREMOTE LINE");
    ASSERT_TRUE(h.key("M+Z"));
    EXPECT_EQ(h.ed.lastMarkdown(), "Start\n\ntwo\n\nREMOTE LINE");
    EXPECT_FALSE(h.key("M+Z")) << "no step takes the other device's block";
}

// Ctrl+Home and Ctrl+End go to the note's start and end, past blocks that hold no text.
TEST(Keys, ModHomeAndEndGoToTheNotesStartAndEnd) {
    Harness h("first\n\nsecond line\n\nthird\n\n| a | b |\n| --- | --- |");
    h.run("@1:3");
    ASSERT_TRUE(h.key("M+End"));
    ASSERT_TRUE(h.ed.takeFocusRequest());
    EXPECT_EQ(h.where(), "2:5") << "the last block with text, at its end";
    ASSERT_TRUE(h.key("M+Home"));
    EXPECT_EQ(h.where(), "0:0");
    // Without Mod, and with Shift (a selection within the block), the keys are the field's.
    EXPECT_FALSE(h.key("Home"));
    EXPECT_FALSE(h.key("S+M+End"));
    EXPECT_TRUE(h.emitted.isEmpty()) << "moving changes nothing";
}

TEST(Undo, PrefixConversionUndoesToTheTypedText) {
    Harness h("");
    h.run("@0:0 | t:# ");
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "h1 ");
    h.key("M+Z");
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "p #");
    // The blank typed again after an undo is kept as text.
    h.run("@0:1 | t: x");
    EXPECT_EQ(describe(h.ed.blocks().blocks()), "p # x");
}

TEST(Clipboard, CopyInsideTheEditorKeepsLiteralCharacters) {
    // Text that looks like markup, a backquote and backslashes, and real marks beside them.
    const QStringList bodies = {"a \\*\\*b\\*\\* c", "run \\`ls\\` now", "C:\\\\dir\\\\ \\\\*x", "**bold** and \\*\\*not\\*\\*",
                                "[docs](https://example.com) \\[x\\]", "`code` and \\~\\~not\\~\\~"};
    for (const QString& body : bodies) {
        Harness h(body + QStringLiteral("\n\nend"));
        ClipboardContent copied;
        h.ed.setClipboardContent = [&](const ClipboardContent& c) { copied = c; };
        h.ed.clipboardInternal = [&]() -> std::optional<QString> { return copied.internal; };
        const AttributedText before = h.ed.blocks().blocks()[0].inline_;
        h.run(QStringLiteral("@0:0-%1 | k:M+C | @1:3 | k:M+V").arg(before.length()));
        const AttributedText pasted = h.ed.blocks().blocks()[1].inline_.slice(3, 3 + before.length());
        EXPECT_EQ(pasted.plain, before.plain) << body.toStdString();
        EXPECT_EQ(describe(pasted), describe(before)) << body.toStdString();
        EXPECT_EQ(copied.plain, before.attrs.empty() ? before.plain : before.toMarkdown()) << body.toStdString();
        EXPECT_EQ(copied.markdown, before.toMarkdown());
    }
}

}  // namespace
}  // namespace tamvo::editor

namespace tamvo::editor {
namespace editor_controller_property_test {

// The letters a note holds, sorted: block texts, code languages, cells and lanes.
QString letters(const std::vector<EditorBlock>& blocks) {
    QString all;
    // What each type shows: rows and lanes kept from other types are not written.
    for (const EditorBlock& b : blocks) {
        if (b.type == BlockType::table) {
            for (const QStringList& row : b.tableRows) all += row.join(QString());
        } else if (b.type == BlockType::columns) {
            all += b.columnMarkdowns.join(QString());
        } else if (b.type == BlockType::code) {
            all += b.content() + b.codeLang.value_or(QString());
        } else if (b.type != BlockType::divider) {
            all += b.content();
        }
    }
    QString out;
    for (const QChar c : all)
        if (c.isLetterOrNumber()) out += c;
    std::sort(out.begin(), out.end());
    return out;
}

// Random editing sessions with markup-like and odd text: after every step the owner holds the body
// as it stands, every field shows its block's text, and reading that body back loses no letter.
TEST(EditorProperty, RandomSessionsKeepBodyFieldsAndLetters) {
    const QStringList words = {"word", "2023.", "42.", "#", "# h", "- b", "* s", "1. n", "> q", "> 💡 c", "---",
                               "***", "| a |", "```", ":::columns", ":::", "**b**", "*i*", "~~s~~", "`c`", "[l](https://x.y)",
                               "[@T](note:n1)", "\\", "\\*", "@", "@pl", "/", "/hea", "/tab", " ", "\n", "שלום", "é", "😀", "[ ] "};
    const QStringList keys = {"Enter", "S+Enter", "Backspace", "Delete", "Left", "Right", "Up", "Down", "M+B", "M+I",
                              "M+E", "M+S+X", "M+Z", "M+S+Z", "M+Y", "Escape", "Tab", "M+A+1", "M+A+0", "M+C", "M+V"};
    int steps = 0;
    int chosen = 0;
    for (unsigned seed = 1; seed <= 1000 && !HasFailure(); ++seed) {
        std::mt19937 rng(seed * 2654435761u);
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        editor_controller_test::Harness h("start\n\n- item\n\n| a | b |\n| --- | --- |\n| c | d |\n\n```\ncode\n```");
        h.focus(0, 5, 5);
        for (int step = 0; step < 60 && !HasFailure(); ++step, ++steps) {
            const int n = int(h.ed.blocks().blocks().size());
            QString did;
            switch (pick(10)) {
            case 0: {
                // Only blocks that show a text field take the caret.
                int b = pick(n);
                const auto shown = [&](int i) {
                    const BlockType t = h.ed.blocks().blocks()[std::size_t(i)].type;
                    return t != BlockType::table && t != BlockType::columns && t != BlockType::divider;
                };
                for (int tries = 0; tries < n && !shown(b); ++tries) b = (b + 1) % n;
                if (!shown(b)) break;
                const int len = int(h.ed.blocks().blocks()[std::size_t(b)].content().size());
                int a = pick(len + 1), e = pick(3) ? a : pick(len + 1);
                h.focus(b, a, e);
                did = QStringLiteral("focus %1 %2-%3").arg(b).arg(a).arg(e);
                break;
            }
            case 1: case 2: case 3: case 4: {
                const QString w = words[pick(int(words.size()))];
                // Pasted at once, or typed key by key.
                pick(2) ? h.insert(w) : h.type(w);
                did = "type " + w;
                break;
            }
            case 5: case 6: case 7: {
                const QString k = keys[pick(int(keys.size()))];
                h.key(k);
                did = "key " + k;
                break;
            }
            case 8:
                // A trigger typed now and then, so that menus are open often enough to be chosen from.
                if (!h.ed.menu() && pick(2)) h.type(pick(2) ? QStringLiteral(" /") : QStringLiteral(" @"));
                if (h.ed.menu() && h.ed.menuEntryCount() > 0) {
                    const int i = pick(h.ed.menuEntryCount());
                    if (h.ed.menu()->kind == MenuKind::slash) h.ed.selectSlash(h.ed.slashEntries()[std::size_t(i)]);
                    else h.ed.selectMention(h.ed.mentionEntries()[std::size_t(i)]);
                    did = "choose";
                    ++chosen;
                }
                break;
            case 9: {
                const int b = pick(n);
                if (pick(2)) h.ed.toggleTodo(h.id(b)); else h.ed.move(b, pick(3) - 1);
                did = "row";
                break;
            }
            }
            // Keep a text field focused, as a person would.
            const auto focusedShowsText = [&] {
                if (!h.ed.focusedBlockId() || !h.ed.field(*h.ed.focusedBlockId())) return false;
                const BlockType t = h.ed.blocks().block(*h.ed.focusedBlockId())->type;
                return t != BlockType::table && t != BlockType::columns && t != BlockType::divider;
            };
            if (!focusedShowsText()) {
                h.ed.blocks().blocks().size() > 0 && h.ed.blocks().blocks()[0].type != BlockType::table &&
                        h.ed.blocks().blocks()[0].type != BlockType::columns &&
                        h.ed.blocks().blocks()[0].type != BlockType::divider
                    ? h.focus(0, 0, 0)
                    : h.ed.addBelow(-1);
            }
            const std::vector<EditorBlock>& blocks = h.ed.blocks().blocks();
            ASSERT_FALSE(blocks.empty());
            ASSERT_EQ(h.ed.lastMarkdown(), h.ed.blocks().toMarkdown()) << "seed " << seed << " after " << did.toStdString();
            for (const EditorBlock& b : blocks)
                ASSERT_EQ(h.ed.field(b.id)->text(), b.content()) << "seed " << seed << " after " << did.toStdString();
            ASSERT_EQ(letters(parseMarkdownToBlocks(h.ed.lastMarkdown())), letters(blocks))
                << "seed " << seed << " after " << did.toStdString() << "\n" << h.ed.lastMarkdown().toStdString();
        }
    }
    EXPECT_GT(steps, 50000);
    EXPECT_GT(chosen, 500) << "the sessions must reach the menus";
}

// Sessions of typing key by key, pasting and choosing from the "/" menu and the "@" picker, with
// text that looks like markup and odd Unicode. A model keeps what each block's text must be after
// every step: what was typed, where it was typed; a paste as the editor reads it (literal in code);
// a menu choice taking away exactly the "/" and its query, or putting the note's mention where the
// "@" and its query were. The editor must hold that text, and so must the stored body, read back.
TEST(EditorProperty, WhatIsTypedPastedAndChosenIsWhatIsStored) {
    const QStringList hostile = {
        "word", "# h", "## ", "- b", "* s", "1. n", "2023. ", "> q", "> 💡 c", "---", "***", "___", "| a | b |", "|",
        "```", "```js", ":::columns 2", ":::", ":::col", "**b**", "*i*", "~~s~~", "`c`", "``", "[l](https://x.y)",
        "[l](<https://x.y/a b>)", "[@T](note:n1)", "\\", "\\*", "\\#", "\\\\", "a*b", "2*3*4", "_u_", "<b>", "&amp;",
        "%0A", "/", "/x", "@", "@y", " ", "  ", "\t", "\n", "\n\n", "\n- ", "\n# ", "e\u0301", "\u202Eabc", "\u200F",
        "👩‍💻", "🏳️‍🌈", "𝔘𝔫𝔦", "\u00A0", "\u2028", "ﬁ", "١٢٣.", "\uFEFF", "שלום", "مرحبا", "日本語", "(c)", "a)b", "]"};
    // Queries that name entries of the menu whose blocks hold text, and names of notes.
    const QStringList slashQueries = {"te", "h", "hea", "to", "bu", "num", "quo", "call", "co", "p", "list"};
    const QStringList mentionQueries = {"pl", "pro", "dr", "", "P"};
    int typed = 0, pasted = 0, slashes = 0, mentions = 0;
    for (unsigned seed = 1; seed <= 600 && !HasFailure(); ++seed) {
        std::mt19937 rng(seed * 40503u);
        const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        editor_controller_test::Harness h(
            "start\n\n- item\n\n1. one\n\n> quote\n\n```\ncode\n```\n\n# head\n\n- [ ] todo\n\n> 💡 tip");
        QMap<QString, QString> model;
        for (const EditorBlock& b : h.ed.blocks().blocks()) model[b.id] = b.content();
        for (int step = 0; step < 40 && !HasFailure(); ++step) {
            const std::vector<EditorBlock>& blocks = h.ed.blocks().blocks();
            const EditorBlock& b = blocks[std::size_t(pick(int(blocks.size())))];
            const QString id = b.id;
            const bool code = b.type == BlockType::code;
            const QString before = b.content();
            // Never at a text's start outside code, where a typed "# " or "- " is meant to turn the block.
            const auto caretIn = [&](const QString& t) {
                for (;;) {
                    const int p = code ? pick(int(t.size()) + 1) : 1 + pick(int(t.size()));
                    if (p == 0 || p == t.size() || !(t[p - 1].isHighSurrogate() && t[p].isLowSurrogate())) return p;
                }
            };
            if (!code && before.isEmpty()) continue;
            const int c = caretIn(before);
            const int i = std::max(0, int(h.indexOf(id)));
            h.focus(i, c, c);
            QString did;
            switch (pick(code ? 2 : 4)) {
            case 0: {
                const QString w = hostile[pick(int(hostile.size()))];
                h.type(w);
                model[id] = before.left(c) + w + before.mid(c);
                did = "type " + w;
                ++typed;
                break;
            }
            case 1: {
                QString w = hostile[pick(int(hostile.size()))] + hostile[pick(int(hostile.size()))];
                h.clipboard = w;
                h.key("M+V");
                const QString in = code || !AttributedText::looksLikeMarkdown(w) ? w : AttributedText::fromMarkdown(w).plain;
                model[id] = before.left(c) + in + before.mid(c);
                did = "paste " + w;
                ++pasted;
                break;
            }
            case 2: {
                const QString q = slashQueries[pick(int(slashQueries.size()))];
                h.type(" /" + q);
                const std::vector<SlashMenuItem> entries = h.ed.slashEntries();
                ASSERT_TRUE(h.ed.menu()) << "seed " << seed << " query " << q.toStdString();
                int idx = 0;
                while (idx < int(entries.size()) &&
                       (entries[std::size_t(idx)].type == BlockType::divider || entries[std::size_t(idx)].type == BlockType::table ||
                        entries[std::size_t(idx)].type == BlockType::columns))
                    ++idx;
                ASSERT_LT(idx, int(entries.size()));
                for (int k = 0; k <= idx; ++k) h.key("Down");
                h.key("Enter");
                const bool atEnd = c == before.size();
                model[id] = before.left(c) + (atEnd ? QString() : QStringLiteral(" ")) + before.mid(c);
                ASSERT_EQ(h.ed.blocks().block(id)->type, entries[std::size_t(idx)].type) << "seed " << seed;
                did = "slash " + q;
                ++slashes;
                break;
            }
            default: {
                const QString q = mentionQueries[pick(int(mentionQueries.size()))];
                h.type(" @" + q);
                ASSERT_TRUE(h.ed.menu()) << "seed " << seed;
                const std::vector<MentionPage> entries = h.ed.mentionEntries();
                if (entries.empty()) {
                    h.key("Escape");
                    model[id] = before.left(c) + " @" + q + before.mid(c);
                    did = "mention none " + q;
                    break;
                }
                h.key("Enter");
                const QString title = entries.front().title.isEmpty() ? QStringLiteral("Untitled") : entries.front().title;
                model[id] = before.left(c) + " @" + title + " " + before.mid(c);
                did = "mention " + q;
                ++mentions;
                break;
            }
            }
            const std::vector<EditorBlock>& now = h.ed.blocks().blocks();
            ASSERT_EQ(now.size(), std::size_t(model.size())) << "seed " << seed << " after " << did.toStdString();
            for (const EditorBlock& e : now)
                ASSERT_EQ(e.content(), model.value(e.id)) << "seed " << seed << " after " << did.toStdString();
            ASSERT_EQ(h.ed.lastMarkdown(), h.ed.blocks().toMarkdown());
            const std::vector<EditorBlock> reopened = parseMarkdownToBlocks(h.ed.lastMarkdown());
            ASSERT_EQ(reopened.size(), now.size()) << "seed " << seed << " after " << did.toStdString() << "\n"
                                                   << h.ed.lastMarkdown().toStdString();
            for (std::size_t k = 0; k < now.size(); ++k) {
                ASSERT_EQ(reopened[k].content(), now[k].content())
                    << "seed " << seed << " after " << did.toStdString() << "\n" << h.ed.lastMarkdown().toStdString();
                ASSERT_EQ(reopened[k].type, now[k].type) << "seed " << seed << " after " << did.toStdString();
                // Marks, links and mentions too, as they stand.
                if (now[k].type != BlockType::code)
                    ASSERT_EQ(test::describe(reopened[k].inline_), test::describe(now[k].inline_))
                        << "seed " << seed << " after " << did.toStdString() << "\n" << h.ed.lastMarkdown().toStdString();
            }
            ASSERT_EQ(serializeBlocksToMarkdown(reopened), h.ed.lastMarkdown()) << "seed " << seed;
        }
    }
    // The sessions must reach every path often enough for passing to say something.
    EXPECT_GT(typed, 3000);
    EXPECT_GT(pasted, 3000);
    EXPECT_GT(slashes, 1500);
    EXPECT_GT(mentions, 1000);
}

}  // namespace editor_controller_property_test
}  // namespace tamvo::editor

#include "editor/block_row_model.h"

namespace tamvo::editor {
namespace block_row_model_test {

TEST(BlockRowModel, ActionsMenuByPosition) {
    const auto values = [](const std::vector<BlockMenuEntry>& entries) {
        QStringList out;
        for (const BlockMenuEntry& e : entries) out.append(e.value.isEmpty() ? QStringLiteral("|") : e.value);
        return out.join(u' ');
    };
    const QString types = "type:paragraph type:h1 type:h2 type:h3 type:bullet type:numbered type:todo type:quote "
                          "type:callout type:divider type:code type:table type:columns";
    EXPECT_EQ(values(blockActionsMenu(false, false)), "duplicate | " + types + " | delete") << "a single block";
    EXPECT_EQ(values(blockActionsMenu(false, true)), "duplicate down | " + types + " | delete") << "the first";
    EXPECT_EQ(values(blockActionsMenu(true, false)), "duplicate up | " + types + " | delete") << "the last";
    EXPECT_EQ(blockActionsMenu(true, true)[4].label, "Turn into Text");
}

TEST(BlockRowModel, ChosenValues) {
    const struct {
        QString value;
        BlockAction action;
        BlockType type;
    } cases[] = {{"delete", BlockAction::remove, BlockType::paragraph},
                 {"duplicate", BlockAction::duplicate, BlockType::paragraph},
                 {"up", BlockAction::moveUp, BlockType::paragraph},
                 {"down", BlockAction::moveDown, BlockType::paragraph},
                 {"type:callout", BlockAction::convert, BlockType::callout},
                 {"type:columns", BlockAction::convert, BlockType::columns},
                 {"type:nonsense", BlockAction::convert, BlockType::paragraph},
                 {"other", BlockAction::none, BlockType::paragraph}};
    for (const auto& c : cases) {
        const ChosenBlockAction chosen = blockActionFor(c.value);
        EXPECT_EQ(chosen.action, c.action) << c.value.toStdString();
        EXPECT_EQ(chosen.type, c.type) << c.value.toStdString();
    }
}

TEST(BlockRowModel, HintsLanguagesAndDrops) {
    EXPECT_EQ(blockHint(BlockType::paragraph, 0), QString::fromUtf8("Type '/' for commands…"));
    EXPECT_EQ(blockHint(BlockType::paragraph, 3), "");
    EXPECT_EQ(blockHint(BlockType::quote, 3), "Empty quote");
    EXPECT_EQ(blockHint(BlockType::table, 0), "");
    EXPECT_EQ(codeLanguages().front(), (std::pair<QString, QString>{"", "plain"}));
    EXPECT_EQ(codeLanguages().size(), 10u);
    EditorBlock code = createBlock(BlockType::code);
    EXPECT_EQ(codeLanguageShown(code), "plain");
    code.codeLang = "ts";
    EXPECT_EQ(codeLanguageShown(code), "ts");
    EXPECT_FALSE(acceptsDrop(true, 2, 2)) << "its own row";
    EXPECT_FALSE(acceptsDrop(false, 1, 2)) << "a menu or the toolbar is open";
    EXPECT_TRUE(acceptsDrop(true, 1, 2));
}

}  // namespace block_row_model_test
}  // namespace tamvo::editor

#include "editor/overlay_placement.h"

namespace tamvo::editor {
namespace overlay_placement_test {

TEST(OverlayPlacement, MenuBesideTheCaret) {
    const struct {
        const char* name;
        MenuKind kind;
        CaretMeasure m;
        QPointF expected;
    } cases[] = {
        {"belowTheLine", MenuKind::slash, {{40, 0}, 22.5, 600, false, 100, 800}, {48, 26.5}},
        {"keptInsideTheField", MenuKind::slash, {{500, 0}, 22.5, 600, false, 100, 800}, {320, 26.5}},
        {"narrowFieldLeftEdge", MenuKind::mention, {{100, 0}, 22.5, 200, false, 100, 800}, {8, 26.5}},
        {"rightToLeftFromTheRight", MenuKind::mention, {{100, 0}, 22.5, 600, true, 100, 800}, {200, 26.5}},
        {"nearTheBottomGoesAbove", MenuKind::slash, {{40, 30}, 22.5, 600, false, 700, 800}, {48, -298}},
        {"mentionStillBelowWith296", MenuKind::mention, {{40, 0}, 22.5, 600, false, 481.5, 800}, {48, 26.5}},
        {"slashAboveWith296", MenuKind::slash, {{40, 0}, 22.5, 600, false, 481.5, 800}, {48, -328}},
        {"slashBelowWith336", MenuKind::slash, {{40, 0}, 22.5, 600, false, 441.5, 800}, {48, 26.5}},
    };
    for (const auto& c : cases) EXPECT_EQ(menuOffset(c.kind, c.m), c.expected) << c.name;
}

TEST(OverlayPlacement, ToolbarOverTheSelection) {
    EXPECT_EQ(selectionToolbarPosition({300, 100}, 800, 22.5), QPointF(140, 46));
    EXPECT_EQ(selectionToolbarPosition({300, 57}, 800, 22.5), QPointF(140, 85.5)) << "close to the top: below";
    EXPECT_EQ(selectionToolbarPosition({300, 100}, 330, 22.5), QPointF(8, 46)) << "a narrow editor";
    EXPECT_EQ(selectionToolbarPosition({790, 100}, 800, 22.5), QPointF(472, 46)) << "kept inside on the right";
}

}  // namespace overlay_placement_test
}  // namespace tamvo::editor
