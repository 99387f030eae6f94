#include "fake_host_application.h"

#include <algorithm>

namespace panorel::test {

FakeHostApplication::FakeHostApplication() = default;

FakeHostApplication::~FakeHostApplication() = default;

void FakeHostApplication::activateIgnoringOtherApps() {
    ++activateCalls;
    active = true;
    if (journal) journal->emplace_back("activateIgnoringOtherApps");
}

void FakeHostApplication::windowOrderedFront(QWidget* window) {
    if (!window) return;
    ordered.erase(std::remove(ordered.begin(), ordered.end(), window), ordered.end());
    ordered.insert(ordered.begin(), window);
}

void FakeHostApplication::terminate() {
    ++terminateCalls;
    if (journal) journal->emplace_back("terminate");
    if (shouldTerminate && !shouldTerminate()) return;
    terminated = true;
}

void FakeHostApplication::becomeActive() {
    active = true;
    emit didBecomeActive();
}

}  // namespace panorel::test
