#include "updater/updater_controller_holder.h"

namespace tamvo {

UpdaterControllerHolder::UpdaterControllerHolder(QObject* parent) : QObject(parent) {}

void UpdaterControllerHolder::dispose() { _disposed = true; }

}  // namespace tamvo
