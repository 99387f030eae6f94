#include "routes/desk_controller.h"

#include "native/session_controller.h"
#include "routes/app_coordinator.h"

namespace tamvo {

DeskController::DeskController(AppCoordinator& coordinator, SessionController& session, UpdaterBootstrap& bootstrap,
                               QObject* parent)
    : QObject(parent), _coordinator(coordinator), _session(&session), _bootstrap(bootstrap) {}

DeskController::~DeskController() { dispose(); }

void DeskController::start() {
    if (_listening || !_session) return;
    // The desk's own screens (notes, boards) follow the session through here once they exist.
    _listening = connect(_session, &SessionController::changed, this, [] {});
}

void DeskController::openUpdates() { _coordinator.replace(settingsRouteFor(SettingsPaneTarget::updates)); }

void DeskController::dispose() {
    if (_listening) disconnect(_listening);
    _listening = {};
}

}  // namespace tamvo
