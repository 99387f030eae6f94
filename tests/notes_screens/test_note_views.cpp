// The note editor view and the notes board drawn offscreen against a loopback backend: the
// widgets hand edits to their states and show what the states hold.

#include "screens/notes/note_editor_view.h"
#include "screens/notes/notes_board.h"
#include "widgets/note_editor/block_row.h"
#include "widgets/note_editor/inline_block_editor.h"
#include "widgets/note_editor/rich_block_field.h"
#include "widgets/note_editor/note_markdown_view.h"

#include "clock/virtual_clock.h"
#include "desk_backend.h"
#include "shot_checks.h"
#include "updater/desk_save_coordinator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tamvo {
namespace {

using test::DeskBackend;
using note_editor::RichBlockField;
using namespace std::chrono_literals;

// A note "T" with this body, alone in its workspace, saved through the backend.
NoteEditorInputs plainNote(const QString& body, DeskBackend& backend) {
    NoteEditorInputs inputs;
    inputs.note.id = QStringLiteral("n1");
    inputs.note.title = QStringLiteral("T");
    inputs.note.body = body;
    inputs.note.version = 1;
    inputs.notes = {inputs.note};
    inputs.client = backend.client();
    return inputs;
}

// The note screen of plainNote(body), shown, on a clock of its own; the events its showing posted
// are handled unless `settle` is false.
struct ShownNote {
    explicit ShownNote(const QString& body, bool settle = true) : scoped(clock), view(plainNote(body, backend)) {
        view.resize(1100, 700);
        view.show();
        if (settle) QCoreApplication::processEvents();
    }
    VirtualClock clock;
    ScopedClock scoped;
    DeskBackend backend;
    NoteEditorView view;
};

bool hasLabel(const QWidget& root, const QString& text) {
    for (const QLabel* l : root.findChildren<QLabel*>())
        if (l->text() == text && !l->isHidden()) return true;
    for (const QPushButton* b : root.findChildren<QPushButton*>())
        if (b->text() == text && !b->isHidden()) return true;
    return false;
}

TEST(NoteEditorView, TypedTitleIsSavedAfterThePauseAndShownAsSaved) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    DeskBackend backend;
    backend.answer("PATCH", "/workspace/notes/*", R"({"id":"n1","title":"Garden","body":"Start","version":5})");
    NoteEditorInputs inputs;
    inputs.note.id = QStringLiteral("n1");
    inputs.note.title = QStringLiteral("Gard");
    inputs.note.body = QStringLiteral("Start");
    inputs.note.version = 4;
    WorkspaceNote parent;
    parent.id = QStringLiteral("p");
    parent.title = QStringLiteral("Outdoors");
    inputs.note.parentId = parent.id;
    inputs.notes = {parent, inputs.note};
    inputs.client = backend.client();
    std::vector<WorkspaceNote> saved;
    inputs.afterSave = [&](WorkspaceNote n) { saved.push_back(n); };
    NoteEditorView view(inputs);
    view.resize(1100, 700);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasLabel(view, QStringLiteral("Outdoors")));  // the parent path
    EXPECT_TRUE(hasLabel(view, QStringLiteral("✓ Saved")));
    view.titleField()->setFocus();
    view.titleField()->end(false);
    QTest::keyClicks(view.titleField(), QStringLiteral("en"));
    EXPECT_EQ(view.state().title(), QStringLiteral("Garden"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasLabel(view, QStringLiteral("Saving…")));
    clock.advance(600ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.empty(); }, 10'000));
    const auto sent = backend.requests("PATCH", "/workspace/notes/n1");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, R"({"title":"Garden","icon":"","body":"Start","tags":[],"expectedVersion":4})");
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasLabel(view, QStringLiteral("✓ Saved")));
    EXPECT_EQ(view.state().note().version, 5);
}

// The header's title follows its breadcrumb whichever way its words run: a Hebrew title is not
// pushed to the far end of the row, against "✓ Saved".
TEST(NoteEditorView, ARightToLeftTitleFollowsTheBreadcrumb) {
    DeskBackend backend;
    for (const QString& title : {QStringLiteral("רשימת קניות לגינה"), QStringLiteral("Garden shopping list")}) {
        NoteEditorInputs inputs = plainNote(QStringLiteral("Start"), backend);
        inputs.note.title = title;
        inputs.notes = {inputs.note};
        NoteEditorView view(inputs);
        view.resize(1100, 700);
        view.show();
        QCoreApplication::processEvents();
        auto* current = view.findChild<QLabel*>(QStringLiteral("noteHeaderTitle"));
        ASSERT_TRUE(current);
        ASSERT_GT(current->width(), current->sizeHint().width() + 200) << "the title's box takes the free room";
        const QImage shot = view.grab().toImage();
        const QRect box(current->mapTo(&view, QPoint()), current->size());
        const int left = test::inkLeftEdge(shot, box);
        ASSERT_GE(left, 0) << "no title drawn";
        EXPECT_LE(left, box.left() + 8) << title.toStdString() << ": the title must start where the breadcrumb ends";
        EXPECT_LT(test::inkRightEdge(shot, box), box.left() + current->sizeHint().width() + 8) << title.toStdString();
    }
}

// The rows of ink inside `box` of a shot: the first and the last, -1 when none.
std::pair<int, int> inkRows(const QImage& shot, const QRect& box) {
    int top = -1;
    int bottom = -1;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c(shot.pixel(x, y));
            if (c.red() < 110 && c.green() < 110 && c.blue() < 110) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
        }
    return {top, bottom};
}

// A list's markers sit on the baseline of their lines, in the editor and in the read-only view: a
// number ends on the line's baseline, a bullet stands within the height of its lowercase letters.
TEST(NoteEditorView, ListMarkersSitOnTheirLine) {
    DeskBackend backend;
    const QString body = QStringLiteral("- seven bananas\n1. seven mantras");
    NoteEditorView editor(plainNote(body, backend));
    note_editor::NoteMarkdownView reader(body);
    for (QWidget* view : std::initializer_list<QWidget*>{&editor, &reader}) {
        view->resize(900, 500);
        view->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const QImage shot = view->grab().toImage();
        ASSERT_EQ(shot.devicePixelRatio(), 1.0);
        int checked = 0;
        for (QLabel* marker : view->findChildren<QLabel*>()) {
            if (marker->text() != QStringLiteral("•") && marker->text() != QStringLiteral("1.")) continue;
            // The line's text: the widget right after the marker in its row.
            QWidget* text = nullptr;
            for (QTextEdit* field : view->findChildren<QTextEdit*>())
                if (field->parentWidget() == marker->parentWidget() && field->isVisible()) text = field;
            ASSERT_TRUE(text) << marker->text().toStdString();
            const QRect markerBox(marker->mapTo(view, QPoint()), marker->size());
            const QRect textBox(text->mapTo(view, QPoint()), QSize(text->width(), text->height()));
            const auto [markTop, markBottom] = inkRows(shot, markerBox);
            const auto [textTop, textBottom] = inkRows(shot, textBox);
            ASSERT_GE(markTop, 0);
            ASSERT_GE(textTop, 0);
            // "seven bananas" and "seven mantras" have no descenders: their ink ends on the baseline.
            const int baseline = textBottom;
            const int xHeight = QFontMetrics(static_cast<QTextEdit*>(text)->document()->defaultFont()).xHeight();
            if (marker->text() == QStringLiteral("1.")) {
                EXPECT_LE(std::abs(markBottom - baseline), 1) << "the number ends " << baseline - markBottom << " px above its line";
            } else {
                const int middle = (markTop + markBottom) / 2;
                EXPECT_GE(middle, baseline - xHeight) << "the bullet stands " << baseline - xHeight - middle << " px too high";
                EXPECT_LE(middle, baseline);
            }
            ++checked;
        }
        EXPECT_EQ(checked, 2) << "both markers found";
    }
}

TEST(NoteEditorView, TheOpenTagFieldNeverTakesTheKeysOfTheTitleOrTheBody) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    DeskBackend backend;
    NoteEditorView view(plainNote(QStringLiteral("Body"), backend));
    view.resize(1100, 700);
    view.show();
    view.activateWindow();
    QCoreApplication::processEvents();
    QPushButton* add = nullptr;
    for (QPushButton* b : view.findChildren<QPushButton*>())
        if (b->accessibleName() == QStringLiteral("Add tag") && !b->isHidden()) add = b;
    ASSERT_TRUE(add);
    add->click();
    QCoreApplication::processEvents();
    QLineEdit* tag = nullptr;
    for (QLineEdit* e : view.findChildren<QLineEdit*>())
        if (e->accessibleName() == QStringLiteral("New tag") && !e->isHidden()) tag = e;
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->hasFocus()) << "opening the field puts the caret there";
    QTest::keyClicks(tag, QStringLiteral("ga"));
    view.titleField()->setFocus();
    view.titleField()->end(false);
    QTest::keyClicks(view.titleField(), QStringLiteral("abc"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.state().title(), QStringLiteral("Tabc"));
    EXPECT_TRUE(view.titleField()->hasFocus());
    EXPECT_EQ(tag->text(), QStringLiteral("ga")) << "the same field, its text kept";
    // The parts around the editor are not built again for a key that changes nothing they show.
    QLabel* saving = nullptr;
    for (QLabel* l : view.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Saving…") && !l->isHidden()) saving = l;
    ASSERT_TRUE(saving);
    auto& blocks = view.editor()->controller().blocks().blocks();
    RichBlockField* field = view.editor()->row(blocks[0].id)->field();
    ASSERT_TRUE(field);
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QTest::keyClicks(field, QStringLiteral("xy"));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.state().body(), QStringLiteral("Bodyxy"));
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(tag->text(), QStringLiteral("ga"));
    EXPECT_FALSE(saving->isHidden()) << "the header was not built again";
}

// On the note screen the pointer goes from a trailing table or columns block left onto the row's
// "+" and grip: they stay under it and the plus adds a block.
TEST(NoteEditorView, BlockHandlesStayUnderThePointerOverATrailingTable) {
    for (const QString& body : {QStringLiteral("Intro\n\n| a | b |\n| --- | --- |\n| c | d |"),
                               QStringLiteral("Intro\n\n:::columns 2\n:::col\nleft\n:::\n:::col\nright\n:::\n:::")}) {
        SCOPED_TRACE(body.toStdString());
        VirtualClock clock;
        ScopedClock scoped(clock);
        DeskBackend backend;
        NoteEditorView view(plainNote(body, backend));
        view.resize(1100, 700);
        view.show();
        view.activateWindow();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        const auto& blocks = view.editor()->controller().blocks().blocks();
        note_editor::BlockRow* row = view.editor()->row(blocks[1].id);
        ASSERT_TRUE(row);
        QWidget* window = view.window();
        const auto moveTo = [&](QWidget* w, QPoint at) {
            QTest::mouseMove(window, w->mapTo(window, at));
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        };
        const auto button = [&](const QString& name) -> QToolButton* {
            for (QToolButton* b : row->findChildren<QToolButton*>())
                if (b->accessibleName() == name) return b;
            return nullptr;
        };
        for (int x = row->width() / 2; x > 0; x -= 9) moveTo(row, QPoint(x, row->height() / 2));
        for (int y = row->height() / 2; y > 4; y -= 5) moveTo(row, QPoint(20, y));
        QToolButton* add = button(QStringLiteral("Add below"));
        QToolButton* grip = button(QStringLiteral("Block actions"));
        ASSERT_TRUE(add && grip);
        moveTo(grip, grip->rect().center());
        EXPECT_TRUE(grip->isVisible());
        moveTo(add, add->rect().center());
        EXPECT_TRUE(add->isVisible() && grip->isVisible());
        QTest::mouseClick(add, Qt::LeftButton);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(view.editor()->controller().blocks().blocks().size(), 3u);
    }
}

TEST(NoteEditorView, JoinsTheSaveCoordinatorAfterTheFirstFrameAndLeavesWithIt) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    DeskBackend backend;
    DeskSaveCoordinator saves;
    QWidget desk;
    desk.setProperty(DeskSaveCoordinator::kProperty, QVariant::fromValue<QObject*>(&saves));
    NoteEditorInputs inputs;
    inputs.note.id = QStringLiteral("n1");
    inputs.client = backend.client();
    auto* view = new NoteEditorView(inputs, &desk);
    EXPECT_TRUE(saves.participants().empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(saves.participants().size(), 1u);
    EXPECT_EQ(saves.participants()[0], &view->state());
    EXPECT_FALSE(saves.participants()[0]->hasPending());
    view->state().setBody(QStringLiteral("waiting"));
    EXPECT_TRUE(saves.participants()[0]->hasPending());
    delete view;
    EXPECT_TRUE(saves.participants().empty());
}

// A long note: the screen is up at once, the body is read and shown on the next turns of the loop,
// and until then the editor takes no edit and nothing it did not read is saved.
TEST(NoteEditorView, ALongNoteOpensInStepsAndSavesOnlyWhatItRead) {
    QStringList paragraphs;
    for (int i = 0; i < 2000; ++i) paragraphs << QStringLiteral("Paragraph %1 of a long note, kept as it was read").arg(i);
    const QString body = paragraphs.join(QStringLiteral("\n\n"));
    ShownNote shown(body, false);
    NoteEditorView& view = shown.view;
    DeskBackend& backend = shown.backend;
    backend.answer("PATCH", "/workspace/notes/*", R"({"id":"n1","title":"Tx","body":"","version":2})");
    note_editor::InlineBlockEditor* editor = view.editor();
    EXPECT_FALSE(editor->isOpen());
    EXPECT_FALSE(editor->showBlock(editor->controller().blocks().blocks().front().id)) << "no row before the body is read";
    // A title typed meanwhile is saved with the body as it was given, not with an empty one.
    view.titleField()->setFocus();
    view.titleField()->end(false);
    QTest::keyClicks(view.titleField(), QStringLiteral("x"));
    shown.clock.advance(600ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.requests("PATCH", "/workspace/notes/n1").isEmpty(); }, 10'000));
    const auto sent = backend.requests("PATCH", "/workspace/notes/n1");
    EXPECT_EQ(QString::fromStdString(nlohmann::json::parse(sent.front().body.toStdString())["body"].get<std::string>()), body);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isOpen(); }, 10'000));
    EXPECT_EQ(editor->controller().blocks().blocks().size(), 2000u);
    EXPECT_FALSE(editor->controller().blocks().canUndo()) << "reading the body is no step to undo";
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->row(editor->controller().blocks().blocks().front().id); }, 10'000));
}

TEST(NoteEditorView, ANoteWithoutBodyCountsNoWords) {
    ShownNote shown{QString()};
    EXPECT_TRUE(hasLabel(shown.view, QStringLiteral("0 words · < 1 min read")));
}

TEST(NoteEditorView, TheTitleFieldStopsAtTheLimitAndSaysSo) {
    ShownNote shown(QStringLiteral("Start"));
    NoteEditorView& view = shown.view;
    EXPECT_FALSE(hasLabel(view, NoteEditorState::kTitleLimitText));
    view.titleField()->setFocus();
    view.titleField()->end(false);
    QTest::keyClicks(view.titleField(), QString(NoteEditorState::kTitleLimit + 20, u'x'));
    EXPECT_EQ(view.titleField()->text().size(), NoteEditorState::kTitleLimit);
    EXPECT_EQ(view.state().title().size(), NoteEditorState::kTitleLimit);
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasLabel(view, NoteEditorState::kTitleLimitText));
    // The header cuts the long title with an ellipsis before its save state and actions.
    const QLabel* header = nullptr;
    for (const QLabel* l : view.findChildren<QLabel*>(QStringLiteral("noteHeaderTitle")))
        if (!l->isHidden()) header = l;
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->text().endsWith(QChar(0x2026))) << header->text().size();
    QTest::keyClick(view.titleField(), Qt::Key_Backspace);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hasLabel(view, NoteEditorState::kTitleLimitText));
}

// The notes board over a backend whose notes list is `notes`, shown and loaded; `opened` gets the ids
// it opens.
struct ShownBoard {
    ShownBoard(const QByteArray& notes) {
        backend.answer("GET", "/workspace/notes", notes);
        board = std::make_unique<NotesBoard>(backend.client(), [this](QString id) { opened << id; }, std::function<void()>{});
        board->resize(900, 600);
        board->show();
        loaded = QTest::qWaitFor([&] { return !board->state().loading(); }, 10'000);
        QCoreApplication::processEvents();
    }
    DeskBackend backend;
    QStringList opened;
    std::unique_ptr<NotesBoard> board;
    bool loaded = false;
};

TEST(NotesBoard, ShowsOneRowPerVisibleNoteAndTheCount) {
    ShownBoard shown(R"([
      {"id":"w","title":"Work"},{"id":"p","title":"Plans","parentId":"w"},
      {"id":"m","title":"Standup","source":"meeting"}])");
    ASSERT_TRUE(shown.loaded);
    NotesBoard& board = *shown.board;
    QStringList& opened = shown.opened;
    EXPECT_TRUE(hasLabel(board, QStringLiteral("2 items")));
    QStringList rows;
    for (const NoteTreeRow* row : board.findChildren<NoteTreeRow*>())
        if (!row->isHidden()) rows << row->accessibleName();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Work"), QStringLiteral("Plans")}));
    NoteTreeRow* plans = board.findChildren<NoteTreeRow*>().at(1);
    QTest::mouseClick(plans, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("p")});
    board.findChild<QLineEdit*>()->setText(QStringLiteral("zzz"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(hasLabel(board, QStringLiteral("No notes match \"zzz\"")));
}

// A title of the backend's longest is cut with an ellipsis in its row: the row stays as wide as the
// board, its date, kind and actions in sight, and a screen reader still reads the whole title.
TEST(NotesBoard, LongTitlesAreElidedInTheirRows) {
    const QString title = QStringLiteral("Long-title-").repeated(45).left(500);
    ShownBoard shown(QStringLiteral(R"([{"id":"l","title":"%1","updatedAt":"2026-03-03T10:00:00Z"},{"id":"s","title":"Short"}])")
                         .arg(title)
                         .toUtf8());
    ASSERT_TRUE(shown.loaded);
    NotesBoard& board = *shown.board;
    QStringList& opened = shown.opened;
    const QList<NoteTreeRow*> rows = board.findChildren<NoteTreeRow*>();
    ASSERT_EQ(rows.size(), 2);
    NoteTreeRow* longRow = rows.at(0)->accessibleName() == title ? rows.at(0) : rows.at(1);
    EXPECT_EQ(longRow->accessibleName(), title);
    EXPECT_LE(longRow->width(), board.width()) << "the row fits the board";
    EXPECT_LE(longRow->minimumSizeHint().width(), board.width());
    const QLabel* date = nullptr;
    for (const QLabel* l : longRow->findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("2026")) || l->text().contains(QStringLiteral("Mar"))) date = l;
    ASSERT_TRUE(date);
    EXPECT_LE(date->mapTo(&board, QPoint(date->width(), 0)).x(), board.width()) << "its date stays in sight";
    bool elided = false;
    for (const QLabel* l : longRow->findChildren<QLabel*>()) elided |= l->text().endsWith(QChar(0x2026));
    EXPECT_TRUE(elided) << "the title is cut with an ellipsis";
    QTest::mouseClick(longRow, Qt::LeftButton, {}, QPoint(longRow->width() / 2, longRow->height() / 2));
    EXPECT_EQ(opened, QStringList{QStringLiteral("l")});
}

// Backspace and Delete take a whole character (an emoji sequence, a letter and its accent, a flag)
// in the note's text, its title and a table's cells; Qt alone would leave pieces of one behind.
TEST(NoteEditorView, BackspaceAndDeleteTakeWholeCharacters) {
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const struct {
        const char* name;
        QString text;
        int caret;
        Qt::Key key;
        QString left;
    } cases[] = {
        {"familyBackspace", QStringLiteral("a") + family + QStringLiteral("b"), 1 + int(family.size()), Qt::Key_Backspace,
         QStringLiteral("ab")},
        {"familyDelete", QStringLiteral("a") + family + QStringLiteral("b"), 1, Qt::Key_Delete, QStringLiteral("ab")},
        {"accentBackspace", QStringLiteral("xe\u0301y"), 3, Qt::Key_Backspace, QStringLiteral("xy")},
        {"flagBackspace", QString::fromUtf8("🇫🇷🇩🇪"), 8, Qt::Key_Backspace, QString::fromUtf8("🇫🇷")},
        {"skinToneDelete", QString::fromUtf8("👍🏽!"), 0, Qt::Key_Delete, QStringLiteral("!")},
        {"plainLetter", QStringLiteral("abc"), 2, Qt::Key_Backspace, QStringLiteral("ac")},
    };
    ShownNote shown(QStringLiteral("start\n\n| a | b |\n| --- | --- |\n| c | d |"));
    NoteEditorView& view = shown.view;
    note_editor::InlineBlockEditor* editor = view.editor();
    const auto& blocks = editor->controller().blocks().blocks();
    RichBlockField* field = editor->showBlock(blocks.front().id)->field();
    QLineEdit* cell = nullptr;
    // The rows after the first are built in slices as the loop turns: the table's may come later.
    const auto tableCell = [&] {
        for (QLineEdit* e : editor->findChildren<QLineEdit*>())
            if (e->text() == QStringLiteral("c")) cell = e;
        return cell != nullptr;
    };
    ASSERT_TRUE(field);
    ASSERT_TRUE(QTest::qWaitFor(tableCell, 10'000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setFocus();
        field->setPlainText(c.text);
        QTextCursor caret = field->textCursor();
        caret.setPosition(c.caret);
        field->setTextCursor(caret);
        QTest::keyClick(field, c.key);
        EXPECT_EQ(field->toPlainText(), c.left) << "in the note's text";
        EXPECT_EQ(editor->controller().blocks().blocks().front().content(), c.left);
        for (QLineEdit* line : {view.titleField(), cell}) {
            line->setFocus();
            line->setText(c.text);
            line->setCursorPosition(c.caret);
            QTest::keyClick(line, c.key);
            EXPECT_EQ(line->text(), c.left) << (line == cell ? "in a table cell" : "in the title");
        }
    }
    EXPECT_EQ(view.state().title(), cases[std::size(cases) - 1].left) << "the title's edits reach the note";
}

}  // namespace
}  // namespace tamvo
