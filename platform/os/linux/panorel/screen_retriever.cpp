#include "screen_retriever.h"

#include "os/screens.h"

#include <algorithm>

namespace panorel {

using tamvo::os::Screen;
using tamvo::os::Screens;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// The top edge of a frame in screen coordinates (y grows upwards).
double screenTopEdge(const QRectF& frame) { return frame.y() + frame.height(); }

// Area shared by two rectangles; 0 when they do not meet.
double screenOverlapArea(const QRectF& a, const QRectF& b) {
    const QRectF r = a.normalized();
    const QRectF s = b.normalized();
    const double width = std::min(r.right(), s.right()) - std::max(r.left(), s.left());
    const double height = std::min(r.bottom(), s.bottom()) - std::max(r.top(), s.top());
    if (width <= 0 || height <= 0) return 0;
    return width * height;
}

// The frame whose top edge window positions are measured from. `placed` gives the rectangle to
// weigh against each candidate: screens come in list order and a later one wins only with a
// strictly larger overlap, so ties stay with the earlier screen. Without a screen list, the main
// screen's frame, else a 1920 x 1080 frame at the origin.
template <typename Placed>
QRectF screenChoiceFrame(const Screens& screens, Placed placed) {
    const QList<Screen> all = screens.screens();
    if (all.isEmpty()) {
        if (const std::optional<Screen> main = screens.mainScreen()) return main->frame;
        return QRectF(0, 0, 1920, 1080);
    }
    QRectF chosen = all.front().frame;
    double chosenArea = screenOverlapArea(placed(chosen), chosen);
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QRectF frame = all.at(i).frame;
        const double area = screenOverlapArea(placed(frame), frame);
        if (area > chosenArea) {
            chosen = frame;
            chosenArea = area;
        }
    }
    return chosen;
}

EncodableMap displaySizeMap(const QRectF& rect) {
    return EncodableMap{{QStringLiteral("width"), rect.width()}, {QStringLiteral("height"), rect.height()}};
}

}  // namespace

QPointF topLeft(const QRectF& frame, const Screens& screens) {
    const QRectF screen = screenChoiceFrame(screens, [&frame](const QRectF&) { return frame; });
    return QPointF(frame.x(), screenTopEdge(screen) - frame.y() - frame.height());
}

QRectF withTopLeft(const QRectF& frame, const QPointF& corner, const Screens& screens) {
    const double width = frame.width();
    const double height = frame.height();
    // Where the frame would land if its corner were measured from this screen's top edge.
    const auto placedUnder = [&](const QRectF& screen) {
        return QRectF(corner.x(), screenTopEdge(screen) - corner.y() - height, width, height);
    };
    return placedUnder(screenChoiceFrame(screens, placedUnder));
}

std::shared_ptr<PnrScreenRetrieverPlugin> PnrScreenRetrieverPlugin::registerWith(uiengine::BinaryMessenger* messenger,
                                                                                 Screens& screens) {
    std::shared_ptr<PnrScreenRetrieverPlugin> instance(new PnrScreenRetrieverPlugin(screens));
    // The channels own the instance; registering again replaces both handlers and so lets the
    // previous instance go.
    uiengine::MethodChannel(messenger, methodChannelName)
        .setMethodCallHandler([instance](const uiengine::MethodCall& call, uiengine::MethodResult result) {
            instance->handle(call, result);
        });
    uiengine::EventChannel(messenger, eventChannelName).setStreamHandler(instance);
    instance->externalDisplayCount = int(screens.screens().size());
    connect(&screens, &Screens::screensChanged, instance.get(), &PnrScreenRetrieverPlugin::handleDisplayChange);
    return instance;
}

PnrScreenRetrieverPlugin::PnrScreenRetrieverPlugin(Screens& screens) : _screens(screens) {}

PnrScreenRetrieverPlugin::~PnrScreenRetrieverPlugin() = default;

void PnrScreenRetrieverPlugin::handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result) {
    if (call.method == QLatin1String("getCursorScreenPoint")) {
        const QPointF mouse = _screens.mouseLocation();
        result.success(EncodableMap{{QStringLiteral("dx"), mouse.x()}, {QStringLiteral("dy"), firstScreenTop() - mouse.y()}});
    } else if (call.method == QLatin1String("getPrimaryDisplay")) {
        const QList<Screen> all = _screens.screens();
        if (all.isEmpty()) {
            result.error(QStringLiteral("NO_SCREEN"), QStringLiteral("No primary display found"));
            return;
        }
        result.success(displayMap(all.front(), screenTopEdge(all.front().frame)));
    } else if (call.method == QLatin1String("getAllDisplays")) {
        const QList<Screen> all = _screens.screens();
        uiengine::EncodableList displays;
        displays.reserve(size_t(all.size()));
        if (!all.isEmpty()) {
            const double firstTop = screenTopEdge(all.front().frame);
            for (const Screen& screen : all) displays.emplace_back(displayMap(screen, firstTop));
        }
        result.success(EncodableMap{{QStringLiteral("displays"), std::move(displays)}});
    } else {
        result.notImplemented();
    }
}

std::optional<uiengine::MethodResponse> PnrScreenRetrieverPlugin::onListen(const EncodableValue&,
                                                                           std::shared_ptr<uiengine::EventSink> sink) {
    eventSink = std::move(sink);
    return std::nullopt;
}

std::optional<uiengine::MethodResponse> PnrScreenRetrieverPlugin::onCancel(const EncodableValue&) {
    eventSink.reset();
    return std::nullopt;
}

void PnrScreenRetrieverPlugin::handleDisplayChange() {
    const int count = int(_screens.screens().size());
    if (eventSink && count != externalDisplayCount) {
        const QString type = count > externalDisplayCount ? QStringLiteral("display-added") : QStringLiteral("display-removed");
        eventSink->success(EncodableMap{{QStringLiteral("type"), type}});
    }
    externalDisplayCount = count;
}

EncodableMap PnrScreenRetrieverPlugin::displayMap(const Screen& screen, double firstTop) {
    const QRectF& visible = screen.visibleFrame;
    return EncodableMap{
        {QStringLiteral("id"), QString::number(screen.displayId)},
        {QStringLiteral("name"), screen.name},
        {QStringLiteral("size"), displaySizeMap(screen.frame)},
        {QStringLiteral("visiblePosition"),
         EncodableMap{{QStringLiteral("dx"), visible.x()}, {QStringLiteral("dy"), firstTop - visible.y() - visible.height()}}},
        {QStringLiteral("visibleSize"), displaySizeMap(visible)},
    };
}

double PnrScreenRetrieverPlugin::firstScreenTop() const {
    const QList<Screen> all = _screens.screens();
    if (!all.isEmpty()) return screenTopEdge(all.front().frame);
    if (const std::optional<Screen> main = _screens.mainScreen()) return screenTopEdge(main->frame);
    return 0;
}

}  // namespace panorel
