#include "routes/desk_controller.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <coroutine>
#include <utility>

namespace tamvo {

namespace {

// The answer of one question, filled once by the box's end or its destruction.
struct PendingAnswer {
    std::optional<bool> value;
    bool ready = false;
    std::coroutine_handle<> waiting;

    void settle(std::optional<bool> answer, const std::shared_ptr<PendingAnswer>& self) {
        if (ready) return;
        ready = true;
        value = answer;
        // Resume from the event loop, never from inside the box's own signal or destructor.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (auto handle = std::exchange(self->waiting, {})) handle.resume();
            },
            Qt::QueuedConnection);
    }
};

// Borrows the answer: the asking coroutine's own `state` keeps it alive across the wait. Owning it
// here is not safe with GCC 12, which destroys a brace-initialised awaiter temporary twice and so
// would drop a reference it never took.
struct AnswerAwaiter {
    PendingAnswer* state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiting = handle; }
    std::optional<bool> await_resume() const { return state->value; }
};

}  // namespace

DeskController::LeaveDialog makeLeaveDialog(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner]() -> QCoro::Task<std::optional<bool>> {
        if (!owner) co_return true;
        auto* box = new QMessageBox(owner);
        box->setObjectName(QStringLiteral("leaveNoteDialog"));
        box->setWindowTitle(DeskController::kLeaveTitle);
        box->setText(DeskController::kLeaveTitle);
        box->setInformativeText(DeskController::kLeaveText);
        QPushButton* stay = box->addButton(DeskController::kStay, QMessageBox::RejectRole);
        stay->setObjectName(QStringLiteral("leaveNoteStay"));
        QPushButton* leave = box->addButton(DeskController::kLeave, QMessageBox::AcceptRole);
        leave->setObjectName(QStringLiteral("leaveNoteLeave"));
        // Enter keeps the edits; Escape and closing the window end on Stay as well.
        box->setDefaultButton(stay);
        auto state = std::make_shared<PendingAnswer>();
        QObject::connect(box, &QDialog::finished, box, [box, stay, leave, state] {
            const QAbstractButton* clicked = box->clickedButton();
            std::optional<bool> answer;
            if (clicked == leave) answer = true;
            else if (clicked == stay) answer = false;
            state->settle(answer, state);
            box->deleteLater();
        });
        QObject::connect(box, &QObject::destroyed, [state] { state->settle(std::nullopt, state); });
        box->open();
        co_return co_await AnswerAwaiter{state.get()};
    };
}

}  // namespace tamvo
