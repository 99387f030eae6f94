#include "screens/boards/task_progress_celebration.h"

#include "clock/clock.h"

namespace tamvo {

TaskProgressCelebration::TaskProgressCelebration(int percent, QObject* parent)
    : QObject(parent), _prevPercent(percent) {}

TaskProgressCelebration::~TaskProgressCelebration() = default;

void TaskProgressCelebration::update(int total, int percent) {
    if (percent == 100 && _prevPercent < 100 && total > 0 && !_celebrating) {
        _celebrating = true;
        emit burstStarted();
        _end = clock().singleShot(Millis(kCelebrateMs), [this] {
            if (!_attached) return;
            _celebrating = false;
            emit celebrationEnded();
        });
    }
    if (percent < 100) emit shineStopped();
    _prevPercent = percent;
}

void TaskProgressCelebration::detach() {
    _attached = false;
    _end.reset();
}

}  // namespace tamvo
