#include "screens/desk_shell/unawaited.h"

#include "platform/uncaught_errors.h"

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

}  // namespace tamvo
