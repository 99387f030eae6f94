#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace tamvo::test {

// The temporary folder that HOME and the XDG variables point at for this test run.
QString tempHome();
// Set by the tests' main while the folder exists.
void setTempHome(const QString& path);

// A session bus address where no bus is, for a process the test starts without a bus: its
// connections fail at once. With no address at all the D-Bus library would launch a session bus
// of its own through the test's X display (dbus-launch --autolaunch, which grabs the server and
// keeps clients of the display waiting), one for every display.
QString noSessionBus();

namespace detail {
// QCoro's waitFor never leaves its loop when the task throws, so the error is caught inside a
// wrapper coroutine and rethrown after the wait.
template <typename T>
QCoro::Task<std::optional<T>> capture(QCoro::Task<T> task, std::exception_ptr* error) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> captureVoid(QCoro::Task<void> task, std::exception_ptr* error) {
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
}  // namespace detail

// Runs the event loop until `task` finishes; returns its result or rethrows its exception.
template <typename T>
T run(QCoro::Task<T>&& task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::captureVoid(std::move(task), &error));
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> result = QCoro::waitFor(detail::capture(std::move(task), &error));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

// Sets TZ for the length of a scope (a zone name or a POSIX rule) and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz);
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    QByteArray _saved;
    bool _hadTz;
};

// Whether this program was built with the address sanitizer, whose quarantine keeps freed blocks
// resident and which pads every allocation: resident memory then says nothing of what the code
// holds, and tests of it skip (tests/expected_skips.txt lists them for that build).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitized = true;
#else
inline constexpr bool kAddressSanitized = false;
#endif
inline constexpr const char* kResidentMemoryUnderSanitizer =
    "resident memory says nothing of what the code holds under the address sanitizer";

// True in CI (CI=true), where every tool scripts/setup installs must be present.
bool toolsRequired();

// What a test that needs what only the system's owner could arrange (a folder of another user's,
// a file nobody may remove) does, whoever runs it: it runs again, alone, in a child process of
// this test program in a user and mount namespace of its own (unshare). There it is the
// superuser of its own files and may mount over them, in its namespace only, while everything
// else keeps its owner (a folder of the system's shows as nobody's).
struct NamespaceRun {
    bool passed = false;  // its one test ran and passed
    QString output;
};
// Runs the current test so; fails when the system allows no such namespace.
NamespaceRun runCurrentTestInOwnNamespace();
// Whether this process is that child.
bool inOwnNamespace();

// There: `source` bound over `target` while this lives. The mount goes before the test's folders
// are removed, so that no removal ever runs through it into `source`.
class BindMount {
public:
    BindMount(const QString& source, const QString& target);
    ~BindMount();
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    // Empty once mounted, else why not.
    const QString& error() const { return _error; }

private:
    QByteArray _target;
    QString _error;
};

// TAMVO_NEEDS(condition, what): a test that needs a tool or service of the machine skips without
// it on a developer's machine, but fails in CI, so that a missing package never passes unseen.
#define TAMVO_NEEDS(condition, what)                                          \
    do {                                                                      \
        if (!(condition)) {                                                   \
            if (::tamvo::test::toolsRequired()) GTEST_FAIL() << (what) << " (required in CI)"; \
            GTEST_SKIP() << (what);                                           \
        }                                                                     \
    } while (false)

// Processes queued events until `done()` holds or `maxRounds` rounds of the event loop passed.
bool processEventsUntil(const std::function<bool()>& done, int maxRounds = 1000);

}  // namespace tamvo::test
