#pragma once

#include "engine/encodable_value.h"
#include "engine/method_channel.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <memory>

namespace tamvo::os {
struct Screen;
class Screens;
}  // namespace tamvo::os

namespace uiengine {
class BinaryMessenger;
}

namespace panorel {

// Window positions on the "panorel" channel are top-left corners: x as in screen coordinates, y
// measured down from the top edge of the screen that holds most of the window. `topLeft` reads
// that corner of a frame; `withTopLeft` answers the frame moved so that its corner is there
// (same size), choosing the screen by where the frame lands.
QPointF topLeft(const QRectF& frame, const tamvo::os::Screens& screens);
QRectF withTopLeft(const QRectF& frame, const QPointF& corner, const tamvo::os::Screens& screens);

// The native end of "panorel/screen_retriever" (cursor, primary display, all displays) and of
// "panorel/screen_retriever_event" (a display came or went). Display maps and the cursor measure
// y down from the first screen's top edge. Each registration makes a new instance whose handlers
// replace the previous one's; the channels keep it alive. Main thread only.
class PnrScreenRetrieverPlugin final : public QObject,
                                       public uiengine::StreamHandler,
                                       public std::enable_shared_from_this<PnrScreenRetrieverPlugin> {
    Q_OBJECT
public:
    static inline const QString methodChannelName = QStringLiteral("panorel/screen_retriever");
    static inline const QString eventChannelName = QStringLiteral("panorel/screen_retriever_event");

    static std::shared_ptr<PnrScreenRetrieverPlugin> registerWith(uiengine::BinaryMessenger* messenger,
                                                                  tamvo::os::Screens& screens);
    ~PnrScreenRetrieverPlugin() override;

    void handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result);
    std::optional<uiengine::MethodResponse> onListen(const uiengine::EncodableValue& arguments,
                                                     std::shared_ptr<uiengine::EventSink> sink) override;
    std::optional<uiengine::MethodResponse> onCancel(const uiengine::EncodableValue& arguments) override;
    // The screens changed: one "display-added" or "display-removed" when their number did.
    void handleDisplayChange();

    // The five-key map of one screen, "visiblePosition" measured from `firstTop`.
    static uiengine::EncodableMap displayMap(const tamvo::os::Screen& screen, double firstTop);

    std::shared_ptr<uiengine::EventSink> eventSink;
    int externalDisplayCount = 0;

private:
    explicit PnrScreenRetrieverPlugin(tamvo::os::Screens& screens);
    // The top edge that display maps and the cursor measure from.
    double firstScreenTop() const;

    tamvo::os::Screens& _screens;
};

}  // namespace panorel
