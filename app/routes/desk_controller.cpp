#include "routes/desk_controller.h"

#include "state/quick_sync.h"

#include "api/tamvo_client.h"
#include "native/session_controller.h"
#include "routes/app_coordinator.h"
#include "routes/route_uri.h"
#include "platform/debug_log.h"
#include "platform/workspace_signals.h"
#include "state/unsent_drafts.h"
#include "updater/updater_bootstrap.h"

#include <QPointer>
#include <QUrl>

namespace tamvo {

namespace {

const QString kNotePrefix = QStringLiteral("note:");
const QString kPagePrefix = QStringLiteral("page:");
const QString kMeetingPrefix = QStringLiteral("meeting:");
const QString kNotes = QStringLiteral("notes");
const QString kPages = QStringLiteral("pages");
const QString kSettings = QStringLiteral("settings");
const QString kDeskArea = QStringLiteral("desk");

void logFailure(const QString& event, const std::exception_ptr& failure) {
    DebugLog::error(kDeskArea, event, failureReason(failure));
}

bool isNotePath(const QStringList& segments) {
    return segments.size() == 2 && (segments[0] == kNotes || segments[0] == kPages);
}

// The go keys that replace the navigation with a board of their own.
AppRoutePtr boardRouteFor(const QString& key) {
    if (key == QLatin1String("tasks")) return std::make_shared<TasksRoute>();
    if (key == QLatin1String("automations")) return std::make_shared<AutomationsRoute>();
    if (key == QLatin1String("assistant-activity")) return std::make_shared<AssistantActivityRoute>();
    if (key == QLatin1String("reminders")) return std::make_shared<RemindersRoute>();
    if (key == QLatin1String("meetings")) return std::make_shared<MeetingsRoute>();
    if (key == kNotes || key == kPages) return std::make_shared<NotesRoute>();
    if (key == QLatin1String("graph")) return std::make_shared<GraphRoute>();
    if (key == QLatin1String("history")) return std::make_shared<HistoryRoute>();
    return nullptr;
}

}  // namespace

DeskController::DeskController(AppCoordinator& coordinator, SessionController& session, UpdaterBootstrap& bootstrap,
                               QObject* parent)
    : QObject(parent),
      _coordinator(coordinator),
      _session(session),
      _bootstrap(bootstrap),
      _unsentDrafts(new UnsentDrafts(session.client(), this)) {}

DeskController::~DeskController() { dispose(); }

void DeskController::start() {
    if (_started || _disposed) return;
    _started = true;
    _sessionListener = connect(&_session, &SessionController::changed, this, &DeskController::_onSession);
    _syncListener = connect(&_session, &SessionController::syncSucceeded, this, &DeskController::_onSyncSucceeded);
    // A note the assistant made or took back shows in the sidebar at once.
    _workspaceListener = connect(&WorkspaceSignals::instance(), &WorkspaceSignals::workspaceChanged, this, [this] {
        if (!_disposed && _session.signedIn()) loadNotes();
    });
    _unsentDrafts->follow(_session);
    _onSession();
}

void DeskController::dispose() {
    if (_sessionListener) disconnect(_sessionListener);
    if (_syncListener) disconnect(_syncListener);
    if (_workspaceListener) disconnect(_workspaceListener);
    _sessionListener = {};
    _syncListener = {};
    _workspaceListener = {};
    _unsentDrafts->dispose();
    _askAgainSoon(false);
    _disposed = true;
}

void DeskController::_askAgainSoon(bool wanted) {
    if (wanted == _askingAgain || (wanted && _disposed)) return;
    _askingAgain = wanted;
    if (wanted) QuickSync::of(_session).hold();
    else QuickSync::of(_session).release();
}

void DeskController::_onSession() {
    if (_disposed) return;
    if (!_session.signedIn()) {
        ++_signOutEpoch;
        _clearNotes();
        _notify();
        return;
    }
    loadNotes();
}

void DeskController::_onSyncSucceeded() {
    // The backend answers again: a list that failed to load tries once more.
    if (!_disposed && _notesError && _session.signedIn()) loadNotes();
}

void DeskController::_notify() {
    if (!_disposed) emit changed();
}

void DeskController::_clearNotes() {
    _notes = {};
    _noteCache.clear();
    _notesError.reset();
    _askAgainSoon(false);
    _notesLoaded = false;
}

QStringList DeskController::_currentSegments() const {
    return RouteUri::pathSegments(QUrl(_coordinator.currentUri()));
}

bool DeskController::_current(quint64 epoch) const { return !_disposed && epoch == _signOutEpoch; }

std::optional<WorkspaceNote> DeskController::cachedNote(const QString& id) const {
    const auto it = _noteCache.constFind(id);
    if (it == _noteCache.constEnd()) return std::nullopt;
    return *it;
}

QCoro::Task<void> DeskController::loadNotes() {
    if (_disposed || !_session.signedIn()) co_return;
    const std::shared_ptr<const TamvoClient> client = _session.client();
    if (!client) co_return;
    QPointer<DeskController> self(this);
    const quint64 epoch = _signOutEpoch;
    std::vector<WorkspaceNote> fresh;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<WorkspaceNote>> call = client->listNotes();
        fresh = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // A list fetched for a session that has since ended must not show up again.
    if (!self || !_current(epoch)) co_return;
    if (failure) {
        // The sidebar keeps what it had and says the load failed; a retry or the next good
        // sync tries again.
        logFailure(QStringLiteral("load-notes"), failure);
        const QString message = kNotesLoadFailed + QLatin1Char(' ') + userFailureText(failure);
        _askAgainSoon(true);
        // The same failure again changes nothing on screen: the sidebar is not rebuilt for it.
        if (_notesError == message) co_return;
        _notesError = message;
        _notify();
        co_return;
    }
    for (const WorkspaceNote& note : fresh) _noteCache.insert(note.id, note);
    _notes = std::move(fresh);
    _notesError.reset();
    _askAgainSoon(false);
    _notesLoaded = true;
    _notify();
}

void DeskController::upsertNote(WorkspaceNote note) {
    _noteCache.insert(note.id, note);
    std::vector<WorkspaceNote> next;
    next.reserve(_notes.size() + 1);
    const auto same = std::find_if(_notes.begin(), _notes.end(), [&](const WorkspaceNote& n) { return n.id == note.id; });
    if (same == _notes.end()) {
        next.push_back(std::move(note));
        next.insert(next.end(), _notes.begin(), _notes.end());
    } else {
        next = _notes;
        next[static_cast<std::size_t>(same - _notes.begin())] = std::move(note);
    }
    _notes = std::move(next);
    _notify();
}

void DeskController::removeNote(const QString& id) {
    _noteCache.remove(id);
    std::vector<WorkspaceNote> next;
    next.reserve(_notes.size());
    for (const WorkspaceNote& note : _notes) {
        if (note.id == id || note.parentId == id) continue;
        next.push_back(note);
    }
    _notes = std::move(next);
    _notify();
}

void DeskController::registerNotePending(QString id, PendingCheck check) {
    _pendingChecks.insert(std::move(id), std::move(check));
}

void DeskController::unregisterNotePending(const QString& id, const PendingCheck& check) {
    const auto it = _pendingChecks.find(id);
    if (it != _pendingChecks.end() && it.value() == check) _pendingChecks.erase(it);
}

bool DeskController::noteHasPending(const QString& id) const {
    const auto it = _pendingChecks.constFind(id);
    if (it == _pendingChecks.constEnd() || !it.value() || !*it.value()) return false;
    return (*it.value())();
}

QCoro::Task<void> DeskController::createNote(std::optional<QString> parentId) {
    const std::shared_ptr<const TamvoClient> client = _session.client();
    if (_disposed || !client) co_return;
    QPointer<DeskController> self(this);
    const quint64 epoch = _signOutEpoch;
    std::optional<WorkspaceNote> created;
    try {
        QCoro::Task<WorkspaceNote> call = client->createNote(kNewNoteTitle, parentId);
        created = co_await std::move(call);
    } catch (...) {
        logFailure(QStringLiteral("create-note"), std::current_exception());
        co_return;
    }
    if (!self || !_current(epoch)) co_return;
    upsertNote(*created);
    try {
        co_await openNote(created->id);
    } catch (...) {
        // The note is in the list already; the user opens it from there.
    }
}

QCoro::Task<void> DeskController::createPage(std::optional<QString> parentId) {
    co_await createNote(std::move(parentId));
}

QCoro::Task<void> DeskController::go(QString key) {
    QPointer<DeskController> self(this);
    closeCommandPalette();
    if (key.startsWith(kNotePrefix) || key.startsWith(kPagePrefix)) {
        co_await openNote(key.mid(kNotePrefix.size()));
        co_return;
    }
    if (key.startsWith(kMeetingPrefix)) {
        co_await openMeeting(key.mid(kMeetingPrefix.size()));
        co_return;
    }
    const bool leave = co_await confirmLeaveActiveNote();
    if (!self || _disposed || !leave) co_return;
    if (key == QLatin1String("dictate")) {
        co_await openSettings(SettingsPaneTarget::dictate, false);
    } else if (key == kSettings) {
        co_await openSettings(SettingsPaneTarget::you, false);
    } else if (AppRoutePtr board = boardRouteFor(key)) {
        co_await _coordinator.replace(std::move(board));
    } else {
        // "home" and every key the desk does not know.
        co_await goHome();
    }
}

QCoro::Task<void> DeskController::goHome() {
    closeCommandPalette();
    _bootstrap.checkOnDeskOpen();
    co_await _coordinator.replace(std::make_shared<HomeRoute>());
}

QCoro::Task<void> DeskController::openMeeting(QString id) {
    QPointer<DeskController> self(this);
    closeCommandPalette();
    const bool leave = co_await confirmLeaveActiveNote();
    if (!self || _disposed || !leave) co_return;
    co_await _coordinator.push(std::make_shared<MeetingDetailRoute>(id));
}

QCoro::Task<void> DeskController::openNote(QString id) {
    QPointer<DeskController> self(this);
    closeCommandPalette();
    const QStringList segments = _currentSegments();
    if (isNotePath(segments) && segments[1] != id) {
        const bool leave = co_await confirmLeaveActiveNote();
        if (!self || _disposed || !leave) co_return;
    }
    const quint64 epoch = _signOutEpoch;
    if (const std::shared_ptr<const TamvoClient> client = _session.client()) {
        try {
            WorkspaceNote note = co_await client->getNote(id);
            if (self && _current(epoch)) upsertNote(std::move(note));
        } catch (...) {
            // The note page shows the cached copy and fetches the note again itself.
            logFailure(QStringLiteral("open-note"), std::current_exception());
        }
    }
    if (!self || _disposed) co_return;
    co_await _coordinator.push(std::make_shared<DeskNoteRoute>(id));
}

QCoro::Task<void> DeskController::openPage(QString id) { co_await openNote(std::move(id)); }

QCoro::Task<void> DeskController::openSettings(SettingsPaneTarget pane, bool confirmLeave) {
    QPointer<DeskController> self(this);
    closeCommandPalette();
    if (confirmLeave) {
        const bool leave = co_await confirmLeaveActiveNote();
        if (!self || _disposed || !leave) co_return;
    }
    _bootstrap.checkOnDeskOpen();
    AppRoutePtr route = settingsRouteFor(pane);
    const QStringList segments = _currentSegments();
    if (!segments.isEmpty() && segments.first() == kSettings) {
        co_await _coordinator.pushReplacement(std::move(route));
    } else {
        co_await _coordinator.replace(std::move(route));
    }
}

QCoro::Task<void> DeskController::openUpdates() { co_await openSettings(SettingsPaneTarget::updates, true); }

QCoro::Task<bool> DeskController::confirmLeaveActiveNote() {
    const QStringList segments = _currentSegments();
    if (!isNotePath(segments) || !noteHasPending(segments[1])) co_return true;
    // Nobody to ask: leaving is allowed rather than blocked.
    LeaveDialog dialog = _leaveDialog;
    if (!dialog && _coordinator.navigatorContext()) dialog = _coordinator.leaveDialog();
    if (!dialog) co_return true;
    const std::optional<bool> answer = co_await dialog();
    co_return answer.value_or(false);
}

void DeskController::toggleCommandPalette() {
    _paletteOpen = !_paletteOpen;
    _notify();
}

void DeskController::closeCommandPalette() {
    if (!_paletteOpen) return;
    _paletteOpen = false;
    _notify();
}

void DeskController::focusEditorWhenOpened(QString noteId) { _editorFocusNoteId = std::move(noteId); }

bool DeskController::takeEditorFocus(const QString& noteId) {
    const bool asked = !noteId.isEmpty() && _editorFocusNoteId == noteId;
    _editorFocusNoteId.clear();
    return asked;
}

std::optional<QString> DeskController::selectedNoteId(const QString& uri) {
    const QStringList segments = RouteUri::pathSegments(QUrl(uri));
    if (!isNotePath(segments)) return std::nullopt;
    return segments[1];
}

QString DeskController::shellRouteKey(const QString& uri) {
    static const QStringList kBoards = {
        QStringLiteral("tasks"),    QStringLiteral("automations"), QStringLiteral("assistant-activity"),
        QStringLiteral("reminders"), QStringLiteral("meetings"),   kNotes,
        QStringLiteral("graph"),    QStringLiteral("history"),
    };
    const QStringList segments = RouteUri::pathSegments(QUrl(uri));
    if (segments.isEmpty()) return QStringLiteral("home");
    const QString& first = segments.first();
    if (first == kSettings) return kSettings;
    if (segments.size() == 1) {
        if (kBoards.contains(first)) return first;
        if (first == kPages) return kNotes;
    } else if (segments.size() == 2) {
        if (first == QLatin1String("meetings")) return kMeetingPrefix + segments[1];
        if (isNotePath(segments)) return kNotePrefix + segments[1];
    }
    return QStringLiteral("home");
}

void DeskController::setLeaveDialog(LeaveDialog dialog) { _leaveDialog = std::move(dialog); }

}  // namespace tamvo
