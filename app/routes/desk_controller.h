#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace tamvo {

class AppCoordinator;
class SessionController;
class UpdaterBootstrap;

// The desk's controller: follows the session and opens desk places on request.
class DeskController : public QObject {
    Q_OBJECT
public:
    static inline const QString kUpdatesUri = QStringLiteral("/settings/updates");

    DeskController(AppCoordinator& coordinator, SessionController& session, UpdaterBootstrap& bootstrap,
                   QObject* parent = nullptr);
    ~DeskController() override;

    // Begins listening to the session.
    void start();
    // Opens the Updates settings pane.
    void openUpdates();
    // Stops listening.
    void dispose();
    bool listening() const { return static_cast<bool>(_listening); }

private:
    AppCoordinator& _coordinator;
    QPointer<SessionController> _session;
    UpdaterBootstrap& _bootstrap;
    QMetaObject::Connection _listening;
};

}  // namespace tamvo
