#pragma once

#include "host_application.h"

#include <string>
#include <vector>

class QWidget;

namespace panorel::test {

// An application that exists only in memory. `ordered` is the stacking order, front first; a fake
// window takes part in it through `FakeHostWindow::fakeWidget()`. Calls are counted and, like the
// fake windows' actions, can be appended to a shared `journal`.
class FakeHostApplication final : public HostApplication {
public:
    FakeHostApplication();
    ~FakeHostApplication() override;

    // Counts, makes the application active; does not emit didBecomeActive (see becomeActive).
    void activateIgnoringOtherApps() override;
    bool isActive() const override { return active; }
    std::vector<QWidget*> orderedWindows() const override { return ordered; }
    // Moves `window` to the front of `ordered` (adding it when missing).
    void windowOrderedFront(QWidget* window) override;
    bool hasCurrentEvent() const override { return currentEvent; }
    // Counts; then, as the real one, asks `shouldTerminate` and sets `terminated` unless it says no.
    void terminate() override;

    // Makes the application active and emits didBecomeActive.
    void becomeActive();

    bool active = true;
    std::vector<QWidget*> ordered;
    bool currentEvent = false;
    int activateCalls = 0;
    int terminateCalls = 0;
    bool terminated = false;
    std::vector<std::string>* journal = nullptr;
};

}  // namespace panorel::test
