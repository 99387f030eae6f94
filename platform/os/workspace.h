#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamvo::os {

// A running application as seen at the moment of the query. `bundleIdentifier` is the
// application's stable identity (the window class on Linux); both texts may be empty.
struct RunningApplication {
    qint64 pid = 0;
    QString bundleIdentifier;
    QString localizedName;
    // The top-level window that stands for it (X11's client window); 0 where the platform names
    // none. Where it is known it tells one window of an application from another.
    quint64 window = 0;
    bool operator==(const RunningApplication&) const = default;
};

// Whether the application with this identifier (as the workspace names it) is a terminal
// emulator: Ctrl+C interrupts there, and copy and paste are keystrokes of its own.
bool isTerminalApplication(const QString& applicationIdentifier);
// The identifiers (window classes, compared without case) of terminal emulators.
const QStringList& terminalApplicationIdentifiers();

// The desktop around us: which application is in front, activating others, and the machine's
// sleep and wake.
class Workspace : public QObject {
    Q_OBJECT
public:
    ~Workspace() override;

    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // The application whose window has the keyboard now, where keys sent now go: nothing while
    // no window has it (as during a change of window). Default: the frontmost application.
    virtual std::optional<RunningApplication> keyboardFocusApplication() const { return frontmostApplication(); }
    virtual std::optional<RunningApplication> runningApplication(qint64 pid) const = 0;
    virtual bool isTerminated(qint64 pid) const = 0;
    // This process.
    virtual RunningApplication currentApplication() const = 0;
    // Asks for `pid` to come to front; true when the request was accepted (which does not
    // promise that it is in front yet).
    virtual bool activate(qint64 pid, bool ignoringOtherApps) = 0;
    // Asks for `application` to come to front: its own window where it names one, else its
    // process. Default: activate(pid).
    virtual bool activateApplication(const RunningApplication& application, bool ignoringOtherApps);
    // The application that owns the primary selection (what is selected now), where the
    // platform has one. Default: none.
    virtual std::optional<RunningApplication> primarySelectionOwner() const;

signals:
    // An application (possibly this one) came to front.
    void applicationActivated(const tamvo::os::RunningApplication& application);
    void willSleep();
    void didWake();
};

}  // namespace tamvo::os
