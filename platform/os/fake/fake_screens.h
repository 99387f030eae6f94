#pragma once

#include "os/screens.h"

namespace tamvo::os {

// Scripted displays: a list of screens, which of them is the main one, and the mouse position.
class FakeScreens final : public Screens {
    Q_OBJECT
public:
    QList<Screen> screens() const override { return _screens; }
    std::optional<Screen> mainScreen() const override;
    QPointF mouseLocation() const override { return _mouse; }

    // Replaces the screens; `mainIndex` picks the main one (none when out of range). Emits
    // screensChanged().
    void setScreens(QList<Screen> screens, int mainIndex = 0);
    void setMouseLocation(QPointF location) { _mouse = location; }

private:
    QList<Screen> _screens;
    int _mainIndex = -1;
    QPointF _mouse;
};

}  // namespace tamvo::os
