#pragma once

#include <QCoro/QCoroTask>

#include <functional>

namespace tamvo {

// Lets a task run on without anyone awaiting it; a failure goes to the uncaught-error hook
// instead of vanishing with the task.
void runUnawaited(QCoro::Task<void> task);

// Runs `callback` once on the next turn of the event loop: the stand-in for "after the next
// frame" where no frame hook was given.
void onNextLoopTurn(std::function<void()> callback);

}  // namespace tamvo
