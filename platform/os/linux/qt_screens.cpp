#include "os/linux/qt_screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tamvo::os {

namespace {

QList<QScreen*> screensInSystemOrder() {
    QList<QScreen*> ordered;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) ordered << primary;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) ordered << screen;
    }
    return ordered;
}

Screen screenOf(const QScreen& screen, double height) {
    return Screen{flippedRect(QRectF(screen.geometry()), height), flippedRect(QRectF(screen.availableGeometry()), height)};
}

}  // namespace

QtScreens::QtScreens(QObject* parent) {
    setParent(parent);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) return;
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit screensChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &Screens::screensChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &Screens::screensChanged);
}

void QtScreens::watch(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, &Screens::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &Screens::screensChanged);
}

double QtScreens::flipHeight() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return 0;
    const QRect geometry = primary->geometry();
    return double(geometry.y()) + double(geometry.height());
}

QList<Screen> QtScreens::screens() const {
    const double height = flipHeight();
    QList<Screen> result;
    for (const QScreen* screen : screensInSystemOrder()) result << screenOf(*screen, height);
    return result;
}

std::optional<Screen> QtScreens::mainScreen() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return std::nullopt;
    return screenOf(*primary, flipHeight());
}

QPointF QtScreens::mouseLocation() const { return flippedPoint(QPointF(QCursor::pos()), flipHeight()); }

}  // namespace tamvo::os
