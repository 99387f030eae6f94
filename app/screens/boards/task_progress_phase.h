#pragma once

#include <QString>

namespace tamvo {

// The stage of the day's work the progress card names.
enum class TaskProgressPhase { idle, started, overHalf, allDone };

TaskProgressPhase taskProgressPhase(int percent, int total);
QString taskProgressTitle(TaskProgressPhase phase);
// " · 2 of 5 completed"; the " (1 in progress)" part is apart, drawn in another colour.
QString taskProgressCounts(int done, int total);
QString taskProgressInProgress(int inProgress);

}  // namespace tamvo
