#include "windows/capture_panel_window.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "windows/panel_windows.h"
#include "windows/view_mount.h"

namespace tamvo {

namespace {
const QString kCaptureAttachMethod = QStringLiteral("attach");
const QString kCapturePanelLabel = QStringLiteral("Capture panel ");
}  // namespace

CapturePanelWindow::CapturePanelWindow(uiengine::Engine& engine, int64_t viewId, QString kind, QWidget* parent)
    : QWidget(parent), _engine(&engine), _viewId(viewId), _kind(std::move(kind)) {
    setObjectName(QStringLiteral("capturePanelWindow-") + _kind);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    afterFirstFrameInView(engine, viewId, this, [this] { keepPanelTask(_attach()); });
}

uiengine::EncodableMap CapturePanelWindow::_attachArguments() const {
    // The revision of the kind's latest state; none before the host pushed any.
    uiengine::EncodableValue revision;
    if (const ObservableMap* state = captureWindowStates().find(_kind))
        if (const uiengine::EncodableValue* value = state->value().find(QStringLiteral("revision"))) revision = *value;
    return uiengine::EncodableMap{
        {QStringLiteral("kind"), _kind}, {QStringLiteral("revision"), revision}, {QStringLiteral("viewId"), _viewId}};
}

QCoro::Task<void> CapturePanelWindow::_attach() {
    const QPointer<uiengine::Engine> engine = _engine;
    const QString kind = _kind;
    const uiengine::EncodableMap arguments = _attachArguments();
    std::exception_ptr failure;
    try {
        if (engine)
            co_await uiengine::MethodChannel(engine->uiMessenger(), kCapturePanelsChannel)
                .invokeMethod(kCaptureAttachMethod, arguments);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && engine) engine->reportError(kCapturePanelLabel + kind, failure);
    CaptureAttachments::complete(kind);
}

}  // namespace tamvo
