#include "windows/assistant_panel_bubble.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "windows/panel_windows.h"
#include "windows/view_mount.h"

namespace tamvo {

namespace {
const QString kAssistantAttachMethod = QStringLiteral("attach");
const QString kAssistantViewIdKey = QStringLiteral("viewId");
const QString kAssistantUnknownFailure = QStringLiteral("unknown error");
}  // namespace

AssistantPanelBubble::AssistantPanelBubble(uiengine::Engine& engine, int64_t viewId, std::function<void()> onAttached,
                                           QWidget* parent)
    : QWidget(parent), _engine(&engine), _viewId(viewId), _onAttached(std::move(onAttached)) {
    setObjectName(QStringLiteral("assistantPanelBubble"));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    afterFirstFrameInView(engine, viewId, this, [this] { keepPanelTask(_attach()); });
}

QCoro::Task<void> AssistantPanelBubble::_attach() {
    QPointer<AssistantPanelBubble> self(this);
    // Kept apart from the view: the capture panels open even if the panel went away meanwhile.
    const std::function<void()> onAttached = _onAttached;
    QString failure;
    try {
        if (!_engine) co_return;
        uiengine::EncodableMap arguments;
        arguments.set(kAssistantViewIdKey, uiengine::EncodableValue(_viewId));
        co_await uiengine::MethodChannel(_engine->uiMessenger(), kAssistantPanelChannel)
            .invokeMethod(kAssistantAttachMethod, std::move(arguments));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = kAssistantUnknownFailure;
    }
    if (self && !failure.isEmpty()) self->_error = failure;
    if (onAttached) onAttached();
}

}  // namespace tamvo
