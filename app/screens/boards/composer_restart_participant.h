#pragma once

#include "updater/desk_save_coordinator.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace tamvo {

// Lets a board's composer take part in the restart that installs an update, and in quitting: an
// unsent draft cannot be saved, so they ask whether to discard it. Registers with the save coordinator
// above the composer once it is shown, and unregisters when the composer goes.
class ComposerRestartParticipant : public QObject, public DeskSaveParticipant {
    Q_OBJECT
public:
    struct Texts {
        QString title;  // "Discard task draft?"
        QString text;
        QString quitText;  // the same question before the app quits
    };

    ComposerRestartParticipant(QWidget* composer, std::function<bool()> hasPending, std::function<void()> discard,
                               Texts texts);
    ~ComposerRestartParticipant() override;

    bool hasPending() const override;
    // A draft has nowhere to be saved: nothing to do.
    QCoro::Task<void> flush() override;
    // Nothing pending: ready. Otherwise asks: "Discard" clears the draft (ready), "Cancel" or
    // closing the dialog keeps it (aborted).
    QCoro::Task<DeskSaveDisposition> resolveForRestart() override;
    QCoro::Task<DeskSaveDisposition> resolveForQuit() override;

    DeskSaveCoordinator* coordinator() const { return _coordinator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<DeskSaveDisposition> askToDiscard(QString text);

    QPointer<QWidget> _composer;
    std::function<bool()> _hasPending;
    std::function<void()> _discard;
    Texts _texts;
    QPointer<DeskSaveCoordinator> _coordinator;
};

}  // namespace tamvo
