#pragma once

#include "hotkey_binding.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

namespace uiengine {
class BinaryMessenger;
}

namespace tamvo {

// The hotkey plug-in's small UI-layer API: registers numbered chords with the native side and
// reports which one was pressed.
class Keltrig : public QObject {
    Q_OBJECT
public:
    // Created on first use and kept for the rest of the process; listens to the plug-in's events
    // from then on.
    static Keltrig& instance();
    // The UI layer's end of the channels. Binding another end moves the event subscription there.
    static void bindMessenger(uiengine::BinaryMessenger* messenger);

    // Replaces every registered chord. Answers the ids of chords the system refused (the plug-in
    // still registers the others); failures reach the caller.
    static QCoro::Task<QList<int64_t>> applyBindings(QList<HotkeyBinding> bindings);
    // The chord the user pressed next as a copy with text keys, or none.
    static QCoro::Task<std::optional<uiengine::EncodableMap>> captureHotkey();
    // A missing plug-in or a platform error is ignored; other failures reach the caller.
    static QCoro::Task<void> cancelCapture();

signals:
    // A registered binding fired.
    void onPressed(qint64 id);

private:
    Keltrig();
    void listen();
    void handleEvent(const uiengine::EncodableValue& event);

    QPointer<uiengine::BinaryMessenger> _listening;
};

}  // namespace tamvo
