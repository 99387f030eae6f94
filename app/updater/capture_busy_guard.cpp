#include "updater/capture_busy_guard.h"

#include "native/capture_channel.h"

namespace tamvo {

QCoro::Task<bool> CaptureBusyGuard::canRestart() {
    const uiengine::EncodableMap activity = co_await CaptureChannel::captureBusy();
    const uiengine::EncodableValue* busy = activity.find(QStringLiteral("busy"));
    co_return !(busy && busy->isBool() && busy->toBool());
}

}  // namespace tamvo
