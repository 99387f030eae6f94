#pragma once

#include "engine/encodable_value.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>

namespace uiengine {
class Engine;
}

namespace tamvo {

// The calls one capture panel makes to its host on "com.tamvo.desktop/capture_panels". Each call's
// map begins with "kind" and "revision", the revision being the one of the kind's state at the
// moment of the call, so a control used just after a push acts on the newest state. Failures
// (error answers, no handler, no state for the kind) go to the engine's error reporter and
// nothing else happens: no retry, nothing shown.
class CaptureCalls {
public:
    // The kind's latest state map, or null when the kind has none.
    using StateSource = std::function<const uiengine::EncodableMap*()>;
    // Holds a call's task until it ends; without one the task runs on by itself.
    using TaskKeeper = std::function<void(QCoro::Task<void>)>;

    CaptureCalls(uiengine::Engine& engine, QString kind, StateSource source, TaskKeeper keeper = {});

    const QString& kind() const { return _kind; }

    // "action" {"kind", "revision", "action": name, ...payload}.
    void action(const QString& name, const uiengine::EncodableMap& payload = {}) const;
    // "present" {"kind", "revision", "width", "height"}.
    void present(double width, double height) const;
    // Sends `method` with "kind", "revision", then `entries`, and awaits the answer, whose value
    // is not used. Never throws.
    QCoro::Task<void> invoke(QString method, uiengine::EncodableMap entries) const;

    // The context under which failures are reported.
    QString errorContext() const;

private:
    QPointer<uiengine::Engine> _engine;
    QString _kind;
    StateSource _source;
    TaskKeeper _keeper;

    void _send(const QString& method, uiengine::EncodableMap entries) const;
};

}  // namespace tamvo
