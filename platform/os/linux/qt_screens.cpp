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

// Qt gives no portable handle of the display behind a screen (the RandR output stays inside the
// platform plug-in), so the display number is the screen's 1-based place in Qt's own list. That
// order follows the window system's and does not move when the primary screen changes.
uint32_t displayIdOf(const QScreen& screen) {
    const qsizetype index = QGuiApplication::screens().indexOf(&screen);
    return index < 0 ? 0 : uint32_t(index + 1);
}

// Qt's name for the screen (the connector on X11). Some platforms name none (the offscreen one,
// some virtual outputs); then the monitor's make and model, else "Display" and its number, so
// that every screen shows a name.
QString nameOf(const QScreen& screen, uint32_t displayId) {
    if (!screen.name().trimmed().isEmpty()) return screen.name();
    QStringList parts{screen.manufacturer().trimmed(), screen.model().trimmed()};
    parts.removeAll(QString());
    const QString product = parts.join(QLatin1Char(' '));
    if (!product.isEmpty()) return product;
    return QStringLiteral("Display %1").arg(displayId);
}

Screen screenOf(const QScreen& screen, double height) {
    const uint32_t displayId = displayIdOf(screen);
    return Screen{flippedRect(QRectF(screen.geometry()), height), flippedRect(QRectF(screen.availableGeometry()), height),
                  nameOf(screen, displayId), displayId};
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

double QtScreens::flipLine() const { return flipHeight(); }

QPointF QtScreens::mouseLocation() const { return flippedPoint(QPointF(QCursor::pos()), flipHeight()); }

}  // namespace tamvo::os
