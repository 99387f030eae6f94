#include "widgets/desk/confirm_question.h"

#include "platform/pending_answer.h"
#include "platform/unawaited.h"
#include "theme/canvas.h"
#include "widgets/desk/desk_paint.h"
#include "widgets/desk/quiet_button.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace tamvo {

QCoro::Task<bool> askToConfirm(QWidget* context, ConfirmQuestion question) {
    auto* dialog = new QDialog(context);
    dialog->setObjectName(question.name);
    dialog->setWindowTitle(question.title);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(question.title, dialog);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Canvas::sansFont({.fontSize = 16, .fontWeight = 700}).font);
    column->addWidget(title);
    auto* text = new QLabel(question.text, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QuietButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(question.cancelName);
    auto* confirm = new QuietButton(question.confirm, dialog);
    confirm->setObjectName(question.confirmName);
    confirm->setStyleSheet(QStringLiteral("color: %1;").arg(deskpaint::css(Canvas::danger)));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    QObject::connect(cancel, &QuietButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QuietButton::clicked, dialog, &QDialog::accept);
    // A Space or Enter that reaches the question at once keeps what is there.
    cancel->setFocus(Qt::OtherFocusReason);
    // The answer is kept apart from the dialog, which goes once it ended (or with its parent).
    auto answer = std::make_shared<PendingAnswer<bool>>();
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        answer->settle(result == QDialog::Accepted, answer);
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer->settle(std::nullopt, answer); });
    dialog->open();
    const std::optional<bool> accepted = co_await answer->wait();
    co_return accepted.value_or(false);
}

namespace {

QCoro::Task<void> runWhenConfirmed(QPointer<QWidget> context, ConfirmQuestion question, std::function<void()> then) {
    if (!context) co_return;
    const bool confirmed = co_await askToConfirm(context, std::move(question));
    if (confirmed && context) then();
}

}  // namespace

void whenConfirmed(QWidget* context, ConfirmQuestion question, std::function<void()> then) {
    runUnawaited(runWhenConfirmed(context, std::move(question), std::move(then)));
}

ConfirmQuestion signOutQuestion() {
    return {.title = QStringLiteral("Sign out of Tamvo?"),
            .text = QStringLiteral("You will need to sign in again to use Tamvo on this computer."),
            .confirm = QStringLiteral("Sign out"),
            .name = QStringLiteral("signOutQuestion"),
            .cancelName = QStringLiteral("signOutCancel"),
            .confirmName = QStringLiteral("signOutConfirm")};
}

}  // namespace tamvo
