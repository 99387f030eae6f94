#pragma once

#include "os/workspace.h"

#include <QList>

#include <map>
#include <set>

namespace tamvo::os {

// A scripted desktop: a list of running applications, one of them in front. Activation can be
// scripted to be refused, or accepted without the application really coming to front.
class FakeWorkspace final : public Workspace {
    Q_OBJECT
public:
    enum class ActivationBehaviour { comesToFront, acceptedButStaysBehind, refused };

    struct Activation {
        qint64 pid = 0;
        bool ignoringOtherApps = false;
        bool operator==(const Activation&) const = default;
    };

    explicit FakeWorkspace(RunningApplication current = {4242, QStringLiteral("com.tamvo.desktop"),
                                                           QStringLiteral("Tamvo Assistant")});

    std::optional<RunningApplication> frontmostApplication() const override;
    // The application in front, unless setKeyboardNowhere holds.
    std::optional<RunningApplication> keyboardFocusApplication() const override;
    std::optional<RunningApplication> runningApplication(qint64 pid) const override;
    bool isTerminated(qint64 pid) const override;
    RunningApplication currentApplication() const override;
    bool activate(qint64 pid, bool ignoringOtherApps) override;
    std::optional<RunningApplication> primarySelectionOwner() const override { return runningApplication(_primaryOwner); }
    // `pid` owns the primary selection (0: nobody does).
    void setPrimarySelectionOwner(qint64 pid) { _primaryOwner = pid; }

    void addApplication(const RunningApplication& application);
    // `pid` comes to front (0: nothing is in front) and applicationActivated() is emitted.
    void bringToFront(qint64 pid);
    // The application exits; if it was in front, nothing is in front.
    void terminate(qint64 pid);
    void setActivationBehaviour(qint64 pid, ActivationBehaviour behaviour);
    // No window has the keyboard though an application is named in front, as while a window
    // manager moves the focus.
    void setKeyboardNowhere(bool nowhere) { _keyboardNowhere = nowhere; }
    void simulateSleep();
    void simulateWake();

    const QList<Activation>& activations() const { return _activations; }

private:
    RunningApplication _current;
    std::map<qint64, RunningApplication> _running;
    std::set<qint64> _terminated;
    std::map<qint64, ActivationBehaviour> _behaviour;
    qint64 _front = 0;
    bool _keyboardNowhere = false;
    qint64 _primaryOwner = 0;
    QList<Activation> _activations;
};

}  // namespace tamvo::os
