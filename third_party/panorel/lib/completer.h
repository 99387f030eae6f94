#pragma once

#include "engine/encodable_value.h"
#include "clock/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace uiengine {
class Engine;
}

namespace panorel {

// A value that arrives later, awaited by any number of coroutines. Copies share one state.
// Completing twice keeps the first value. Waiters resume on a later turn of the event loop,
// never inside complete().
class Completer {
public:
    Completer();

    bool isCompleted() const;
    void complete(uiengine::EncodableValue value = {}) const;
    void completeError(std::exception_ptr error) const;
    // Runs `listener` right when the completer completes (at once when it already has).
    void onComplete(std::function<void()> listener) const;

    // The value once it arrives; rethrows a completion error.
    QCoro::Task<uiengine::EncodableValue> future() const;
    // The value, or none when `limit` passes first (on the process clock).
    QCoro::Task<std::optional<uiengine::EncodableValue>> waitFor(tamvo::Millis limit) const;

    // The value when completed with one.
    std::optional<uiengine::EncodableValue> value() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

[[noreturn]] void throwOwnerDisposed();

// Awaits `task`, then unwinds with OwnerDisposed when `owner` was deleted meanwhile: code after
// a wait never touches an object that is gone.
template <typename T>
QCoro::Task<T> guarded(QObject* owner, QCoro::Task<T> task);

// Runs `task` to its end without anyone awaiting it; a failure goes to the engine's error hooks
// under `context`.
void startDetached(uiengine::Engine* engine, QString context, QCoro::Task<void> task);

template <typename T>
QCoro::Task<T> guarded(QObject* owner, QCoro::Task<T> task) {
    const QPointer<QObject> alive(owner);
    // A failure that arrives after the owner went is an OwnerDisposed too: the caller's handler
    // must not touch the owner either.
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await task;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) throwOwnerDisposed();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await task);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) throwOwnerDisposed();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*value);
    }
}

}  // namespace panorel
