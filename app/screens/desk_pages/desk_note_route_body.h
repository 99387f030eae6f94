#pragma once

#include "screens/desk_pages/desk_note_load_state.h"
#include "screens/desk_pages/desk_page_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tamvo {

struct NoteEditorInputs;

// The page of a note route: the note editor for the loaded note, an empty area while it loads,
// the notes board when no note could be had.
class DeskNoteRouteBody : public QWidget {
    Q_OBJECT
public:
    // Reads the desk controller and the client from `context`; parented to context.parent().
    DeskNoteRouteBody(QString noteId, const DeskPageContext& context);
    ~DeskNoteRouteBody() override;

    DeskNoteLoadState& state() { return *_state; }
    // The same position now shows another note.
    void setNoteId(QString noteId);
    // What the body shows now: the empty area, the notes board or the editor.
    QWidget* content() const { return _content; }

    // The editor's back action: asks to leave a note with unsaved edits, then the notes board.
    QCoro::Task<void> leaveToNotes();

private:
    void _refresh();
    NoteEditorInputs _editorInputs() const;
    void _show(QWidget* content);

    DeskPageContext _context;
    std::unique_ptr<DeskNoteLoadState> _state;
    QPointer<QWidget> _content;
    DeskNoteLoadState::View _shownView = DeskNoteLoadState::View::Blank;
    QString _editorKey;  // the note id the shown editor was built for
};

}  // namespace tamvo
