#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>

namespace tamvo::os {

// One display, in screen coordinates: origin at the bottom left of the first screen, y up. A
// rectangle's y is its bottom edge.
struct Screen {
    QRectF frame;
    // The part of the frame that windows may use (without panels and docks).
    QRectF visibleFrame;
    // The name the system gives the display (a connector name such as "DP-1" on X11).
    QString name;
    // A number that tells the display apart from the others connected at the same time; 0 when
    // unknown.
    uint32_t displayId = 0;
    bool operator==(const Screen&) const = default;
};

// The displays and the mouse position.
class Screens : public QObject {
    Q_OBJECT
public:
    ~Screens() override;

    // Every screen, in the system's order; the first one defines the coordinate origin.
    virtual QList<Screen> screens() const = 0;
    // The screen the user works on; none when there is no screen.
    virtual std::optional<Screen> mainScreen() const = 0;
    virtual QPointF mouseLocation() const = 0;
    // The horizontal line that screen coordinates and the desktop's top-left coordinates are
    // flipped about (see flippedRect): by default the first screen's top edge, which assumes that
    // screen's top is the desktop's y = 0; 0 without screens.
    virtual double flipLine() const;

signals:
    // A screen came or went, or one changed its geometry.
    void screensChanged();
};

// Conversions between screen coordinates (y up) and top-left coordinates (y down) about a
// horizontal line at `height`, the bottom edge of the first screen in top-left coordinates. The
// conversion is its own inverse.
QRectF flippedRect(const QRectF& rect, double height);
QPointF flippedPoint(const QPointF& point, double height);

}  // namespace tamvo::os
