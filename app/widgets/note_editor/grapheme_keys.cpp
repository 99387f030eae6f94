#include "widgets/note_editor/grapheme_keys.h"

#include "editor/graphemes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace tamvo::note_editor {

namespace {

// Plain Backspace or Delete: with a modifier the toolkit's own meaning (a word, a line) holds.
bool plainDeletion(const QKeyEvent* key) {
    if (key->key() != Qt::Key_Backspace && key->key() != Qt::Key_Delete) return false;
    return !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

// The range the key takes from `text` at `caret`, or an empty one.
std::pair<int, int> characterAt(const QString& text, int caret, bool backwards) {
    if (backwards) return {editor::previousGraphemeBoundary(text, caret), caret};
    return {caret, editor::nextGraphemeBoundary(text, caret)};
}

class LineDeletion : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* field = qobject_cast<QLineEdit*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!field || field->isReadOnly() || field->hasSelectedText() || !plainDeletion(key)) return false;
        const auto [from, to] = characterAt(field->text(), field->cursorPosition(), key->key() == Qt::Key_Backspace);
        if (to <= from) return false;
        field->setSelection(from, to - from);
        field->del();
        return true;
    }
};

}  // namespace

void deleteWholeCharacters(QLineEdit* field) { field->installEventFilter(new LineDeletion(field)); }

bool deleteWholeCharacter(QTextEdit* field, const QKeyEvent* key) {
    QTextCursor cursor = field->textCursor();
    if (field->isReadOnly() || cursor.hasSelection() || !plainDeletion(key)) return false;
    // Only the paragraph holding the caret is read: a character never spans a line break, and the
    // rest of a long text stays untouched. At a paragraph's edge the line break goes, as the toolkit does.
    const QTextBlock paragraph = cursor.block();
    const int at = cursor.positionInBlock();
    const auto [from, to] = characterAt(paragraph.text(), at, key->key() == Qt::Key_Backspace);
    if (to <= from) return false;
    cursor.setPosition(paragraph.position() + from);
    cursor.setPosition(paragraph.position() + to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    field->setTextCursor(cursor);
    return true;
}

}  // namespace tamvo::note_editor
