#pragma once

#include "os/process_runner.h"

#include <deque>
#include <functional>
#include <vector>

namespace tamvo::os {

// Records what would have run and answers with scripted results. Refuses what the real runner
// refuses, without recording it.
class FakeProcessRunner final : public ProcessRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        Millis timeout;
    };

    QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                   Millis timeout = Millis::zero()) override;

    // Answers for the coming calls, first in first out.
    void enqueue(ProcessResult result);
    // Answers calls once the queue is empty; without one they fail to start.
    void setHandler(std::function<ProcessResult(const Call&)> handler);

    const std::vector<Call>& calls() const { return _calls; }

private:
    std::vector<Call> _calls;
    std::deque<ProcessResult> _queued;
    std::function<ProcessResult(const Call&)> _handler;
};

}  // namespace tamvo::os
