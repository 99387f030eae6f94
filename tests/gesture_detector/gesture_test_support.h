#pragma once

#include "os/event_tap.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <ostream>

#include "support/qt_printers.h"

namespace tamvo::test {

// The capture engines' system log lines written while it lives.
class CaptureLogLines {
public:
    CaptureLogLines();
    ~CaptureLogLines();
    CaptureLogLines(const CaptureLogLines&) = delete;
    CaptureLogLines& operator=(const CaptureLogLines&) = delete;

    QStringList lines() const;
    // Lines that begin with `prefix`.
    QStringList startingWith(const QString& prefix) const;
    int count(const QString& line) const { return static_cast<int>(lines().count(line)); }

private:
    static void collect(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static CaptureLogLines* s_current;
    mutable std::mutex _lock;
    QStringList _lines;
    QtMessageHandler _previous = nullptr;
};

// Input whose sources a test drives one at a time: the listen-only tap, the global monitor and the
// local monitor each get exactly the events the test hands them, and the global modifier state is
// whatever the test sets (it may differ from what the events said).
class ScriptedInputSources final : public os::EventTap {
    Q_OBJECT
public:
    std::unique_ptr<os::EventMonitor> addGlobalMonitor(os::EventMask mask, GlobalHandler handler) override;
    std::unique_ptr<os::EventMonitor> addLocalMonitor(os::EventMask mask, LocalHandler handler) override;
    os::TapCreation createTap(os::TapLocation location, os::EventMask mask, bool listenOnly, TapHandler handler,
                              os::TapHandlerThread thread = os::TapHandlerThread::main) override;
    quint64 currentModifierFlags() const override { return flags; }
    quint32 pressedMouseButtons() const override { return 0; }
    QPointF mouseLocation() const override { return {}; }
    std::optional<os::EventTapError> postKeyStroke(quint16, quint64, std::optional<qint64>) override { return std::nullopt; }

    void toTap(const os::InputEvent& event);
    void toGlobal(const os::InputEvent& event);
    void toLocal(const os::InputEvent& event);

    quint64 flags = 0;

private:
    std::shared_ptr<TapHandler> _tap = std::make_shared<TapHandler>();
    std::shared_ptr<GlobalHandler> _global = std::make_shared<GlobalHandler>();
    std::shared_ptr<LocalHandler> _local = std::make_shared<LocalHandler>();
};

os::InputEvent flagsEvent(quint64 flags);
os::InputEvent keyEvent(os::InputEventType type, quint16 keyCode, const QString& characters = {}, bool isRepeat = false);

}  // namespace tamvo::test
