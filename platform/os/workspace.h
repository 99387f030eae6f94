#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tamvo::os {

// A running application as seen at the moment of the query. `bundleIdentifier` is the
// application's stable identity (the window class on Linux); both texts may be empty.
struct RunningApplication {
    qint64 pid = 0;
    QString bundleIdentifier;
    QString localizedName;
    bool operator==(const RunningApplication&) const = default;
};

// The desktop around us: which application is in front, activating others, and the machine's
// sleep and wake.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    virtual std::optional<RunningApplication> runningApplication(qint64 pid) const = 0;
    virtual bool isTerminated(qint64 pid) const = 0;
    // This process.
    virtual RunningApplication currentApplication() const = 0;
    // Asks for `pid` to come to front; true when the request was accepted (which does not
    // promise that it is in front yet).
    virtual bool activate(qint64 pid, bool ignoringOtherApps) = 0;

signals:
    // An application (possibly this one) came to front.
    void applicationActivated(const tamvo::os::RunningApplication& application);
    void willSleep();
    void didWake();
};

}  // namespace tamvo::os
