#pragma once

#include "api/models/workspace_models.h"
#include "routes/app_route.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tamvo {

class AppCoordinator;
class SessionController;
class UnsentDrafts;
class UpdaterBootstrap;

// The one object through which the desk navigates and keeps its view of the user's notes: the
// notes list of the sidebar and the palette, a cache of notes by id for the note route, the
// per-note checks for unsaved edits, and the palette's open flag. It turns the desk's short
// navigation keys ("tasks", "note:<id>", "meeting:<id>", ...) into router changes and refuses to
// leave a note with unsaved edits unless the user confirms. `changed` is its notification.
class DeskController : public QObject {
    Q_OBJECT
public:
    // Asks "Leave this note?"; answers true for Leave, false for Stay, none when dismissed. The
    // same type as AppCoordinator::LeaveDialog.
    using LeaveDialog = std::function<QCoro::Task<std::optional<bool>>()>;
    // The note editor's "still has unsaved edits" check; compared by identity on unregister.
    using PendingCheck = std::shared_ptr<std::function<bool()>>;

    static inline const QString kLeaveTitle = QStringLiteral("Leave this note?");
    static inline const QString kLeaveText = QStringLiteral("This note still has unsaved changes. Leave anyway?");
    static inline const QString kStay = QStringLiteral("Stay");
    static inline const QString kLeave = QStringLiteral("Leave");

    // What the sidebar shows in place of the notes when they could not be loaded.
    static inline const QString kNotesLoadFailed = QStringLiteral("Could not load your notes.");

    // The title of a note made by createNote / createPage.
    static inline const QString kNewNoteTitle = QStringLiteral("Untitled");

    DeskController(AppCoordinator& coordinator, SessionController& session, UpdaterBootstrap& bootstrap,
                   QObject* parent = nullptr);
    ~DeskController() override;

    // Runs once: listens to the session and follows it at once. Later calls do nothing.
    void start();
    // Stops listening to the session; the controller notifies nobody afterwards and drops the
    // results of work still under way.
    void dispose();
    bool started() const { return _started; }
    bool disposed() const { return _disposed; }

    AppCoordinator& coordinator() { return _coordinator; }
    SessionController& session() { return _session; }
    // The signed-in account's input that could not be sent yet, which goes by itself once the
    // backend answers, whatever page is open.
    UnsentDrafts& unsentDrafts() { return *_unsentDrafts; }

    // Notes state.
    const std::vector<WorkspaceNote>& notes() const { return _notes; }
    std::optional<WorkspaceNote> cachedNote(const QString& id) const;
    bool paletteOpen() const { return _paletteOpen; }
    // The message of the last failed notes load (kNotesLoadFailed and the reason), none once a
    // load succeeds. The list keeps what an earlier load brought.
    const std::optional<QString>& notesError() const { return _notesError; }
    // Whether a load brought the list during this sign-in: an empty list means "no notes" only then.
    bool notesLoaded() const { return _notesLoaded; }

    // Fetches the notes list while signed in; a failure keeps the previous list and cache, sets
    // notesError and is logged. A session sync that succeeds after a failure loads again.
    QCoro::Task<void> loadNotes();
    // Into the cache, and into the list in place of the same id, else first.
    void upsertNote(WorkspaceNote note);
    // Drops the note and its direct children from the list, and the note from the cache.
    void removeNote(const QString& id);

    void registerNotePending(QString id, PendingCheck check);
    // Removes the entry only when it still holds this very check.
    void unregisterNotePending(const QString& id, const PendingCheck& check);
    // The registered check's answer; false when none. A check that throws reaches the caller.
    bool noteHasPending(const QString& id) const;

    // Creates an "Untitled" note (under `parentId` when given) and opens it; failures are swallowed.
    QCoro::Task<void> createNote(std::optional<QString> parentId = std::nullopt);
    QCoro::Task<void> createPage(std::optional<QString> parentId = std::nullopt);

    // Navigation by go key: "note:<id>", "page:<id>", "meeting:<id>", "home", "tasks",
    // "automations", "assistant-activity", "reminders", "meetings", "notes", "pages", "graph",
    // "history", "dictate", "settings"; anything else goes home.
    QCoro::Task<void> go(QString key);
    QCoro::Task<void> goHome();
    QCoro::Task<void> openMeeting(QString id);
    QCoro::Task<void> openNote(QString id);
    QCoro::Task<void> openPage(QString id);
    QCoro::Task<void> openSettings(SettingsPaneTarget pane = SettingsPaneTarget::you, bool confirmLeave = true);
    // The updates pane, asking about unsaved note edits first.
    QCoro::Task<void> openUpdates();
    // True unless a note with unsaved edits is showing and the user does not choose Leave.
    QCoro::Task<bool> confirmLeaveActiveNote();

    void toggleCommandPalette();
    void closeCommandPalette();

    // The note whose editor takes the keyboard once its page opens (one opened from the palette,
    // whose field had the keyboard until then).
    void focusEditorWhenOpened(QString noteId);
    // True once for the note focusEditorWhenOpened() named; the request is used up either way.
    bool takeEditorFocus(const QString& noteId);

    // The note id of a note URI ("/notes/<id>", "/pages/<id>"), else none.
    static std::optional<QString> selectedNoteId(const QString& uri);
    // The sidebar and breadcrumb key of a URI: "home", "tasks", ..., "note:<id>",
    // "meeting:<id>", "settings".
    static QString shellRouteKey(const QString& uri);

    // The window installs the question here or on the coordinator (with its navigator context);
    // the controller's own comes first. With neither there is nobody to ask and leaving is allowed.
    void setLeaveDialog(LeaveDialog dialog);
    bool hasLeaveDialog() const { return static_cast<bool>(_leaveDialog); }

signals:
    void changed();

private:
    void _onSession();
    void _onSyncSucceeded();
    void _notify();
    void _clearNotes();
    QStringList _currentSegments() const;
    // Whether work begun in sign-in `epoch` may still change the state.
    bool _current(quint64 epoch) const;

    AppCoordinator& _coordinator;
    SessionController& _session;
    UpdaterBootstrap& _bootstrap;
    UnsentDrafts* _unsentDrafts;
    std::vector<WorkspaceNote> _notes;
    QHash<QString, WorkspaceNote> _noteCache;
    QHash<QString, PendingCheck> _pendingChecks;
    LeaveDialog _leaveDialog;
    QMetaObject::Connection _sessionListener;
    QMetaObject::Connection _syncListener;
    QMetaObject::Connection _workspaceListener;
    std::optional<QString> _notesError;
    // While the notes list shows a failed load, the desk asks the backend more often (QuickSync),
    // so that the list loads again soon after it answers.
    void _askAgainSoon(bool wanted);
    bool _askingAgain = false;
    bool _notesLoaded = false;
    // Counts sign-outs, so a fetch begun for an earlier session drops its answer.
    quint64 _signOutEpoch = 0;
    bool _paletteOpen = false;
    QString _editorFocusNoteId;
    bool _started = false;
    bool _disposed = false;
};

// The desk's "Leave this note?" question as a window-modal message box over `parent`, for
// DeskController::setLeaveDialog and AppCoordinator::setLeaveDialog. When `parent` is gone there
// is nobody to ask and the answer is Leave.
DeskController::LeaveDialog makeLeaveDialog(QWidget* parent);

}  // namespace tamvo
