#pragma once

#include "os/event_tap.h"
#include "os/linux/x11_keyboard/x11_key_translator.h"

#include <map>
#include <memory>

union _XEvent;

namespace tamvo::os::x11 {

class X11Connection;
class LocalKeyFilter;

// Key monitors for X11. Every key event has exactly one source, so no tap is ever counted twice:
// while one of our windows has the focus, Qt's own key events feed the local monitors (and can be
// swallowed there); otherwise XInput2 raw key events on the root window feed the global
// monitors. Active taps and synthetic keystrokes are not provided here and report unavailable.
class X11EventTap final : public EventTap {
    Q_OBJECT
public:
    X11EventTap();
    ~X11EventTap() override;

    // Nothing when the X display or XInput 2.2 is missing.
    std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask, LocalHandler handler) override;
    TapCreation createTap(TapLocation location, EventMask mask, bool listenOnly, TapHandler handler) override;
    quint64 currentModifierFlags() const override;
    quint32 pressedMouseButtons() const override;
    QPointF mouseLocation() const override;
    std::optional<EventTapError> postKeyStroke(quint16 keyCode, quint64 flags, std::optional<qint64> targetPid) override;

    bool isAvailable() const { return _connection != nullptr; }
    QString unavailableReason() const { return _unavailableReason; }

    struct Monitors;

private:
    void onEvent(_XEvent& event);
    void selectRawEvents(bool enabled);
    void updateSelection();
    // Answers false when a local monitor swallowed the event.
    bool dispatch(const InputEvent& event, bool local);

    std::unique_ptr<X11Connection> _connection;
    QString _unavailableReason;
    int _xiOpcode = -1;
    bool _rawSelected = false;
    KeyTranslator _translator;
    std::shared_ptr<Monitors> _monitors;
    std::unique_ptr<LocalKeyFilter> _localFilter;

    friend class LocalKeyFilter;
};

}  // namespace tamvo::os::x11
