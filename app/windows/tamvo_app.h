#pragma once

#include "updater/updater_blocking_overlay.h"
#include "windows/routed_desk.h"
#include "windows/tamvo_app_state.h"

#include <QPointer>
#include <QWidget>

namespace tamvo {


// The root of the desk's view: holds the long-lived objects start-up made, draws the routed desk
// inside the update overlay and the desk scope. TamvoAppState decides everything.
class TamvoApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Tamvo");

    TamvoApp(SessionController& session, UpdaterControllerHolder& holder, DeskSaveCoordinator& saves,
             UpdaterBootstrap& bootstrap, QWidget* parent = nullptr);
    ~TamvoApp() override;

    // Called once the app sits in its view: sets up the state.
    void mount(const TamvoAppState::AfterFirstFrame& afterFirstFrame);
    TamvoAppState& state() { return _state; }
    UpdaterBlockingOverlay* overlay() const { return _overlay; }
    RoutedDesk* routed() const { return _routed; }

private:
    void _build();

    TamvoAppState _state;
    QPointer<UpdaterBlockingOverlay> _overlay;
    QPointer<RoutedDesk> _routed;
};

}  // namespace tamvo
