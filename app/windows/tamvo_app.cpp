#include "windows/tamvo_app.h"

#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "screens/sign_in/updater_soft_banner.h"
#include "updater/desk_save_coordinator.h"
#include "updater/updater_blocking_overlay.h"
#include "windows/routed_desk.h"

#include <QVBoxLayout>

namespace tamvo {

TamvoApp::TamvoApp(SessionController& session, UpdaterControllerHolder& holder, DeskSaveCoordinator& saves,
                   UpdaterBootstrap& bootstrap, QWidget* parent)
    : QWidget(parent), _state(session, holder, saves, bootstrap) {
    setObjectName(QStringLiteral("tamvoApp"));
    setWindowTitle(kTitle);
    registerDeskScreens();
    // Screens below find the update state here, as the update scope hands it down.
    setProperty(UpdaterSoftBanner::kHolderProperty, QVariant::fromValue<QObject*>(&holder));
    // Below the update scope, the desk's editors register their unsaved edits with the restart's
    // save coordinator found here.
    setProperty(DeskSaveCoordinator::kProperty, QVariant::fromValue<QObject*>(&saves));
    auto* page = new RoutedDesk(_state.coordinator(), _state.desk(), session);
    _routed = page;
    _overlay = new UpdaterBlockingOverlay(page, _state.signedIn(), &holder);
    auto* scope = new DeskScope(&_state.desk(), _overlay, this);
    // The routed pages sit below the desk scope; leaving a note with unsaved edits asks over this
    // window, from the router's pop guard and from the desk's own navigation alike.
    _state.coordinator().setNavigatorContext(page);
    _state.coordinator().setLeaveDialog(makeLeaveDialog(this));
    _state.desk().setLeaveDialog(makeLeaveDialog(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scope);
    connect(&_state, &TamvoAppState::rebuild, this, &TamvoApp::_build);
    connect(&_state.coordinator(), &AppCoordinator::changed, this, &TamvoApp::_build);
    _build();
}

TamvoApp::~TamvoApp() { _state.dispose(); }

void TamvoApp::mount(const TamvoAppState::AfterFirstFrame& afterFirstFrame) {
    _state.initState(afterFirstFrame);
    // Pages look their desk scope up when made, and the route guard is set only now: the first
    // route is shown only now too.
    if (_routed) _routed->start();
}

void TamvoApp::_build() {
    if (_overlay) _overlay->setSignedIn(_state.signedIn());
}

}  // namespace tamvo
