#pragma once

#include "api/models/workspace_models.h"
#include "platform/note_tree.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class BoardLoads;
class TamvoClient;

// The notes board's state: the notes as last fetched, the title filter, and the creation and
// deletion of notes. The tree is made afresh from the list at every read.
class NotesBoardState : public QObject {
    Q_OBJECT
public:
    NotesBoardState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
                    QObject* parent = nullptr);
    ~NotesBoardState() override;

    // A load the user sees; the board also loads quietly when the workspace changed elsewhere or
    // the backend answers again after a failed load (BoardLoads).
    QCoro::Task<void> loadNotes();
    void reloadAfterFailure();
    // Creates "Untitled Note" (under `parentId` when given) and opens it; one at a time.
    QCoro::Task<void> createNote(std::optional<QString> parentId = std::nullopt);
    QCoro::Task<void> deleteNote(QString noteId);
    void setQuery(const QString& query);
    void openNote(const QString& id) const;

    // The notes without meeting notes, in fetched order.
    std::vector<WorkspaceNote> visible() const;
    // The tree of the visible notes, filtered by the query.
    std::vector<NoteTreeNode> shown() const;
    // "<n> items", counting the visible notes whatever the query.
    QString countText() const;

    const std::vector<WorkspaceNote>& notes() const { return _notes; }
    bool loading() const { return _loading; }
    bool creating() const { return _creating; }
    const QString& query() const { return _query; }
    const std::optional<QString>& error() const { return _error; }

signals:
    void changed();

private:
    QCoro::Task<void> load(bool quiet);

    std::shared_ptr<const TamvoClient> _client;
    BoardLoads* _loads;
    std::function<void(QString)> _openNote;
    std::vector<WorkspaceNote> _notes;
    bool _loading = true;
    bool _creating = false;
    QString _query;
    std::optional<QString> _error;
};

// Keeps the notes whose title contains `query` (trimmed, lower case), with the ancestors that lead
// to them; an empty query keeps everything.
std::vector<NoteTreeNode> filterNoteTree(const std::vector<NoteTreeNode>& tree, const QString& query);

}  // namespace tamvo
