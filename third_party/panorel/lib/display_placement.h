#pragma once

#include "engine/encodable_value.h"
#include "engine/engine.h"
#include "engine/method_channel.h"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace panorel {

// One display as the window host describes it. Lengths in logical points; the visible origin
// measures y down from the first display's top edge.
struct Display {
    QSizeF size;
    std::optional<QPointF> visiblePosition;
    std::optional<QSizeF> visibleSize;

    // Throws TypeError when a key has the wrong kind or a required one is missing.
    static Display fromJson(const uiengine::EncodableValue& json);

    QPointF visibleOrigin() const { return visiblePosition.value_or(QPointF()); }
    // The rectangle the pointer test uses: the visible origin with the display's full size.
    QRectF pointerArea() const;
};

// The display client on "panorel/screen_retriever". One per engine, made on first use.
class ScreenRetriever {
public:
    static inline const QString channelName = QStringLiteral("panorel/screen_retriever");

    explicit ScreenRetriever(uiengine::Engine& engine);
    static ScreenRetriever& instance(uiengine::Engine& engine);

    QCoro::Task<QPointF> getCursorScreenPoint();
    QCoro::Task<Display> getPrimaryDisplay();
    QCoro::Task<std::vector<Display>> getAllDisplays();

private:
    // Every call carries the device pixel ratio of the engine's first view.
    uiengine::EncodableValue arguments() const;

    uiengine::Engine& _engine;
    uiengine::MethodChannel _channel;
};

// The top-left position that centres a window of `windowSize` in the area.
QPointF calcPosition(double left, double top, QSizeF windowSize, double areaHeight, double areaWidth);

// The display under the pointer, else the primary one.
QCoro::Task<Display> _getCurrentDisplay(ScreenRetriever& retriever);

// The display that holds a window at `frame` (window positions), or none when the displays do
// not tell it apart from another.
std::optional<Display> displayHolding(const std::vector<Display>& displays, const QRectF& frame);

// A display's visible frame in window positions: x as it is, y measured from the display's own
// top edge.
QRectF visibleFrameInWindowPositions(const Display& display);

// `position` moved, as little as it takes, so that a window of `windowSize` lies in `area`
// (at the area's left or top when it is the larger).
QPointF clampIntoArea(QPointF position, QSizeF windowSize, const QRectF& area);

// The position of a new window centred on its parent's frame and kept inside the visible frame
// of the parent's display (the display under the pointer when the parent's cannot be told).
QCoro::Task<QPointF> calcWindowPositionByParent(ScreenRetriever& retriever, QRectF parentFrame, QSizeF windowSize);

}  // namespace panorel
