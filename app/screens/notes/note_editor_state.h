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
    // Which backend these calls reach (its API address): a note's id names it there only.
    QString origin;
    std::function<QCoro::Task<WorkspaceNote>(QString id, nlohmann::ordered_json fields)> update;
    std::function<QCoro::Task<WorkspaceNote>(QString id)> get;
    std::function<QCoro::Task<void>(QString id)> remove;
    std::function<QCoro::Task<std::vector<BacklinkView>>(QString id)> backlinks;
    std::function<QCoro::Task<std::vector<ForwardLinkView>>(QString id)> forwardLinks;
    std::function<QCoro::Task<std::vector<NoteRevision>>(QString id)> revisions;

    static NoteEditorBackend fromClient(std::shared_ptr<const TamvoClient> client);
};

enum class NoteSaveStatus { saved, saving, error };

// Where the title and body the editor shows last came from, so that its widgets take them the right
// way: a step of the user's (a restored revision, which undo takes back), the stored note or a merge
// with changes made elsewhere (no step of the user's: the undo history is carried onto it), or
// another note (a history of its own).
enum class NoteContentSource { own, elsewhere, anotherNote };

// One note's saves, from the editor to the backend. At most one request is in flight: a save asked
// for while one runs is sent when that one answers, with the latest fields and the version from that
// answer. What the backend refuses because the note moved on is merged with the stored note and sent
// once more; what could not reach the backend is sent again, once, when a look at the note finds it
// answering. There is one chain per note: it lives on after its editor has gone until its edits are
// delivered, a reopened editor takes it up again, and undelivered edits are kept on disk meanwhile.
class NoteEditorState;
class NoteSaveChain : public QObject, public std::enable_shared_from_this<NoteSaveChain> {
    Q_OBJECT
public:
    // How long a chain that could not reach the backend waits before it looks again.
    static constexpr Millis kProbeInterval{2000};
    // Refusals for a moved-on version in a row before the chain stops merging and says so.
    static constexpr int kMergeAttempts = 5;

    NoteSaveChain(WorkspaceNote base, NoteEditorBackend backend);
    // The live chain of the note when there is one, else a new chain starting from `note`, or from
    // edits of the note kept on disk.
    static std::shared_ptr<NoteSaveChain> forNote(const WorkspaceNote& note, NoteEditorBackend backend);

    // Asks for `fields` to be sent (replacing fields still waiting) and starts sending when idle.
    void request(nlohmann::ordered_json fields);
    // Sends what waits now instead of at the next look at the backend.
    void retryNow();
    // The user let the undelivered edits go: nothing more is sent, nothing is kept on disk.
    void discard();
    bool running() const { return _running; }
    bool waiting() const { return _pending.has_value(); }
    // A send could not reach the backend; the chain looks at it every kProbeInterval.
    bool waitingForBackend() const { return _offline; }
    // The fields not yet delivered: waiting, in flight, or refused.
    std::optional<nlohmann::ordered_json> undelivered() const;
    // The note as the backend last gave it to this chain: its version is the one a save expects.
    const WorkspaceNote& base() const { return _base; }
    // A newer copy from elsewhere (a late answer to an earlier editor's save) while nothing is sent.
    void takeNewerBase(const WorkspaceNote& note);

    QPointer<NoteEditorState> owner;
    // Receives the answers that arrive after the owner has gone.
    std::function<void(WorkspaceNote)> orphanSaved;

signals:
    // Every save asked for so far has answered, or waits for the backend to answer again.
    void settled();

private:
    static QCoro::Task<void> _run(std::shared_ptr<NoteSaveChain> chain);
    // Merges the latest edits with `theirs` and makes it the base; the merged fields wait to be sent.
    void _mergeWith(const WorkspaceNote& theirs, const nlohmann::ordered_json& sent);
    void _keepOnDisk() const;
    void _forgetOnDisk() const;

    WorkspaceNote _base;
    NoteEditorBackend _backend;
    std::optional<nlohmann::ordered_json> _pending;
    std::optional<nlohmann::ordered_json> _inFlight;
    std::optional<nlohmann::ordered_json> _refused;
    bool _running = false;
    bool _offline = false;
    // A retry asked for while the chain looked at the backend: the next round sends at once.
    bool _retrySoon = false;
    SleepCanceller _wake;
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
    // The longest title the backend stores, in UTF-16 units after trimming.
    static constexpr int kTitleLimit = 500;
    static inline const QString kTitleLimitText = QStringLiteral("A title holds at most 500 characters.");
    // The longest body the backend stores, in UTF-16 units.
    static constexpr int kBodyLimit = 500'000;
    // What the page says of a body of `length` units that is too long to save.
    static QString bodyLimitText(qsizetype length);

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

    // Sends the current fields; finishes when every save asked for so far has answered, or when
    // the backend could not be reached (the chain sends them once it answers).
    QCoro::Task<void> save();
    void triggerAutosave();
    // Sends the edits again when the last save failed; nothing otherwise.
    void retryAfterFailure();
    // Looks at the stored note: a newer version is shown at once when nothing here waits to be
    // saved, and merged with the edits here, as a refused save is, when something does.
    QCoro::Task<void> followStored();
    // A copy of this note from elsewhere (the desk's list, a look at the backend): the same without
    // the look. An older or same version changes nothing.
    void takeStored(const WorkspaceNote& note);
    // Whether "Retry" is offered: a failure that the same request may get past (the backend could
    // not be reached or failed), not one that it refused for what was sent.
    bool saveRetryable() const { return _saveRetryable; }
    // Said once the edits here were merged with changes made elsewhere meanwhile.
    const std::optional<QString>& mergeNotice() const { return _mergeNotice; }
    // The title reached the backend's limit: the field takes no more and says so.
    bool titleAtLimit() const { return _titleCut || _title.size() >= kTitleLimit; }
    // The body is longer than the backend stores: it is kept here, not sent, until it is shortened.
    bool bodyTooLong() const { return _body.size() > kBodyLimit; }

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
    NoteContentSource contentSource() const { return _contentSource; }

    // Called by the save chain.
    void chainAnswered(const WorkspaceNote& note, bool more);
    void chainFailed(const QString& message, bool retryable);
    // The body is longer than the backend stores: kept, not sent.
    void chainTooLong();
    // The stored note had moved on: `theirs` is the new base, `merged` what is now to be saved.
    void chainMerged(const WorkspaceNote& theirs, const nlohmann::ordered_json& merged, bool collided);

signals:
    void changed();

private:
    void _hydrateFrom(const WorkspaceNote& note);
    // The autosave's send: unlike an explicit save, it does not hurry a chain that waits for the backend.
    void _autosave();
    void _takeFields(const nlohmann::ordered_json& fields);
    void _handOffPending();
    void _replacedContent(NoteContentSource source);
    // Says at once, while typing, that the body is too long to be saved.
    void _showBodyLimit();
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
    bool _saveRetryable = true;
    std::optional<QString> _mergeNotice;
    bool _mergeSaved = false;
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
    NoteContentSource _contentSource = NoteContentSource::anotherNote;
    bool _following = false;
    // The last title typed was cut to the limit.
    bool _titleCut = false;
    // The save error shown is the body's length: it goes once the body is short enough.
    bool _bodyLimitShown = false;
    int _panelLoads = 0;
    std::unique_ptr<Timer> _autosaveTimer;
    std::vector<std::unique_ptr<Timer>> _copyResets;
    std::shared_ptr<std::function<bool()>> _probe;
};

// A tag as typed, made fit to store: trimmed, without "#" and ",", lower case.
QString normaliseNoteTag(const QString& typed);

}  // namespace tamvo
