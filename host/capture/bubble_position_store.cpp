#include "bubble_position_store.h"

#include "os/screens.h"
#include "os/user_defaults.h"

#include <QRectF>

#include <algorithm>

namespace tamvo {

namespace {

constexpr double kClampMargin = 8;
// Stands in for a visible frame when there is no screen at all.
const QRectF kNoScreenFrame(0, 0, 800, 600);

// A stored coordinate: a number as it is; another kind of value (written by something else) is 0.
double storedCoordinate(const os::StoredValue& value) {
    if (const double* d = value.asDouble()) return *d;
    if (const qint64* i = value.asInt()) return double(*i);
    return 0;
}

std::optional<QPointF> loadStoredPoint(const os::UserDefaults& defaults, const QString& xKey, const QString& yKey) {
    const auto x = defaults.value(xKey);
    const auto y = defaults.value(yKey);
    if (!x || !y) return std::nullopt;
    return QPointF(storedCoordinate(*x), storedCoordinate(*y));
}

void saveStoredPoint(os::UserDefaults& defaults, const QString& xKey, const QString& yKey, QPointF point) {
    defaults.set(xKey, point.x());
    defaults.set(yKey, point.y());
}

// In screen coordinates a rectangle's y is its bottom edge.
bool screenFrameContains(const QRectF& frame, QPointF p) {
    return p.x() >= frame.x() && p.x() < frame.x() + frame.width() && p.y() >= frame.y() &&
           p.y() < frame.y() + frame.height();
}

// The main screen's visible frame, else the first screen's, else the no-screen stand-in.
QRectF defaultOriginFrame(const os::Screens& screens) {
    if (const auto main = screens.mainScreen()) return main->visibleFrame;
    const QList<os::Screen> all = screens.screens();
    return all.isEmpty() ? kNoScreenFrame : all.front().visibleFrame;
}

}  // namespace

std::optional<QPointF> BubblePositionStore::loadDockAnchor(const os::UserDefaults& defaults) {
    return loadStoredPoint(defaults, dockRightXKey, dockTopYKey);
}

void BubblePositionStore::saveDockAnchor(os::UserDefaults& defaults, QPointF anchor) {
    saveStoredPoint(defaults, dockRightXKey, dockTopYKey, anchor);
}

std::optional<QPointF> BubblePositionStore::loadDictate(const os::UserDefaults& defaults) {
    return loadStoredPoint(defaults, dictateOriginXKey, dictateOriginYKey);
}

void BubblePositionStore::saveDictate(os::UserDefaults& defaults, QPointF origin) {
    saveStoredPoint(defaults, dictateOriginXKey, dictateOriginYKey, origin);
}

QPointF BubblePositionStore::clamped(const os::Screens& screens, QPointF origin, QSizeF size) {
    const QList<os::Screen> all = screens.screens();
    const auto under = std::find_if(all.begin(), all.end(),
                                    [origin](const os::Screen& s) { return screenFrameContains(s.frame, origin); });
    QRectF visible;
    if (under != all.end())
        visible = under->visibleFrame;
    else if (const auto main = screens.mainScreen())
        visible = main->visibleFrame;
    else
        visible = all.isEmpty() ? kNoScreenFrame : all.front().visibleFrame;

    const double loX = visible.x() + kClampMargin;
    const double loY = visible.y() + kClampMargin;
    const double hiX = std::max(loX, visible.x() + visible.width() - size.width() - kClampMargin);
    const double hiY = std::max(loY, visible.y() + visible.height() - size.height() - kClampMargin);
    return QPointF(std::min(hiX, std::max(loX, origin.x())), std::min(hiY, std::max(loY, origin.y())));
}

QPointF BubblePositionStore::defaultReplyOrigin(const os::Screens& screens, QSizeF size) {
    const QRectF frame = defaultOriginFrame(screens);
    return QPointF(frame.x() + frame.width() - size.width() - 20, frame.y() + frame.height() - size.height() - 20);
}

QPointF BubblePositionStore::defaultDictateOrigin(const os::Screens& screens, QSizeF size) {
    const QRectF frame = defaultOriginFrame(screens);
    return QPointF(frame.x() + frame.width() / 2 - size.width() / 2, frame.y() + 22);
}

}  // namespace tamvo
