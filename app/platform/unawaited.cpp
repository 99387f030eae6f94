#include "platform/unawaited.h"

#include "platform/uncaught_errors.h"

#include <QTimer>

namespace tamvo {

namespace {

QCoro::Task<void> reportFailure(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        UncaughtErrors::report(std::current_exception());
    }
}

}  // namespace

void runUnawaited(QCoro::Task<void> task) { reportFailure(std::move(task)); }

void onNextLoopTurn(std::function<void()> callback) { QTimer::singleShot(0, std::move(callback)); }

}  // namespace tamvo
