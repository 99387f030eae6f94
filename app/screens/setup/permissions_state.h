#pragma once

#include "clock/clock.h"
#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamvo {

struct PermissionStatus {
    QString key;
    bool granted = false;
    // What gets this permission where no request can (the host has no prompt for it); empty
    // where "Allow" asks the system.
    QString help;
    // The desktop has a settings place that helps (opened by the same request as "Allow").
    bool settings = false;
    bool operator==(const PermissionStatus&) const = default;
};

// What the host's session offers capture, as the last snapshot reported it (Linux hosts do).
struct PermissionSession {
    bool x11 = false;
    bool accessibilityBus = false;
    // The command that switches the accessibility bus on.
    QString accessibilityBusSwitch;
    // Why capture cannot work in this session at all, or empty.
    QString unavailableReason;
    bool operator==(const PermissionSession&) const = default;
};

// What the permissions step knows and does: it reads the native host's permission snapshot at
// start, every two seconds, on every app resume and after each request, asks the native host for
// a missing permission, relaunches the app when new grants need a fresh process, and reports once
// every permission the host checks is granted. Reads never overlap; a read overtaken by a resume
// or a request is dropped and repeated.
class PermissionsState : public QObject {
    Q_OBJECT
public:
    static constexpr Millis kRefreshInterval{2000};

    static const QString kCheckFailed;
    static const QString kRequestFailed;
    static const QString kRestartFailed;
    static const QString kDragFailed;
    static const QString kRestartingNote;
    static const QString kNote;
    // The note where no permission is granted by a request: nothing to allow, only to set up.
    static const QString kSetupNote;
    static const QString kX11Found;
    static const QString kX11Missing;
    static const QString kBusOn;
    static const QString kContinueWithoutCapture;
    // "The accessibility bus is off: …  Turn it on with: <command>".
    static QString busOffText(const QString& command);
    // The bus runs (accessibility is granted) but applications are not asked to use it.
    static QString busIdleText(const QString& command);

    explicit PermissionsState(std::function<void()> onGranted, QObject* parent = nullptr);
    ~PermissionsState() override;

    // The step is shown: watch app resumes, read now and every two seconds. Once only.
    void start();
    // The step is gone: the timer and the resume watch end, answers still on their way are dropped.
    void stop();
    bool live() const { return !_stopped; }

    void appResumed();
    QCoro::Task<void> refresh();
    QCoro::Task<void> allow(QString key);
    QCoro::Task<void> restart();
    QCoro::Task<void> dragApp();

    // The listed permissions the last accepted snapshot reported, in display order; none before
    // the first one.
    const std::optional<std::vector<PermissionStatus>>& statuses() const { return _statuses; }
    bool refreshing() const { return _refreshing; }
    bool requesting() const { return _requesting; }
    bool restarting() const { return _restarting; }
    const std::optional<QString>& error() const { return _error; }
    int requestSeq() const { return _requestSeq; }
    bool canRestart() const { return _canRestart; }
    bool canDragApp() const { return _canDragApp; }
    const std::optional<PermissionSession>& session() const { return _session; }
    bool timerRunning() const;

    bool showsProgress() const { return !_statuses.has_value(); }
    // "Allow", the drag tile and the reopen button rest while a request or a relaunch runs.
    bool allowEnabled() const { return !_requesting && !_restarting; }
    bool showsDragTile() const;
    bool showsReopen() const { return _canRestart && !_restarting; }
    bool reopenEnabled() const { return !_requesting; }
    // In a session where capture cannot work at all, the step cannot be completed: the user may
    // go on to the desk without capture.
    bool offersContinueWithoutCapture() const { return _session && !_session->unavailableReason.isEmpty(); }
    void continueWithoutCapture();
    QString note() const;
    // The lines about the session, top to bottom; none when the host reports no session.
    QStringList sessionLines() const;

signals:
    void changed();

private:
    // Shows an answer; true when every permission it reports is granted.
    bool _accept(const uiengine::EncodableMap& answer);

    std::function<void()> _onGranted;
    std::optional<std::vector<PermissionStatus>> _statuses;
    std::unique_ptr<Timer> _timer;
    QMetaObject::Connection _resume;
    bool _started = false;
    bool _stopped = false;
    bool _refreshing = false;
    bool _requesting = false;
    bool _restarting = false;
    std::optional<QString> _error;
    int _requestSeq = 0;
    bool _canRestart = false;
    bool _canDragApp = false;
    std::optional<PermissionSession> _session;
};

}  // namespace tamvo
