#include "os/fake/fake_screens.h"

namespace tamvo::os {

std::optional<Screen> FakeScreens::mainScreen() const {
    if (_mainIndex < 0 || _mainIndex >= _screens.size()) return std::nullopt;
    return _screens.at(_mainIndex);
}

void FakeScreens::setScreens(QList<Screen> screens, int mainIndex) {
    _screens = std::move(screens);
    _mainIndex = mainIndex;
    emit screensChanged();
}

}  // namespace tamvo::os
