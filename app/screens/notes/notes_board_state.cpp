#include "screens/notes/note_screen_parts.h"
#include "screens/notes/notes_board_state.h"

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"
#include "screens/boards/board_loads.h"

#include <QPointer>

namespace tamvo {

namespace notes_board_state_parts {

std::optional<NoteTreeNode> filterNode(const NoteTreeNode& node, const QString& q) {
    std::vector<NoteTreeNode> kept;
    for (const NoteTreeNode& child : node.children)
        if (std::optional<NoteTreeNode> c = filterNode(child, q)) kept.push_back(std::move(*c));
    if (kept.empty() && !node.title.toLower().contains(q)) return std::nullopt;
    NoteTreeNode copy = node;
    copy.children = std::move(kept);
    return copy;
}


}  // namespace notes_board_state_parts
using namespace note_screens;
using namespace notes_board_state_parts;

std::vector<NoteTreeNode> filterNoteTree(const std::vector<NoteTreeNode>& tree, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return tree;
    std::vector<NoteTreeNode> out;
    for (const NoteTreeNode& root : tree)
        if (std::optional<NoteTreeNode> kept = filterNode(root, q)) out.push_back(std::move(*kept));
    return out;
}

NotesBoardState::NotesBoardState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
                                 QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _loads(new BoardLoads([this](bool quiet) { return load(quiet); }, this)),
      _openNote(std::move(openNote)) {}

NotesBoardState::~NotesBoardState() = default;

QCoro::Task<void> NotesBoardState::loadNotes() { return _loads->shown(); }

void NotesBoardState::reloadAfterFailure() {
    if (_error) _loads->quiet();
}

QCoro::Task<void> NotesBoardState::load(bool quiet) {
    QPointer<NotesBoardState> self(this);
    if (!quiet) {
        _loading = true;
        _error.reset();
        emit changed();
    }
    const auto client = _client;
    std::optional<std::vector<WorkspaceNote>> fetched;
    QString failure;
    try {
        std::vector<WorkspaceNote> notes = co_await client->listNotes();
        fetched = std::move(notes);
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    if (!self) co_return;
    const std::optional<QString> error = fetched ? std::nullopt : std::optional<QString>(failure);
    if (quiet && error == _error && (!fetched || *fetched == _notes)) co_return;
    _error = error;
    if (fetched) _notes = std::move(*fetched);
    if (!quiet) _loading = false;
    emit changed();
}

QCoro::Task<void> NotesBoardState::createNote(std::optional<QString> parentId) {
    if (_creating) co_return;
    QPointer<NotesBoardState> self(this);
    _creating = true;
    emit changed();
    const auto client = _client;
    std::optional<QString> created;
    try {
        WorkspaceNote note = co_await client->createNote(QStringLiteral("Untitled Note"), parentId);
        created = note.id;
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    _creating = false;
    if (!created) _error = QStringLiteral("Could not create note.");
    emit changed();
    if (created && _openNote) {
        const auto open = _openNote;
        open(*created);
    }
}

QCoro::Task<void> NotesBoardState::deleteNote(QString noteId) {
    QPointer<NotesBoardState> self(this);
    const auto client = _client;
    bool ok = true;
    try {
        co_await client->deleteNote(noteId);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!self) co_return;
    if (!ok) {
        _error = QStringLiteral("Could not delete note.");
        emit changed();
        co_return;
    }
    co_await loadNotes();
}

void NotesBoardState::openNote(const QString& id) const {
    if (_openNote) _openNote(id);
}

void NotesBoardState::setQuery(const QString& query) {
    _query = query;
    emit changed();
}

std::vector<WorkspaceNote> NotesBoardState::visible() const {
    std::vector<WorkspaceNote> out;
    for (const WorkspaceNote& n : _notes)
        if (!n.isMeeting()) out.push_back(n);
    return out;
}

std::vector<NoteTreeNode> NotesBoardState::shown() const { return filterNoteTree(buildNoteTree(visible()), _query); }

QString NotesBoardState::countText() const { return QString::number(visible().size()) + QStringLiteral(" items"); }

}  // namespace tamvo
