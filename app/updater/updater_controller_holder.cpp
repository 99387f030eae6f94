#include "updater/updater_controller_holder.h"

#include "controller/mirevo_controller.h"
#include "native/capture_channel.h"

#include <QVariant>

namespace tamvo {

using namespace update;

QString updaterUiPhaseName(UpdaterUiPhase phase) {
    switch (phase) {
    case UpdaterUiPhase::idle: return QStringLiteral("idle");
    case UpdaterUiPhase::available: return QStringLiteral("available");
    case UpdaterUiPhase::mandatory: return QStringLiteral("mandatory");
    case UpdaterUiPhase::blockedSupport: return QStringLiteral("blockedSupport");
    case UpdaterUiPhase::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}

UpdaterControllerHolder::UpdaterControllerHolder(QObject* parent, NativePush push)
    : QObject(parent), _push(std::move(push)) {
    if (!_push) {
        _push = [](UpdaterUiPhase phase, std::optional<QString> version, bool mandatory) {
            // The channel ignores a missing native end and native errors.
            CaptureChannel::updaterState(mandatory, updaterUiPhaseName(phase), std::move(version));
        };
    }
}

UpdaterControllerHolder::~UpdaterControllerHolder() { disconnect(_controllerListener); }

UpdaterControllerHolder* UpdaterControllerHolder::maybeOf(const QObject* object) {
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant value = o->property(kProperty);
        if (value.isValid()) return qobject_cast<UpdaterControllerHolder*>(value.value<QObject*>());
    }
    return nullptr;
}

void UpdaterControllerHolder::attach(MirevoController* controller) {
    // The same controller again changes nothing; none is always told, as it resets the phase.
    if (controller && controller == _controller.data() && _controllerListener) return;
    disconnect(_controllerListener);
    _controllerListener = {};
    _controller = controller;
    if (controller)
        _controllerListener = connect(controller, &MirevoController::changed, this, &UpdaterControllerHolder::syncFromController);
    syncFromController();
}

void UpdaterControllerHolder::syncFromController() {
    if (!_controller) {
        _phase = UpdaterUiPhase::idle;
        _version.reset();
        _mandatory = false;
        emit changed();
        _pushNativeState();
        return;
    }
    const UpdateState& state = _controller->state();
    UpdaterUiPhase phase = _phase;
    bool mandatory = _mandatory;
    std::optional<QString> stateVersion;
    const auto offered = [](bool isMandatory) { return isMandatory ? UpdaterUiPhase::mandatory : UpdaterUiPhase::available; };
    if (std::holds_alternative<UpdateIdle>(state)) {
        phase = UpdaterUiPhase::idle;
        mandatory = false;
    } else if (const auto* available = std::get_if<UpdateAvailable>(&state)) {
        phase = offered(available->mandatory);
        mandatory = available->mandatory;
        stateVersion = available->descriptor.version();
    } else if (const auto* fresh = std::get_if<UpdateFreshInstallRequired>(&state)) {
        phase = offered(fresh->mandatory);
        mandatory = fresh->mandatory;
        stateVersion = fresh->descriptor.version();
    } else if (const auto* ready = std::get_if<UpdateReadyToInstall>(&state)) {
        phase = offered(ready->mandatory);
        mandatory = ready->mandatory;
    } else if (const auto* blocked = std::get_if<UpdateBlockedBySupportPolicy>(&state)) {
        phase = UpdaterUiPhase::blockedSupport;
        mandatory = true;
        stateVersion = blocked->descriptor.version();
    } else if (std::holds_alternative<UpdateFailed>(state)) {
        phase = UpdaterUiPhase::failed;
    }
    // Checking, downloading and installing keep the phase and the flag.
    std::optional<QString> version;
    if (_controller->descriptor()) {
        version = _controller->descriptor()->version();
    } else if (stateVersion) {
        version = stateVersion;
    } else if (std::holds_alternative<UpdateFailed>(state)) {
        version = _version;
    }
    const bool changedNow = phase != _phase || version != _version || mandatory != _mandatory;
    _phase = phase;
    _version = version;
    _mandatory = mandatory;
    emit changed();
    if (changedNow) _pushNativeState();
}

void UpdaterControllerHolder::_pushNativeState() {
    if (_push) _push(_phase, _version, _mandatory);
}

void UpdaterControllerHolder::dispose() {
    disconnect(_controllerListener);
    _controllerListener = {};
    _disposed = true;
}

}  // namespace tamvo
