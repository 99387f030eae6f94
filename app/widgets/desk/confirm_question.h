#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace tamvo {

// A question that asks before something that cannot be taken back ("Delete “Kubernetes”?",
// "Sign out of Tamvo?"): its title, a line under it, and "Cancel" beside the button that does it.
// The keyboard starts on Cancel, and Esc or closing the window answers Cancel.
struct ConfirmQuestion {
    QString title;
    QString text;
    QString confirm;
    // Object names for the dialog and its two buttons.
    QString name;
    QString cancelName;
    QString confirmName;
};

// Shows the question over `context`; true only when the user chose the confirming button.
QCoro::Task<bool> askToConfirm(QWidget* context, ConfirmQuestion question);
// Asks and, once the user confirmed while `context` still lives, runs `then`.
void whenConfirmed(QWidget* context, ConfirmQuestion question, std::function<void()> then);

// "Sign out of Tamvo?", asked before the session ends.
ConfirmQuestion signOutQuestion();

}  // namespace tamvo
