#include "screens/boards/task_focus_state.h"

#include "clock/clock.h"

#include <QPointer>

#include <algorithm>

namespace tamvo {

TaskFocusState::TaskFocusState(std::vector<WorkspaceTask> tasks,
                               std::function<QCoro::Task<void>(WorkspaceTask)> onComplete, std::function<void()> onExit,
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
    if (_position < int(_tasks.size()) - 1) {
        ++_position;
        _elapsed = 0;
        emit changed();
        return;
    }
    exit();
}

QCoro::Task<void> TaskFocusState::completeCurrent() {
    const std::optional<WorkspaceTask> task = current();
    if (task && _onComplete) {
        const QPointer<TaskFocusState> self(this);
        QCoro::Task<void> completion = _onComplete(*task);
        co_await std::move(completion);
        if (!self) co_return;
    }
    // The list the board holds now, which the completion may have changed.
    if (_position < int(_tasks.size()) - 1) {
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
