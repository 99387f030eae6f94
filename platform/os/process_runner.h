#pragma once

#include "clock/clock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamvo::os {

struct ProcessResult {
    enum class Status {
        Exited,         // ran to its end; exitCode holds its status
        Crashed,        // ended by a signal
        TimedOut,       // killed when its time ran out
        FailedToStart,  // missing, not executable, or could not be started
        Refused,        // never started: the request broke the rules of run()
    };

    Status status = Status::FailedToStart;
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    // Why the run did not end normally; empty for Status::Exited.
    QString errorMessage;

    bool succeeded() const { return status == Status::Exited && exitCode == 0; }

    static ProcessResult exited(int code, QByteArray out = {}, QByteArray err = {});
    static ProcessResult failure(Status status, QString message);
};

// Child processes, without a shell.
class ProcessRunner {
public:
    virtual ~ProcessRunner();

    // Runs `program`, which must be an absolute path (never looked up on PATH), with `arguments`
    // handed over one by one, unparsed. Standard input is empty. With a non-zero `timeout` the
    // child is killed once that much time has passed on the clock layer.
    virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                           Millis timeout = Millis::zero()) = 0;

    // The answer every runner gives instead of starting `program`, or nothing when it may run.
    static std::optional<ProcessResult> refusal(const QString& program);
};

}  // namespace tamvo::os
