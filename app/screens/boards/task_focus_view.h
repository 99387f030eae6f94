#pragma once

#include "screens/boards/task_focus_state.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tamvo {

// Focus mode's view: one task in a large card with its timer, or "All tasks completed!".
class TaskFocusView : public QWidget {
    Q_OBJECT
public:
    TaskFocusView(std::vector<WorkspaceTask> tasks, TaskFocusState::Complete onComplete,
                  std::function<void()> onExit, QWidget* parent = nullptr);
    ~TaskFocusView() override;

    TaskFocusState& state() const { return *_state; }

private:
    void refresh();

    TaskFocusState* _state;
    QWidget* _empty;
    QWidget* _card;
    QLabel* _counter;
    QLabel* _timer;
    QLabel* _title;
    QLabel* _body;
    QHBoxLayout* _tags;
    QLabel* _error = nullptr;
    QWidget* _complete = nullptr;
    bool _completeHadKeyboard = false;
};

}  // namespace tamvo
