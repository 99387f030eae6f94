#pragma once

#include <QWidget>

#include <optional>

namespace tamvo::note_editor {

// A markdown text in the note body format shown as formatted, selectable, non-editable blocks. A
// click on a mention emits `openNote`.
class NoteMarkdownView : public QWidget {
    Q_OBJECT
public:
    NoteMarkdownView(const QString& markdown, const std::optional<QString>& title = {}, QWidget* parent = nullptr);

signals:
    void openNote(const QString& noteId);
};

}  // namespace tamvo::note_editor
