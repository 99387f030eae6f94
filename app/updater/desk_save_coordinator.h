#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <vector>

namespace tamvo {

enum class DeskSaveDisposition {
    ready,    // nothing stands in the way of a restart
    aborted,  // the user cancelled; do not restart
};

// An editor of the desk that may hold unsaved edits. It registers with the coordinator while it
// is shown and unregisters when it goes.
class DeskSaveParticipant {
public:
    virtual ~DeskSaveParticipant();
    // True while edits are not saved.
    virtual bool hasPending() const = 0;
    // Saves what can be saved now, without asking.
    virtual QCoro::Task<void> flush() = 0;
    // Settles what flush left: ready when nothing is left, the user discarded it or a retry saved
    // it; aborted when the user cancelled the restart or the retry failed. May ask in a dialog.
    virtual QCoro::Task<DeskSaveDisposition> resolveForRestart() = 0;
    // The same before the app quits: aborted when the user chose to keep the app running.
    virtual QCoro::Task<DeskSaveDisposition> resolveForQuit() = 0;
};

// Collects the desk's editors so that a restart to install an update, or quitting, first settles
// their edits.
class DeskSaveCoordinator : public QObject {
    Q_OBJECT
public:
    explicit DeskSaveCoordinator(QObject* parent = nullptr);

    // Each participant once, in registration order; registering again changes nothing.
    void registerParticipant(DeskSaveParticipant* participant);
    // Notifies on a later turn of the event loop, as editors leave while their screen is torn down.
    void unregisterParticipant(DeskSaveParticipant* participant);
    const std::vector<DeskSaveParticipant*>& participants() const { return _participants; }

    // Flushes and settles every participant with pending edits, in registration order, and stops
    // at the first aborted. The set is copied first: later (un)registrations do not affect a run.
    QCoro::Task<DeskSaveDisposition> flushForRestart();
    // Before the app quits: flushes every participant with pending edits, in registration order.
    // Those that still hold edits afterwards (a save failed, a draft cannot be saved) are settled
    // with their question when `mayAsk`, after `beforeAsking` has run once (it brings the desk
    // forward); aborted at the first the user keeps. Without `mayAsk` nothing is asked: ready.
    QCoro::Task<DeskSaveDisposition> flushForQuit(bool mayAsk, std::function<QCoro::Task<void>()> beforeAsking = {});

    // The coordinator of the nearest ancestor of `widget` that carries it (see kProperty), or null.
    static DeskSaveCoordinator* maybeOf(const QObject* widget);
    static constexpr const char* kProperty = "deskSaveCoordinator";

    bool disposed() const { return _disposed; }
    void dispose();

signals:
    void changed();

private:
    std::vector<DeskSaveParticipant*> _participants;
    bool _disposed = false;
};

}  // namespace tamvo
