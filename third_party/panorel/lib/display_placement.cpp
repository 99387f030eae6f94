#include "display_placement.h"

#include "panorel_errors.h"

#include <QObject>

#include <algorithm>
#include <map>
#include <memory>

namespace panorel {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

const EncodableMap& mapOrThrow(const EncodableValue& value, const QString& what) {
    if (!value.isMap()) throw TypeError(QString::fromUtf8("%1 is not a map").arg(what));
    return value.toMap();
}

double numberOrThrow(const EncodableMap& map, const QString& key, const QString& what) {
    const EncodableValue* value = map.find(key);
    if (!value || !value->isNumber()) throw TypeError(QString::fromUtf8("%1.%2 is not a number").arg(what, key));
    return value->toNumber();
}

// Present and not null: the key counts as given.
const EncodableValue* given(const EncodableMap& map, const QString& key) {
    const EncodableValue* value = map.find(key);
    return value && !value->isNull() ? value : nullptr;
}

QSizeF sizeFrom(const EncodableValue& value, const QString& what) {
    const EncodableMap& map = mapOrThrow(value, what);
    return QSizeF(numberOrThrow(map, QString::fromUtf8("width"), what), numberOrThrow(map, QString::fromUtf8("height"), what));
}

// How much of [a0, a1] lies in [b0, b1].
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

Display Display::fromJson(const EncodableValue& json) {
    const EncodableMap& map = mapOrThrow(json, QString::fromUtf8("display"));
    Display display;
    const EncodableValue* size = given(map, QString::fromUtf8("size"));
    if (!size) throw TypeError(QString::fromUtf8("display.size is missing"));
    display.size = sizeFrom(*size, QString::fromUtf8("display.size"));
    if (const EncodableValue* origin = given(map, QString::fromUtf8("visiblePosition"))) {
        const EncodableMap& point = mapOrThrow(*origin, QString::fromUtf8("display.visiblePosition"));
        display.visiblePosition = QPointF(numberOrThrow(point, QString::fromUtf8("dx"), QString::fromUtf8("display.visiblePosition")),
                                          numberOrThrow(point, QString::fromUtf8("dy"), QString::fromUtf8("display.visiblePosition")));
    }
    if (const EncodableValue* visible = given(map, QString::fromUtf8("visibleSize")))
        display.visibleSize = sizeFrom(*visible, QString::fromUtf8("display.visibleSize"));
    const EncodableValue* id = given(map, QString::fromUtf8("id"));
    if (!id || !id->isString()) throw TypeError(QString::fromUtf8("display.id is not a text"));
    if (const EncodableValue* name = given(map, QString::fromUtf8("name")); name && !name->isString())
        throw TypeError(QString::fromUtf8("display.name is not a text"));
    if (const EncodableValue* scale = given(map, QString::fromUtf8("scaleFactor")); scale && !scale->isNumber())
        throw TypeError(QString::fromUtf8("display.scaleFactor is not a number"));
    return display;
}

QRectF Display::pointerArea() const { return QRectF(visibleOrigin(), size); }

ScreenRetriever::ScreenRetriever(uiengine::Engine& engine) : _engine(engine), _channel(engine.uiMessenger(), channelName) {}

ScreenRetriever& ScreenRetriever::instance(uiengine::Engine& engine) {
    static std::map<const uiengine::Engine*, std::unique_ptr<ScreenRetriever>> retrievers;
    auto it = retrievers.find(&engine);
    if (it == retrievers.end()) {
        it = retrievers.emplace(&engine, std::make_unique<ScreenRetriever>(engine)).first;
        const uiengine::Engine* key = &engine;
        QObject::connect(&engine, &QObject::destroyed, [key] { retrievers.erase(key); });
    }
    return *it->second;
}

EncodableValue ScreenRetriever::arguments() const {
    const std::vector<uiengine::ViewId> views = _engine.viewIds();
    const double ratio = views.empty() ? 1.0 : double(_engine.devicePixelRatio(views.front()));
    return EncodableMap{{QString::fromUtf8("devicePixelRatio"), ratio}};
}

QCoro::Task<QPointF> ScreenRetriever::getCursorScreenPoint() {
    const EncodableValue answer = co_await _channel.invokeMethod(QString::fromUtf8("getCursorScreenPoint"), arguments());
    if (answer.isNull()) throw PanorelException(QString::fromUtf8("Unable to get cursor screen point."));
    const EncodableMap& map = mapOrThrow(answer, QString::fromUtf8("cursor point"));
    co_return QPointF(numberOrThrow(map, QString::fromUtf8("dx"), QString::fromUtf8("cursor point")),
                      numberOrThrow(map, QString::fromUtf8("dy"), QString::fromUtf8("cursor point")));
}

QCoro::Task<Display> ScreenRetriever::getPrimaryDisplay() {
    const EncodableValue answer = co_await _channel.invokeMethod(QString::fromUtf8("getPrimaryDisplay"), arguments());
    if (answer.isNull()) throw PanorelException(QString::fromUtf8("Unable to get primary display."));
    co_return Display::fromJson(answer);
}

QCoro::Task<std::vector<Display>> ScreenRetriever::getAllDisplays() {
    const EncodableValue answer = co_await _channel.invokeMethod(QString::fromUtf8("getAllDisplays"), arguments());
    const PanorelException missing(QString::fromUtf8("Unable to get all displays."));
    if (answer.isNull()) throw missing;
    const EncodableValue* list = given(mapOrThrow(answer, QString::fromUtf8("displays answer")), QString::fromUtf8("displays"));
    if (!list) throw missing;
    if (!list->isList()) throw TypeError(QString::fromUtf8("displays is not a list"));
    if (list->toList().empty()) throw missing;
    std::vector<Display> displays;
    for (const EncodableValue& entry : list->toList()) displays.push_back(Display::fromJson(entry));
    co_return displays;
}

QPointF calcPosition(double left, double top, QSizeF windowSize, double areaHeight, double areaWidth) {
    return QPointF(left + areaWidth / 2 - windowSize.width() / 2, top + areaHeight / 2 - windowSize.height() / 2);
}

QCoro::Task<Display> _getCurrentDisplay(ScreenRetriever& retriever) {
    const Display primary = co_await retriever.getPrimaryDisplay();
    const std::vector<Display> all = co_await retriever.getAllDisplays();
    const QPointF pointer = co_await retriever.getCursorScreenPoint();
    for (const Display& display : all) {
        const QRectF area = display.pointerArea();
        // Left and top edges count as inside, right and bottom edges do not.
        if (pointer.x() >= area.left() && pointer.x() < area.right() && pointer.y() >= area.top() &&
            pointer.y() < area.bottom())
            co_return display;
    }
    co_return primary;
}

std::optional<Display> displayHolding(const std::vector<Display>& displays, const QRectF& frame) {
    // x is global in window positions and display maps alike, while y is not (window positions
    // measure it from their own display's top): the horizontal overlap decides, and displays that
    // share it (stacked above one another) cannot be told apart.
    double best = 0;
    std::optional<Display> chosen;
    bool tied = false;
    for (const Display& display : displays) {
        const QRectF visible = QRectF(display.visibleOrigin(), display.visibleSize.value_or(display.size));
        const double shared = overlap(frame.left(), frame.right(), visible.left(), visible.right());
        if (shared > best) {
            best = shared;
            chosen = display;
            tied = false;
        } else if (shared > 0 && shared == best) {
            tied = true;
        }
    }
    if (tied) return std::nullopt;
    return chosen;
}

QRectF visibleFrameInWindowPositions(const Display& display) {
    const QPointF origin = display.visibleOrigin();
    const QSizeF visible = display.visibleSize.value_or(display.size);
    // The visible origin is measured from the first display's top, a window position from its own
    // display's top; the two agree on the first display and on displays level with it. The map
    // does not tell a display's top edge, so elsewhere the visible frame's offset below it is
    // the nearest value that the display's size allows.
    const double reserved = std::max(0.0, display.size.height() - visible.height());
    const double below = std::clamp(origin.y(), 0.0, reserved);
    return QRectF(QPointF(origin.x(), below), visible);
}

QPointF clampIntoArea(QPointF position, QSizeF windowSize, const QRectF& area) {
    const double maxX = area.right() - windowSize.width();
    const double maxY = area.bottom() - windowSize.height();
    const double x = maxX < area.left() ? area.left() : std::clamp(position.x(), area.left(), maxX);
    const double y = maxY < area.top() ? area.top() : std::clamp(position.y(), area.top(), maxY);
    return QPointF(x, y);
}

QCoro::Task<QPointF> calcWindowPositionByParent(ScreenRetriever& retriever, QRectF parentFrame, QSizeF windowSize) {
    const std::vector<Display> displays = co_await retriever.getAllDisplays();
    std::optional<Display> display = displayHolding(displays, parentFrame);
    if (!display) display = co_await _getCurrentDisplay(retriever);
    const QPointF centred =
        calcPosition(parentFrame.left(), parentFrame.top(), windowSize, parentFrame.height(), parentFrame.width());
    co_return clampIntoArea(centred, windowSize, visibleFrameInWindowPositions(*display));
}

}  // namespace panorel
