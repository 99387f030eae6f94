#pragma once

#include "os/workspace.h"

namespace tamvo::os {

// This application's view of the desktop without an X11 window-list reader: it knows itself,
// sees when it comes to front, and hears the machine's sleep and wake from logind's
// PrepareForSleep on the system bus. Other applications are not visible through it.
class DesktopWorkspace final : public Workspace {
    Q_OBJECT
public:
    DesktopWorkspace();

    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<RunningApplication> runningApplication(qint64 pid) const override;
    bool isTerminated(qint64 pid) const override;
    RunningApplication currentApplication() const override;
    bool activate(qint64 pid, bool ignoringOtherApps) override;

    // Whether logind's sleep signal could be subscribed to; it is, on the system bus, once
    // something listens for sleep or wake.
    bool watchesSleep() const { return _watchesSleep; }

protected:
    void connectNotify(const QMetaMethod& signal) override;

private slots:
    void onPrepareForSleep(bool start);

private:
    void watchSleep();

    bool _sleepWatchTried = false;
    bool _watchesSleep = false;
};

}  // namespace tamvo::os
