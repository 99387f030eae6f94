#pragma once

#include <QCoro/QCoroTask>

namespace tamvo {

// Lets a task run on without anyone awaiting it; a failure goes to the uncaught-error hook
// instead of vanishing with the task.
void runUnawaited(QCoro::Task<void> task);

}  // namespace tamvo
