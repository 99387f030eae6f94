#include "os/fake/fake_compositing.h"

namespace tamvo::os {

FakeCompositing::FakeCompositing(bool composited) : _composited(composited) { setCompositing(this); }

FakeCompositing::~FakeCompositing() {
    if (&compositing() == this) setCompositing(nullptr);
}

bool FakeCompositing::seeThroughWindowsComposited() const { return _composited; }

void FakeCompositing::setComposited(bool composited) { _composited = composited; }

}  // namespace tamvo::os
