// The editor's widgets driven with real key events: what the user types reaches the body through the
// controllers, overlays follow the editor's state, and the read-only view shows what was written.
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/editor_overlays.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/note_markdown_view.h"
#include "widgets/note_editor/rich_block_field.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace tamvo::note_editor {
namespace note_editor_widgets_test {

struct Shown {
    InlineBlockEditor editor;
    QStringList bodies;

    explicit Shown(const QString& markdown) : editor(markdown, QString()) {
        QObject::connect(&editor, &InlineBlockEditor::changed, [this](const QString& md) { bodies.append(md); });
        editor.resize(700, 500);
        editor.show();
        editor.activateWindow();
        QApplication::processEvents();
    }

    RichBlockField* field(int index) {
        const QString id = editor.controller().blocks().blocks()[std::size_t(index)].id;
        return editor.row(id)->field();
    }

    void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    // Switches to the source view and gives its field the keyboard, the caret at the end.
    QPlainTextEdit* openSource() {
        QPushButton* sourceSwitch = nullptr;
        for (QPushButton* b : editor.findChildren<QPushButton*>())
            if (b->text() == "Source Markdown") sourceSwitch = b;
        if (!sourceSwitch) return nullptr;
        sourceSwitch->click();
        settle();
        auto* source = editor.findChild<QPlainTextEdit*>();
        if (!source) return nullptr;
        source->setFocus();
        source->moveCursor(QTextCursor::End);
        return source;
    }
};

TEST(NoteEditorWidgets, TypingReachesTheBodyAndKeysActOnBlocks) {
    Shown s("");
    RichBlockField* f = s.field(0);
    ASSERT_TRUE(f);
    f->setFocus();
    QTest::keyClicks(f, "# Plan");
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "# Plan");
    QTest::keyClick(s.field(0), Qt::Key_Return, Qt::ShiftModifier);
    s.settle();
    ASSERT_EQ(s.editor.controller().blocks().blocks().size(), 2u);
    // The new block has the focus: typing goes there.
    QTest::keyClicks(QApplication::focusWidget(), "2023.");
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "# Plan\n\n2023.");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    s.settle();
    QTest::keyClicks(QApplication::focusWidget(), "#");
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "# Plan\n\n2023.\n\n\\#");
    EXPECT_EQ(s.bodies.last(), s.editor.controller().lastMarkdown());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "# Plan\n\n2023.");
}

// Keys the window system has already queued when a key makes or moves to another block: each is
// routed to the focus at the moment it is handled, as a real keyboard's are, so they must find the
// new block's field, in order, however fast they come.
struct QueuedKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

std::vector<QueuedKey> typed(const QString& text) {
    std::vector<QueuedKey> keys;
    for (const QChar c : text) keys.push_back({c.isLetter() ? int(c.toUpper().unicode()) : int(c.unicode()), Qt::NoModifier, QString(c)});
    return keys;
}

std::vector<QueuedKey> operator+(std::vector<QueuedKey> a, const std::vector<QueuedKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<QueuedKey> kEnter{{Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")}};
const std::vector<QueuedKey> kShiftEnter{{Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r")}};
const std::vector<QueuedKey> kBackspace{{Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")}};

struct QueuedKeysCase {
    const char* name;
    QString body;
    int block;  // the block holding the caret, at its end, when the keys come
    std::vector<QueuedKey> keys;
    QString expected;
};

void PrintTo(const QueuedKeysCase& c, std::ostream* os) { *os << c.name; }

class NoteEditorQueuedKeys : public ::testing::TestWithParam<QueuedKeysCase> {};

TEST_P(NoteEditorQueuedKeys, KeysQueuedBehindABlockChangeReachTheNewBlock) {
    const QueuedKeysCase& c = GetParam();
    Shown s(c.body);
    RichBlockField* f = s.field(c.block);
    ASSERT_TRUE(f);
    f->setFocus();
    f->moveCursor(QTextCursor::End);
    s.settle();
    ASSERT_EQ(QApplication::focusWidget(), f);
    QWindow* window = s.editor.window()->windowHandle();
    ASSERT_TRUE(window);
    // All the keys are in the queue before the first of them is handled.
    for (const QueuedKey& k : c.keys) {
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, k.key, k.modifiers, k.text));
        QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, k.key, k.modifiers, k.text));
    }
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown().toStdString(), c.expected.toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    BlockChanges, NoteEditorQueuedKeys,
    ::testing::Values(
        QueuedKeysCase{"EnterOnAnEmptyLineEndsAHeading", "# Plan", 0, kEnter + kEnter + typed("2023."), "# Plan\n\n2023."},
        QueuedKeysCase{"ShiftEnterEndsAHeading", "# Plan", 0, kShiftEnter + typed("2023."), "# Plan\n\n2023."},
        QueuedKeysCase{"TypedPrefixThenEnter", "", 0, typed("# Plan") + kEnter + kEnter + typed("2023."), "# Plan\n\n2023."},
        QueuedKeysCase{"BackspaceJoinsIntoTheHeading", "# Plan\n\nX", 1,
                       kBackspace + kBackspace + kShiftEnter + typed("2023."), "# Plan\n\n2023."},
        QueuedKeysCase{"BackspaceJoinsText", "# Plan\n\n2023", 1,
                       kBackspace + kBackspace + kBackspace + kBackspace + kBackspace + typed(" and more"),
                       "# Plan and more"},
        QueuedKeysCase{"SlashMenuPick", "", 0, typed("/quo") + kEnter + typed("2023."), "> 2023."},
        // A divider's marker and Return make the divider; what follows goes below it. A line holding
        // more than the marker is text.
        QueuedKeysCase{"DividerThenText", "", 0, typed("---") + kEnter + typed("after rule"), "---\n\nafter rule"},
        QueuedKeysCase{"DashesRunIntoText", "", 0, typed("---after rule"), "---after rule"},
        // A "/" typed at a line's start, and the first entry chosen: the line stays whole.
        QueuedKeysCase{"SlashAtTheStartOfAWrittenLine", "Meeting plan for Q3", 0,
                       std::vector<QueuedKey>{{Qt::Key_Home, Qt::NoModifier, QString()}} + typed("/") +
                           std::vector<QueuedKey>{{Qt::Key_Down, Qt::NoModifier, QString()}} + kEnter,
                       "Meeting plan for Q3"},
        // The link key opens the bar's address field; what is typed at once goes into it, whole.
        QueuedKeysCase{"LinkKeyThenAddress", "docs", 0,
                       std::vector<QueuedKey>{{Qt::Key_Home, Qt::ShiftModifier, QString()},
                                              {Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b")}} +
                           typed("HTTPS://example.com") + kEnter,
                       "[docs](HTTPS://example.com)"}),
    [](const ::testing::TestParamInfo<QueuedKeysCase>& info) { return std::string(info.param.name); });

// 10,000 pasted lines go into the field over several turns of the event loop: the body has them at
// once, keys typed meanwhile wait and then land after them in order, and the field never hands the
// body a part of the text.
TEST(NoteEditorWidgets, ALargePasteGoesInOverTurnsAndKeysTypedMeanwhileFollowIt) {
    Shown s("Start");
    RichBlockField* f = s.field(0);
    ASSERT_TRUE(f);
    f->setFocus();
    f->moveCursor(QTextCursor::End);
    s.settle();
    QStringList lines;
    for (int i = 0; i < 10000; ++i) lines << QStringLiteral("Pasted line %1 of ten thousand").arg(i, 5, 10, QLatin1Char('0'));
    QApplication::clipboard()->setText(u'\n' + lines.join(u'\n'));
    const QString pasted = QStringLiteral("Start\n") + lines.join(u'\n');
    QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(s.editor.controller().blocks().blocks().front().content(), pasted) << "the body has all of it at once";
    ASSERT_TRUE(f->filling()) << "the field takes it over several turns";
    EXPECT_LT(f->toPlainText().size(), pasted.size());
    QTest::keyClicks(f, "XY");
    EXPECT_FALSE(f->toPlainText().contains(QStringLiteral("XY")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->filling(); }, 60'000));
    s.settle();
    EXPECT_EQ(f->toPlainText(), pasted + QStringLiteral("XY"));
    EXPECT_EQ(s.editor.controller().blocks().blocks().front().content(), pasted + QStringLiteral("XY"));
    for (const QString& body : s.bodies) EXPECT_TRUE(body.startsWith(QStringLiteral("Start")) && body.size() >= pasted.size())
        << "no body with a part of the paste: " << body.size();
    EXPECT_TRUE(s.bodies.last().endsWith(QStringLiteral("thousandXY")));
}

// What the field holds reaches the body as it is: no-break spaces, line breaks and characters beyond
// the first plane, typed and pasted.
TEST(NoteEditorWidgets, TheFieldsTextReachesTheBodyAsItIs) {
    Shown s("start");
    RichBlockField* f = s.field(0);
    ASSERT_TRUE(f);
    f->setFocus();
    f->moveCursor(QTextCursor::End);
    QTest::keyClicks(f, QStringLiteral(" a\u00A0b"));
    QApplication::clipboard()->setText(QStringLiteral("\n\u00A0x\U0001F600\ny"));
    QTest::keyClick(f, Qt::Key_V, Qt::ControlModifier);
    s.settle();
    const QString expected = QStringLiteral("start a\u00A0b\n\u00A0x\U0001F600\ny");
    EXPECT_EQ(s.editor.controller().blocks().blocks().front().content(), expected);
    QString shown = f->document()->toRawText();
    shown.replace(QChar(QChar::ParagraphSeparator), u'\n');
    EXPECT_EQ(shown, expected);
}

// Marks are drawn again where the text or its marks changed, in whichever line of a block.
TEST(NoteEditorWidgets, MarksFollowTypingAndFormattingInEveryLine) {
    Shown s("first **bold** line\nsecond line with **two**\nthird");
    RichBlockField* f = s.field(0);
    ASSERT_TRUE(f);
    f->setFocus();
    const auto boldIn = [&](int line) {
        QString bold;
        const QTextBlock block = f->document()->findBlockByNumber(line);
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (r.format.fontWeight() == 700) bold += block.text().mid(r.start, r.length);
        return bold;
    };
    EXPECT_EQ(boldIn(0), "bold");
    EXPECT_EQ(boldIn(1), "two");
    // Typed inside the second line's bold run: the run grows there.
    QTextCursor caret = f->textCursor();
    caret.setPosition(int(f->toPlainText().indexOf(QStringLiteral("two"))) + 2);
    f->setTextCursor(caret);
    QTest::keyClicks(f, "X");
    s.settle();
    EXPECT_EQ(boldIn(1), "twXo");
    EXPECT_EQ(boldIn(0), "bold");
    // Bold switched on over the third line's word: drawn there, the others as they were.
    caret.setPosition(int(f->toPlainText().indexOf(QStringLiteral("third"))));
    caret.setPosition(int(f->toPlainText().size()), QTextCursor::KeepAnchor);
    f->setTextCursor(caret);
    QTest::keyClick(f, Qt::Key_B, Qt::ControlModifier);
    s.settle();
    EXPECT_EQ(boldIn(2), "third");
    EXPECT_EQ(boldIn(1), "twXo");
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "first **bold** line\nsecond line with **twXo**\n**third**");
}

TEST(NoteEditorWidgets, SlashMenuShowsAndChoosesByKey) {
    Shown s("");
    s.field(0)->setFocus();
    QTest::keyClicks(s.field(0), "x /quo");
    s.settle();
    auto* menu = s.editor.findChild<MenuOverlay*>();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    QStringList names;
    for (auto* b : menu->findChildren<QPushButton*>())
        if (b->isVisible()) names.append(b->accessibleName());
    EXPECT_EQ(names, QStringList{"Quote"});
    QTest::keyClick(s.field(0), Qt::Key_Return);
    s.settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "> x");
}

TEST(NoteEditorWidgets, SelectionShowsTheToolbarWhichFormats) {
    Shown s("hello world");
    RichBlockField* f = s.field(0);
    f->setFocus();
    QTextCursor c = f->textCursor();
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    f->setTextCursor(c);
    s.settle();
    auto* toolbar = s.editor.findChild<SelectionToolbar*>();
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(toolbar->isVisible());
    QTest::keyClick(f, Qt::Key_B, Qt::ControlModifier);
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "**hello** world");
    EXPECT_EQ(f->textCursor().selectedText(), "hello");
}

TEST(NoteEditorWidgets, TableAndSourceView) {
    Shown s("| a | b |\n| --- | --- |\n| c | d |");
    auto buttons = s.editor.findChildren<QPushButton*>();
    QPushButton* addRow = nullptr;
    QPushButton* sourceSwitch = nullptr;
    for (QPushButton* b : buttons) {
        if (b->accessibleName() == "Add row") addRow = b;
        if (b->text() == "Source Markdown") sourceSwitch = b;
    }
    ASSERT_TRUE(addRow && sourceSwitch);
    addRow->click();
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "| a | b |\n| --- | --- |\n| c | d |\n|  |  |");
    sourceSwitch->click();
    s.settle();
    EXPECT_TRUE(s.editor.controller().sourceMode());
    EXPECT_EQ(sourceSwitch->text(), "Rich Editor");
}

TEST(NoteEditorWidgets, TabMovesTheFocusAndChangesNoText) {
    Shown s("ab\n\ncd\n\n```\nx\n```");
    RichBlockField* first = s.field(0);
    first->setFocus();
    s.settle();
    QTest::keyClick(first, Qt::Key_Tab);
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "ab\n\ncd\n\n```\nx\n```");
    EXPECT_FALSE(first->hasFocus()) << "Tab moves the focus on";
    EXPECT_EQ(s.field(1)->document()->toRawText(), "cd");
    // In code a tab is a character like any other.
    RichBlockField* code = s.field(2);
    code->setFocus();
    QTextCursor c = code->textCursor();
    c.setPosition(0);
    code->setTextCursor(c);
    QTest::keyClick(code, Qt::Key_Tab);
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "ab\n\ncd\n\n```\n\tx\n```");
}

TEST(NoteEditorWidgets, SourceViewKeepsNoBreakSpaces) {
    const QString body = QStringLiteral("a\u00A0b");
    Shown s(body);
    QPlainTextEdit* source = s.openSource();
    ASSERT_TRUE(source);
    QTest::keyClicks(source, "c");
    s.settle();
    EXPECT_EQ(s.editor.controller().sourceText(), QStringLiteral("a\u00A0bc"));
    EXPECT_EQ(s.bodies.last(), QStringLiteral("a\u00A0bc"));
}

// Text from another application pasted into code, by key or by the field's own paste, and into the
// source view, stays as it is.
TEST(NoteEditorWidgets, PastesIntoCodeAndTheSourceViewAreLiteral) {
    Shown s("```\n\n```\n\nafter");
    RichBlockField* code = s.field(0);
    code->setFocus();
    s.settle();
    QGuiApplication::clipboard()->setText(QStringLiteral("y = a**2 + b**2"));
    QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
    s.settle();
    QGuiApplication::clipboard()->setText(QStringLiteral("\nint *p = *q;"));
    code->moveCursor(QTextCursor::End);
    code->paste();
    s.settle();
    EXPECT_EQ(s.editor.controller().blocks().blocks()[0].content(), "y = a**2 + b**2\nint *p = *q;");
    EXPECT_EQ(s.bodies.last(), "```\ny = a**2 + b**2\nint *p = *q;\n```\n\nafter");
    QPlainTextEdit* source = s.openSource();
    ASSERT_TRUE(source);
    QGuiApplication::clipboard()->setText(QStringLiteral(" **not** `read` [here](https://x.y)"));
    QTest::keyClick(source, Qt::Key_V, Qt::ControlModifier);
    s.settle();
    EXPECT_EQ(s.bodies.last(), "```\ny = a**2 + b**2\nint *p = *q;\n```\n\nafter **not** `read` [here](https://x.y)");
}

// A list written elsewhere starting at 3 shows 3 and on; a year before a full stop is no list.
TEST(NoteEditorWidgets, NumberedItemsShowTheNumbersTheirListStartsFrom) {
    Shown s("2023. was a good year\n\n3. third\n\n4. fourth\n\n- bullet\n\n1. fifth");
    const auto markers = [&](int index) {
        QStringList texts;
        const QString id = s.editor.controller().blocks().blocks()[std::size_t(index)].id;
        for (const QLabel* l : s.editor.row(id)->findChildren<QLabel*>())
            if (!l->isHidden() && l->text().endsWith(u'.')) texts << l->text();
        return texts.join(u' ');
    };
    EXPECT_EQ(markers(0), "");
    EXPECT_EQ(markers(1), "3.");
    EXPECT_EQ(markers(2), "4.");
    EXPECT_EQ(markers(4), "5.");
}

TEST(NoteEditorWidgets, CopyAndPasteThroughTheClipboardKeepLiteralMarkers) {
    Shown s("a \\*\\*b\\*\\* \\`c\\` \\d **e**\n\nend");
    RichBlockField* f = s.field(0);
    f->setFocus();
    f->selectAll();
    s.settle();
    QTest::keyClick(f, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(editor::internalClipboardMime)));
    RichBlockField* end = s.field(1);
    end->setFocus();
    end->moveCursor(QTextCursor::End);
    s.settle();
    QTest::keyClick(end, Qt::Key_V, Qt::ControlModifier);
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(),
              "a \\*\\*b\\*\\* \\`c\\` \\d **e**\n\nenda \\*\\*b\\*\\* \\`c\\` \\d **e**");
    // The field's own paste (its context menu) takes the same way.
    end->moveCursor(QTextCursor::End);
    end->paste();
    s.settle();
    EXPECT_EQ(s.editor.controller().blocks().blocks()[1].content(), "enda **b** `c` \\d ea **b** `c` \\d e");
}

TEST(NoteEditorWidgets, ClickBelowATrailingTableAddsAParagraph) {
    Shown s("intro\n\n| a | b |\n| --- | --- |\n| c | d |");
    s.settle();
    QWidget* viewport = s.editor.findChild<QScrollArea*>()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(100, viewport->height() - 5));
    s.settle();
    ASSERT_EQ(s.editor.controller().blocks().blocks().size(), 3u);
    EXPECT_EQ(s.editor.controller().blocks().blocks()[2].type, editor::BlockType::paragraph);
    s.settle();
    QTest::keyClicks(QApplication::focusWidget(), "after");
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "intro\n\n| a | b |\n| --- | --- |\n| c | d |\n\nafter");
}

// The pointer goes from a trailing table (or columns block) onto the row's "+" and grip: they stay,
// so they can be clicked. Real pointer moves, with the enter and leave events the toolkit derives.
TEST(NoteEditorWidgets, HandlesStayWhileThePointerMovesOntoThem) {
    for (const QString& body : {QStringLiteral("intro\n\n| a | b |\n| --- | --- |\n| c | d |"),
                               QStringLiteral("intro\n\n:::columns 2\n:::col\nleft\n:::\n:::col\nright\n:::\n:::"),
                               QStringLiteral("intro\n\nlast")}) {
        SCOPED_TRACE(body.toStdString());
        Shown s(body);
        s.settle();
        BlockRow* row = s.editor.row(s.editor.controller().blocks().blocks()[1].id);
        ASSERT_TRUE(row);
        QWidget* window = s.editor.window();
        const auto moveTo = [&](QWidget* w, QPoint at) {
            QTest::mouseMove(window, w->mapTo(window, at));
            s.settle();
        };
        const auto button = [&](const QString& name) -> QToolButton* {
            for (QToolButton* b : row->findChildren<QToolButton*>())
                if (b->accessibleName() == name) return b;
            return nullptr;
        };
        // Into the block's content, then left along its first line to the handle and onto each button.
        QWidget* content = row->childAt(row->width() / 2, 12);
        ASSERT_TRUE(content);
        moveTo(row, QPoint(row->width() / 2, 12));
        QToolButton* add = button("Add below");
        QToolButton* grip = button("Block actions");
        ASSERT_TRUE(add && grip);
        EXPECT_TRUE(add->isVisible() && grip->isVisible());
        for (int x = row->width() / 2; x > 0; x -= 7) moveTo(row, QPoint(x, 12));
        moveTo(grip, grip->rect().center());
        EXPECT_TRUE(grip->isVisible()) << "the grip stays under the pointer";
        EXPECT_TRUE(grip->underMouse());
        moveTo(add, add->rect().center());
        EXPECT_TRUE(add->isVisible()) << "the plus stays under the pointer";
        QTest::mouseClick(add, Qt::LeftButton);
        s.settle();
        EXPECT_EQ(s.editor.controller().blocks().blocks().size(), 3u) << "the plus adds a block";
        // Out of the editor, the handles go.
        QTest::mouseMove(window, QPoint(window->width() - 2, 2));
        s.settle();
        EXPECT_FALSE(grip->isVisible());
    }
}

TEST(NoteEditorWidgets, SlashMenuListsWhatFitsAndFollowsTheHighlight) {
    Shown s("");
    s.field(0)->setFocus();
    QTest::keyClicks(s.field(0), "/");
    s.settle();
    auto* menu = s.editor.findChild<MenuOverlay*>();
    ASSERT_TRUE(menu && menu->isVisible());
    EXPECT_LE(menu->height(), 320);
    QList<QPushButton*> rows;
    for (QPushButton* b : menu->findChildren<QPushButton*>())
        if (!b->isHidden()) rows.append(b);
    ASSERT_EQ(rows.size(), 13);
    std::sort(rows.begin(), rows.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    for (int i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->height(), 46);
        EXPECT_GE(rows[i]->y(), rows[i - 1]->y() + rows[i - 1]->height()) << "rows never overlap";
    }
    // Up from no highlight goes to the last entry, which is scrolled into view.
    QTest::keyClick(s.field(0), Qt::Key_Up);
    s.settle();
    auto* scroll = menu->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QPushButton* last = nullptr;
    for (QPushButton* b : menu->findChildren<QPushButton*>())
        if (!b->isHidden() && b->accessibleName() == "Columns") last = b;
    ASSERT_TRUE(last);
    const QRect inView(QPoint(0, scroll->verticalScrollBar()->value()), scroll->viewport()->size());
    EXPECT_TRUE(inView.contains(last->geometry())) << "the highlighted row is in view";
}

TEST(NoteEditorWidgets, OnlyAClickOnAMentionOpensItsNote) {
    Shown s("[@Plan](note:n1) and more");
    QStringList opened;
    QObject::connect(&s.editor, &InlineBlockEditor::openNote, [&](const QString& id) { opened.append(id); });
    RichBlockField* f = s.field(0);
    const auto pointAt = [f](int position, int dx) {
        QTextCursor c(f->document());
        c.setPosition(position);
        const QRect r = f->cursorRect(c);
        return QPoint(r.x() + dx, r.center().y());
    };
    // Just after the mention ("@Plan" ends at 5): the caret goes there, nothing opens.
    QTest::mouseClick(f->viewport(), Qt::LeftButton, {}, pointAt(5, 1));
    s.settle();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_GE(f->textCursor().position(), 5);
    // On the mention's letters it opens.
    QTest::mouseClick(f->viewport(), Qt::LeftButton, {}, pointAt(2, 1));
    s.settle();
    EXPECT_EQ(opened, QStringList{"n1"});
}

TEST(NoteEditorWidgets, BlockActionsMenuAndDropReorder) {
    Shown s("a\n\nb\n\nc");
    const auto handleOf = [&](int index) {
        BlockRow* row = s.editor.row(s.editor.controller().blocks().blocks()[std::size_t(index)].id);
        // The handle shows while the pointer is over the row.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(row, &enter);
        for (QToolButton* b : row->findChildren<QToolButton*>())
            if (b->accessibleName() == "Block actions") return b;
        return static_cast<QToolButton*>(nullptr);
    };
    QToolButton* first = handleOf(0);
    ASSERT_TRUE(first && first->menu());
    // The menu is filled as it opens.
    emit first->menu()->aboutToShow();
    QStringList labels;
    for (QAction* a : first->menu()->actions())
        if (!a->isSeparator()) labels.append(a->text());
    EXPECT_FALSE(labels.contains("Move up"));
    EXPECT_TRUE(labels.contains("Move down"));
    EXPECT_EQ(labels.last(), "Delete");
    for (QAction* a : first->menu()->actions())
        if (a->text() == "Turn into Heading 1") {
            a->trigger();
            break;
        }
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "# a\n\nb\n\nc");

    // Dropping the last block on the first row moves it there.
    BlockRow* target = s.editor.row(s.editor.controller().blocks().blocks()[0].id);
    QMimeData mime;
    mime.setData("application/x-tamvo-block-index", "2");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    s.settle();
    EXPECT_EQ(s.editor.controller().lastMarkdown(), "c\n\n# a\n\nb");
    // A block dropped on its own row is refused.
    QMimeData own;
    own.setData("application/x-tamvo-block-index", "0");
    QDragEnterEvent self(QPoint(5, 5), Qt::MoveAction, &own, Qt::LeftButton, {});
    self.setAccepted(false);
    QApplication::sendEvent(s.editor.row(s.editor.controller().blocks().blocks()[0].id), &self);
    EXPECT_FALSE(self.isAccepted());
}

// A long note: rows exist only near the visible part of the editor.
QString longNote(int blocks) {
    QStringList parts;
    for (int i = 0; i < blocks; ++i)
        parts.append(i % 4 == 0 ? QStringLiteral("## Part %1").arg(i)
                     : i % 4 == 1 ? QStringLiteral("- item %1 with **bold**").arg(i)
                     : i % 4 == 2 ? QStringLiteral("1. step %1").arg(i)
                                  : QStringLiteral("Paragraph %1 *[not a link* @ / `code`").arg(i));
    return parts.join(QStringLiteral("\n\n"));
}

struct LongNote : Shown {
    QScrollArea* scroll;
    explicit LongNote(int blocks) : Shown(longNote(blocks)), scroll(editor.findChild<QScrollArea*>()) {}

    QString id(int index) { return editor.controller().blocks().blocks()[std::size_t(index)].id; }
    int rowCount() {
        int made = 0;
        for (const editor::EditorBlock& b : editor.controller().blocks().blocks()) made += editor.row(b.id) != nullptr;
        return made;
    }
    // Whether the block's row exists and lies at least partly inside the visible part.
    bool inView(int index) {
        BlockRow* r = editor.row(id(index));
        if (!r || !r->isVisible()) return false;
        const QRect at(r->mapTo(scroll->viewport(), QPoint(0, 0)), r->size());
        return at.intersects(scroll->viewport()->rect());
    }
    // Rows stacked in block order without gaps or overlaps.
    bool rowsInOrder() {
        int lastBottom = -1;
        for (const editor::EditorBlock& b : editor.controller().blocks().blocks()) {
            BlockRow* r = editor.row(b.id);
            if (!r) {
                lastBottom = -1;
                continue;
            }
            if (lastBottom >= 0 && r->y() != lastBottom) return false;
            lastBottom = r->y() + r->height();
        }
        return true;
    }
};

TEST(NoteEditorWidgets, LongNoteMakesRowsOnlyNearTheVisiblePartAsItScrolls) {
    LongNote s(400);
    ASSERT_TRUE(s.scroll);
    const QString opened = s.editor.controller().lastMarkdown();
    EXPECT_TRUE(s.inView(0));
    EXPECT_FALSE(s.editor.row(s.id(399))) << "a block far below has no row";
    EXPECT_LT(s.rowCount(), 60);
    EXPECT_TRUE(s.rowsInOrder());
    // The visible rows are widgets with their names for assistive technologies.
    ASSERT_TRUE(s.editor.row(s.id(1))->field());
    EXPECT_EQ(s.editor.row(s.id(1))->field()->accessibleName(), "Block text");

    QScrollBar* bar = s.scroll->verticalScrollBar();
    for (const double at : {0.5, 1.0, 0.25, 0.0}) {
        bar->setValue(int(bar->maximum() * at));
        s.settle();
        int visible = 0;
        for (int i = 0; i < 400; ++i) visible += s.inView(i);
        EXPECT_GT(visible, 3) << "rows are made where the view now is, at " << at;
        EXPECT_LT(s.rowCount(), 60) << "rows far away are let go, at " << at;
        EXPECT_TRUE(s.rowsInOrder()) << at;
    }
    bar->setValue(bar->maximum());
    s.settle();
    EXPECT_TRUE(s.inView(399)) << "the end of the note can be reached";
    EXPECT_FALSE(s.editor.row(s.id(0)));
    // Scrolling hands nothing to the owner and changes no block.
    EXPECT_TRUE(s.bodies.isEmpty());
    EXPECT_EQ(s.editor.controller().lastMarkdown(), opened);
    EXPECT_EQ(s.editor.controller().blocks().toMarkdown(), opened);
}

TEST(NoteEditorWidgets, KeysMovingToABlockOutOfViewBringItsRowIn) {
    LongNote s(300);
    // The focused block's row stays while the view scrolls away from it.
    BlockRow* far = s.editor.showBlock(s.id(200));
    ASSERT_TRUE(far && far->field());
    EXPECT_TRUE(s.inView(200));
    RichBlockField* f = far->field();
    f->setFocus();
    QTextCursor c = f->textCursor();
    c.setPosition(0);
    f->setTextCursor(c);
    s.settle();
    s.scroll->verticalScrollBar()->setValue(0);
    s.settle();
    ASSERT_EQ(s.editor.row(s.id(200)), far);
    EXPECT_FALSE(s.editor.row(s.id(199)));
    // Arrow Up at the start: the block above gets the focus, its row made and scrolled to.
    QTest::keyClick(f, Qt::Key_Up);
    s.settle();
    ASSERT_TRUE(s.editor.row(s.id(199)));
    EXPECT_TRUE(s.inView(199));
    EXPECT_EQ(QApplication::focusWidget(), s.editor.row(s.id(199))->field());
    EXPECT_TRUE(s.rowsInOrder());

    // Shift+Enter at the end of the last block, from the top of the note: a new block, in view.
    s.scroll->verticalScrollBar()->setValue(0);
    s.settle();
    const QString lastId = s.id(299);
    BlockRow* last = s.editor.showBlock(lastId);
    ASSERT_TRUE(last && last->field());
    last->field()->setFocus();
    last->field()->moveCursor(QTextCursor::End);
    s.scroll->verticalScrollBar()->setValue(0);
    s.settle();
    QTest::keyClick(last->field(), Qt::Key_Return, Qt::ShiftModifier);
    s.settle();
    ASSERT_EQ(s.editor.controller().blocks().blocks().size(), 301u);
    EXPECT_TRUE(s.inView(300));
    EXPECT_EQ(QApplication::focusWidget(), s.editor.row(s.id(300))->field());
    QTest::keyClicks(QApplication::focusWidget(), "tail");
    s.settle();
    EXPECT_TRUE(s.editor.controller().lastMarkdown().endsWith("`code`\n\ntail"));

    // Backspace at the start of that block joins it into the one above, which comes into view.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    s.scroll->verticalScrollBar()->setValue(0);
    s.settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    s.settle();
    ASSERT_EQ(s.editor.controller().blocks().blocks().size(), 300u);
    EXPECT_TRUE(s.editor.controller().lastMarkdown().endsWith("`code`tail"));
    EXPECT_TRUE(s.inView(299));
    EXPECT_EQ(QApplication::focusWidget(), s.editor.row(s.id(299))->field());
}

TEST(NoteEditorWidgets, DropOntoARowMadeByScrollingMovesTheRightBlock) {
    LongNote s(200);
    s.editor.showBlock(s.id(150));
    s.settle();
    const QString moved = s.id(152);
    BlockRow* target = s.editor.row(s.id(140));
    ASSERT_TRUE(target);
    QMimeData mime;
    mime.setData("application/x-tamvo-block-index", "152");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    s.settle();
    EXPECT_EQ(s.id(140), moved);
    EXPECT_TRUE(s.editor.controller().lastMarkdown().contains("\n\n## Part 152\n\n## Part 140\n\n"));
    EXPECT_TRUE(s.rowsInOrder());
    EXPECT_TRUE(s.inView(140));
}

TEST(NoteEditorWidgets, MenuOfABlockFollowsItsRowAsTheViewScrolls) {
    LongNote s(200);
    BlockRow* r = s.editor.showBlock(s.id(120));
    ASSERT_TRUE(r && r->field());
    r->field()->setFocus();
    r->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(r->field(), " /quo");
    s.settle();
    auto* menu = s.editor.findChild<MenuOverlay*>();
    ASSERT_TRUE(menu && menu->isVisible());
    const auto gap = [&] { return menu->y() - r->field()->mapTo(&s.editor, QPoint(0, 0)).y(); };
    const int before = gap();
    s.scroll->verticalScrollBar()->setValue(s.scroll->verticalScrollBar()->value() - 40);
    s.settle();
    ASSERT_EQ(s.editor.row(s.id(120)), r) << "the menu's row stays";
    EXPECT_EQ(gap(), before) << "the menu moved with its row";
    // Scrolled out of sight, the row stays for the menu, which hides until the row is back.
    const int back = s.scroll->verticalScrollBar()->value();
    s.scroll->verticalScrollBar()->setValue(0);
    s.settle();
    ASSERT_EQ(s.editor.row(s.id(120)), r);
    EXPECT_FALSE(menu->isVisible());
    s.scroll->verticalScrollBar()->setValue(back);
    s.settle();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(gap(), before);
    QTest::keyClick(r->field(), Qt::Key_Return);
    s.settle();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(s.editor.controller().blocks().blocks()[120].type, editor::BlockType::quote);
}

TEST(NoteEditorWidgets, ReadOnlyViewShowsBlocksAndOpensMentions) {
    NoteMarkdownView view("# Plan\n\nsee [@Roadmap](note:r1)\n\n1. a\n\n- b\n\n1. c\n\n| **x** |\n| --- |\n| y |",
                          QStringLiteral("plan"));
    view.resize(600, 400);
    view.show();
    QApplication::processEvents();
    QStringList labels;
    for (QLabel* l : view.findChildren<QLabel*>()) labels.append(l->text());
    EXPECT_TRUE(labels.contains("1.")) << labels.join(',').toStdString();
    EXPECT_TRUE(labels.contains("2.")) << "a bullet between numbered items continues the count";
    EXPECT_TRUE(labels.contains("**x**")) << "table cells show markers as written";
    const auto bodies = view.findChildren<QTextBrowser*>();
    ASSERT_FALSE(bodies.isEmpty());
    EXPECT_EQ(bodies.front()->toPlainText(), "see @Roadmap") << "the heading equal to the title is not shown";
    QSignalSpy opened(&view, &NoteMarkdownView::openNote);
    QTextBrowser* body = bodies.front();
    const QRect at = body->cursorRect([&] {
        QTextCursor c(body->document());
        c.setPosition(7);
        return c;
    }());
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, at.center());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front().front().toString(), "r1");
}

TEST(NoteEditorWidgets, LongReadOnlyViewMakesRowsAsItsScrollAreaScrolls) {
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* view = new NoteMarkdownView(longNote(400) + "\n\n| **x** |\n| --- |\n| y |\n\nthe end");
    area.setWidget(view);
    area.resize(600, 400);
    area.show();
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const auto shownTexts = [&] {
        QStringList texts;
        for (QTextBrowser* b : view->findChildren<QTextBrowser*>())
            if (!b->isHidden() && b->parentWidget() && !b->parentWidget()->isHidden()) texts.append(b->toPlainText());
        return texts;
    };
    QStringList texts = shownTexts();
    EXPECT_TRUE(texts.contains("Part 0"));
    EXPECT_FALSE(texts.contains("the end")) << "the end of a long text is not made at first";
    EXPECT_LT(texts.size(), 80);
    EXPECT_GT(view->height(), 20 * area.viewport()->height()) << "the view is as tall as all its rows";
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum() / 2);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    texts = shownTexts();
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("item 5 "); }))
        << "rows far above are let go";
    EXPECT_LT(texts.size(), 80);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("step 2"); })) << texts.join('|').toStdString();
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    texts = shownTexts();
    EXPECT_TRUE(texts.contains("the end"));
    QStringList labels;
    for (QLabel* l : view->findChildren<QLabel*>()) labels.append(l->text());
    EXPECT_TRUE(labels.contains("**x**")) << "the table near the end is made as it comes into sight";
}

}  // namespace note_editor_widgets_test
}  // namespace tamvo::note_editor
