#include "os/compositing.h"

#include "os/linux/window_compositing.h"

namespace tamvo::os {

namespace {

// Asks the display at each question: a compositing manager may start or stop at any time.
class DisplayCompositing final : public Compositing {
public:
    bool seeThroughWindowsComposited() const override { return os::seeThroughWindowsComposited(); }
};

Compositing* installed = nullptr;

}  // namespace

Compositing::~Compositing() = default;

Compositing& compositing() {
    static DisplayCompositing display;
    return installed ? *installed : display;
}

void setCompositing(Compositing* compositing) { installed = compositing; }

}  // namespace tamvo::os
