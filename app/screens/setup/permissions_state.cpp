#include "screens/setup/permissions_state.h"

#include "engine/method_channel.h"
#include "native/capture_channel.h"
#include "native/native_channels.h"
#include "screens/setup/app_resume.h"
#include "screens/setup/permission_items.h"

#include <QPointer>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString PermissionsState::kCheckFailed = QStringLiteral("Could not check access. Try again.");
const QString PermissionsState::kRequestFailed = QStringLiteral("Could not open permissions. Try again.");
const QString PermissionsState::kRestartFailed = QStringLiteral("Could not reopen Tamvo. Try again.");
const QString PermissionsState::kDragFailed = QStringLiteral("Could not start dragging. Hold the icon and try again.");
const QString PermissionsState::kRestartingNote = QStringLiteral("Reopening Tamvo to refresh its access on this computer…");
const QString PermissionsState::kNote = QStringLiteral(
    "Allow every permission in the desktop settings first. Tamvo checks changes as you return and reopens once at the "
    "end if needed. If all switches are on but a check is still missing, use Reopen and verify below.");

const QString PermissionsState::kSetupNote = QStringLiteral(
    "Nothing here asks for a permission: set up what each missing line names. Tamvo checks every two seconds and "
    "goes on by itself once everything is in place.");
const QString PermissionsState::kX11Found = QStringLiteral("X11 session: found.");
const QString PermissionsState::kX11Missing = QStringLiteral("X11 session: none.");
const QString PermissionsState::kBusOn = QStringLiteral("Accessibility bus: on.");
const QString PermissionsState::kContinueWithoutCapture = QStringLiteral("Continue without capture");

QString PermissionsState::busOffText(const QString& command) {
    QString text = QStringLiteral("Accessibility bus: off. Other apps share their text with Tamvo only while it is on.");
    if (!command.isEmpty()) text += QStringLiteral(" Turn it on with: ") + command;
    return text;
}

QString PermissionsState::busIdleText(const QString& command) {
    QString text = QStringLiteral(
        "Accessibility bus: running, but applications are not asked to use it, so some may not share their text "
        "with Tamvo.");
    if (!command.isEmpty()) text += QStringLiteral(" Ask them to with: ") + command;
    return text;
}

PermissionsState::PermissionsState(std::function<void()> onGranted, QObject* parent)
    : QObject(parent), _onGranted(std::move(onGranted)) {}

PermissionsState::~PermissionsState() { stop(); }

bool PermissionsState::timerRunning() const { return _timer && _timer->isActive(); }

void PermissionsState::start() {
    if (_started || _stopped) return;
    _started = true;
    _resume = AppResume::watch(this, [this] { appResumed(); });
    _timer = clock().periodic(kRefreshInterval, [this] { refresh(); });
    refresh();
}

void PermissionsState::stop() {
    _stopped = true;
    _timer.reset();
    QObject::disconnect(_resume);
}

void PermissionsState::appResumed() {
    if (!live()) return;
    ++_requestSeq;
    refresh();
}

bool PermissionsState::showsDragTile() const {
    if (!_canDragApp || !_statuses) return false;
    for (const PermissionStatus& status : *_statuses) {
        const bool settingsGrant = status.key == QLatin1String("accessibility") ||
                                   status.key == QLatin1String("input") || status.key == QLatin1String("screen");
        if (settingsGrant && !status.granted) return true;
    }
    return false;
}

void PermissionsState::continueWithoutCapture() {
    if (!live() || !offersContinueWithoutCapture()) return;
    _timer.reset();
    // The step is done: the gate moves on and removes this screen.
    _onGranted();
}

QString PermissionsState::note() const {
    if (_restarting) return kRestartingNote;
    if (_statuses) {
        for (const PermissionStatus& status : *_statuses)
            if (!status.granted && !status.help.isEmpty()) return kSetupNote;
    }
    return kNote;
}

QStringList PermissionsState::sessionLines() const {
    if (!_session) return {};
    QStringList lines;
    lines << (_session->x11 ? kX11Found : kX11Missing);
    if (!_session->unavailableReason.isEmpty()) lines << _session->unavailableReason;
    // Beside a granted accessibility permission the bus is there: only the switch that asks
    // applications to use it is off, and the line says so rather than "off".
    bool accessibilityGranted = false;
    if (_statuses)
        for (const PermissionStatus& status : *_statuses)
            if (status.key == QLatin1String("accessibility")) accessibilityGranted = status.granted;
    if (_session->accessibilityBus) lines << kBusOn;
    else if (accessibilityGranted) lines << busIdleText(_session->accessibilityBusSwitch);
    else lines << busOffText(_session->accessibilityBusSwitch);
    return lines;
}

bool PermissionsState::_accept(const EncodableMap& answer) {
    const EncodableValue* value = answer.find(QStringLiteral("permissions"));
    if (!value || !value->isMap()) throw ChannelTypeError("the permission snapshot has no \"permissions\" map");
    const EncodableMap& granted = value->toMap();
    bool allGranted = !granted.isEmpty();
    for (const auto& [key, state] : granted) {
        if (!key.isString() || !state.isBool()) throw ChannelTypeError("a permission of the snapshot is not a boolean");
        allGranted = allGranted && state.toBool();
    }

    // Both are optional: a host whose every permission has a prompt sends neither.
    const EncodableValue* helpValue = answer.find(QStringLiteral("help"));
    const EncodableMap help = helpValue && helpValue->isMap() ? helpValue->toMap() : EncodableMap{};
    const EncodableValue* settingsValue = answer.find(QStringLiteral("settings"));
    const EncodableMap settings = settingsValue && settingsValue->isMap() ? settingsValue->toMap() : EncodableMap{};
    std::vector<PermissionStatus> statuses;
    for (const PermissionItem& item : permissionItems()) {
        if (const EncodableValue* state = granted.find(item.key)) {
            const bool isGranted = state->toBool();
            statuses.push_back({item.key, isGranted, isGranted ? QString() : help.getString(item.key),
                                !isGranted && settings.getBool(item.key)});
        }
    }
    _statuses = std::move(statuses);
    _canRestart = answer.getBool(QStringLiteral("canRestart"));
    _canDragApp = answer.getBool(QStringLiteral("canDragApp"));
    const EncodableValue* sessionValue = answer.find(QStringLiteral("session"));
    if (sessionValue && sessionValue->isMap()) {
        const EncodableMap& session = sessionValue->toMap();
        _session = PermissionSession{session.getBool(QStringLiteral("x11")),
                                     session.getBool(QStringLiteral("accessibilityBus")),
                                     session.getString(QStringLiteral("accessibilityBusSwitch")),
                                     session.getString(QStringLiteral("unavailableReason"))};
    } else {
        _session.reset();
    }
    _error.reset();
    emit changed();
    return allGranted;
}

QCoro::Task<void> PermissionsState::refresh() {
    if (_refreshing || _requesting || _restarting) co_return;
    QPointer<PermissionsState> self(this);
    _refreshing = true;
    const int seq = _requestSeq;
    try {
        const EncodableMap answer = co_await CaptureChannel::permissions();
        if (!self) co_return;
        if (live() && _requestSeq == seq && _accept(answer)) {
            if (answer.getBool(QStringLiteral("restart"))) {
                co_await restart();
                if (!self) co_return;
            } else {
                _timer.reset();
                // The step is done: the gate moves on and removes this screen.
                _onGranted();
                if (!self) co_return;
            }
        }
    } catch (...) {
        if (!self) co_return;
        if (live()) {
            _restarting = false;
            _error = kCheckFailed;
            emit changed();
        }
    }
    _refreshing = false;
    if (live() && _requestSeq != seq) refresh();
}

QCoro::Task<void> PermissionsState::allow(QString key) {
    if (!live() || !allowEnabled()) co_return;
    QPointer<PermissionsState> self(this);
    ++_requestSeq;
    _requesting = true;
    _error.reset();
    emit changed();
    std::optional<QString> failure;
    try {
        co_await CaptureChannel::requestPermission(key);
    } catch (const uiengine::PlatformException& e) {
        failure = e.message && !e.message->isEmpty() ? *e.message : kRequestFailed;
    } catch (...) {
        failure = kRequestFailed;
    }
    if (!self || !live()) co_return;
    _requesting = false;
    if (failure) {
        _error = *failure;
        emit changed();
        co_return;
    }
    emit changed();
    co_await refresh();
}

QCoro::Task<void> PermissionsState::restart() {
    if (!live() || _restarting || _requesting) co_return;
    QPointer<PermissionsState> self(this);
    _restarting = true;
    emit changed();
    try {
        // On success the native host relaunches the app and this process ends.
        co_await CaptureChannel::restartAfterPermissions();
    } catch (...) {
        if (!self || !live()) co_return;
        _restarting = false;
        _error = kRestartFailed;
        emit changed();
    }
}

QCoro::Task<void> PermissionsState::dragApp() {
    if (!live() || !allowEnabled()) co_return;
    QPointer<PermissionsState> self(this);
    try {
        co_await CaptureChannel::dragPermissionApp();
    } catch (...) {
        if (!self || !live()) co_return;
        _error = kDragFailed;
        emit changed();
    }
}

}  // namespace tamvo
