#pragma once

class QKeyEvent;
class QLineEdit;
class QTextEdit;

namespace tamvo::note_editor {

// Backspace and Delete in `field` take a whole user-perceived character (an emoji sequence, a letter
// with its marks, a flag) where the toolkit would take one code point and leave the rest in pieces.
void deleteWholeCharacters(QLineEdit* field);
// The same for a key that reached a text edit: true when it deleted, and the key is used up.
bool deleteWholeCharacter(QTextEdit* field, const QKeyEvent* key);

}  // namespace tamvo::note_editor
