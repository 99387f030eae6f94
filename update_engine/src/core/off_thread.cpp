#include "core/off_thread.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace tamvo::update {

QCoro::Task<void> runOffThread(std::function<void()> work) {
    // QtConcurrent carries only QException subclasses across, so the error travels as a value.
    QFuture<std::exception_ptr> done = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    });
    const std::exception_ptr error = co_await std::move(done);
    if (error) std::rethrow_exception(error);
}

}  // namespace tamvo::update
