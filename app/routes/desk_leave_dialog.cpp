#include "routes/desk_controller.h"

#include "platform/pending_answer.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace tamvo {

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
        auto state = std::make_shared<PendingAnswer<bool>>();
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
        co_return co_await state->wait();
    };
}

}  // namespace tamvo
