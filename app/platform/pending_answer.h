#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tamvo {

// The answer to a question asked in a window of its own (a dialog), awaited by the coroutine that
// asked: settled once, by the window's end or by its going unanswered (its parent went). The asker
// resumes on the next turn of the event loop, never inside the window's own signal or destructor,
// and whichever comes first of the answer and the wait does not matter.
//
//     auto answer = std::make_shared<PendingAnswer<bool>>();
//     connect(box, &QDialog::finished, box, [answer](int r) { answer->settle(r == QDialog::Accepted, answer); });
//     connect(box, &QObject::destroyed, [answer] { answer->settle(std::nullopt, answer); });
//     std::optional<bool> result = co_await answer->wait();
//
// The awaiting coroutine keeps its own reference to the answer across the wait.
template <typename T>
class PendingAnswer {
public:
    void settle(std::optional<T> answer, const std::shared_ptr<PendingAnswer>& self) {
        if (_ready) return;
        _ready = true;
        _value = std::move(answer);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (auto handle = std::exchange(self->_waiting, {})) handle.resume();
            },
            Qt::QueuedConnection);
    }

    // Borrows the answer: GCC 12 destroys a brace-initialised awaiter temporary twice, so it owns
    // no reference of its own.
    struct Awaiter {
        PendingAnswer* answer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { answer->_waiting = handle; }
        std::optional<T> await_resume() const { return answer->_value; }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<T> _value;
    bool _ready = false;
    std::coroutine_handle<> _waiting;
};

}  // namespace tamvo
