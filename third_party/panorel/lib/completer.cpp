#include "completer.h"

#include "panorel_errors.h"

#include "engine/binary_messenger.h"
#include "engine/engine.h"

#include <QPointer>

#include <coroutine>
#include <vector>

namespace panorel {

using uiengine::EncodableValue;

struct Completer::State {
    bool done = false;
    EncodableValue value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
    std::vector<std::function<void()>> listeners;

    void finish() {
        done = true;
        auto resumed = std::move(waiters);
        waiters.clear();
        for (std::coroutine_handle<> waiter : resumed) uiengine::postToMainLoop([waiter] { waiter.resume(); });
        auto called = std::move(listeners);
        listeners.clear();
        for (auto& listener : called) listener();
    }
};

namespace {

struct CompletionAwaiter {
    std::shared_ptr<Completer::State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

}  // namespace

Completer::Completer() : _state(std::make_shared<State>()) {}

bool Completer::isCompleted() const { return _state->done; }

void Completer::complete(EncodableValue value) const {
    if (_state->done) return;
    _state->value = std::move(value);
    _state->finish();
}

void Completer::completeError(std::exception_ptr error) const {
    if (_state->done) return;
    _state->error = std::move(error);
    _state->finish();
}

void Completer::onComplete(std::function<void()> listener) const {
    if (_state->done) {
        listener();
        return;
    }
    _state->listeners.push_back(std::move(listener));
}

QCoro::Task<EncodableValue> Completer::future() const {
    const std::shared_ptr<State> state = _state;
    CompletionAwaiter awaiter{state};
    co_await awaiter;
    if (state->error) std::rethrow_exception(state->error);
    co_return state->value;
}

QCoro::Task<std::optional<EncodableValue>> Completer::waitFor(tamvo::Millis limit) const {
    const Completer self = *this;
    if (!self.isCompleted()) {
        tamvo::SleepCanceller canceller;
        self.onComplete([canceller]() mutable { canceller.cancel(); });
        co_await tamvo::clock().sleepFor(limit, canceller);
    }
    if (!self.isCompleted()) co_return std::nullopt;
    if (self._state->error) std::rethrow_exception(self._state->error);
    co_return self._state->value;
}

std::optional<EncodableValue> Completer::value() const {
    if (!_state->done || _state->error) return std::nullopt;
    return _state->value;
}

namespace {

QCoro::Task<void> runReported(QPointer<uiengine::Engine> engine, QString context, QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (const tamvo::ClockGone&) {
        // The clock went away with its owner: nothing is left to report to.
    } catch (const OwnerDisposed&) {
    } catch (...) {
        if (engine) engine->reportError(context, std::current_exception());
    }
}

}  // namespace

void throwOwnerDisposed() { throw OwnerDisposed(); }

void startDetached(uiengine::Engine* engine, QString context, QCoro::Task<void> task) {
    runReported(QPointer<uiengine::Engine>(engine), std::move(context), std::move(task));
}

}  // namespace panorel
