#include "screens/notes/note_screen_parts.h"
#include "screens/notes/note_editor_state.h"

#include "api/models/workspace_models.h"
#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "editor/graphemes.h"
#include "editor/note_merge.h"
#include "screens/notes/kept_note_edits.h"

#include <QCoro/QCoroSignal>
#include <QLocale>

namespace tamvo {

using namespace note_screens;

NoteEditorBackend NoteEditorBackend::fromClient(std::shared_ptr<const TamvoClient> client) {
    NoteEditorBackend backend;
    backend.origin = client->apiBase();
    backend.update = [client](QString id, nlohmann::ordered_json fields) { return client->updateNote(id, fields); };
    backend.get = [client](QString id) { return client->getNote(id); };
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

namespace {

QString text(const nlohmann::ordered_json& fields, const char* key) {
    const auto it = fields.find(key);
    return it != fields.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QStringList tagList(const nlohmann::ordered_json& fields) {
    QStringList tags;
    if (const auto it = fields.find("tags"); it != fields.end() && it->is_array())
        for (const auto& t : *it)
            if (t.is_string()) tags << QString::fromStdString(t.get<std::string>());
    return tags;
}

nlohmann::ordered_json tagJson(const QStringList& tags) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const QString& tag : tags) out.push_back(tag.toStdString());
    return out;
}

// How a failed save goes on.
enum class Failure {
    // The backend could not be reached, or failed itself: the same request may go through later.
    unreachable,
    // The stored note moved on since the version sent.
    conflict,
    // The backend refused what was sent: sending it again gets the same answer.
    refused,
};

Failure classify(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        if (e.statusCode() == 409) return Failure::conflict;
    } catch (...) {
    }
    // The one reading of failed sends: an unknown outcome goes again, a refusal waits.
    return sendOutcomeOf(failure, false) == SendOutcome::unknown ? Failure::unreachable : Failure::refused;
}

QString failureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        if (e.message()) return *e.message();
    } catch (const ApiTransportError&) {
        return QStringLiteral("Cannot reach the server. Your edits are kept here and sent as soon as it answers.");
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
    }
    return userFailureText(failure);
}

// The backend's refusal of what was sent, in words the user acts on: its limits say how long a note
// or a title may be.
QString refusalMessage(const std::exception_ptr& failure, const nlohmann::ordered_json& fields) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        const QString message = e.message().value_or(QString());
        if (message == QLatin1String("\"body\" is too long")) return NoteEditorState::bodyLimitText(text(fields, "body").size());
        if (message == QLatin1String("\"title\" is too long")) return NoteEditorState::kTitleLimitText;
    } catch (...) {
    }
    return failureMessage(failure);
}

// Chains by note id, while any of them lives: a reopened note takes up the one still delivering.
QHash<QString, std::weak_ptr<NoteSaveChain>>& liveChains() {
    static QHash<QString, std::weak_ptr<NoteSaveChain>> chains;
    return chains;
}

}  // namespace

// ---- NoteSaveChain

NoteSaveChain::NoteSaveChain(WorkspaceNote base, NoteEditorBackend backend)
    : _base(std::move(base)), _backend(std::move(backend)) {}

std::shared_ptr<NoteSaveChain> NoteSaveChain::forNote(const WorkspaceNote& note, NoteEditorBackend backend) {
    QHash<QString, std::weak_ptr<NoteSaveChain>>& chains = liveChains();
    const QString key = backend.origin + u'\n' + note.id;
    if (std::shared_ptr<NoteSaveChain> live = chains.value(key).lock()) {
        live->takeNewerBase(note);
        return live;
    }
    auto chain = std::make_shared<NoteSaveChain>(note, std::move(backend));
    // Edits kept from an earlier run that never reached the backend: they wait to be sent again.
    if (const std::optional<KeptNoteEdit> kept = KeptNoteEdits::read(chain->_backend.origin, note.id)) {
        chain->_base = kept->base;
        chain->_refused = kept->fields;
    }
    chains.insert(key, chain);
    return chain;
}

std::optional<nlohmann::ordered_json> NoteSaveChain::undelivered() const {
    if (_pending) return _pending;
    if (_inFlight) return _inFlight;
    return _refused;
}

void NoteSaveChain::takeNewerBase(const WorkspaceNote& note) {
    if (note.version > _base.version && !_running && !undelivered()) _base = note;
}

void NoteSaveChain::request(nlohmann::ordered_json fields) {
    _pending = std::move(fields);
    _refused.reset();
    if (!_running) _run(shared_from_this());
}

void NoteSaveChain::retryNow() {
    if (!_pending && _refused) std::swap(_pending, _refused);
    if (_running) {
        _retrySoon = true;
        _wake.cancel();
    } else if (_pending) {
        _run(shared_from_this());
    }
}

void NoteSaveChain::discard() {
    _retrySoon = false;
    _pending.reset();
    _refused.reset();
    _offline = false;
    _wake.cancel();
    _forgetOnDisk();
}

void NoteSaveChain::_keepOnDisk() const {
    if (const std::optional<nlohmann::ordered_json> fields = undelivered())
        KeptNoteEdits::write(_backend.origin, _base, *fields);
}

void NoteSaveChain::_forgetOnDisk() const { KeptNoteEdits::remove(_backend.origin, _base.id); }

void NoteSaveChain::_mergeWith(const WorkspaceNote& theirs, const nlohmann::ordered_json& sent) {
    // The latest edits: the editor's own when it is still open, else what waits or was sent.
    nlohmann::ordered_json ours = owner ? owner->fields() : _pending ? *_pending : sent;
    const editor::MergedBody body = editor::mergeNoteBodies(_base.body, text(ours, "body"), theirs.body);
    nlohmann::ordered_json merged = ours;
    merged["body"] = body.body.toStdString();
    // A field left as it was takes the stored one; one edited here stays.
    if (text(ours, "title") == _base.title) merged["title"] = theirs.title.toStdString();
    if (text(ours, "icon") == _base.icon) merged["icon"] = theirs.icon.toStdString();
    merged["tags"] = tagJson(editor::mergeNoteTags(_base.tags(), tagList(ours), theirs.tags()));
    _base = theirs;
    _pending = merged;
    if (owner) owner->chainMerged(theirs, merged, body.collided);
}

QCoro::Task<void> NoteSaveChain::_run(std::shared_ptr<NoteSaveChain> chain) {
    chain->_running = true;
    int conflicts = 0;
    while (chain->_pending) {
        nlohmann::ordered_json fields = std::move(*chain->_pending);
        chain->_pending.reset();
        chain->_refused.reset();
        // A body the backend would refuse is not sent: it stays here and on disk until it is shortened.
        if (text(fields, "body").size() > NoteEditorState::kBodyLimit) {
            chain->_refused = fields;
            chain->_keepOnDisk();
            if (chain->owner) chain->owner->chainTooLong();
            continue;
        }
        fields["expectedVersion"] = chain->_base.version;
        chain->_inFlight = fields;
        const QString id = chain->_base.id;
        const NoteEditorBackend backend = chain->_backend;
        std::optional<WorkspaceNote> answer;
        std::exception_ptr failure;
        try {
            WorkspaceNote saved = co_await backend.update(id, fields);
            answer = std::move(saved);
        } catch (...) {
            failure = std::current_exception();
        }
        chain->_inFlight.reset();
        if (answer) {
            conflicts = 0;
            chain->_base = *answer;
            if (!chain->_pending) chain->_forgetOnDisk();
            if (chain->owner)
                chain->owner->chainAnswered(*answer, chain->_pending.has_value());
            else if (chain->orphanSaved)
                chain->orphanSaved(*answer);
            continue;
        }
        fields.erase("expectedVersion");
        Failure kind = classify(failure);
        if (kind == Failure::conflict && ++conflicts > kMergeAttempts) kind = Failure::refused;
        if (kind == Failure::refused) {
            // Kept, not sent again: the next edit or an explicit retry sends it.
            if (!chain->_pending) chain->_refused = fields;
            chain->_keepOnDisk();
            if (chain->owner) chain->owner->chainFailed(refusalMessage(failure, fields), false);
            continue;
        }
        if (kind == Failure::conflict) {
            // The note changed elsewhere: the newer note is fetched and the edits merged into it.
            try {
                const WorkspaceNote theirs = co_await backend.get(id);
                chain->_mergeWith(theirs, fields);
                continue;
            } catch (...) {
                failure = std::current_exception();
            }
            if (classify(failure) == Failure::refused) {
                if (!chain->_pending) chain->_refused = fields;
                chain->_keepOnDisk();
                if (chain->owner) chain->owner->chainFailed(failureMessage(failure), false);
                continue;
            }
        }
        // Out of reach: the edits wait here and on disk, and the chain looks at the backend now and
        // then; the first answer sends them once.
        if (!chain->_pending) chain->_pending = fields;
        chain->_offline = true;
        chain->_keepOnDisk();
        if (chain->owner) chain->owner->chainFailed(failureMessage(failure), true);
        emit chain->settled();
        chain->_retrySoon = false;
        while (chain->_offline) {
            if (std::exchange(chain->_retrySoon, false)) break;
            chain->_wake = SleepCanceller();
            SleepOutcome slept = SleepOutcome::Elapsed;
            try {
                slept = co_await clock().sleepFor(kProbeInterval, chain->_wake);
            } catch (const ClockGone&) {
                chain->_running = false;
                co_return;
            }
            if (slept == SleepOutcome::Cancelled) break;
            try {
                const WorkspaceNote theirs = co_await backend.get(id);
                if (theirs.version != chain->_base.version && chain->_pending) chain->_mergeWith(theirs, *chain->_pending);
                break;
            } catch (...) {
                if (classify(std::current_exception()) == Failure::refused) {
                    // The note is gone, or the session with it: nothing will take the edits.
                    chain->_refused = chain->_pending;
                    chain->_pending.reset();
                    if (chain->owner) chain->owner->chainFailed(failureMessage(std::current_exception()), false);
                    break;
                }
            }
        }
        chain->_offline = false;
    }
    chain->_running = false;
    emit chain->settled();
}

// ---- NoteEditorState

NoteEditorState::NoteEditorState(WorkspaceNote note, NoteEditorBackend backend, Actions actions, QObject* parent)
    : QObject(parent), _backend(std::move(backend)), _actions(std::move(actions)) {
    QPointer<NoteEditorState> self(this);
    _probe = std::make_shared<std::function<bool()>>([self] { return self && self->hasPending(); });
    _hydrateFrom(note);
}

NoteEditorState::~NoteEditorState() { _handOffPending(); }

void NoteEditorState::_handOffPending() {
    if (!_chain) return;
    const bool timerWaiting = _autosaveTimer && _autosaveTimer->isActive();
    _autosaveTimer.reset();
    _chain->owner = nullptr;
    _chain->orphanSaved = _actions.saved;
    // The last edits go out after what is in flight, with the version its answer brings. Edits the
    // chain could not deliver yet stay with it, and on disk, until it can.
    if (timerWaiting) _chain->request(fields());
    _chain->_keepOnDisk();
    _chain.reset();
}

void NoteEditorState::_takeFields(const nlohmann::ordered_json& fields) {
    _title = text(fields, "title");
    _body = text(fields, "body");
    _icon = text(fields, "icon");
    _tags = tagList(fields);
}

void NoteEditorState::_hydrateFrom(const WorkspaceNote& note) {
    _chain = NoteSaveChain::forNote(note, _backend);
    _chain->owner = this;
    _note = note.version > _chain->base().version ? note : _chain->base();
    _title = note.title;
    _body = note.body;
    _icon = note.icon;
    _tags = note.tags();
    _saveStatus = NoteSaveStatus::saved;
    _saveError.reset();
    _bodyLimitShown = false;
    _saveRetryable = true;
    _mergeNotice.reset();
    // Edits of this note that were not delivered yet, from an editor left before or from disk: they
    // are what the user last saw, and they go on to the backend.
    const std::optional<nlohmann::ordered_json> undelivered = _chain->undelivered();
    if (!undelivered) return;
    _note = _chain->base();
    _takeFields(*undelivered);
    if (_chain->waitingForBackend()) {
        _saveStatus = NoteSaveStatus::error;
        _saveError = QStringLiteral("Cannot reach the server. Your edits are kept here and sent as soon as it answers.");
        return;
    }
    _saveStatus = NoteSaveStatus::saving;
    if (!_chain->running()) _chain->retryNow();
}

QString NoteEditorState::bodyLimitText(qsizetype length) {
    const QLocale numbers(QLocale::English);
    return QStringLiteral("This note is too long to save: a note holds at most %1 characters, and this one has %2. "
                          "Your text is kept on this computer; shorten the note and it is saved.")
        .arg(numbers.toString(kBodyLimit), numbers.toString(qlonglong(length)));
}

void NoteEditorState::setNote(const WorkspaceNote& note) {
    if (note.id == _note.id) {
        // The same note from elsewhere: a newer version is shown, or merged with the edits here.
        takeStored(note);
        return;
    }
    _handOffPending();
    _hydrateFrom(note);
    _tagInput.clear();
    _addingTag = false;
    _showLinks = _showRevisions = _confirmDelete = false;
    _backlinks.clear();
    _forwardLinks.clear();
    _revisions.clear();
    _replacedContent(NoteContentSource::anotherNote);
    emit changed();
}

void NoteEditorState::_replacedContent(NoteContentSource source) {
    _contentSource = source;
    ++_contentRevision;
}

void NoteEditorState::takeStored(const WorkspaceNote& note) {
    if (!_chain || note.id != _note.id || note.version <= _chain->base().version) return;
    // A save on its way brings the newer note with its answer, or merges with it when refused.
    if (_chain->running() || _chain->waitingForBackend()) return;
    const bool edited = (_autosaveTimer && _autosaveTimer->isActive()) || _chain->undelivered();
    if (edited) {
        // Edits here wait: merged with the stored note as a refused save is, then sent.
        _chain->_mergeWith(note, fields());
        triggerAutosave();
        return;
    }
    _note = note;
    _chain->takeNewerBase(note);
    const nlohmann::ordered_json shown = fields();
    if (text(shown, "body") != note.body || text(shown, "title") != note.title || _icon != note.icon || _tags != note.tags()) {
        _title = note.title;
        _body = note.body;
        _icon = note.icon;
        _tags = note.tags();
        _replacedContent(NoteContentSource::elsewhere);
    }
    emit changed();
    // The desk's lists show the stored note too.
    if (_actions.saved) {
        const auto saved = _actions.saved;
        saved(note);
    }
}

QCoro::Task<void> NoteEditorState::followStored() {
    if (_following || !_chain || _chain->running() || _deleting) co_return;
    _following = true;
    QPointer<NoteEditorState> self(this);
    const QString id = _note.id;
    const auto get = _backend.get;
    std::optional<WorkspaceNote> stored;
    try {
        stored = co_await get(id);
    } catch (...) {
        // A look that failed changes nothing: saves say their own failures.
    }
    if (!self) co_return;
    _following = false;
    if (stored && stored->id == id) takeStored(*stored);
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
    // The backend refuses a longer title: it is cut where the field stops, between two characters.
    const QString kept = editor::cutBetweenGraphemes(title, kTitleLimit);
    _titleCut = kept.size() < title.size();
    if (kept == _title) return;
    _title = kept;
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
    // An edit after the merged note was saved: its notice has been seen.
    if (_mergeNotice && _mergeSaved) {
        _mergeNotice.reset();
        _mergeSaved = false;
    }
    // While the backend is away the edits wait with the chain: the indicator keeps saying so.
    if (bodyTooLong()) {
        _showBodyLimit();
    } else if (!(_chain && _chain->waitingForBackend())) {
        _saveStatus = NoteSaveStatus::saving;
        // Shortened below the limit: what said it was too long no longer holds.
        if (std::exchange(_bodyLimitShown, false)) _saveError.reset();
    }
    QPointer<NoteEditorState> self(this);
    _autosaveTimer = clock().singleShot(kAutosaveDelay, [self] {
        if (self) self->_autosave();
    });
    emit changed();
}

void NoteEditorState::_showBodyLimit() {
    _saveStatus = NoteSaveStatus::error;
    _saveError = bodyLimitText(_body.size());
    _saveRetryable = false;
    _bodyLimitShown = true;
}

void NoteEditorState::chainTooLong() {
    _showBodyLimit();
    emit changed();
}

void NoteEditorState::_autosave() {
    if (!_chain) return;
    _chain->request(fields());
    // The backend is still away: the edits wait with the chain, which sends them once it answers.
    if (_chain->waitingForBackend() && _saveStatus != NoteSaveStatus::error) {
        _saveStatus = NoteSaveStatus::error;
        emit changed();
    }
}

QCoro::Task<void> NoteEditorState::save() {
    _saveStatus = NoteSaveStatus::saving;
    _saveError.reset();
    emit changed();
    const std::shared_ptr<NoteSaveChain> chain = _chain;
    if (!chain) co_return;
    // An explicit save does not wait for the next look at an unreachable backend.
    const bool wasWaiting = chain->waitingForBackend();
    chain->request(fields());
    if (wasWaiting) chain->retryNow();
    // A send that already failed to reach the backend has settled: the chain waits for it alone.
    if (chain->running() && (wasWaiting || !chain->waitingForBackend()))
        co_await qCoro(chain.get(), &NoteSaveChain::settled);
}

void NoteEditorState::retryAfterFailure() {
    if (_saveStatus == NoteSaveStatus::error && _saveRetryable && _chain) _chain->retryNow();
}

void NoteEditorState::chainAnswered(const WorkspaceNote& note, bool more) {
    _note = note;
    if (_mergeNotice) _mergeSaved = true;
    // A save went through: an error of an earlier one no longer holds.
    _saveError.reset();
    _bodyLimitShown = false;
    _saveRetryable = true;
    // Another save is still to go out: the edits it carries are not saved yet.
    const bool typing = _autosaveTimer && _autosaveTimer->isActive();
    if (!more && !typing) _saveStatus = NoteSaveStatus::saved;
    // Typed past the limit while an earlier body was on its way.
    if (bodyTooLong()) _showBodyLimit();
    emit changed();
    if (_actions.saved) {
        const auto saved = _actions.saved;
        saved(note);
    }
}

void NoteEditorState::chainFailed(const QString& message, bool retryable) {
    _bodyLimitShown = false;
    _saveStatus = NoteSaveStatus::error;
    _saveError = message;
    _saveRetryable = retryable;
    emit changed();
}

void NoteEditorState::chainMerged(const WorkspaceNote& theirs, const nlohmann::ordered_json& merged, bool collided) {
    _note = theirs;
    // The title field is shown from the merge only when the merge changed it.
    const bool titleChanged = text(merged, "title") != fields().value("title", std::string()).c_str();
    const QString typedTitle = _title;
    _takeFields(merged);
    if (!titleChanged) _title = typedTitle;
    _mergeSaved = false;
    _mergeNotice = collided ? QStringLiteral("This note was also changed elsewhere. Both versions are kept: yours "
                                             "follows the other where both changed the same part.")
                            : QStringLiteral("This note was also changed elsewhere. Your edits were added to it.");
    _replacedContent(NoteContentSource::elsewhere);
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
    // "Retry" only where sending again may go through.
    buttons << cancelLabel << QStringLiteral("Discard");
    if (_saveRetryable) buttons << QStringLiteral("Retry");
    auto asking = ask(title, text, buttons);
    const std::optional<int> choice = co_await std::move(asking);
    if (!self || !choice) co_return DeskSaveDisposition::aborted;
    if (*choice == 1) {
        _saveStatus = NoteSaveStatus::saved;
        _saveError.reset();
        // Discarded: the chain lets go of them, here and on disk.
        if (_chain) _chain->discard();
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
    _replacedContent(NoteContentSource::own);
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
