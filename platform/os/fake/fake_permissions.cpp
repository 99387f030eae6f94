#include "os/fake/fake_permissions.h"

namespace tamvo::os {

MicrophoneAuthorization FakePermissions::microphoneAuthorization() const { return _microphone; }

QCoro::Task<bool> FakePermissions::requestMicrophoneAccess() {
    if (_microphone == MicrophoneAuthorization::notDetermined) {
        ++_prompts;
        _microphone = _promptAnswer ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied;
    }
    co_return _microphone == MicrophoneAuthorization::authorized;
}

bool FakePermissions::isAccessibilityTrusted() const { return _accessibility; }

bool FakePermissions::canListenToEvents() const { return _listen; }

bool FakePermissions::canCaptureScreen() const { return _screen; }

bool FakePermissions::openPrivacySettings(PrivacyPane pane) {
    _opened.append(pane);
    return _openable;
}

QString FakePermissions::unavailableReason() const { return _unavailableReason; }

bool FakePermissions::hasX11Session() const { return _x11; }

bool FakePermissions::isAccessibilityBusEnabled() const { return _busEnabled; }

QString FakePermissions::accessibilityBusSwitch() const { return _busSwitch; }

QString FakePermissions::howToGrant(PrivacyPane pane) const { return _howTo.value(pane); }

void FakePermissions::setMicrophoneAuthorization(MicrophoneAuthorization authorization) { _microphone = authorization; }

void FakePermissions::setMicrophonePromptAnswer(bool grant) { _promptAnswer = grant; }

void FakePermissions::setAccessibilityTrusted(bool trusted) { _accessibility = trusted; }

void FakePermissions::setCanListenToEvents(bool can) { _listen = can; }

void FakePermissions::setCanCaptureScreen(bool can) { _screen = can; }

void FakePermissions::setUnavailableReason(const QString& reason) { _unavailableReason = reason; }

void FakePermissions::setX11Session(bool present) { _x11 = present; }

void FakePermissions::setAccessibilityBusEnabled(bool enabled) { _busEnabled = enabled; }

void FakePermissions::setAccessibilityBusSwitch(const QString& command) { _busSwitch = command; }

void FakePermissions::setHowToGrant(PrivacyPane pane, const QString& text) { _howTo.insert(pane, text); }

void FakePermissions::setSettingsOpenable(bool openable) { _openable = openable; }

}  // namespace tamvo::os
