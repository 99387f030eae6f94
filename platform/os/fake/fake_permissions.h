#pragma once

#include "os/permissions.h"

#include <QHash>
#include <QList>

namespace tamvo::os {

// Permissions as the test sets them. A microphone request asks the scripted user only while the
// answer is not determined, as the system prompts only once.
class FakePermissions final : public Permissions {
    Q_OBJECT
public:
    MicrophoneAuthorization microphoneAuthorization() const override;
    QCoro::Task<bool> requestMicrophoneAccess() override;
    bool isAccessibilityTrusted() const override;
    bool canListenToEvents() const override;
    bool canCaptureScreen() const override;
    bool openPrivacySettings(PrivacyPane pane) override;
    QString unavailableReason() const override;
    bool hasX11Session() const override;
    bool isAccessibilityBusEnabled() const override;
    QString accessibilityBusSwitch() const override;
    QString howToGrant(PrivacyPane pane) const override;

    void setMicrophoneAuthorization(MicrophoneAuthorization authorization);
    // What the user answers when prompted for the microphone.
    void setMicrophonePromptAnswer(bool grant);
    void setAccessibilityTrusted(bool trusted);
    void setCanListenToEvents(bool can);
    void setCanCaptureScreen(bool can);
    void setUnavailableReason(const QString& reason);
    void setX11Session(bool present);
    void setAccessibilityBusEnabled(bool enabled);
    void setAccessibilityBusSwitch(const QString& command);
    void setHowToGrant(PrivacyPane pane, const QString& text);
    // Whether openPrivacySettings() finds a place to open.
    void setSettingsOpenable(bool openable);

    int microphonePromptCount() const { return _prompts; }
    const QList<PrivacyPane>& openedPanes() const { return _opened; }

private:
    MicrophoneAuthorization _microphone = MicrophoneAuthorization::authorized;
    bool _promptAnswer = true;
    bool _accessibility = true;
    bool _listen = true;
    bool _screen = true;
    bool _openable = true;
    QString _unavailableReason;
    bool _x11 = true;
    bool _busEnabled = true;
    QString _busSwitch;
    QHash<PrivacyPane, QString> _howTo;
    int _prompts = 0;
    QList<PrivacyPane> _opened;
};

}  // namespace tamvo::os
