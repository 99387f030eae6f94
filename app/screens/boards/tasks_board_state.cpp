#include "screens/boards/tasks_board_state.h"

#include "screens/boards/board_failure.h"
#include "clock/clock.h"
#include "platform/labels.h"

#include <QPointer>

#include <cmath>
#include <exception>

namespace tamvo {

TasksBoardState::TasksBoardState(std::shared_ptr<const TamvoClient> client, QTimeZone zone, QObject* parent)
    : QObject(parent),
      _client(std::move(client)),
      _zone(std::move(zone)),
      _loads(new BoardLoads([this](bool quiet) { return load(quiet); }, this)) {
    _selectedDate = todayKey();
}

TasksBoardState::~TasksBoardState() = default;

void TasksBoardState::start() {
    _selectedDate = todayKey();
    loadData();
}

QCoro::Task<void> TasksBoardState::loadData() { return _loads->shown(); }

void TasksBoardState::reloadAfterFailure() {
    if (_error && !_disposed) _loads->quiet();
}

QCoro::Task<void> TasksBoardState::load(bool quiet) {
    const QPointer<TasksBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    if (!quiet) {
        _loading = true;
        _error.reset();
        emit changed();
    }
    std::exception_ptr failure;
    std::vector<WorkspaceTask> tasks;
    std::vector<WorkspaceNote> notes;
    try {
        QCoro::Task<std::vector<WorkspaceTask>> tasksCall = client->listTasks();
        tasks = co_await std::move(tasksCall);
        QCoro::Task<std::vector<WorkspaceNote>> notesCall = client->listNotes();
        notes = co_await std::move(notesCall);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    const std::optional<QString> error =
        failure ? std::optional<QString>(boardFailureText(failure, QStringLiteral("Could not load tasks."))) : std::nullopt;
    if (quiet && error == _error && (failure || (tasks == _tasks && notes == _notes))) co_return;
    _error = error;
    if (!failure) {
        _tasks = std::move(tasks);
        _notes = std::move(notes);
    }
    if (!quiet) _loading = false;
    emit changed();
}

QCoro::Task<std::optional<SendRefusal>> TasksBoardState::createTask(QString title, CreateTaskOptions options) {
    const QPointer<TasksBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(kNewTaskBusyId);
    std::exception_ptr failure;
    std::optional<WorkspaceTask> created;
    try {
        QCoro::Task<WorkspaceTask> call = client->createTask(title, options);
        created = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return SendRefusal(QStringLiteral("The tasks board was closed."));
    std::optional<SendRefusal> refused;
    // The composer keeps the draft and says why; the board's list is as it was.
    if (created) _tasks.insert(_tasks.begin(), std::move(*created));
    else refused = SendRefusal::of(failure, QStringLiteral("Could not create task."));
    setBusy(std::nullopt);
    co_return refused;
}

void TasksBoardState::addCreated(const WorkspaceTask& task) {
    if (_disposed || std::any_of(_tasks.begin(), _tasks.end(), [&](const WorkspaceTask& t) { return t.id == task.id; })) return;
    _tasks.insert(_tasks.begin(), task);
    emit changed();
}

QCoro::Task<void> TasksBoardState::updateTask(QString id, nlohmann::ordered_json fields) {
    const QPointer<TasksBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(id);
    std::exception_ptr failure;
    std::optional<WorkspaceTask> updated;
    try {
        QCoro::Task<WorkspaceTask> call = client->updateTask(id, fields);
        updated = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (updated) {
        for (WorkspaceTask& task : _tasks)
            if (task.id == id) task = *updated;
    } else {
        _error = boardFailureText(failure);
    }
    setBusy(std::nullopt);
}

QCoro::Task<void> TasksBoardState::deleteTask(QString id) {
    const QPointer<TasksBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(id);
    std::exception_ptr failure;
    try {
        QCoro::Task<void> call = client->deleteTask(id);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return;
    if (!failure) std::erase_if(_tasks, [&](const WorkspaceTask& t) { return t.id == id; });
    else _error = boardFailureText(failure);
    setBusy(std::nullopt);
}

QCoro::Task<std::optional<QString>> TasksBoardState::completeTask(WorkspaceTask task) {
    const QPointer<TasksBoardState> self(this);
    const std::shared_ptr<const TamvoClient> client = _client;
    setBusy(task.id);
    std::exception_ptr failure;
    std::optional<WorkspaceTask> updated;
    try {
        const nlohmann::ordered_json fields = {{"status", "done"}};
        QCoro::Task<WorkspaceTask> call = client->updateTask(task.id, fields);
        updated = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || _disposed) co_return QStringLiteral("The tasks board was closed.");
    std::optional<QString> refused;
    if (updated) {
        for (WorkspaceTask& t : _tasks)
            if (t.id == task.id) t = *updated;
    } else {
        refused = boardFailureText(failure, QStringLiteral("Could not complete task."));
    }
    setBusy(std::nullopt);
    co_return refused;
}

std::vector<WorkspaceTask> TasksBoardState::focusTasks() const {
    std::vector<WorkspaceTask> out = scopedTasks();
    std::erase_if(out, [](const WorkspaceTask& t) { return t.status == QLatin1String("done"); });
    return out;
}

QCoro::Task<void> TasksBoardState::cycleTaskStatus(WorkspaceTask task) {
    nlohmann::ordered_json fields = {{"status", nextStatus(task.status).toStdString()}};
    QCoro::Task<void> update = updateTask(task.id, std::move(fields));
    co_await std::move(update);
}

QString TasksBoardState::nextStatus(const QString& status) {
    if (status == QLatin1String("todo")) return QStringLiteral("doing");
    if (status == QLatin1String("doing")) return QStringLiteral("done");
    return QStringLiteral("todo");
}

void TasksBoardState::dispose() {
    _disposed = true;
}

void TasksBoardState::setBusy(std::optional<QString> id) {
    _busyId = std::move(id);
    emit changed();
}

void TasksBoardState::setLayout(TaskViewLayout layout) {
    _layout = layout;
    emit changed();
}

void TasksBoardState::toggleFocusMode() {
    setFocusMode(!_focusMode);
}

void TasksBoardState::setFocusMode(bool on) {
    _focusMode = on;
    emit changed();
}

void TasksBoardState::setScope(DateScope scope) {
    _scope = scope;
    emit changed();
}

void TasksBoardState::setSelectedDate(const QString& key) {
    _selectedDate = key;
    emit changed();
}

void TasksBoardState::shiftDayOffset(int days) {
    _dayOffset += days;
    emit changed();
}

void TasksBoardState::setQuery(const QString& text) {
    _query = text.trimmed().toLower();
    emit changed();
}

void TasksBoardState::toggleShowCompleted() {
    _showCompleted = !_showCompleted;
    emit changed();
}

QString TasksBoardState::todayKey() const {
    return formatDateKey(clock().now().toTimeZone(_zone).date());
}

bool TasksBoardState::inScope(const WorkspaceTask& task, DateScope scope, const QString& selectedDate,
                              const QString& todayKey, const QTimeZone& zone) {
    const std::optional<QString> key = getTaskDateKey(task, zone);
    switch (scope) {
    case DateScope::day: return key == selectedDate;
    case DateScope::all: return true;
    case DateScope::upcoming: return key && *key > todayKey;
    case DateScope::nodate: return !key;
    case DateScope::overdue: return task.status != QLatin1String("done") && key && *key < todayKey;
    }
    return false;
}

bool TasksBoardState::matchesQuery(const WorkspaceTask& task, const QString& query) {
    if (query.isEmpty()) return true;
    const QString haystack = task.title + u' ' + task.body + u' ' + task.tags().join(u' ');
    return haystack.toLower().contains(query);
}

int TasksBoardState::percentOf(int done, int total) {
    if (total <= 0) return 0;
    return int(std::lround(double(done) * 100.0 / double(total)));
}

std::vector<WorkspaceTask> TasksBoardState::scopedTasks() const {
    const QString today = todayKey();
    std::vector<WorkspaceTask> out;
    for (const WorkspaceTask& task : _tasks)
        if (inScope(task, _scope, _selectedDate, today, _zone)) out.push_back(task);
    return out;
}

std::vector<WorkspaceTask> TasksBoardState::visibleTasks() const {
    std::vector<WorkspaceTask> out = scopedTasks();
    std::erase_if(out, [&](const WorkspaceTask& t) { return !matchesQuery(t, _query); });
    return out;
}

std::vector<WorkspaceTask> TasksBoardState::group(const QString& status) const {
    std::vector<WorkspaceTask> out = visibleTasks();
    std::erase_if(out, [&](const WorkspaceTask& t) { return t.status != status; });
    return out;
}

std::optional<TaskProgressFigures> TasksBoardState::progress() const {
    const std::vector<WorkspaceTask> visible = visibleTasks();
    if (visible.empty()) return std::nullopt;
    TaskProgressFigures f;
    f.total = int(visible.size());
    for (const WorkspaceTask& t : visible) {
        if (t.status == QLatin1String("done")) ++f.done;
        else if (t.status == QLatin1String("doing")) ++f.inProgress;
    }
    f.percent = percentOf(f.done, f.total);
    return f;
}

TaskDateStripInputs TasksBoardState::stripInputs() {
    const QPointer<TasksBoardState> self(this);
    TaskDateStripInputs inputs;
    inputs.selectedDateKey = _selectedDate;
    inputs.scope = _scope;
    inputs.tasks = _tasks;
    inputs.weekOffset = _dayOffset;
    inputs.onSelectDate = [self](const QString& key) {
        if (self) self->setSelectedDate(key);
    };
    inputs.onScopeChanged = [self](DateScope scope) {
        if (self) self->setScope(scope);
    };
    inputs.onShiftWeek = [self](int days) {
        if (self) self->shiftDayOffset(days);
    };
    return inputs;
}

}  // namespace tamvo
