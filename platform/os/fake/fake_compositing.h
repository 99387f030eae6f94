#pragma once

#include "os/compositing.h"

namespace tamvo::os {

// A display with or without a compositing manager, as the test says; installed for the process
// while it lives.
class FakeCompositing final : public Compositing {
    Q_OBJECT
public:
    explicit FakeCompositing(bool composited = true);
    ~FakeCompositing() override;

    bool seeThroughWindowsComposited() const override;
    void setComposited(bool composited);

private:
    bool _composited;
};

}  // namespace tamvo::os
