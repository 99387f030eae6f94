#pragma once

#include "api/models/workspace_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tamvo {

// Where the note route body gets its note: the desk's cache, the backend, and the desk's list it
// writes a fetched note back to.
struct DeskNoteSource {
    std::function<std::optional<WorkspaceNote>(const QString& id)> cached;
    std::function<QCoro::Task<WorkspaceNote>(QString id)> fetch;
    std::function<void(WorkspaceNote)> upsert;
};

// The note route body's loading: the cached copy at once, then the fetched one; a result for a
// note the route no longer shows is dropped.
class DeskNoteLoadState : public QObject {
    Q_OBJECT
public:
    // What the body shows.
    enum class View { Blank, NotesBoard, Editor };

    DeskNoteLoadState(QString noteId, DeskNoteSource source, QObject* parent = nullptr);

    const QString& noteId() const { return _noteId; }
    const std::optional<WorkspaceNote>& note() const { return _note; }
    bool loading() const { return _loading; }
    const std::optional<QString>& loadedId() const { return _loadedId; }
    View view() const;

    // The body got (new) dependencies: loads unless this note is loaded or already shown.
    void dependenciesChanged();
    // The body now shows another note id: starts afresh.
    void setNoteId(QString noteId);
    // A note the editor saved becomes the shown note.
    void showSaved(WorkspaceNote note);
    QCoro::Task<void> load();

signals:
    void changed();

private:
    QString _noteId;
    DeskNoteSource _source;
    std::optional<WorkspaceNote> _note;
    bool _loading = true;
    std::optional<QString> _loadedId;
};

}  // namespace tamvo
