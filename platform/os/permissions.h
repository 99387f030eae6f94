#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

namespace tamvo::os {

// The values keep the system's numbering, which log lines show.
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

enum class PrivacyPane { microphone, accessibility, inputMonitoring, screenCapture, notifications };

// What the system lets this application do. Each answer reflects what really works now: on
// Linux, an X11 session with the needed extensions, an input device, a reachable bus.
class Permissions : public QObject {
    Q_OBJECT
public:
    ~Permissions() override;

    virtual MicrophoneAuthorization microphoneAuthorization() const = 0;
    // Asks the user when the answer is not determined yet; true when access is granted.
    virtual QCoro::Task<bool> requestMicrophoneAccess() = 0;
    // Reading and driving other applications (accessibility tree and synthetic input).
    virtual bool isAccessibilityTrusted() const = 0;
    // Watching keyboard and mouse input that goes to other applications.
    virtual bool canListenToEvents() const = 0;
    // Recording the screen and the system audio that goes with it.
    virtual bool canCaptureScreen() const = 0;
    // Opens the settings where the user grants `pane`; false when the desktop has no such place.
    virtual bool openPrivacySettings(PrivacyPane pane) = 0;
    // Whether openPrivacySettings(pane) has a place to open on this desktop, so that a link to it
    // is worth showing. By default none.
    virtual bool hasPrivacySettings(PrivacyPane pane) const;
    // Why capture cannot work in this session at all (for example no X11 display), or empty.
    virtual QString unavailableReason() const = 0;

    // Whether this process runs in an X11 session whose display it reaches.
    virtual bool hasX11Session() const = 0;
    // Whether the desktop's accessibility bus is switched on, so that other applications publish
    // their text on it; and the one command that switches it on.
    virtual bool isAccessibilityBusEnabled() const = 0;
    virtual QString accessibilityBusSwitch() const = 0;
    // What the user does to get `pane` where no prompt and no settings pane can grant it: the one
    // command, package or session to use. Empty where the system asks the user itself.
    virtual QString howToGrant(PrivacyPane pane) const = 0;
};

}  // namespace tamvo::os
