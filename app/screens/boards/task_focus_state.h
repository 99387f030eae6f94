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
    // Marks a task done on the backend; answers why not when it could not, none when it did.
    using Complete = std::function<QCoro::Task<std::optional<QString>>(WorkspaceTask)>;

    TaskFocusState(std::vector<WorkspaceTask> tasks, Complete onComplete, std::function<void()> onExit,
                   QObject* parent = nullptr);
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

    // Why the last completion did not go through; the task stays shown. Cleared by the next move.
    const std::optional<QString>& error() const { return _error; }
    bool completing() const { return _completing; }

    void skip();
    // Completes the task shown and goes on to the task after it in the list the view holds once
    // the completion is done (the board drops done tasks from it); after the last, leaves.
    QCoro::Task<void> completeCurrent();
    void exit();

signals:
    void changed();

private:
    std::vector<WorkspaceTask> _tasks;
    Complete _onComplete;
    std::optional<QString> _error;
    bool _completing = false;
    std::function<void()> _onExit;
    int _position = 0;
    int _elapsed = 0;
    std::unique_ptr<Timer> _ticker;
};

}  // namespace tamvo
