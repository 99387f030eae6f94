#include "windows/tamvo_app.h"

#include "routes/app_coordinator.h"
#include "routes/desk_controller.h"
#include "routes/desk_scope.h"
#include "updater/updater_blocking_overlay.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tamvo {

namespace {

// The routed page until the desk screens take the routes over: the product's name and where the
// router stands.
QWidget* makeRoutedPage(QLabel*& route) {
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("desk"));
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0xF6, 0xF5, 0xF2));
    page->setPalette(palette);
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Tamvo Assistant"), page);
    title->setObjectName(QStringLiteral("deskTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSize(24);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    route = new QLabel(page);
    route->setObjectName(QStringLiteral("deskRoute"));
    route->setAlignment(Qt::AlignCenter);
    layout->addWidget(route);
    return page;
}

}  // namespace

TamvoApp::TamvoApp(SessionController& session, UpdaterControllerHolder& holder, DeskSaveCoordinator& saves,
                   UpdaterBootstrap& bootstrap, QWidget* parent)
    : QWidget(parent), _state(session, holder, saves, bootstrap) {
    setObjectName(QStringLiteral("tamvoApp"));
    setWindowTitle(kTitle);
    QLabel* route = nullptr;
    QWidget* page = makeRoutedPage(route);
    _route = route;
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

void TamvoApp::mount(const TamvoAppState::AfterFirstFrame& afterFirstFrame) { _state.initState(afterFirstFrame); }

void TamvoApp::_build() {
    if (_overlay) _overlay->setSignedIn(_state.signedIn());
    if (_route) _route->setText(_state.coordinator().currentUri());
}

}  // namespace tamvo
