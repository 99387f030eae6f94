#include "screens/boards/task_progress_phase.h"

namespace tamvo {

TaskProgressPhase taskProgressPhase(int percent, int total) {
    if (percent == 100 && total > 0) return TaskProgressPhase::allDone;
    // Exactly half is not over halfway.
    if (percent > 50) return TaskProgressPhase::overHalf;
    if (percent >= 1) return TaskProgressPhase::started;
    return TaskProgressPhase::idle;
}

QString taskProgressTitle(TaskProgressPhase phase) {
    switch (phase) {
    case TaskProgressPhase::allDone: return QStringLiteral("All caught up for today!");
    case TaskProgressPhase::overHalf: return QStringLiteral("Over halfway there!");
    case TaskProgressPhase::started: return QStringLiteral("Building momentum");
    case TaskProgressPhase::idle: break;
    }
    return QStringLiteral("Today's Focus");
}

QString taskProgressCounts(int done, int total) {
    return QStringLiteral(" · %1 of %2 completed").arg(done).arg(total);
}

QString taskProgressInProgress(int inProgress) {
    if (inProgress <= 0) return QString();
    return QStringLiteral(" (%1 in progress)").arg(inProgress);
}

}  // namespace tamvo
