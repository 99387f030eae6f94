#pragma once

#include "controller/mirevo_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace tamvo {

// What the desk shows of the update; the value names cross to the native side.
enum class UpdaterUiPhase { idle, available, mandatory, blockedSupport, failed };

QString updaterUiPhaseName(UpdaterUiPhase phase);

// Mirrors the update controller as a small UI state (phase, version, mandatory flag) that the
// overlays and the Updates pane follow, and tells the native side the phase on every real change.
// Does not own the controller.
class UpdaterControllerHolder : public QObject {
    Q_OBJECT
public:
    // Sends the "updaterState" payload; not awaited.
    using NativePush = std::function<void(UpdaterUiPhase phase, std::optional<QString> version, bool mandatory)>;

    // `push` none: the capture channel's "updaterState".
    explicit UpdaterControllerHolder(QObject* parent = nullptr, NativePush push = {});
    ~UpdaterControllerHolder() override;

    update::MirevoController* controller() const { return _controller; }
    UpdaterUiPhase phaseValue() const { return _phase; }
    QString phase() const { return updaterUiPhaseName(_phase); }
    const std::optional<QString>& version() const { return _version; }
    bool mandatory() const { return _mandatory; }

    // The dynamic property through which the desk's root hands the holder to the screens below it.
    static constexpr const char* kProperty = "updaterControllerHolder";
    // The holder of the nearest ancestor of `object` that carries kProperty, or null.
    static UpdaterControllerHolder* maybeOf(const QObject* object);

    // Follows `controller` (or none) from now on.
    void attach(update::MirevoController* controller);
    void syncFromController();
    bool disposed() const { return _disposed; }
    void dispose();

signals:
    void changed();

private:
    void _pushNativeState();

    NativePush _push;
    QPointer<update::MirevoController> _controller;
    QMetaObject::Connection _controllerListener;
    UpdaterUiPhase _phase = UpdaterUiPhase::idle;
    std::optional<QString> _version;
    bool _mandatory = false;
    bool _disposed = false;
};

}  // namespace tamvo
