#pragma once

#include "os/desktop_appearance.h"

namespace tamvo::os {

// Appearance preferences as the test sets them; every change that changes something is announced.
class FakeDesktopAppearance final : public DesktopAppearance {
    Q_OBJECT
public:
    explicit FakeDesktopAppearance(AppearancePreferences preferences = {});
    ~FakeDesktopAppearance() override;

    AppearancePreferences preferences() const override { return _preferences; }
    void setPreferences(AppearancePreferences preferences);

private:
    AppearancePreferences _preferences;
};

}  // namespace tamvo::os
