#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tamvo::os {
class AppInstaller;
class AudioInput;
class Notifications;
class Permissions;
class UserDefaults;
}  // namespace tamvo::os

namespace tamvo {

class AppBundleDrag;
class ReminderNotifier;

// The five permissions capture needs: what is granted now, how the user grants a missing one,
// and whether capture may run (`ready`). Main thread only.
class CapturePermissions : public QObject {
    Q_OBJECT
public:
    // Channel names, in the order of the snapshot.
    static const QStringList& names();

    CapturePermissions(os::Permissions& permissions, os::Notifications& notifications, ReminderNotifier& reminders,
                       os::UserDefaults& defaults, os::AppInstaller& installer, AppBundleDrag& drag,
                       QObject* parent = nullptr);
    ~CapturePermissions() override;

    // Whether a session token is present; none set reads signed out.
    void setSignedInProbe(std::function<bool()> probe);
    // Re-arms or disarms capture after `ready` changed; awaited by snapshot().
    void setReadyChangedHandler(std::function<QCoro::Task<void>()> handler);
    // Ends this process once the relaunch is arranged; by default the application quits.
    void setTerminator(std::function<void()> terminate);
    // Opens a throwaway microphone connection for the short probe after a first grant; none set,
    // the grant is not probed.
    void setMicrophoneProbe(std::function<std::unique_ptr<os::AudioInput>()> makeInput);

    // {"permissions", "restart", "canRestart", "canDragApp", "resumeSetup", "help", "session"}:
    // "help" tells, for each missing permission that no prompt grants, what does; "session" holds
    // "x11", "accessibilityBus", "accessibilityBusSwitch" and "unavailableReason".
    QCoro::Task<uiengine::EncodableMap> snapshot();
    // Helps the user grant one permission, by its channel name.
    QCoro::Task<void> request(QString name);
    // Starts the application again and ends this process; the error text when the relaunch could
    // not be arranged. Signed out, nothing happens.
    std::optional<QString> restart();
    // The desk was shown: once it is on screen, the setup no longer needs resuming.
    void didOpenDesk();

    bool ready() const { return _ready; }
    bool restartAfterGrant() const { return _restartAfterGrant; }
    // Read once per process from "permissions.reopenDesk".
    bool resumeSetup();

private:
    bool signedIn() const;
    void markReopenDesk();

    os::Permissions& _permissions;
    os::Notifications& _notifications;
    ReminderNotifier& _reminders;
    os::UserDefaults& _defaults;
    os::AppInstaller& _installer;
    AppBundleDrag& _drag;
    std::function<bool()> _signedIn;
    std::function<QCoro::Task<void>()> _readyChanged;
    std::function<void()> _terminate;
    std::function<std::unique_ptr<os::AudioInput>()> _makeProbeInput;
    bool _ready = false;
    bool _restartAfterGrant = false;
    std::optional<bool> _resumeSetup;
    std::optional<uiengine::EncodableMap> _lastReported;
};

}  // namespace tamvo
