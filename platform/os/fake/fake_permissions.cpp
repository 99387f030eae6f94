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

void FakePermissions::setMicrophoneAuthorization(MicrophoneAuthorization authorization) { _microphone = authorization; }

void FakePermissions::setMicrophonePromptAnswer(bool grant) { _promptAnswer = grant; }

void FakePermissions::setAccessibilityTrusted(bool trusted) { _accessibility = trusted; }

void FakePermissions::setCanListenToEvents(bool can) { _listen = can; }

void FakePermissions::setCanCaptureScreen(bool can) { _screen = can; }

void FakePermissions::setUnavailableReason(const QString& reason) { _unavailableReason = reason; }

void FakePermissions::setSettingsOpenable(bool openable) { _openable = openable; }

}  // namespace tamvo::os
