#include "screens/desk_pages/desk_note_route_body.h"

#include "api/tamvo_client.h"
#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "screens/desk_pages/desk_pages.h"
#include "screens/desk_pages/unavailable_page.h"

#include <QVBoxLayout>

namespace tamvo {

namespace {

DeskNoteSource sourceOf(const DeskPageContext& context) {
    QPointer<DeskController> desk = context.desk();
    std::shared_ptr<const TamvoClient> client = context.client();
    DeskNoteSource source;
    source.cached = [desk](const QString& id) { return desk ? desk->cachedNote(id) : std::nullopt; };
    if (client) source.fetch = [client](QString id) { return client->getNote(id); };
    source.upsert = [desk](WorkspaceNote note) {
        if (desk) desk->upsertNote(std::move(note));
    };
    return source;
}

}  // namespace

DeskNoteRouteBody::DeskNoteRouteBody(QString noteId, const DeskPageContext& context)
    : QWidget(context.parent()), _context(context.coordinator(), context.desk(), this) {
    setObjectName(QStringLiteral("deskNoteBody"));
    _context.setPostFrame(context.postFrame());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _state = std::make_unique<DeskNoteLoadState>(std::move(noteId), sourceOf(context));
    connect(_state.get(), &DeskNoteLoadState::changed, this, &DeskNoteRouteBody::_refresh);
    if (DeskController* desk = context.desk()) {
        connect(desk, &DeskController::changed, this, [this] {
            _refresh();
            _state->dependenciesChanged();
        });
    }
    _show(new QWidget(this));
    _state->dependenciesChanged();
}

DeskNoteRouteBody::~DeskNoteRouteBody() {
    // The state goes first, so a fetch that ends later finds nobody to report to.
    _state.reset();
}

void DeskNoteRouteBody::setNoteId(QString noteId) { _state->setNoteId(std::move(noteId)); }

QCoro::Task<void> DeskNoteRouteBody::leaveToNotes() {
    QPointer<AppCoordinator> coordinator(&_context.coordinator());
    bool leave = true;
    if (DeskController* desk = _context.desk()) leave = co_await desk->confirmLeaveActiveNote();
    if (!leave || !coordinator) co_return;
    co_await coordinator->replace(std::make_shared<NotesRoute>());
}

NoteEditorInputs DeskNoteRouteBody::_editorInputs() const {
    NoteEditorInputs inputs;
    inputs.note = *_state->note();
    if (const DeskController* desk = _context.desk()) inputs.notes = desk->notes();
    inputs.client = _context.client();
    QPointer<DeskNoteRouteBody> self(const_cast<DeskNoteRouteBody*>(this));
    inputs.back = [self] {
        if (self) self->leaveToNotes();
    };
    inputs.openNote = _context.openNoteAction();
    // The actions copy what they use first: the editor may be handed new inputs (and drop the
    // running action) while one of them runs.
    inputs.afterSave = [self](WorkspaceNote note) {
        const QPointer<DeskNoteRouteBody> body = self;
        if (!body) return;
        if (DeskController* desk = body->_context.desk()) desk->upsertNote(note);
        if (body) body->_state->showSaved(std::move(note));
    };
    QPointer<DeskController> desk = _context.desk();
    inputs.afterDelete = [desk, replaceWithNotes = _context.replaceAction([] { return std::make_shared<NotesRoute>(); })](
                             QString id) {
        const QPointer<DeskController> owner = desk;
        const std::function<void()> leave = replaceWithNotes;
        if (owner) owner->removeNote(id);
        leave();
    };
    return inputs;
}

void DeskNoteRouteBody::_refresh() {
    if (!_state) return;
    const DeskNoteLoadState::View view = _state->view();
    const QString key = _state->note() ? _state->note()->id : QString();
    const NoteEditorFactory* editor = DeskPages::noteEditor();
    if (view == _shownView && _content && (view != DeskNoteLoadState::View::Editor || key == _editorKey)) {
        // Same place, new inputs: the editor of the same note is updated in place.
        if (view == DeskNoteLoadState::View::Editor && editor && editor->update) editor->update(_content, _editorInputs());
        return;
    }
    _shownView = view;
    _editorKey = view == DeskNoteLoadState::View::Editor ? key : QString();
    switch (view) {
    case DeskNoteLoadState::View::Blank:
        _show(new QWidget(this));
        break;
    case DeskNoteLoadState::View::NotesBoard: {
        DeskPageContext inner(_context.coordinator(), _context.desk(), this);
        inner.setPostFrame(_context.postFrame());
        _show(buildRoutePage(NotesRoute(), inner));
        break;
    }
    case DeskNoteLoadState::View::Editor:
        _show(editor && editor->build ? editor->build(_editorInputs(), this)
                                      : new UnavailablePage(DeskPages::kNoteEditorName, this));
        break;
    }
}

void DeskNoteRouteBody::_show(QWidget* content) {
    if (_content) {
        _content->hide();
        _content->deleteLater();
    }
    _content = content;
    content->setParent(this);
    layout()->addWidget(content);
    content->show();
}

}  // namespace tamvo
