#include "platform/uncaught_errors.h"

#include "platform/call_stack.h"

#include <mutex>

namespace tamvo {

namespace {

std::mutex g_mutex;

UncaughtErrors::Handler& slot() {
    static UncaughtErrors::Handler handler;
    return handler;
}

}  // namespace

QString UncaughtErrors::describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

UncaughtErrors::Handler UncaughtErrors::handler() {
    const std::lock_guard lock(g_mutex);
    return slot();
}

void UncaughtErrors::setHandler(Handler handler) {
    const std::lock_guard lock(g_mutex);
    slot() = std::move(handler);
}

bool UncaughtErrors::report(const QString& error, const QString& stack) {
    // Called outside the lock: a handler may report again or replace itself.
    const Handler current = handler();
    return current ? current(error, stack) : false;
}

bool UncaughtErrors::report(std::exception_ptr error) {
    return report(describe(error), currentCallStack(1));
}

}  // namespace tamvo
