#pragma once

// Tasks left running while a test drives the clock and the event loop.

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace tamvo::test {

// The outcome of a task left running while the test drives the clock and the event loop.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Outcome<void> {
    bool done = false;
    std::exception_ptr error;
};

template <typename T>
std::shared_ptr<Outcome<T>> launch(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> running, std::shared_ptr<Outcome<T>> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
            } else {
                out->value = co_await std::move(running);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// Rethrows the stored error so a test can catch it by type.
template <typename T>
void rethrow(const Outcome<T>& outcome) {
    if (outcome.error) std::rethrow_exception(outcome.error);
}

}  // namespace tamvo::test
