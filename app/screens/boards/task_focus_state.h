#pragma once

#include "api/models/workspace_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

class Timer;

// Focus mode: one task at a time with a running timer.
class TaskFocusState : public QObject {
    Q_OBJECT

public:
    TaskFocusState(std::vector<WorkspaceTask> tasks, std::function<QCoro::Task<void>(WorkspaceTask)> onComplete,
                   std::function<void()> onExit, QObject* parent = nullptr);
    ~TaskFocusState() override;

    // New lists keep the position and the elapsed time.
    void setTasks(std::vector<WorkspaceTask> tasks);
    const std::vector<WorkspaceTask>& tasks() const { return _tasks; }
    int position() const { return _position; }
    int elapsed() const { return _elapsed; }
    // The position, held inside the list.
    int shownIndex() const;
    std::optional<WorkspaceTask> current() const;
    // "TASK 2 OF 5".
    QString counterText() const;
    // "01:05"; minutes are not wrapped into hours.
    QString timerText() const;
    static QString formatElapsed(int seconds);

    void skip();
    QCoro::Task<void> completeCurrent();
    void exit();

signals:
    void changed();

private:
    std::vector<WorkspaceTask> _tasks;
    std::function<QCoro::Task<void>(WorkspaceTask)> _onComplete;
    std::function<void()> _onExit;
    int _position = 0;
    int _elapsed = 0;
    std::unique_ptr<Timer> _ticker;
};

}  // namespace tamvo
