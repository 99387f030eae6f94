#include "updater/desk_save_coordinator.h"

#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace tamvo {

DeskSaveParticipant::~DeskSaveParticipant() = default;

DeskSaveCoordinator::DeskSaveCoordinator(QObject* parent) : QObject(parent) {}

void DeskSaveCoordinator::registerParticipant(DeskSaveParticipant* participant) {
    if (!participant || std::ranges::find(_participants, participant) != _participants.end()) return;
    _participants.push_back(participant);
    emit changed();
}

void DeskSaveCoordinator::unregisterParticipant(DeskSaveParticipant* participant) {
    const auto found = std::ranges::find(_participants, participant);
    if (found == _participants.end()) return;
    _participants.erase(found);
    QTimer::singleShot(0, this, [self = QPointer<DeskSaveCoordinator>(this)] {
        if (self) emit self->changed();
    });
}

QCoro::Task<DeskSaveDisposition> DeskSaveCoordinator::flushForRestart() {
    const std::vector<DeskSaveParticipant*> snapshot = _participants;
    QPointer<DeskSaveCoordinator> alive(this);
    for (DeskSaveParticipant* participant : snapshot) {
        // A participant that left during an earlier wait is no longer asked.
        if (!alive) co_return DeskSaveDisposition::aborted;
        if (std::ranges::find(_participants, participant) == _participants.end()) continue;
        if (!participant->hasPending()) continue;
        co_await participant->flush();
        if (!alive) co_return DeskSaveDisposition::aborted;
        if (std::ranges::find(_participants, participant) == _participants.end()) continue;
        const DeskSaveDisposition disposition = co_await participant->resolveForRestart();
        if (disposition == DeskSaveDisposition::aborted) co_return DeskSaveDisposition::aborted;
    }
    co_return DeskSaveDisposition::ready;
}

QCoro::Task<DeskSaveDisposition> DeskSaveCoordinator::flushForQuit(bool mayAsk,
                                                                     std::function<QCoro::Task<void>()> beforeAsking) {
    const std::vector<DeskSaveParticipant*> snapshot = _participants;
    QPointer<DeskSaveCoordinator> alive(this);
    const auto present = [this](DeskSaveParticipant* participant) {
        return std::ranges::find(_participants, participant) != _participants.end();
    };
    bool broughtForward = false;
    for (DeskSaveParticipant* participant : snapshot) {
        // The desk going away while the app quits leaves nothing more to settle.
        if (!alive) co_return DeskSaveDisposition::ready;
        if (!present(participant) || !participant->hasPending()) continue;
        co_await participant->flush();
        if (!alive) co_return DeskSaveDisposition::ready;
        if (!mayAsk || !present(participant) || !participant->hasPending()) continue;
        if (!broughtForward && beforeAsking) {
            broughtForward = true;
            co_await beforeAsking();
            if (!alive) co_return DeskSaveDisposition::ready;
            if (!present(participant)) continue;
        }
        const DeskSaveDisposition disposition = co_await participant->resolveForQuit();
        if (disposition == DeskSaveDisposition::aborted) co_return DeskSaveDisposition::aborted;
    }
    co_return DeskSaveDisposition::ready;
}

DeskSaveCoordinator* DeskSaveCoordinator::maybeOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant value = o->property(kProperty);
        if (value.isValid()) return qobject_cast<DeskSaveCoordinator*>(value.value<QObject*>());
    }
    return nullptr;
}

void DeskSaveCoordinator::dispose() {
    _participants.clear();
    _disposed = true;
}

}  // namespace tamvo
