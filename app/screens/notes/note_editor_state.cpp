#include "screens/notes/note_screen_parts.h"
#include "screens/notes/note_editor_state.h"

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"

#include <QCoro/QCoroSignal>

namespace tamvo {

using namespace note_screens;

NoteEditorBackend NoteEditorBackend::fromClient(std::shared_ptr<const TamvoClient> client) {
    NoteEditorBackend backend;
    backend.update = [client](QString id, nlohmann::ordered_json fields) { return client->updateNote(id, fields); };
    backend.remove = [client](QString id) { return client->deleteNote(id); };
    backend.backlinks = [client](QString id) { return client->getBacklinks(id); };
    backend.forwardLinks = [client](QString id) { return client->getForwardLinks(id); };
    backend.revisions = [client](QString id) { return client->getRevisions(id); };
    return backend;
}

QString normaliseNoteTag(const QString& typed) {
    QString tag = typed.trimmed();
    tag.remove(QLatin1Char('#'));
    // The backend keeps tags as comma-separated text: a comma would split the tag in two.
    tag.remove(QLatin1Char(','));
    return tag.toLower();
}

// ---- NoteSaveChain

NoteSaveChain::NoteSaveChain(QString id, int64_t version, NoteEditorBackend backend)
    : _id(std::move(id)), _version(version), _backend(std::move(backend)) {}

void NoteSaveChain::request(nlohmann::ordered_json fields) {
    _pending = std::move(fields);
    if (!_running) _run(shared_from_this());
}

QCoro::Task<void> NoteSaveChain::_run(std::shared_ptr<NoteSaveChain> chain) {
    chain->_running = true;
    while (chain->_pending) {
        nlohmann::ordered_json fields = std::move(*chain->_pending);
        chain->_pending.reset();
        fields["expectedVersion"] = chain->_version;
        const auto update = chain->_backend.update;
        std::optional<WorkspaceNote> answer;
        QString failure;
        try {
            WorkspaceNote saved = co_await update(chain->_id, fields);
            answer = std::move(saved);
        } catch (const std::exception& e) {
            failure = failureText(e);
        }
        if (answer) {
            chain->_version = answer->version;
            if (chain->owner)
                chain->owner->chainAnswered(*answer, chain->_pending.has_value());
            else if (chain->orphanSaved)
                chain->orphanSaved(*answer);
        } else if (chain->owner) {
            chain->owner->chainFailed(failure);
        }
    }
    chain->_running = false;
    emit chain->idle();
}

// ---- NoteEditorState

NoteEditorState::NoteEditorState(WorkspaceNote note, NoteEditorBackend backend, Actions actions, QObject* parent)
    : QObject(parent), _backend(std::move(backend)), _actions(std::move(actions)) {
    QPointer<NoteEditorState> self(this);
    _probe = std::make_shared<std::function<bool()>>([self] { return self && self->hasPending(); });
    _hydrateFrom(note);
    _title = note.title;
}

NoteEditorState::~NoteEditorState() { _handOffPending(); }

void NoteEditorState::_handOffPending() {
    if (!_chain) return;
    const bool timerWaiting = _autosaveTimer && _autosaveTimer->isActive();
    _autosaveTimer.reset();
    _chain->owner = nullptr;
    _chain->orphanSaved = _actions.saved;
    // The last edits go out after what is in flight, with the version its answer brings.
    if (timerWaiting) _chain->request(fields());
    _chain.reset();
}

void NoteEditorState::_hydrateFrom(const WorkspaceNote& note) {
    _note = note;
    _body = note.body;
    _icon = note.icon;
    _tags = note.tags();
    _saveStatus = NoteSaveStatus::saved;
    _chain = std::make_shared<NoteSaveChain>(note.id, note.version, _backend);
    _chain->owner = this;
}

void NoteEditorState::setNote(const WorkspaceNote& note) {
    if (note.id == _note.id) {
        // The same note, newer than the copy here: a save of an earlier editor of this note
        // answered late. Its version is the one to send next; the edits here stay.
        if (note.version > _note.version && _chain && !_chain->running()) {
            _note = note;
            _chain->_version = note.version;
        }
        return;
    }
    _handOffPending();
    _hydrateFrom(note);
    _title = note.title;
    _tagInput.clear();
    _addingTag = false;
    _showLinks = _showRevisions = _confirmDelete = false;
    _saveError.reset();
    _backlinks.clear();
    _forwardLinks.clear();
    _revisions.clear();
    ++_contentRevision;
    emit changed();
}

nlohmann::ordered_json NoteEditorState::fields() const {
    const QString title = _title.trimmed();
    nlohmann::ordered_json out;
    out["title"] = (title.isEmpty() ? QStringLiteral("Untitled") : title).toStdString();
    out["icon"] = _icon.toStdString();
    out["body"] = _body.toStdString();
    nlohmann::ordered_json tags = nlohmann::ordered_json::array();
    for (const QString& tag : _tags) tags.push_back(tag.toStdString());
    out["tags"] = std::move(tags);
    return out;
}

QString NoteEditorState::headerTitle() const { return _title.isEmpty() ? QStringLiteral("Untitled") : _title; }

void NoteEditorState::setTitle(const QString& title) {
    if (title == _title) return;
    _title = title;
    triggerAutosave();
}

void NoteEditorState::setBody(const QString& body) {
    if (body == _body) return;
    _body = body;
    triggerAutosave();
}

void NoteEditorState::setIcon(const QString& icon) {
    // Choosing the icon already set still saves.
    _icon = icon;
    triggerAutosave();
}

void NoteEditorState::setAddingTag(bool on) {
    _addingTag = on;
    emit changed();
}

void NoteEditorState::addTag() {
    const QString tag = normaliseNoteTag(_tagInput);
    _addingTag = false;
    if (tag.isEmpty() || _tags.contains(tag)) {
        emit changed();
        return;
    }
    _tags.append(tag);
    _tagInput.clear();
    triggerAutosave();
}

void NoteEditorState::removeTag(const QString& tag) {
    const qsizetype at = _tags.indexOf(tag);
    if (at >= 0) _tags.removeAt(at);
    triggerAutosave();
}

void NoteEditorState::triggerAutosave() {
    _saveStatus = NoteSaveStatus::saving;
    QPointer<NoteEditorState> self(this);
    _autosaveTimer = clock().singleShot(kAutosaveDelay, [self] {
        if (self) self->save();
    });
    emit changed();
}

QCoro::Task<void> NoteEditorState::save() {
    _saveStatus = NoteSaveStatus::saving;
    _saveError.reset();
    emit changed();
    const std::shared_ptr<NoteSaveChain> chain = _chain;
    if (!chain) co_return;
    chain->request(fields());
    if (chain->running()) co_await qCoro(chain.get(), &NoteSaveChain::idle);
}

void NoteEditorState::retryAfterFailure() {
    if (_saveStatus == NoteSaveStatus::error && _chain && !_chain->running()) save();
}

void NoteEditorState::chainAnswered(const WorkspaceNote& note, bool more) {
    _note = note;
    // A save went through: an error of an earlier one no longer holds.
    _saveError.reset();
    // Another save is still to go out: the edits it carries are not saved yet.
    const bool typing = _autosaveTimer && _autosaveTimer->isActive();
    if (!more && !typing) _saveStatus = NoteSaveStatus::saved;
    emit changed();
    if (_actions.saved) {
        const auto saved = _actions.saved;
        saved(note);
    }
}

void NoteEditorState::chainFailed(const QString& message) {
    _saveStatus = NoteSaveStatus::error;
    _saveError = message;
    emit changed();
}

bool NoteEditorState::hasPending() const {
    return _saveStatus != NoteSaveStatus::saved || (_autosaveTimer && _autosaveTimer->isActive());
}

QCoro::Task<void> NoteEditorState::flush() {
    _autosaveTimer.reset();
    co_await save();
}

QCoro::Task<DeskSaveDisposition> NoteEditorState::resolveForRestart() {
    return resolveUnsaved(QStringLiteral(
                              "The current note could not be saved. Retry, discard local edits, or cancel the update restart."),
                          QStringLiteral("Cancel restart"));
}

QCoro::Task<DeskSaveDisposition> NoteEditorState::resolveForQuit() {
    return resolveUnsaved(
        QStringLiteral("The current note could not be saved. Retry, discard local edits, or cancel quitting."),
        QStringLiteral("Cancel"));
}

QCoro::Task<DeskSaveDisposition> NoteEditorState::resolveUnsaved(QString fallbackText, QString cancelLabel) {
    if (_saveStatus != NoteSaveStatus::error) co_return DeskSaveDisposition::ready;
    if (!_ask) co_return DeskSaveDisposition::aborted;
    QPointer<NoteEditorState> self(this);
    const QString text = _saveError.value_or(fallbackText);
    const auto ask = _ask;
    const QString title = QStringLiteral("Note not saved");
    QStringList buttons;
    buttons << cancelLabel << QStringLiteral("Discard") << QStringLiteral("Retry");
    auto asking = ask(title, text, buttons);
    const std::optional<int> choice = co_await std::move(asking);
    if (!self || !choice) co_return DeskSaveDisposition::aborted;
    if (*choice == 1) {
        _saveStatus = NoteSaveStatus::saved;
        _saveError.reset();
        emit changed();
        co_return DeskSaveDisposition::ready;
    }
    if (*choice == 2) {
        co_await save();
        if (!self) co_return DeskSaveDisposition::aborted;
        const bool done = _saveStatus == NoteSaveStatus::saved;
        co_return done ? DeskSaveDisposition::ready : DeskSaveDisposition::aborted;
    }
    co_return DeskSaveDisposition::aborted;
}

void NoteEditorState::toggleLinks() {
    _showLinks = !_showLinks;
    _showRevisions = false;
    emit changed();
    if (_showLinks) loadPanels();
}

void NoteEditorState::toggleRevisions() {
    _showRevisions = !_showRevisions;
    _showLinks = false;
    emit changed();
    if (_showRevisions) loadPanels();
}

void NoteEditorState::closePanels() {
    _showLinks = _showRevisions = false;
    emit changed();
}

QCoro::Task<void> NoteEditorState::loadPanels() {
    QPointer<NoteEditorState> self(this);
    _panelsLoading = true;
    const int load = ++_panelLoads;
    emit changed();
    const QString id = _note.id;
    const NoteEditorBackend backend = _backend;
    try {
        // All three start before the first is awaited.
        auto backlinksTask = backend.backlinks(id);
        auto forwardTask = backend.forwardLinks(id);
        auto revisionsTask = backend.revisions(id);
        std::vector<BacklinkView> backlinks = co_await std::move(backlinksTask);
        std::vector<ForwardLinkView> forward = co_await std::move(forwardTask);
        std::vector<NoteRevision> revisions = co_await std::move(revisionsTask);
        if (!self || load != _panelLoads) co_return;
        _backlinks = std::move(backlinks);
        _forwardLinks = std::move(forward);
        _revisions = std::move(revisions);
    } catch (const std::exception&) {
        if (!self || load != _panelLoads) co_return;
    }
    _panelsLoading = false;
    emit changed();
}

QCoro::Task<void> NoteEditorState::restoreRevision(NoteRevision revision) {
    _title = revision.title;
    _body = revision.body;
    ++_contentRevision;
    co_await save();
}

QString NoteEditorState::copyMarkdown() {
    _copied = true;
    QPointer<NoteEditorState> self(this);
    _copyResets.push_back(clock().singleShot(kCopiedFor, [self] {
        if (!self) return;
        self->_copied = false;
        emit self->changed();
    }));
    emit changed();
    return QStringLiteral("# ") + _title + QStringLiteral("\n\n") + _body;
}

void NoteEditorState::setConfirmDelete(bool on) {
    _confirmDelete = on;
    emit changed();
}

QCoro::Task<void> NoteEditorState::deleteNote() {
    QPointer<NoteEditorState> self(this);
    _deleting = true;
    emit changed();
    const QString id = _note.id;
    const auto remove = _backend.remove;
    const Actions actions = _actions;
    bool ok = true;
    try {
        co_await remove(id);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        if (actions.deleted) actions.deleted(id);
        if (actions.back) actions.back();
        co_return;
    }
    if (!self) co_return;
    _saveError = QStringLiteral("Could not delete note.");
    _deleting = false;
    _confirmDelete = false;
    emit changed();
}

}  // namespace tamvo
