#pragma once

#include "os/event_tap.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tamvo::os::x11 {

// The keys our active taps take, served on an X connection and a thread of their own. A grabbed
// key freezes the keyboard until we say whether it is ours; here that answer never waits for the
// main thread's loop: handlers made for the input thread answer at once, and a main-thread
// handler's answer is waited for at most `verdictBound`, after which the key goes on and the tap is
// switched off (its handler is told with tapDisabledByTimeout, as where a tap's callback is too
// slow). While the main thread does not answer at all for `mainSilenceBound`, every tap is
// switched off the same way, so that no grab outlives a stalled or dead main thread.
//
// - Grabbing taps: each declared key is grabbed with any modifiers (and buttons 4-7 for the scroll
//   wheel) in synchronous mode; a swallowed press keeps the keyboard until its release, so its
//   repeats and release are swallowed too; a passed event is replayed to the window it was going
//   to. Where another client holds one of a tap's keys (a window manager's binding), that tap takes
//   the whole keyboard instead and passes on every key it did not declare.
// - Taps over the whole keyboard grab it for as long as they live and are enabled; a key passed is
//   replayed and the grab taken again at once. While Ctrl, Alt or Super is held the keyboard is
//   given back (the chord belongs to the window manager and the hot keys, whose passive grabs a
//   replayed key would skip) until all three are up; a keyboard another client holds is asked for
//   again until it is ours.
//
// Taps are added, changed and removed from the main thread, which never waits for this thread
// but for a removal, which returns once no handler of the tap runs (an input-thread handler
// returns at once). Raw key events still reach the main thread's own connection meanwhile.
class X11GrabThread final : public QThread {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds verdictBound{100};
    static constexpr std::chrono::milliseconds mainSilenceBound{1000};

    struct Tap {
        // Every key (an active createTap), or only the keys and the wheel of `grab`.
        bool wholeKeyboard = false;
        EventMask mask = 0;
        TapGrab grab;
        EventTap::TapHandler handler;
        TapHandlerThread handlerThread = TapHandlerThread::main;
    };

    // One tap, shared by its handle on the main thread and this thread.
    struct Slot {
        explicit Slot(Tap given) : tap(std::move(given)) {}
        const Tap tap;
        // Held while a handler of the tap runs here; `removed` changes under it.
        std::mutex calling;
        bool removed = false;
        std::atomic<bool> enabled{true};
    };

    // The modifier bits that carry Alt, Super and Num Lock on the server.
    struct ModifierMasks {
        unsigned int alt = 0;
        unsigned int super = 0;
        unsigned int numLock = 0;
    };

    explicit X11GrabThread(ModifierMasks masks);
    ~X11GrabThread() override;

    // The tap is served from now on: its keys are grabbed a moment later, on this thread.
    std::shared_ptr<Slot> add(Tap tap);
    // No handler of the tap runs once this returns.
    void remove(const std::shared_ptr<Slot>& slot);
    void setEnabled(const std::shared_ptr<Slot>& slot, bool enabled);

    // What this thread holds now (for tests and log lines): the whole keyboard, and the keys one by one.
    bool holdsKeyboard() const { return _holdsKeyboard; }
    int keysHeld() const { return _keysHeld; }
    bool holdsWheel() const { return _holdsWheel; }
    // The height of the first screen, which scroll locations are flipped about (asked of the
    // toolkit on the main thread).
    void setFlipHeight(double height) { _flipHeight = height; }
    // Key events (X keycode, press) this process is about to send itself: each goes on to the
    // window it is for, whatever the taps would say, when it reaches a grab here. Told before
    // they are sent; those that never come here are forgotten after a moment.
    void expectOwnKeys(const std::vector<std::pair<quint32, bool>>& keys);

    class Server;

protected:
    void run() override;

private:
    void post(std::function<void(Server&)> work);
    // Whether the event is one of ours, which it then takes off the list.
    bool isOwnKey(quint32 keycode, bool press);

    struct OwnKey {
        quint32 keycode;
        bool press;
        std::chrono::steady_clock::time_point sentAt;
    };
    std::mutex _ownKeysMutex;
    std::deque<OwnKey> _ownKeys;

    const ModifierMasks _masks;
    QObject _inbox;
    // Where handlers and notices reach the main thread.
    QObject _mainContext;
    std::atomic<bool> _holdsKeyboard{false};
    std::atomic<int> _keysHeld{0};
    std::atomic<bool> _holdsWheel{false};
    std::atomic<double> _flipHeight{0};
    std::shared_ptr<std::atomic<std::int64_t>> _mainAnsweredMs;
    Server* _server = nullptr;

    friend class Server;
};

}  // namespace tamvo::os::x11
