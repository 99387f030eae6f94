#pragma once

#include "os/screens.h"

class QScreen;

namespace tamvo::os {

// The displays as Qt sees them, turned into screen coordinates. The primary screen is the first
// and the main one; the others follow in Qt's order. Each carries Qt's name for it, and as display
// number its 1-based place in Qt's own list of screens. Needs a QGuiApplication.
class QtScreens final : public Screens {
    Q_OBJECT
public:
    explicit QtScreens(QObject* parent = nullptr);

    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    QPointF mouseLocation() const override;
    double flipLine() const override;

    // The line that top-left coordinates are flipped about: the bottom edge of the primary screen.
    static double flipHeight();

private:
    void watch(QScreen* screen);
};

}  // namespace tamvo::os
