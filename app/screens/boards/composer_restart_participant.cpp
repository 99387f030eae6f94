#include "screens/boards/composer_restart_participant.h"

#include "theme/canvas.h"
#include "widgets/desk/quiet_button.h"

#include <QCoroSignal>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace tamvo {

ComposerRestartParticipant::ComposerRestartParticipant(QWidget* composer, std::function<bool()> hasPending,
                                                       std::function<void()> discard, Texts texts)
    : QObject(composer), _composer(composer), _hasPending(std::move(hasPending)), _discard(std::move(discard)),
      _texts(std::move(texts)) {
    composer->installEventFilter(this);
}

ComposerRestartParticipant::~ComposerRestartParticipant() {
    if (_coordinator) _coordinator->unregisterParticipant(this);
}

bool ComposerRestartParticipant::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _composer && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) && !_coordinator) {
        _coordinator = DeskSaveCoordinator::maybeOf(_composer);
        if (_coordinator) _coordinator->registerParticipant(this);
    }
    return QObject::eventFilter(watched, event);
}

bool ComposerRestartParticipant::hasPending() const { return _hasPending && _hasPending(); }

QCoro::Task<void> ComposerRestartParticipant::flush() { co_return; }

QCoro::Task<DeskSaveDisposition> ComposerRestartParticipant::resolveForRestart() { return askToDiscard(_texts.text); }

QCoro::Task<DeskSaveDisposition> ComposerRestartParticipant::resolveForQuit() {
    return askToDiscard(_texts.quitText.isEmpty() ? _texts.text : _texts.quitText);
}

QCoro::Task<DeskSaveDisposition> ComposerRestartParticipant::askToDiscard(QString message) {
    if (!hasPending()) co_return DeskSaveDisposition::ready;
    QPointer<ComposerRestartParticipant> self(this);
    QPointer<QDialog> dialog = new QDialog(_composer ? _composer->window() : nullptr);
    dialog->setObjectName(QStringLiteral("discardDraftDialog"));
    dialog->setWindowTitle(_texts.title);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(_texts.title, dialog);
    title->setFont(Canvas::sansFont({.fontSize = 16, .fontWeight = 700}).font);
    column->addWidget(title);
    auto* text = new QLabel(message, dialog);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QuietButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("discardDraftCancel"));
    auto* discard = new QuietButton(QStringLiteral("Discard"), dialog);
    discard->setObjectName(QStringLiteral("discardDraftDiscard"));
    buttons->addWidget(cancel);
    buttons->addWidget(discard);
    column->addLayout(buttons);
    QObject::connect(cancel, &QuietButton::clicked, dialog, &QDialog::reject);
    QObject::connect(discard, &QuietButton::clicked, dialog, &QDialog::accept);
    QDialog* shown = dialog;
    shown->open();
    const std::optional<int> result = co_await qCoro(shown, &QDialog::finished);
    // Deleted only now: a dialog deleted on close takes the wait's wake-up with it.
    if (dialog) dialog->deleteLater();
    if (!self || !result || *result != QDialog::Accepted) co_return DeskSaveDisposition::aborted;
    if (_discard) _discard();
    co_return DeskSaveDisposition::ready;
}

}  // namespace tamvo
