#include "panels/capture_calls.h"

#include "engine/engine.h"
#include "engine/method_channel.h"

#include <stdexcept>

namespace tamvo {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {
const QString kCaptureCallsChannel = QStringLiteral("com.tamvo.desktop/capture_panels");

class CaptureStateMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
}  // namespace

CaptureCalls::CaptureCalls(uiengine::Engine& engine, QString kind, StateSource source, TaskKeeper keeper)
    : _engine(&engine), _kind(std::move(kind)), _source(std::move(source)), _keeper(std::move(keeper)) {}

QString CaptureCalls::errorContext() const { return QStringLiteral("Capture panel ") + _kind; }

void CaptureCalls::action(const QString& name, const EncodableMap& payload) const {
    EncodableMap entries{{QStringLiteral("action"), name}};
    for (const auto& [key, value] : payload) entries.set(key, value);
    _send(QStringLiteral("action"), std::move(entries));
}

void CaptureCalls::present(double width, double height) const {
    _send(QStringLiteral("present"), EncodableMap{{QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
}

void CaptureCalls::_send(const QString& method, EncodableMap entries) const {
    QCoro::Task<void> task = invoke(method, std::move(entries));
    if (_keeper) _keeper(std::move(task));
}

QCoro::Task<void> CaptureCalls::invoke(QString method, EncodableMap entries) const {
    // Everything the call needs is copied before the first suspension: the panel may be gone by
    // the time the answer comes.
    const QPointer<uiengine::Engine> engine = _engine;
    const QString context = errorContext();
    std::exception_ptr failure;
    try {
        if (!engine) co_return;
        const EncodableMap* state = _source ? _source() : nullptr;
        if (!state) throw CaptureStateMissing(("no state for capture panel " + _kind).toStdString());
        EncodableMap call{{QStringLiteral("kind"), _kind}};
        const EncodableValue* revision = state->find(QStringLiteral("revision"));
        call.set(QStringLiteral("revision"), revision ? *revision : EncodableValue());
        for (const auto& [key, value] : entries) call.set(key, value);
        co_await uiengine::MethodChannel(engine->uiMessenger(), kCaptureCallsChannel).invokeMethod(method, std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && engine) engine->reportError(context, failure);
}

}  // namespace tamvo
