#include "os/fake/fake_process_runner.h"

namespace tamvo::os {

QCoro::Task<ProcessResult> FakeProcessRunner::run(QString program, QStringList arguments, Millis timeout) {
    if (auto refused = refusal(program)) co_return *refused;
    _calls.push_back({program, arguments, timeout});
    if (!_queued.empty()) {
        ProcessResult next = std::move(_queued.front());
        _queued.pop_front();
        co_return next;
    }
    if (_handler) co_return _handler(_calls.back());
    co_return ProcessResult::failure(ProcessResult::Status::FailedToStart,
                                     QStringLiteral("No scripted result for %1").arg(program));
}

void FakeProcessRunner::enqueue(ProcessResult result) { _queued.push_back(std::move(result)); }

void FakeProcessRunner::setHandler(std::function<ProcessResult(const Call&)> handler) {
    _handler = std::move(handler);
}

}  // namespace tamvo::os
