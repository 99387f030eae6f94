#include "os/fake/fake_desktop_appearance.h"

namespace tamvo::os {

FakeDesktopAppearance::FakeDesktopAppearance(AppearancePreferences preferences) : _preferences(preferences) {}

FakeDesktopAppearance::~FakeDesktopAppearance() = default;

void FakeDesktopAppearance::setPreferences(AppearancePreferences preferences) {
    if (preferences == _preferences) return;
    _preferences = preferences;
    emit changed();
}

}  // namespace tamvo::os
