#pragma once

#include "os/screens.h"

class QScreen;

namespace tamvo::os {

// The displays as Qt sees them, turned into screen coordinates. The primary screen is the first
// and the main one; the others follow in Qt's order. Needs a QGuiApplication.
class QtScreens final : public Screens {
    Q_OBJECT
public:
    explicit QtScreens(QObject* parent = nullptr);

    QList<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    QPointF mouseLocation() const override;

    // The line that top-left coordinates are flipped about: the bottom edge of the primary screen.
    static double flipHeight();

private:
    void watch(QScreen* screen);
};

}  // namespace tamvo::os
