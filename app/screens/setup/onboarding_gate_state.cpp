#include "screens/setup/onboarding_gate_state.h"

#include "api/tamvo_client_exception.h"
#include "clock/clock.h"
#include "native/capture_channel.h"
#include "screens/setup/app_resume.h"

#include <QPointer>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

const QString OnboardingGateState::kLoadingText = QStringLiteral("Getting your space ready…");
const QString OnboardingGateState::kUnreachable = QStringLiteral("Cannot reach the server. Still trying…");
const QString OnboardingGateState::kNotFound =
    QStringLiteral("Setup is unavailable at this API address (HTTP 404). Check the API address and try again.");
const QString OnboardingGateState::kSessionExpired = QStringLiteral("Your session has expired. Sign in again.");
const QString OnboardingGateState::kLoadFailed = QStringLiteral("Could not load your setup. Please try again.");
const QString OnboardingGateState::kSignOutFailed = QStringLiteral("Could not finish signing out. Please try again.");

QString OnboardingGateState::statusFailure(int64_t statusCode) {
    return QStringLiteral("Could not load your setup (HTTP ") + QString::number(statusCode) +
           QStringLiteral("). Please try again.");
}

OnboardingGateState::OnboardingGateState(Loader load, SignOut signOut, QObject* parent)
    : QObject(parent), _load(std::move(load)), _signOut(std::move(signOut)) {}

OnboardingGateState::~OnboardingGateState() { stop(); }

void OnboardingGateState::start() {
    if (_started || _stopped) return;
    _started = true;
    _resume = AppResume::watch(this, [this] { appResumed(); });
    load();
}

void OnboardingGateState::stop() {
    _stopped = true;
    QObject::disconnect(_resume);
    _slowTimer.reset();
    _retryTimer.reset();
}

OnboardingGateState::Step OnboardingGateState::step() const {
    if (!_permissionsReady) return Step::Permissions;
    if (!_onboarding) return Step::Loading;
    const auto status = _onboarding->find("status");
    if (status != _onboarding->end() && status->is_string() && status->get<std::string>() == "pending")
        return Step::Conversation;
    return Step::Desk;
}

void OnboardingGateState::permissionsGranted() {
    if (!live()) return;
    _permissionsReady = true;
    emit changed();
}

void OnboardingGateState::onboardingUpdated(nlohmann::ordered_json record) {
    if (!live()) return;
    _onboarding = std::move(record);
    emit changed();
}

QCoro::Task<void> OnboardingGateState::load() {
    QPointer<OnboardingGateState> self(this);
    _error.reset();
    _retryTimer.reset();
    const quint64 run = ++_loadRun;
    _loading = true;
    // A server that takes the request and never answers would keep the loading text up for the
    // whole time-out: the user learns much sooner that it cannot be reached.
    _slowTimer = clock().singleShot(kSlowLoad, [this, run] {
        if (run != _loadRun || !_loading || !live() || _unreachable) return;
        _unreachable = true;
        emit changed();
    });
    emit changed();
    std::optional<QString> failure;
    bool answered = true;
    try {
        nlohmann::ordered_json record = co_await _load();
        if (!self || !live()) co_return;
        _finishLoad(run, true);
        // The record is kept from here on: a later return to the permissions step does not load again.
        _onboarding = std::move(record);
        emit changed();
        co_return;
    } catch (const TamvoClientException& e) {
        if (e.statusCode() == 404)
            failure = kNotFound;
        else if (e.statusCode() == 401)
            failure = kSessionExpired;
        else
            failure = statusFailure(e.statusCode());
    } catch (const ApiTransportError&) {
        // Refused, reset or timed out: no answer from the server at all.
        answered = false;
        failure = kLoadFailed;
    } catch (...) {
        failure = kLoadFailed;
    }
    if (!self || !live()) co_return;
    if (run != _loadRun) co_return;
    _finishLoad(run, answered);
    _error = failure;
    // Keeps trying on its own while the server cannot be reached; "Try again" stays offered.
    if (!answered) {
        _retryTimer = clock().singleShot(kRetryAfter, [this] {
            if (live() && offersTryAgain() && !_signingOut && _unreachable) load();
        });
    }
    emit changed();
}

void OnboardingGateState::_finishLoad(quint64 run, bool answered) {
    if (run != _loadRun) return;
    _loading = false;
    _slowTimer.reset();
    _unreachable = !answered;
}

void OnboardingGateState::reloadAfterFailure() {
    if (!_started || !live() || !offersTryAgain() || _signingOut) return;
    load();
}

QCoro::Task<void> OnboardingGateState::signOut() {
    if (_signingOut) co_return;
    QPointer<OnboardingGateState> self(this);
    _signingOut = true;
    emit changed();
    bool failed = false;
    try {
        co_await _signOut();
    } catch (...) {
        failed = true;
    }
    if (!self || !live()) co_return;
    if (failed) _error = kSignOutFailed;
    _signingOut = false;
    emit changed();
}

void OnboardingGateState::appResumed() {
    // Until its permissions are in, the permissions step refreshes itself.
    if (!live() || !_permissionsReady) return;
    recheckPermissions();
}

QCoro::Task<void> OnboardingGateState::recheckPermissions() {
    QPointer<OnboardingGateState> self(this);
    try {
        const EncodableMap answer = co_await CaptureChannel::permissions();
        if (!self || !live()) co_return;
        const EncodableValue* value = answer.find(QStringLiteral("permissions"));
        if (!value || !value->isMap()) {
            _permissionsMissing();
            co_return;
        }
        // In a session where capture cannot work at all (Wayland, no display) the step cannot be
        // completed; the user went on to the desk without capture, and stays there.
        if (!answer.getMap(QStringLiteral("session")).getString(QStringLiteral("unavailableReason")).isEmpty()) co_return;
        for (const auto& entry : value->toMap()) {
            if (!entry.second.isBool() || !entry.second.toBool()) {
                _permissionsMissing();
                co_return;
            }
        }
    } catch (...) {
        if (!self || !live()) co_return;
        // A check that failed counts as a permission taken away.
        _permissionsMissing();
    }
}

void OnboardingGateState::_permissionsMissing() {
    _permissionsReady = false;
    emit changed();
}

}  // namespace tamvo
