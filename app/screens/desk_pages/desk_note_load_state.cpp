#include "screens/desk_pages/desk_note_load_state.h"

#include <QPointer>

namespace tamvo {

DeskNoteLoadState::DeskNoteLoadState(QString noteId, DeskNoteSource source, QObject* parent)
    : QObject(parent), _noteId(std::move(noteId)), _source(std::move(source)) {}

DeskNoteLoadState::View DeskNoteLoadState::view() const {
    if (_note) return View::Editor;
    return _loading ? View::Blank : View::NotesBoard;
}

void DeskNoteLoadState::dependenciesChanged() {
    if (_loadedId == _noteId) return;
    if (_note && _note->id == _noteId) return;
    load();
}

void DeskNoteLoadState::setNoteId(QString noteId) {
    if (noteId == _noteId) return;
    _noteId = std::move(noteId);
    _note.reset();
    _loading = true;
    _loadedId.reset();
    emit changed();
    load();
}

void DeskNoteLoadState::showSaved(WorkspaceNote note) {
    // A save of a note left earlier may answer while another note is shown.
    if (note.id != _noteId) return;
    _note = std::move(note);
    _loading = false;
    emit changed();
}

QCoro::Task<void> DeskNoteLoadState::load() {
    if (_loadedId == _noteId) co_return;
    const QString id = _noteId;
    _loadedId = id;
    QPointer<DeskNoteLoadState> self(this);
    std::optional<WorkspaceNote> cached = _source.cached ? _source.cached(id) : std::nullopt;
    if (cached) {
        _note = std::move(cached);
        _loading = false;
    } else {
        _loading = true;
    }
    emit changed();
    if (!self) co_return;

    std::optional<WorkspaceNote> fetched;
    bool failed = false;
    try {
        if (!_source.fetch) throw std::runtime_error("no backend to fetch the note from");
        fetched = co_await _source.fetch(id);
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    if (failed) {
        // A failure for a note the route no longer shows says nothing about the current one.
        if (_noteId != id) co_return;
        _loading = false;
        emit changed();
        co_return;
    }
    if (fetched->id != _noteId) co_return;
    if (_source.upsert) _source.upsert(*fetched);
    if (!self) co_return;
    _note = std::move(fetched);
    _loading = false;
    emit changed();
}

}  // namespace tamvo
