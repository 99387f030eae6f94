#pragma once

#include "updater/desk_save_coordinator.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace tamvo {

// Lets a board's composer take part in the restart that installs an update: an unsent draft
// cannot be saved, so the restart asks whether to discard it. Registers with the save coordinator
// above the composer once it is shown, and unregisters when the composer goes.
class ComposerRestartParticipant : public QObject, public DeskSaveParticipant {
    Q_OBJECT
public:
    struct Texts {
        QString title;  // "Discard task draft?"
        QString text;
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

    DeskSaveCoordinator* coordinator() const { return _coordinator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> _composer;
    std::function<bool()> _hasPending;
    std::function<void()> _discard;
    Texts _texts;
    QPointer<DeskSaveCoordinator> _coordinator;
};

}  // namespace tamvo
