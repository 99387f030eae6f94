#include "screens/boards/task_focus_state.h"

#include "clock/clock.h"

#include <QPointer>

#include <algorithm>

namespace tamvo {

TaskFocusState::TaskFocusState(std::vector<WorkspaceTask> tasks, Complete onComplete, std::function<void()> onExit,
                               QObject* parent)
    : QObject(parent), _tasks(std::move(tasks)), _onComplete(std::move(onComplete)), _onExit(std::move(onExit)) {
    _ticker = clock().periodic(Millis(1000), [this] {
        ++_elapsed;
        emit changed();
    });
}

TaskFocusState::~TaskFocusState() = default;

void TaskFocusState::setTasks(std::vector<WorkspaceTask> tasks) {
    _tasks = std::move(tasks);
    emit changed();
}

int TaskFocusState::shownIndex() const {
    if (_tasks.empty()) return 0;
    return std::clamp(_position, 0, int(_tasks.size()) - 1);
}

std::optional<WorkspaceTask> TaskFocusState::current() const {
    if (_tasks.empty()) return std::nullopt;
    return _tasks[std::size_t(shownIndex())];
}

QString TaskFocusState::counterText() const {
    return QStringLiteral("TASK %1 OF %2").arg(shownIndex() + 1).arg(_tasks.size());
}

QString TaskFocusState::timerText() const {
    return formatElapsed(_elapsed);
}

QString TaskFocusState::formatElapsed(int seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void TaskFocusState::skip() {
    _error.reset();
    if (_position < int(_tasks.size()) - 1) {
        ++_position;
        _elapsed = 0;
        emit changed();
        return;
    }
    exit();
}

QCoro::Task<void> TaskFocusState::completeCurrent() {
    if (_completing) co_return;
    const std::optional<WorkspaceTask> task = current();
    if (!task) {
        exit();
        co_return;
    }
    const int shown = shownIndex();
    std::optional<QString> failure;
    if (_onComplete) {
        const QPointer<TaskFocusState> self(this);
        _completing = true;
        _error.reset();
        emit changed();
        QCoro::Task<std::optional<QString>> completion = _onComplete(*task);
        failure = co_await std::move(completion);
        if (!self) co_return;
        _completing = false;
    }
    if (failure) {
        // Not done: the task stays shown with the reason.
        _error = std::move(failure);
        emit changed();
        co_return;
    }
    // The list the view holds now, which the completion may have changed: the next task is the one
    // after the completed task, or the one that took its place when the board dropped it.
    const auto still = std::find_if(_tasks.begin(), _tasks.end(), [&](const WorkspaceTask& t) { return t.id == task->id; });
    const int next = still != _tasks.end() ? int(still - _tasks.begin()) + 1 : shown;
    if (next < int(_tasks.size())) {
        _position = next;
        _elapsed = 0;
        emit changed();
        co_return;
    }
    exit();
}

void TaskFocusState::exit() {
    if (_onExit) _onExit();
}

}  // namespace tamvo
