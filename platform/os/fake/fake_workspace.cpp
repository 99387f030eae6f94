#include "os/fake/fake_workspace.h"

namespace tamvo::os {

FakeWorkspace::FakeWorkspace(RunningApplication current) : _current(std::move(current)) {
    _running[_current.pid] = _current;
}

std::optional<RunningApplication> FakeWorkspace::frontmostApplication() const { return runningApplication(_front); }

std::optional<RunningApplication> FakeWorkspace::keyboardFocusApplication() const {
    if (_keyboardNowhere) return std::nullopt;
    return frontmostApplication();
}

std::optional<RunningApplication> FakeWorkspace::runningApplication(qint64 pid) const {
    const auto found = _running.find(pid);
    if (found == _running.end()) return std::nullopt;
    return found->second;
}

bool FakeWorkspace::isTerminated(qint64 pid) const { return _terminated.contains(pid) || !_running.contains(pid); }

RunningApplication FakeWorkspace::currentApplication() const { return _current; }

bool FakeWorkspace::activate(qint64 pid, bool ignoringOtherApps) {
    _activations.append(Activation{pid, ignoringOtherApps});
    if (!_running.contains(pid)) return false;
    const auto behaviour = _behaviour.find(pid);
    const ActivationBehaviour how = behaviour == _behaviour.end() ? ActivationBehaviour::comesToFront : behaviour->second;
    if (how == ActivationBehaviour::refused) return false;
    if (how == ActivationBehaviour::comesToFront && _front != pid) bringToFront(pid);
    return true;
}

void FakeWorkspace::addApplication(const RunningApplication& application) {
    _running[application.pid] = application;
    _terminated.erase(application.pid);
}

void FakeWorkspace::bringToFront(qint64 pid) {
    const auto application = runningApplication(pid);
    _front = application ? pid : 0;
    if (application) emit applicationActivated(*application);
}

void FakeWorkspace::terminate(qint64 pid) {
    if (_running.erase(pid) == 0) return;
    _terminated.insert(pid);
    if (_front == pid) _front = 0;
}

void FakeWorkspace::setActivationBehaviour(qint64 pid, ActivationBehaviour behaviour) { _behaviour[pid] = behaviour; }

void FakeWorkspace::simulateSleep() { emit willSleep(); }

void FakeWorkspace::simulateWake() { emit didWake(); }

}  // namespace tamvo::os
