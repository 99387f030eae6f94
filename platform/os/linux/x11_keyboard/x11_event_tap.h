#pragma once

#include "os/event_tap.h"
#include "os/linux/x11_keyboard/x11_key_translator.h"

#include "clock/clock.h"

#include <deque>
#include <map>
#include <memory>
#include <utility>

union _XEvent;

namespace tamvo::os::x11 {

class X11Connection;
class X11GrabThread;
struct X11InputExtensions;
class LocalKeyFilter;

// Input monitors, taps and synthetic keystrokes for X11.
// - Global monitors: XInput2 raw key events (and raw left-button events) on the root window,
//   while none of our windows has the focus. While one has, Qt's own key events feed the local
//   monitors (and can be swallowed there), so no key is ever counted twice by one kind.
// - Listen-only taps see the raw events whoever has the focus, as a tap sees every event.
// - Active taps (createTap over the whole keyboard, createGrabbingTap over declared keys) are
//   served by X11GrabThread on a connection and a thread of their own (see there): their keys are
//   decided there whatever the main thread does, and a grab never outlives a main thread that
//   does not answer. Their creation never waits: a key another client holds makes that tap take
//   the whole keyboard instead, and a keyboard another client holds is asked for again until it
//   is ours. Raw events still reach the monitors and listening taps meanwhile.
// - Keystrokes go out through XTest to whatever has the focus (a process cannot be targeted; the
//   engines bring the target to the front first). Command-C/V become Ctrl+C/V, Ctrl+Shift+C/V in
//   terminal windows, and modifiers held by the user that the stroke does not want are lifted
//   for its length. Our own strokes never reach our monitors or listening taps.
class X11EventTap final : public EventTap {
    Q_OBJECT
public:
    X11EventTap();
    ~X11EventTap() override;

    // Nothing when the X display or XInput 2.2 is missing.
    std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask, LocalHandler handler) override;
    // An active tap grabs the whole keyboard while it is enabled (see above).
    TapCreation createTap(TapLocation location, EventMask mask, bool listenOnly, TapHandler handler,
                          TapHandlerThread thread = TapHandlerThread::main) override;
    TapCreation createGrabbingTap(TapLocation location, EventMask mask, const TapGrab& grab, TapHandler handler,
                                  TapHandlerThread thread = TapHandlerThread::main) override;
    // From the server's keyboard state, so it holds whatever was pressed before we started.
    quint64 currentModifierFlags() const override;
    quint32 pressedMouseButtons() const override;
    QPointF mouseLocation() const override;
    // `targetPid` cannot be honoured on X11: the stroke goes to the focused window.
    std::optional<EventTapError> postKeyStroke(quint16 keyCode, quint64 flags, std::optional<qint64> targetPid) override;

    bool isAvailable() const;
    QString unavailableReason() const;
    // WM_CLASS (instance, class) of the window that has the keyboard focus; empty when none.
    std::pair<QString, QString> focusedWindowClass() const;
    // The thread that serves the active taps, once one was made (for tests).
    const X11GrabThread* grabThread() const { return _grabs.get(); }

    struct Monitors;

private:
    // The display connection and what it tells of the server, on first use: a start that makes no
    // monitor, tap or keystroke does not wait for them.
    void open();
    X11Connection* connection() const;
    void onEvent(_XEvent& event);
    void onRawEvent(int type, int detail, int sourceId, quint32 serverTime);
    TapCreation addActiveTap(bool wholeKeyboard, EventMask mask, const TapGrab& grab, TapHandler handler,
                             TapHandlerThread thread);
    void updateSelection();
    void selectRawEvents(bool keys, bool buttons);
    // Answers false when a local monitor swallowed the event.
    bool dispatch(const InputEvent& event, bool local);
    void dispatchListeners(const InputEvent& event, bool toGlobalMonitors);
    quint64 flagsOfState(unsigned int state) const;
    QString charactersOf(quint32 x11Keycode, unsigned int coreState) const;
    QString lookupCharacters(quint32 x11Keycode, bool shift, bool capsLock) const;
    double screenHeight() const;
    void fakeKey(quint32 x11Keycode, bool press);

    bool _opened = false;
    std::unique_ptr<X11Connection> _connection;
    QString _unavailableReason;
    int _xiOpcode = -1;
    const X11InputExtensions* _extensions = nullptr;
    bool _hasXTest = false;
    int _xtestKeyboard = -1;
    unsigned int _altMask = 0;
    unsigned int _superMask = 0;
    unsigned int _numLockMask = 0;
    unsigned int _level3Mask = 0;
    bool _rawKeysSelected = false;
    bool _rawButtonsSelected = false;
    KeyTranslator _rawTranslator;
    KeyTranslator _localTranslator;
    std::shared_ptr<Monitors> _monitors;
    std::unique_ptr<LocalKeyFilter> _localFilter;
    std::shared_ptr<X11GrabThread> _grabs;
    // Our own XTest key events (keycode, press) whose raw echoes are still to come.
    std::deque<std::pair<quint32, bool>> _ownKeys;

    friend class LocalKeyFilter;
};

}  // namespace tamvo::os::x11
