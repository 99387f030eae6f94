#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace tamvo {

// Where coroutine and task failures end up when they reach the top of the UI layer with nobody
// awaiting them. One handler per process; it answers whether it handled the failure, and a new
// handler that wants the old one to keep working calls it itself.
class UncaughtErrors {
public:
    using Handler = std::function<bool(const QString& error, const QString& stack)>;

    UncaughtErrors() = delete;

    static Handler handler();
    static void setHandler(Handler handler);

    // Hands a failure to the handler; false when there is none or it did not handle the failure.
    static bool report(const QString& error, const QString& stack);
    // The same for a caught exception: its text, and the stack of the place that caught it
    // (an exception carries no stack of its own).
    static bool report(std::exception_ptr error);
    // The text of a caught exception ("unknown error" for one that is no std::exception).
    static QString describe(const std::exception_ptr& error);
};

}  // namespace tamvo
