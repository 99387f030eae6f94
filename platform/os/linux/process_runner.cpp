#include "os/linux/process_runner.h"

#include <QCoreApplication>
#include <QProcess>

#include <coroutine>

namespace tamvo::os {

namespace {

// Resumes the waiting coroutine once, from the event loop rather than from inside a QProcess
// signal, and not at all when the coroutine is gone by then.
class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    bool isDone() const { return _done; }

    void complete() {
        if (_done) return;
        _done = true;
        if (!_handle) return;
        std::weak_ptr<bool> alive = _alive;
        auto handle = _handle;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, handle] {
                if (!alive.expired()) handle.resume();
            },
            Qt::QueuedConnection);
    }

    struct Awaiter {
        Completion* c;
        bool await_ready() const noexcept { return c->_done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { c->_handle = h; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool _done = false;
    std::coroutine_handle<> _handle;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// A QProcess must not be deleted from inside its own signals, and an abandoned child must not
// outlive its run.
struct ProcessDisposer {
    void operator()(QProcess* p) const {
        p->disconnect();
        if (p->state() != QProcess::NotRunning) p->kill();
        p->deleteLater();
    }
};

}  // namespace

QCoro::Task<ProcessResult> LinuxProcessRunner::run(QString program, QStringList arguments, Millis timeout) {
    if (auto refused = refusal(program)) co_return *refused;

    std::unique_ptr<QProcess, ProcessDisposer> process(new QProcess);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());

    Completion done;
    bool timedOut = false;
    bool failedToStart = false;
    QProcess* const p = process.get();
    QObject::connect(p, &QProcess::finished, [&done] { done.complete(); });
    // A child that never started emits no finished().
    QObject::connect(p, &QProcess::errorOccurred, [&done, &failedToStart](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        failedToStart = true;
        done.complete();
    });

    process->start(QIODevice::ReadOnly);
    std::unique_ptr<Timer> deadline;
    if (timeout > Millis::zero() && !done.isDone()) {
        deadline = tamvo::clock().singleShot(timeout, [&done, &timedOut, p] {
            if (done.isDone() || p->state() == QProcess::NotRunning) return;
            timedOut = true;
            p->kill();
        });
    }
    co_await done.wait();
    deadline.reset();

    ProcessResult result;
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    if (timedOut) {
        result.status = ProcessResult::Status::TimedOut;
        result.errorMessage = QStringLiteral("%1 was killed after %2 ms").arg(program).arg(timeout.count());
    } else if (failedToStart) {
        result.status = ProcessResult::Status::FailedToStart;
        result.errorMessage = QStringLiteral("Could not start %1: %2").arg(program, process->errorString());
    } else if (process->exitStatus() == QProcess::CrashExit) {
        result.status = ProcessResult::Status::Crashed;
        result.errorMessage = QStringLiteral("%1 ended abnormally: %2").arg(program, process->errorString());
    } else {
        result.status = ProcessResult::Status::Exited;
        result.exitCode = process->exitCode();
    }
    co_return result;
}

}  // namespace tamvo::os
