#pragma once

#include "clock/clock.h"
#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace tamvo {

class AppCoordinator;
class DeskController;
class DeskSaveCoordinator;
class SessionController;
class UpdaterBootstrap;
class UpdaterControllerHolder;

// What the root application decides: the route guard, the desk controller, the once-only setup
// check after the first frame, the way to sign-in when the session ends, and "openUpdates".
class TamvoAppState : public QObject {
    Q_OBJECT
public:
    // How long the setup check waits for the native permission state.
    static constexpr Millis kPermissionLimit{5000};

    // Runs a callback once after the desk's next frame.
    using AfterFirstFrame = std::function<void(std::function<void()>)>;

    TamvoAppState(SessionController& session, UpdaterControllerHolder& holder, DeskSaveCoordinator& saves,
                  UpdaterBootstrap& bootstrap, QObject* parent = nullptr);
    ~TamvoAppState() override;

    void initState(const AfterFirstFrame& afterFirstFrame);
    // Stops listening, gives back the "openUpdates" hook when it is still ours and disposes the
    // long-lived objects.
    void dispose();
    bool mounted() const { return _mounted; }

    AppCoordinator& coordinator();
    DeskController& desk();
    SessionController& session() const { return _session; }
    UpdaterControllerHolder& holder() const { return _holder; }
    bool signedIn() const;

    // Shows the desk window when setup is unfinished. Never fails.
    QCoro::Task<void> openSetupIfNeeded();
    // Whether a permission answer asks for the setup window.
    static bool setupNeeded(const uiengine::EncodableMap& answer);
    void handleOpenUpdates();
    void handleOpenDictateSettings();

    // The "openUpdates" hook this state installs; its `owner` tells whose it is.
    struct OpenUpdatesHook {
        const TamvoAppState* owner = nullptr;
        QPointer<TamvoAppState> state;
        void operator()() const;
    };
    // The same for "openDictateSettings".
    struct OpenDictateSettingsHook {
        const TamvoAppState* owner = nullptr;
        QPointer<TamvoAppState> state;
        void operator()() const;
    };

signals:
    // The session changed while mounted: the view redraws.
    void rebuild();

private:
    void _onSessionChanged();
    // The permission answer, or nothing when the query failed or took longer than the limit.
    static QCoro::Task<std::optional<uiengine::EncodableMap>> _permissionsWithinLimit();

    SessionController& _session;
    UpdaterControllerHolder& _holder;
    DeskSaveCoordinator& _saves;
    UpdaterBootstrap& _bootstrap;
    std::unique_ptr<AppCoordinator> _coordinator;
    std::unique_ptr<DeskController> _desk;
    QMetaObject::Connection _sessionListener;
    bool _mounted = false;
    bool _setupChecked = false;
};

}  // namespace tamvo
