#pragma once

#include "os/event_tap.h"
#include "os/linux/x11_keyboard/x11_key_translator.h"

#include "clock/clock.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>

union _XEvent;

namespace tamvo::os::x11 {

class X11Connection;
struct X11InputExtensions;
class LocalKeyFilter;

// Input monitors, taps and synthetic keystrokes for X11.
// - Global monitors: XInput2 raw key events (and raw left-button events) on the root window,
//   while none of our windows has the focus. While one has, Qt's own key events feed the local
//   monitors (and can be swallowed there), so no key is ever counted twice by one kind.
// - Listen-only taps see the raw events whoever has the focus, as a tap sees every event.
// - An active tap made by createTap grabs the whole keyboard (synchronously) for as long as it
//   lives and is enabled: every key goes to the tap first; a key it passes is replayed to the
//   window it was going to, and the grab is taken again at once. Creation fails as unavailable
//   when another client holds the keyboard. Raw events still reach the monitors meanwhile.
//   While Ctrl, Alt or Super is held the keyboard is given back (the press of that modifier is
//   replayed and the grab is not taken again until all three are up): a chord belongs to the
//   window manager and to the hot keys (Alt+Tab, a recorded shortcut), whose passive grabs a
//   replayed key would skip.
// - Grabbing taps intercept only what they declare (createGrabbingTap): each declared key is
//   grabbed with any modifiers (and buttons 4-7 for the scroll wheel) in synchronous mode. The
//   handler answers while the keyboard waits: a swallowed press keeps the keyboard until the key
//   is released, so its repeats and release are swallowed too; a passed event is replayed by the
//   server to the window it was going to (XAllowEvents ReplayKeyboard/ReplayPointer), exactly as
//   if no grab existed. A key another client holds fails the creation as unavailable. A passed
//   wheel turn is replayed the same way, but XInput2 clients (Qt, GTK) may not receive a replayed
//   core button event: wheel turns are swallowed reliably, passed ones are best effort.
// - Keystrokes go out through XTest to whatever has the focus (a process cannot be targeted; the
//   engines bring the target to the front first). Command-C/V become Ctrl+C/V, Ctrl+Shift+C/V in
//   terminal windows, and modifiers held by the user that the stroke does not want are lifted
//   for its length. Our own strokes never reach our monitors or taps.
class X11EventTap final : public EventTap {
    Q_OBJECT
public:
    X11EventTap();
    ~X11EventTap() override;

    // Nothing when the X display or XInput 2.2 is missing.
    std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask, LocalHandler handler) override;
    // An active tap grabs the whole keyboard while it is enabled (see above).
    TapCreation createTap(TapLocation location, EventMask mask, bool listenOnly, TapHandler handler) override;
    TapCreation createGrabbingTap(TapLocation location, EventMask mask, const TapGrab& grab, TapHandler handler) override;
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

    struct Monitors;

private:
    // The display connection and what it tells of the server, on first use: a start that makes no
    // monitor, tap or keystroke does not wait for them.
    void open();
    X11Connection* connection() const;
    void onEvent(_XEvent& event);
    void onRawEvent(int type, int detail, int sourceId, quint32 serverTime);
    void onGrabbedKey(_XEvent& event);
    void onGrabbedButton(_XEvent& event);
    void onKeyboardGrabKey(_XEvent& event);
    // Takes or gives back the whole keyboard as the enabled keyboard taps want it; false when it
    // is wanted and another client holds it.
    bool updateKeyboardGrab();
    bool grabKeyboardNow();
    // Ctrl, Alt or Super is down right now.
    bool chordModifierHeld() const;
    // Leaves the keyboard to the others until the chord modifiers are up, then takes it again.
    void awaitChordModifiersUp();
    void retakeKeyboardAfterChord();
    TapVerdict dispatchKeyboardTaps(const InputEvent& event);
    InputEvent translateKey(const _XEvent& event, quint16 macKeyCode, bool press, bool repeat) const;
    void updateSelection();
    void selectRawEvents(bool keys, bool buttons);
    // Grabs what the grabbing taps declare and releases what none declares any more. Answers the
    // first X error of the new grabs (0: none); on an error the new grabs are given back.
    int updateGrabs();
    // Answers false when a local monitor swallowed the event.
    bool dispatch(const InputEvent& event, bool local);
    void dispatchListeners(const InputEvent& event, bool toGlobalMonitors);
    TapVerdict dispatchGrabbing(const InputEvent& event);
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
    // X keycodes grabbed for the grabbing taps, and whether buttons 4-7 are.
    std::set<quint32> _grabbedKeys;
    bool _scrollGrabbed = false;
    // Grabbed keys whose press was swallowed and not yet released.
    std::set<quint32> _swallowedDown;
    // The whole keyboard is ours; the keys down meanwhile, and those whose press a tap took.
    bool _keyboardGrabbed = false;
    int _keyboardGrabStatus = 0;
    std::set<quint32> _keyboardDown;
    std::set<quint32> _keyboardSwallowed;
    // The keyboard was given back while a chord modifier is held; the keycodes of those modifiers.
    bool _keyboardAwaitsChordEnd = false;
    std::set<quint32> _chordModifierKeys;
    std::unique_ptr<tamvo::Timer> _chordEndPoll;
    // Our own XTest key events (keycode, press) whose raw echoes are still to come.
    std::deque<std::pair<quint32, bool>> _ownKeys;

    friend class LocalKeyFilter;
};

}  // namespace tamvo::os::x11
