#pragma once

#include <QCoro/QCoroTask>

namespace tamvo {

// Refuses a restart while the native side captures (dictation, assistant or a meeting).
class CaptureBusyGuard {
public:
    CaptureBusyGuard() = delete;
    // False exactly when the native side's "busy" is true. The capture channel answers busy when
    // the native side fails to answer, so a failing query never lets a restart end a recording.
    static QCoro::Task<bool> canRestart();
};

}  // namespace tamvo
