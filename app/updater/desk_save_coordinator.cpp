#include "updater/desk_save_coordinator.h"

namespace tamvo {

DeskSaveCoordinator::DeskSaveCoordinator(QObject* parent) : QObject(parent) {}

void DeskSaveCoordinator::dispose() {
    _participants.clear();
    _disposed = true;
}

}  // namespace tamvo
