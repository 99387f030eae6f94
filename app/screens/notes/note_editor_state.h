#pragma once

#include "api/models/workspace_models.h"
#include "clock/clock.h"
#include "updater/desk_save_coordinator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tamvo {

class TamvoClient;

// The calls the note editor makes to the backend. Built from a TamvoClient; tests hand in their own.
struct NoteEditorBackend {
    std::function<QCoro::Task<WorkspaceNote>(QString id, nlohmann::ordered_json fields)> update;
    std::function<QCoro::Task<void>(QString id)> remove;
    std::function<QCoro::Task<std::vector<BacklinkView>>(QString id)> backlinks;
    std::function<QCoro::Task<std::vector<ForwardLinkView>>(QString id)> forwardLinks;
    std::function<QCoro::Task<std::vector<NoteRevision>>(QString id)> revisions;

    static NoteEditorBackend fromClient(std::shared_ptr<const TamvoClient> client);
};

enum class NoteSaveStatus { saved, saving, error };

// One note's saves. At most one request is in flight: a save asked for while one runs is sent
// when that one answers, with the latest fields and the version from that answer, so a slow
// backend never sees two requests with the same expected version. Lives on after the editor
// has gone, to send the edits that were still waiting.
class NoteEditorState;
class NoteSaveChain : public QObject, public std::enable_shared_from_this<NoteSaveChain> {
    Q_OBJECT
public:
    NoteSaveChain(QString id, int64_t version, NoteEditorBackend backend);

    // Asks for `fields` to be sent (replacing fields still waiting) and starts sending when idle.
    void request(nlohmann::ordered_json fields);
    bool running() const { return _running; }
    bool waiting() const { return _pending.has_value(); }

    QPointer<NoteEditorState> owner;
    // Receives the answers that arrive after the owner has gone.
    std::function<void(WorkspaceNote)> orphanSaved;

signals:
    void idle();

private:
    static QCoro::Task<void> _run(std::shared_ptr<NoteSaveChain> chain);

    QString _id;
    int64_t _version;
    NoteEditorBackend _backend;
    std::optional<nlohmann::ordered_json> _pending;
    bool _running = false;
    friend class NoteEditorState;
};

// The note editor's state: the note as last received, the edited title, body, icon and tags, the
// autosave 600 ms after the last edit, the side panels, copy and delete, and the hooks of an
// update restart.
class NoteEditorState : public QObject, public DeskSaveParticipant {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> back;
        std::function<void(QString)> openNote;
        std::function<void(WorkspaceNote)> saved;
        std::function<void(QString)> deleted;
    };
    // Answers the index of the chosen button, or none when the dialog was dismissed.
    using AskDialog = std::function<QCoro::Task<std::optional<int>>(QString title, QString text, QStringList buttons)>;

    static constexpr Millis kAutosaveDelay{600};
    static constexpr Millis kCopiedFor{2000};

    NoteEditorState(WorkspaceNote note, NoteEditorBackend backend, Actions actions, QObject* parent = nullptr);
    ~NoteEditorState() override;

    // A new input note. Another id starts over on that note; the edits of this one that were still
    // waiting are sent first. The same id only takes a newer version, while no save runs.
    void setNote(const WorkspaceNote& note);
    void setAsk(AskDialog ask) { _ask = std::move(ask); }

    // Edits; each schedules the autosave.
    void setTitle(const QString& title);
    void setBody(const QString& body);
    void setIcon(const QString& icon);
    void setAddingTag(bool on);
    void setTagInput(const QString& text) { _tagInput = text; }
    void addTag();
    void removeTag(const QString& tag);

    // Sends the current fields; finishes when every save asked for so far has answered.
    QCoro::Task<void> save();
    void triggerAutosave();
    // Sends the edits again when the last save failed; nothing otherwise.
    void retryAfterFailure();

    void toggleLinks();
    void toggleRevisions();
    void closePanels();
    QCoro::Task<void> loadPanels();
    QCoro::Task<void> restoreRevision(NoteRevision revision);

    // "# " + title as typed + two line feeds + body; shows the copied mark for 2 seconds.
    QString copyMarkdown();

    void setConfirmDelete(bool on);
    QCoro::Task<void> deleteNote();

    // The probe handed to the desk controller: the same object for every call.
    const std::shared_ptr<std::function<bool()>>& pendingProbe() const { return _probe; }

    // DeskSaveParticipant
    bool hasPending() const override;
    QCoro::Task<void> flush() override;
    QCoro::Task<DeskSaveDisposition> resolveForRestart() override;
    QCoro::Task<DeskSaveDisposition> resolveForQuit() override;

    // The fields a save sends now (without the expected version).
    nlohmann::ordered_json fields() const;

    const WorkspaceNote& note() const { return _note; }
    const QString& title() const { return _title; }
    QString headerTitle() const;
    const QString& body() const { return _body; }
    const QString& icon() const { return _icon; }
    const QStringList& tags() const { return _tags; }
    NoteSaveStatus saveStatus() const { return _saveStatus; }
    const std::optional<QString>& saveError() const { return _saveError; }
    bool showLinks() const { return _showLinks; }
    bool showRevisions() const { return _showRevisions; }
    bool confirmDelete() const { return _confirmDelete; }
    bool deleting() const { return _deleting; }
    bool copied() const { return _copied; }
    bool addingTag() const { return _addingTag; }
    const QString& tagInput() const { return _tagInput; }
    const std::vector<BacklinkView>& backlinks() const { return _backlinks; }
    const std::vector<ForwardLinkView>& forwardLinks() const { return _forwardLinks; }
    const std::vector<NoteRevision>& revisions() const { return _revisions; }
    bool panelsLoading() const { return _panelsLoading; }
    // Grows each time the title or body is replaced from outside the fields (a restore, another
    // note), so the widgets reload them.
    int contentRevision() const { return _contentRevision; }

    // Called by the save chain.
    void chainAnswered(const WorkspaceNote& note, bool more);
    void chainFailed(const QString& message);

signals:
    void changed();

private:
    void _hydrateFrom(const WorkspaceNote& note);
    void _handOffPending();
    // A failed save: asks whether to retry, discard the edits or cancel what is about to happen.
    QCoro::Task<DeskSaveDisposition> resolveUnsaved(QString fallbackText, QString cancelLabel);

    NoteEditorBackend _backend;
    Actions _actions;
    AskDialog _ask;
    std::shared_ptr<NoteSaveChain> _chain;
    WorkspaceNote _note;
    QString _title;
    QString _body;
    QString _icon;
    QStringList _tags;
    NoteSaveStatus _saveStatus = NoteSaveStatus::saved;
    std::optional<QString> _saveError;
    bool _showLinks = false;
    bool _showRevisions = false;
    bool _confirmDelete = false;
    bool _deleting = false;
    bool _copied = false;
    bool _addingTag = false;
    QString _tagInput;
    std::vector<BacklinkView> _backlinks;
    std::vector<ForwardLinkView> _forwardLinks;
    std::vector<NoteRevision> _revisions;
    bool _panelsLoading = false;
    int _contentRevision = 0;
    int _panelLoads = 0;
    std::unique_ptr<Timer> _autosaveTimer;
    std::vector<std::unique_ptr<Timer>> _copyResets;
    std::shared_ptr<std::function<bool()>> _probe;
};

// A tag as typed, made fit to store: trimmed, without "#" and ",", lower case.
QString normaliseNoteTag(const QString& typed);

}  // namespace tamvo
