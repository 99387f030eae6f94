#include "screens/home/home_state.h"

#include "api/tamvo_client.h"
#include "clock/clock.h"
#include "platform/debug_log.h"
#include "screens/boards/board_failure.h"
#include "screens/boards/board_loads.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

namespace tamvo {

namespace {

// What went wrong, for the page. An answer that arrived whole but not in the form the lists need
// is said to be so, not reported as an error status the server never sent.
QString loadFailureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const TamvoClientException& e) {
        if (e.statusCode() >= 200 && e.statusCode() < 300) return QStringLiteral("The server's answer was not in the expected form.");
    } catch (const ApiTypeError&) {
        return QStringLiteral("The server's answer was not in the expected form.");
    } catch (...) {
    }
    return userFailureText(failure);
}

}  // namespace

namespace {

// Awaits one list call and keeps its first failure, so that the other calls of the load still
// finish before the load decides.
template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> call, T& into, std::exception_ptr& failure) {
    try {
        into = co_await std::move(call);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
}

qint64 sortTime(const WorkspaceNote& note, const QTimeZone& zone) {
    const std::optional<QDateTime> at = parseIsoDate(note.updatedAt, zone);
    return at ? at->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

}  // namespace

HomeState::HomeState(std::shared_ptr<const TamvoClient> client, std::function<void(QString)> openNote,
                     QString displayName, QTimeZone zone, QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _openNote(std::move(openNote)),
      _displayName(std::move(displayName)),
      _zone(std::move(zone)),
      _loads(new BoardLoads([this](bool quiet) { return load(quiet); }, this)) {}

HomeState::~HomeState() = default;

void HomeState::dispose() { _disposed = true; }

QCoro::Task<void> HomeState::loadWorkspaceData() { return _loads->shown(); }

QCoro::Task<void> HomeState::load(bool quiet) {
    const QPointer<HomeState> self(this);
    // The calls keep the client alive even when the page goes away while they run.
    const std::shared_ptr<const TamvoClient> client = _client;
    if (!quiet) {
        // A page already showing its lists keeps them on screen while they load again.
        _loading = !_loadedOnce || _loadError;
        emit changed();
    }

    // Tasks start at once, so the four requests run together.
    QCoro::Task<std::vector<WorkspaceTask>> tasksCall = client->listTasks();
    QCoro::Task<std::vector<WorkspaceNote>> notesCall = client->listNotes();
    QCoro::Task<std::vector<WorkspaceReminder>> remindersCall = client->listReminders();
    QCoro::Task<std::vector<WorkspaceEvent>> eventsCall = client->listEvents();

    std::exception_ptr failure;
    std::vector<WorkspaceTask> tasks;
    std::vector<WorkspaceNote> notes;
    std::vector<WorkspaceReminder> reminders;
    std::vector<WorkspaceEvent> events;
    co_await settle(std::move(tasksCall), tasks, failure);
    co_await settle(std::move(notesCall), notes, failure);
    co_await settle(std::move(remindersCall), reminders, failure);
    co_await settle(std::move(eventsCall), events, failure);

    if (!self || self->_disposed) co_return;
    std::optional<QString> error;
    std::vector<ComingItem> coming;
    if (failure) {
        // The lists keep what they held; the page shows the message in their place.
        DebugLog::error(QStringLiteral("home"), QStringLiteral("load"), failureReason(failure));
        error = kLoadFailed + QLatin1Char(' ') + loadFailureText(failure);
    } else {
        coming = comingUp(events, reminders, _zone);
    }
    // A quiet load that brings what is shown, or fails as the last one did, changes nothing.
    if (quiet && error == _loadError && (failure || (tasks == _tasks && notes == _notes && coming == _coming))) co_return;
    _loadError = error;
    if (!failure) {
        _tasks = std::move(tasks);
        _notes = std::move(notes);
        _coming = std::move(coming);
    }
    if (!quiet) _loading = false;
    _loadedOnce = true;
    emit changed();
}

bool HomeState::reloading() const { return _loads->running(); }

void HomeState::reloadAfterFailure() {
    if (!_disposed && _loadError) _loads->quiet();
}

void HomeState::recoverAfterFailure() {
    reloadAfterFailure();
    if (_disposed || !_captureResend || _capturing) return;
    _captureResend = false;
    handleQuickCapture();
}

std::pair<UnsentKind, nlohmann::ordered_json> HomeState::captureRequest(const QString& line) {
    if (const std::optional<QString> title = taskTitleFrom(line)) return {UnsentKind::task, unsentTaskRequest(*title, {})};
    return {UnsentKind::note, {{"title", line.toStdString()}}};
}

void HomeState::keepUnsentIn(UnsentDrafts& drafts, const QString& slot) {
    if (_unsent.bound()) return;
    if (const std::optional<UnsentDraft> draft = drafts.draft(slot); draft && _captureText.trimmed().isEmpty())
        _captureText = unsentText(draft->form, "line");
    connect(&drafts, &UnsentDrafts::delivered, this, [this, slot](const QString& from, const UnsentDelivery& item) {
        if (from == slot) delivered(item);
    });
    _unsent.follow(
        drafts, slot, this,
        [this](const std::optional<QString>& reason) {
            // Its reason stays under it until the backend takes it.
            if (_disposed) return;
            const std::optional<UnsentDraft> draft = _unsent.draft();
            _captureError = reason ? std::optional<QString>(captureFailureText(*reason, draft && draft->stage != UnsentDraft::Stage::waiting))
                                   : std::nullopt;
            _captureResend = false;
            emit changed();
        },
        [this] {
            // Delivered (or discarded): the field starts afresh.
            if (_disposed) return;
            _captureError.reset();
            _captureText.clear();
            emit changed();
        });
}

QString HomeState::captureFailureText(const QString& reason, bool goesByItself) {
    if (goesByItself) return keptInputText(reason, true, QStringLiteral("Your entry"));
    return kCaptureFailed + QLatin1Char(' ') + reason;
}

void HomeState::delivered(const UnsentDelivery& item) {
    if (_disposed) return;
    if (const auto* task = std::get_if<WorkspaceTask>(&item)) _tasks.insert(_tasks.begin(), *task);
    else if (const auto* note = std::get_if<WorkspaceNote>(&item)) _notes.insert(_notes.begin(), *note);
    emit changed();
}

QCoro::Task<void> HomeState::handleQuickCapture() {
    const QString line = _captureText.trimmed();
    if (line.isEmpty() || _capturing) co_return;
    if (_unsent.draft()) {
        // A kept line goes the way it is kept: never beside a send of it already under way.
        _unsent.drafts().send(_unsent.slot());
        co_return;
    }
    const QPointer<HomeState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    _capturing = true;
    _captureResend = false;
    _captureError.reset();
    emit changed();

    std::optional<WorkspaceNote> created;
    // The capture's key: kept, it goes again as the same request.
    const QString key = KeptWork::newKey();
    try {
        if (const std::optional<QString> title = taskTitleFrom(line)) {
            CreateTaskOptions options;
            options.idempotencyKey = key;
            WorkspaceTask task = co_await client->createTask(*title, options);
            if (!self || self->_disposed) co_return;
            _tasks.insert(_tasks.begin(), std::move(task));
            _captureText.clear();
        } else {
            WorkspaceNote note = co_await client->createNote(line, std::nullopt, key);
            if (!self || self->_disposed) co_return;
            _notes.insert(_notes.begin(), note);
            _captureText.clear();
            created = std::move(note);
        }
    } catch (...) {
        // The line stays in the field for another try, and the page says why nothing happened.
        const std::exception_ptr failure = std::current_exception();
        DebugLog::error(QStringLiteral("home"), QStringLiteral("capture"), failureReason(failure));
        if (self && !self->_disposed) {
            _captureError = captureFailureText(userFailureText(failure), failedToReachBackend(failure));
            if (_unsent.bound()) {
                auto [kind, request] = captureRequest(line);
                UnsentDraft draft;
                draft.slot = _unsent.slot();
                draft.kind = kind;
                draft.request = std::move(request);
                draft.form = {{"line", _captureText.toStdString()}};
                draft.reason = userFailureText(failure);
                draft.key = key;
                draft.stage = sendOutcomeOf(failure, true) == SendOutcome::unknown
                                  ? (failedToReachBackend(failure) ? UnsentDraft::Stage::unreached : UnsentDraft::Stage::sending)
                                  : UnsentDraft::Stage::waiting;
                _unsent.drafts().keep(std::move(draft));
            } else {
                _captureResend = backendDidNotTake(failure);
            }
        }
    }
    if (!self || self->_disposed) co_return;

    if (created) {
        emit changed();
        // Opening the note leaves the home page, which may close it right here: the callback
        // runs from a copy so that it outlives the page.
        const std::function<void(QString)> openNote = _openNote;
        if (openNote) openNote(created->id);
        if (!self || self->_disposed) co_return;
    }
    _capturing = false;
    emit changed();
}

void HomeState::setCaptureText(const QString& text) {
    if (text == _captureText) return;
    _captureText = text;
    _captureError.reset();
    _captureResend = false;
    if (_unsent.draft()) {
        // A kept line the user clears is discarded; one they change waits for them.
        if (text.trimmed().isEmpty()) {
            _unsent.drafts().discard(_unsent.slot());
        } else {
            auto [kind, request] = captureRequest(text.trimmed());
            _unsent.drafts().change(_unsent.slot(), std::move(request), {{"line", text.toStdString()}}, kind);
        }
    }
    emit changed();
}

void HomeState::setTaskSearchText(const QString& text) {
    if (text == _taskSearchText) return;
    _taskSearchText = text;
    emit changed();
}

bool HomeState::canCapture() const { return !_capturing && !_captureText.trimmed().isEmpty(); }

QString HomeState::greetingForHour(int hour) {
    if (hour < 12) return QStringLiteral("Good morning");
    if (hour < 18) return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString HomeState::greeting() const { return greetingForHour(clock().now().toTimeZone(_zone).time().hour()); }

QString HomeState::firstName() const { return firstNameFrom(_displayName); }

QString HomeState::headline() const { return greeting() + QStringLiteral(", ") + firstName() + QLatin1Char('.'); }

std::vector<WorkspaceTask> HomeState::openTasks() const {
    std::vector<WorkspaceTask> open;
    std::copy_if(_tasks.begin(), _tasks.end(), std::back_inserter(open), isOpenTask);
    return open;
}

std::vector<WorkspaceNote> HomeState::notePages() const {
    std::vector<std::pair<qint64, WorkspaceNote>> keyed;
    for (const WorkspaceNote& note : _notes) {
        if (isWorkspaceNote(note)) keyed.emplace_back(sortTime(note, _zone), note);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<WorkspaceNote> pages;
    pages.reserve(keyed.size());
    for (auto& [time, note] : keyed) pages.push_back(std::move(note));
    return pages;
}

TodayParts HomeState::today() const { return todayParts(_zone); }

std::vector<WorkspaceTask> HomeState::matchingTasks() const {
    std::vector<WorkspaceTask> matching;
    for (const WorkspaceTask& task : openTasks()) {
        if (taskMatches(task, _taskSearchText)) matching.push_back(task);
    }
    return matching;
}

std::vector<TaskGroup> HomeState::taskGroups() const {
    // Every task the tasks board shows under today is listed; the rest of the rows go to the
    // other tasks in date order, undated ones last. Groups follow one another in date order too.
    const QString today = formatDateKey(clock().now().toTimeZone(_zone).date());
    struct Keyed {
        std::optional<QString> day;
        WorkspaceTask task;
    };
    std::vector<Keyed> dueToday;
    std::vector<Keyed> others;
    for (const WorkspaceTask& task : matchingTasks()) {
        Keyed keyed{dateKeyOf(task.dueAt, _zone), task};
        (keyed.day == today ? dueToday : others).push_back(std::move(keyed));
    }
    const auto dateOrder = [](const Keyed& a, const Keyed& b) {
        if (a.day.has_value() != b.day.has_value()) return a.day.has_value();
        return a.day && *a.day < *b.day;
    };
    std::stable_sort(others.begin(), others.end(), dateOrder);
    std::vector<Keyed> rows = std::move(dueToday);
    for (Keyed& keyed : others) {
        if (rows.size() >= kTaskRows) break;
        rows.push_back(std::move(keyed));
    }
    std::stable_sort(rows.begin(), rows.end(), dateOrder);

    std::vector<TaskGroup> groups;
    for (const Keyed& keyed : rows) {
        const QString label = taskGroupLabel(keyed.task, _zone);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const TaskGroup& g) { return g.label == label; });
        if (group == groups.end()) {
            groups.push_back({label, {}});
            group = std::prev(groups.end());
        }
        group->tasks.push_back(keyed.task);
    }
    return groups;
}

std::optional<QString> HomeState::taskTitleFrom(const QString& line) {
    static const QRegularExpression prefix(QStringLiteral("^(todo:|task:)\\s*"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = prefix.match(line);
    if (!match.hasMatch()) return std::nullopt;
    return line.mid(match.capturedLength());
}

QString HomeState::taskGroupLabel(const WorkspaceTask& task, const QTimeZone& zone) {
    if (!task.dueAt || task.dueAt->trimmed().isEmpty()) return QStringLiteral("No date");
    return formatDayKey(task.dueAt, zone);
}

bool HomeState::taskMatches(const WorkspaceTask& task, const QString& search) {
    if (search.isEmpty()) return true;
    const QString haystack = task.title + QLatin1Char(' ') + task.body + QLatin1Char(' ') + task.status;
    return haystack.toLower().contains(search.toLower());
}

QString HomeState::noteRowTime(const WorkspaceNote& note, const QTimeZone& zone) {
    return formatWhen(note.updatedAt.isEmpty() ? note.createdAt : note.updatedAt, zone);
}

QString HomeState::noteRowTitle(const WorkspaceNote& note) {
    return note.title.isEmpty() ? QStringLiteral("Untitled Note") : oneLineDisplay(note.title);
}

}  // namespace tamvo
