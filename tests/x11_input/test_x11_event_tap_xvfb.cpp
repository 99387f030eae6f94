// The X11 event tap against a private Xvfb server, with XTest playing the user and a small Qt
// window of another process as the application in front. Skipped without Xvfb.
#include "xvfb_fixture.h"

#include "os/linux/x11_keyboard/x11_event_tap.h"
#include "os/linux/x11_keyboard/x11_grab_thread.h"

#include "support/test_env.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <vector>

using tamvo::os::EventTapError;
using tamvo::os::InputEvent;
using tamvo::os::InputEventType;
using tamvo::os::TapGrab;
using tamvo::os::TapHandlerThread;
using tamvo::os::TapLocation;
using tamvo::os::TapVerdict;
using tamvo::os::eventMaskOf;
using tamvo::os::keyEventsMask;
using tamvo::os::x11::X11EventTap;
using tamvo::os::x11::X11GrabThread;
namespace EF = tamvo::os::EventFlags;

namespace test_x11_event_tap_xvfb {

// X keycodes of the server's default (evdev) keymap.
constexpr unsigned int xA = 38, xK = 45, xV = 55, x5 = 14, xT = 28;
constexpr unsigned int xShiftL = 50, xControlL = 37, xAltL = 64, xAltR = 108, xSuperL = 133, xCapsLock = 66;

constexpr quint16 macA = 0, macK = 40, mac5 = 23, macV = 9;

class X11EventTapXvfb : public tamvo::test::XvfbFixture {
protected:
    // Runs the event loop until `count` events were seen (or a second passed).
    bool waitFor(const std::vector<InputEvent>& seen, std::size_t count) {
        return tamvo::test::processEventsUntil([&] { return seen.size() >= count; }, 200000);
    }
    void quiet(int ms = 150) { settle(ms); }
    // Runs the event loop until the taps' thread holds the whole keyboard or not, that many keys
    // one by one, and the wheel or not: a tap is served a moment after it is made.
    static bool grabsInPlace(const X11EventTap& events, bool keyboard, int keys = 0, bool wheel = false) {
        return tamvo::test::processEventsUntil(
            [&] {
                const X11GrabThread* grabs = events.grabThread();
                return grabs && grabs->holdsKeyboard() == keyboard && grabs->keysHeld() == keys && grabs->holdsWheel() == wheel;
            },
            200000);
    }
    // A keyboard tap that records the key presses it sees and takes the 5, passing the rest on.
    static tamvo::os::TapCreation tapTakingFive(X11EventTap& events, std::vector<InputEvent>& taken) {
        return events.createTap(TapLocation::session, eventMaskOf(InputEventType::keyDown), false,
                                [&taken](const InputEvent& event) {
                                    taken.push_back(event);
                                    return event.keyCode == mac5 ? TapVerdict::consume : TapVerdict::pass;
                                });
    }
};

std::vector<InputEventType> typesOf(const std::vector<InputEvent>& events) {
    std::vector<InputEventType> types;
    for (const InputEvent& event : events) types.push_back(event.type);
    return types;
}

}  // namespace test_x11_event_tap_xvfb
using namespace test_x11_event_tap_xvfb;

TEST_F(X11EventTapXvfb, ModifierTapsAreFlagChangesAndChordsCarryTheVirtualKeyCode) {
    X11EventTap events;
    ASSERT_TRUE(events.isAvailable()) << events.unavailableReason().toStdString();
    std::vector<InputEvent> seen;
    auto monitor = events.addGlobalMonitor(keyEventsMask, [&](const InputEvent& event) { seen.push_back(event); });
    ASSERT_NE(monitor, nullptr);

    // Left Alt twice: exactly four flag changes, option on and off.
    tap(xAltL);
    tap(xAltL);
    sync();
    ASSERT_TRUE(waitFor(seen, 4));
    quiet();
    ASSERT_EQ(seen.size(), 4u);
    const quint64 expectedFlags[] = {EF::option, 0, EF::option, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].type, InputEventType::flagsChanged) << i;
        EXPECT_EQ(seen[i].keyCode, 58) << i;
        EXPECT_EQ(seen[i].flags, expectedFlags[i]) << i;
    }

    struct Chord {
        std::vector<unsigned int> held;
        unsigned int key;
        quint16 macKey;
        quint64 flags;
        QString characters;
        QString ignoringModifiers;
    };
    const Chord chords[] = {
        {{xControlL, xShiftL}, xK, macK, EF::control | EF::shift, QString(QChar(0x0B)), QStringLiteral("K")},
        {{xSuperL}, xV, macV, EF::command, QStringLiteral("v"), QStringLiteral("v")},
        {{xAltR}, xA, macA, EF::option, QStringLiteral("a"), QStringLiteral("a")},
        {{}, x5, mac5, 0, QStringLiteral("5"), QStringLiteral("5")},
    };
    for (const Chord& chord : chords) {
        seen.clear();
        for (const unsigned int modifier : chord.held) key(modifier, true);
        key(chord.key, true);
        sync();
        ASSERT_TRUE(waitFor(seen, chord.held.size() + 1));
        // The server's own state agrees while the chord is held.
        EXPECT_EQ(events.currentModifierFlags(), chord.flags) << chord.macKey;
        key(chord.key, false);
        for (auto it = chord.held.rbegin(); it != chord.held.rend(); ++it) key(*it, false);
        sync();
        const std::size_t total = 2 * chord.held.size() + 2;
        ASSERT_TRUE(waitFor(seen, total));
        quiet(50);
        ASSERT_EQ(seen.size(), total) << chord.macKey;
        const InputEvent& down = seen[chord.held.size()];
        EXPECT_EQ(down.type, InputEventType::keyDown);
        EXPECT_EQ(down.keyCode, chord.macKey);
        EXPECT_EQ(down.flags, chord.flags);
        EXPECT_FALSE(down.isRepeat);
        EXPECT_EQ(down.characters, chord.characters) << chord.macKey;
        EXPECT_EQ(down.charactersIgnoringModifiers, chord.ignoringModifiers) << chord.macKey;
        EXPECT_EQ(seen[chord.held.size() + 1].type, InputEventType::keyUp);
        EXPECT_EQ(seen.back().flags, 0u);
    }
    EXPECT_EQ(events.currentModifierFlags(), 0u);

    // Caps lock is a flag change of its own, and shifts the letters typed.
    seen.clear();
    tap(xCapsLock);
    tap(xA);
    tap(xCapsLock);
    sync();
    ASSERT_TRUE(waitFor(seen, 4));
    quiet(50);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, InputEventType::flagsChanged);
    EXPECT_EQ(seen[0].keyCode, 57);
    EXPECT_EQ(seen[0].flags, EF::capsLock);
    EXPECT_EQ(seen[1].characters, QStringLiteral("A"));
    EXPECT_EQ(seen[1].charactersIgnoringModifiers, QStringLiteral("a"));
    EXPECT_EQ(seen[3].flags, 0u);
}

TEST_F(X11EventTapXvfb, AModifierHeldBeforeTheMonitorStartedStillCounts) {
    key(xShiftL, true);
    sync();
    X11EventTap events;
    ASSERT_TRUE(events.isAvailable());
    EXPECT_EQ(events.currentModifierFlags(), EF::shift);
    std::vector<InputEvent> seen;
    auto monitor = events.addGlobalMonitor(keyEventsMask, [&](const InputEvent& event) { seen.push_back(event); });
    tap(xA);
    key(xShiftL, false);
    sync();
    ASSERT_TRUE(waitFor(seen, 3));
    EXPECT_EQ(seen[0].type, InputEventType::keyDown);
    EXPECT_EQ(seen[0].flags, EF::shift);
    EXPECT_EQ(seen[0].characters, QStringLiteral("A"));
    EXPECT_EQ(seen[2].type, InputEventType::flagsChanged);
    EXPECT_EQ(seen[2].flags, 0u);
}

TEST_F(X11EventTapXvfb, ListenOnlyTapsObserveAndAnActiveTapHoldsTheKeyboard) {
    X11EventTap events;
    ASSERT_TRUE(events.isAvailable());
    std::vector<InputEvent> seen;
    auto listening = events.createTap(TapLocation::hid, keyEventsMask, true, [&](const InputEvent& event) {
        seen.push_back(event);
        return TapVerdict::consume;  // ignored: the tap only listens
    });
    ASSERT_TRUE(listening.tap);
    EXPECT_FALSE(listening.error);
    tap(xSuperL);
    sync();
    ASSERT_TRUE(waitFor(seen, 2));
    EXPECT_EQ(seen[0].flags, EF::command);
    EXPECT_EQ(seen[1].flags, 0u);

    listening.tap->setEnabled(false);
    tap(xSuperL);
    sync();
    quiet();
    EXPECT_EQ(seen.size(), 2u);

    // An active tap takes the whole keyboard while it lives and is enabled; a second client's tap
    // then waits for it, and has it once the first tap is disabled.
    auto active = events.createTap(TapLocation::session, keyEventsMask, false, [](const InputEvent&) { return TapVerdict::pass; });
    ASSERT_TRUE(active.tap) << (active.error ? active.error->description().toStdString() : std::string());
    ASSERT_TRUE(grabsInPlace(events, true));
    X11EventTap other;
    const auto waiting = other.createTap(TapLocation::session, keyEventsMask, false, [](const InputEvent&) { return TapVerdict::pass; });
    ASSERT_TRUE(waiting.tap);
    quiet();
    ASSERT_TRUE(other.grabThread());
    EXPECT_FALSE(other.grabThread()->holdsKeyboard());
    active.tap->setEnabled(false);
    EXPECT_FALSE(active.tap->isEnabled());
    EXPECT_TRUE(grabsInPlace(other, true)) << "a disabled tap gives the keyboard back, and the waiting one takes it";
    EXPECT_TRUE(grabsInPlace(events, false));
}

// Holding the whole keyboard: the keys the tap takes never reach the window in front; the keys
// it passes do, in order; destroying the tap gives the keyboard back at once.
TEST_F(X11EventTapXvfb, AnActiveTapTakesItsKeysAndReplaysTheRestToTheWindowInFront) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    X11EventTap events;
    ASSERT_TRUE(events.isAvailable());
    std::vector<InputEvent> taken;
    auto created = tapTakingFive(events, taken);
    ASSERT_TRUE(created.tap) << created.error->description().toStdString();
    ASSERT_TRUE(grabsInPlace(events, true));

    tap(x5);
    tap(xA);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text a")) << "the 5 was the tap's";
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return taken.size() >= 2; }, 200000));
    EXPECT_EQ(taken[0].keyCode, mac5);
    EXPECT_EQ(taken[0].characters, QStringLiteral("5"));

    created.tap.reset();
    ASSERT_TRUE(grabsInPlace(events, false));
    tap(x5);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text a5")) << "the keyboard is the window's again";
    EXPECT_EQ(taken.size(), 2u);
}

// A chord is not the tap's: while Alt (or Ctrl, or Super) is held the keyboard goes back, so that
// the window manager's and the hot keys' grabs of it fire (Alt+Tab); once it is up the tap takes
// the keys again.
TEST_F(X11EventTapXvfb, AnActiveTapLeavesChordsToThePassiveGrabsOfOtherClients) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    XGrabKey(client, xT, Mod1Mask, DefaultRootWindow(client), False, GrabModeAsync, GrabModeAsync);
    sync();
    X11EventTap events;
    ASSERT_TRUE(events.isAvailable());
    std::vector<InputEvent> taken;
    auto created = tapTakingFive(events, taken);
    ASSERT_TRUE(created.tap) << created.error->description().toStdString();
    ASSERT_TRUE(grabsInPlace(events, true));

    key(xAltL, true);
    sync();
    // The tap has the Alt in hand before the T comes.
    settle(150);
    tap(xT);
    key(xAltL, false);
    sync();
    bool chordSeen = false;
    const auto otherGotTheChord = [&] {
        while (XPending(client)) {
            XEvent event;
            XNextEvent(client, &event);
            if (event.type == KeyPress && event.xkey.keycode == xT) chordSeen = true;
        }
        return chordSeen;
    };
    EXPECT_TRUE(tamvo::test::processEventsUntil(otherGotTheChord, 200000)) << "Alt+T reached the client that grabbed it";

    // Alt is up: the tap holds the keyboard again (another client cannot have it), and the 5 is
    // the tap's again, the A the window's.
    const auto heldByTheTap = [&] {
        const int status = XGrabKeyboard(client, DefaultRootWindow(client), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess) XUngrabKeyboard(client, CurrentTime);
        XSync(client, False);
        return status == AlreadyGrabbed;
    };
    bool held = false;
    // The tap asks again every few tens of milliseconds; each look here gives it room to.
    for (int look = 0; look < 200 && !held; ++look) {
        settle(20);
        held = heldByTheTap();
    }
    ASSERT_TRUE(held) << "the keyboard was not taken again";
    tap(x5);
    tap(xA);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text a")) << "the 5 was the tap's";
    EXPECT_TRUE(std::any_of(taken.begin(), taken.end(), [](const InputEvent& e) { return e.keyCode == mac5; }));
    EXPECT_TRUE(std::none_of(taken.begin(), taken.end(), [](const InputEvent& e) { return e.keyCode == 17; }))
        << "the tap never saw the T of the chord";
    XUngrabKey(client, xT, Mod1Mask, DefaultRootWindow(client));
}

TEST_F(X11EventTapXvfb, GrabbingTapSwallowsItsKeysWhileOthersReachTheWindowInFront) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    X11EventTap events;
    ASSERT_TRUE(events.isAvailable());
    std::vector<InputEvent> taken;
    TapVerdict verdict = TapVerdict::consume;
    auto created = events.createGrabbingTap(TapLocation::session, keyEventsMask, TapGrab{{mac5}, false},
                                         [&](const InputEvent& event) {
                                             taken.push_back(event);
                                             return verdict;
                                         });
    ASSERT_TRUE(created.tap) << created.error->description().toStdString();
    ASSERT_TRUE(grabsInPlace(events, false, 1));

    tap(x5);
    tap(xA);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text a"));
    // The release ends the grab at once, so it may be read after the window typed the A.
    tamvo::test::processEventsUntil([&] { return taken.size() >= 2; }, 200000);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].type, InputEventType::keyDown);
    EXPECT_EQ(taken[0].keyCode, mac5);
    EXPECT_EQ(taken[0].characters, QStringLiteral("5"));
    EXPECT_EQ(taken[1].type, InputEventType::keyUp);
    EXPECT_EQ(taken[1].keyCode, mac5);

    // With a modifier held the key is still the tap's, and the flags say so.
    key(xControlL, true);
    tap(x5);
    key(xControlL, false);
    sync();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return taken.size() >= 4; }, 200000));
    EXPECT_EQ(taken[2].flags, EF::control);

    // Held down: the repeats come to the tap too, marked, and so does the release.
    XkbSetAutoRepeatRate(client, XkbUseCoreKbd, 100, 30);
    key(x5, true);
    sync();
    settle(350);
    key(x5, false);
    sync();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return taken.back().type == InputEventType::keyUp; }, 200000));
    EXPECT_FALSE(taken[4].isRepeat);
    int repeats = 0;
    for (std::size_t i = 5; i + 1 < taken.size(); ++i) repeats += taken[i].isRepeat ? 1 : 0;
    EXPECT_GE(repeats, 2);
    EXPECT_EQ(repeats, int(taken.size()) - 6);

    // Another key typed while a swallowed key is held goes on to the window.
    key(x5, true);
    sync();
    settle(50);
    tap(xA);
    key(x5, false);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text aa"));
    XkbSetAutoRepeatRate(client, XkbUseCoreKbd, 660, 40);

    // A passed press goes on to the window, exactly once.
    verdict = TapVerdict::pass;
    taken.clear();
    tap(x5);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text aa5"));
    EXPECT_EQ(taken.size(), 1u);

    // Gone with its handle: the key is the window's again.
    created.tap.reset();
    ASSERT_TRUE(grabsInPlace(events, false, 0));
    taken.clear();
    tap(x5);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text aa55"));
    EXPECT_TRUE(taken.empty());
}

TEST_F(X11EventTapXvfb, AReleaseAfterTheTapWentAwayIsNotSwallowed) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    X11EventTap events;
    auto created = events.createGrabbingTap(TapLocation::session, keyEventsMask, TapGrab{{mac5}, false},
                                         [](const InputEvent&) { return TapVerdict::consume; });
    ASSERT_TRUE(created.tap);
    ASSERT_TRUE(grabsInPlace(events, false, 1));
    key(x5, true);
    sync();
    settle(100);
    created.tap.reset();
    ASSERT_TRUE(grabsInPlace(events, false, 0));
    key(x5, false);
    tap(xA);
    sync();
    // The window got the release (no press, so no text) and then its own key.
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text a"));
}

// Where another client holds one of the keys (a window manager binds Ctrl+5), the tap takes the
// whole keyboard instead: its keys are still its own, every other key reaches the window in
// front, and the other client's chord still reaches that client.
TEST_F(X11EventTapXvfb, AKeyAnotherClientHoldsMakesTheTapTakeTheWholeKeyboard) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    XGrabKey(client, x5, ControlMask, DefaultRootWindow(client), False, GrabModeAsync, GrabModeAsync);
    sync();
    X11EventTap events;
    std::vector<InputEvent> taken;
    const auto made = events.createGrabbingTap(TapLocation::session, keyEventsMask, TapGrab{{macA, mac5}, false},
                                               [&taken](const InputEvent& event) {
                                                   taken.push_back(event);
                                                   return TapVerdict::consume;
                                               });
    ASSERT_TRUE(made.tap);
    ASSERT_TRUE(grabsInPlace(events, true, 0)) << "nothing half-grabbed stays behind: the keyboard instead";

    tap(xA);
    tap(x5);
    tap(xK);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text k"));
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return taken.size() >= 4; }, 200000));
    EXPECT_EQ(taken[0].keyCode, macA);
    EXPECT_EQ(taken[2].keyCode, mac5);
    EXPECT_TRUE(std::none_of(taken.begin(), taken.end(), [](const InputEvent& e) { return e.keyCode == macK; }));

    const auto nothing = events.createGrabbingTap(TapLocation::session, keyEventsMask, TapGrab{{63}, false},
                                                  [](const InputEvent&) { return TapVerdict::consume; });
    EXPECT_FALSE(nothing.tap);
    XUngrabKey(client, x5, ControlMask, DefaultRootWindow(client));
}

// A main-thread handler that does not answer holds no key for long: the key goes on to the window
// once the bound passed, the tap is switched off and its handler is told so when the main thread
// runs again; enabling the tap takes the keyboard once more.
TEST_F(X11EventTapXvfb, AMainThreadHandlerThatDoesNotAnswerLetsTheKeyGoOnAndTheTapOff) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    X11EventTap events;
    std::vector<InputEvent> seen;
    auto created = tapTakingFive(events, seen);
    ASSERT_TRUE(created.tap);
    ASSERT_TRUE(grabsInPlace(events, true));

    // This thread's loop does not run: the handler cannot answer.
    QElapsedTimer waited;
    waited.start();
    tap(x5);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text "), 30000, false), QStringLiteral("text 5"));
    EXPECT_GE(waited.elapsed(), X11GrabThread::verdictBound.count());
    ASSERT_TRUE(tamvo::test::processEventsUntil(
        [&] { return !seen.empty() && seen.back().type == InputEventType::tapDisabledByTimeout; }, 200000));
    EXPECT_FALSE(created.tap->isEnabled());
    EXPECT_TRUE(grabsInPlace(events, false));

    created.tap->setEnabled(true);
    ASSERT_TRUE(grabsInPlace(events, true));
    tap(x5);
    tap(xA);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text 5a")) << "the 5 was the tap's again";
}

// A handler made for the input thread decides at once, whatever the main thread does; while the
// main thread does not answer at all for a while, the grabs are given back all the same.
TEST_F(X11EventTapXvfb, AnInputThreadHandlerDecidesWhileTheMainThreadIsBusyButNoGrabOutlivesIt) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    X11EventTap events;
    std::atomic<int> fives = 0;
    std::vector<InputEvent> notices;
    auto created = events.createGrabbingTap(
        TapLocation::session, keyEventsMask, TapGrab{{mac5}, false},
        [&](const InputEvent& event) {
            if (event.type == InputEventType::tapDisabledByTimeout) {
                notices.push_back(event);  // on the main thread
                return TapVerdict::pass;
            }
            if (event.type == InputEventType::keyDown) ++fives;
            return TapVerdict::consume;
        },
        TapHandlerThread::input);
    ASSERT_TRUE(created.tap);
    ASSERT_TRUE(grabsInPlace(events, false, 1));

    // The main thread busy (its loop does not run): the 5 is still taken, the A typed.
    tap(x5);
    tap(xA);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text "), 30000, false), QStringLiteral("text a"));
    EXPECT_EQ(fives, 1);

    // Still busy: once it has not answered for the bound, the 5 reaches the window.
    QElapsedTimer silent;
    silent.start();
    QString line;
    for (int round = 0; round < 100 && line.isEmpty(); ++round) {
        tap(x5);
        sync();
        line = waitForWindowLine(QStringLiteral("text "), 200, false);
    }
    EXPECT_EQ(line, QStringLiteral("text a5"));
    EXPECT_GE(silent.elapsed(), X11GrabThread::mainSilenceBound.count() - 250);
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return !notices.empty(); }, 200000));
    EXPECT_FALSE(created.tap->isEnabled());
}

// Our own strokes (the space typed before a paste, the paste key) are no keys of the user's: they
// pass the taps' grabs, the key's own and the whole keyboard's, while the user's are taken.
TEST_F(X11EventTapXvfb, OurOwnStrokesPassTheTapsGrabs) {
    ASSERT_TRUE(startWindow(QStringLiteral("tapwindow")));
    X11EventTap events;
    std::atomic<int> taken = 0;
    const auto takeAll = [&taken](const InputEvent& event) {
        if (event.type == InputEventType::keyDown) ++taken;
        return TapVerdict::consume;
    };
    auto fives = events.createGrabbingTap(TapLocation::session, keyEventsMask, TapGrab{{mac5}, false}, takeAll,
                                          TapHandlerThread::input);
    ASSERT_TRUE(fives.tap);
    ASSERT_TRUE(grabsInPlace(events, false, 1));
    EXPECT_FALSE(events.postKeyStroke(mac5, 0, std::nullopt));
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text 5"));
    tap(x5);
    tap(xA);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text 5a"));
    EXPECT_EQ(taken, 1);
    fives.tap.reset();

    auto keyboard = events.createTap(TapLocation::session, keyEventsMask, false, takeAll, TapHandlerThread::input);
    ASSERT_TRUE(keyboard.tap);
    ASSERT_TRUE(grabsInPlace(events, true));
    EXPECT_FALSE(events.postKeyStroke(mac5, 0, std::nullopt));
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text 5a5"));
    ASSERT_TRUE(grabsInPlace(events, true)) << "holds=" << events.grabThread()->holdsKeyboard();
    tap(xA);
    sync();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return taken == 2; }, 200000));
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text "), 300), QString()) << "the user's A was the tap's";
}

TEST_F(X11EventTapXvfb, ScrollWheelTurnsAreSwallowedWhileTheTapLives) {
    ASSERT_TRUE(startWindow(QStringLiteral("scrollwindow")));
    X11EventTap events;
    std::vector<InputEvent> taken;
    auto created = events.createGrabbingTap(TapLocation::session, eventMaskOf(InputEventType::scrollWheel), TapGrab{{}, true},
                                            [&](const InputEvent& event) {
                                                taken.push_back(event);
                                                return TapVerdict::consume;
                                            });
    ASSERT_TRUE(created.tap) << created.error->description().toStdString();
    ASSERT_TRUE(grabsInPlace(events, false, 0, true));
    movePointer(100, 25);
    for (const unsigned int turn : {4u, 5u, 6u, 7u}) {
        button(turn, true);
        button(turn, false);
    }
    sync();
    ASSERT_TRUE(tamvo::test::processEventsUntil([&] { return taken.size() >= 4; }, 200000));
    const QPointF deltas[] = {QPointF(0, 1), QPointF(0, -1), QPointF(1, 0), QPointF(-1, 0)};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(taken[i].type, InputEventType::scrollWheel);
        EXPECT_EQ(taken[i].scrollDelta, deltas[i]) << i;
        EXPECT_EQ(taken[i].location, events.mouseLocation());
    }

    // Gone with its handle: the wheel is the window's again, and none of the swallowed turns
    // arrived before it.
    created.tap.reset();
    ASSERT_TRUE(grabsInPlace(events, false, 0, false));
    button(5, true);
    button(5, false);
    sync();
    EXPECT_EQ(waitForWindowLine(QStringLiteral("wheel ")), QStringLiteral("wheel -120"));
    EXPECT_EQ(taken.size(), 4u);
}

TEST_F(X11EventTapXvfb, CommandVPastesIntoTheFocusedFieldAndOurMonitorsDoNotSeeIt) {
    ASSERT_TRUE(startWindow(QStringLiteral("pastewindow"), {QStringLiteral("--clipboard"), QStringLiteral("pasted")}));
    X11EventTap events;
    EXPECT_EQ(events.focusedWindowClass().first, QStringLiteral("pastewindow"));
    std::vector<InputEvent> seen;
    auto monitor = events.addGlobalMonitor(keyEventsMask, [&](const InputEvent& event) { seen.push_back(event); });

    EXPECT_EQ(events.postKeyStroke(macV, EF::command, qint64(4242)), std::nullopt);
    EXPECT_EQ(waitForWindowLine(QStringLiteral("key ")), QStringLiteral("key 86 ctrl"));
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text pasted"));

    // The user still holds Alt: it is lifted for the stroke and held again after it.
    key(xAltL, true);
    sync();
    EXPECT_EQ(events.postKeyStroke(macV, EF::command, std::nullopt), std::nullopt);
    EXPECT_EQ(waitForWindowLine(QStringLiteral("key ")), QStringLiteral("key 86 ctrl"));
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text pastedpasted"));
    EXPECT_EQ(events.currentModifierFlags(), EF::option);
    key(xAltL, false);
    sync();
    ASSERT_TRUE(waitFor(seen, 2));
    quiet();
    // Only the user's own Alt press and release: none of the synthetic keys.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].flags, EF::option);
    EXPECT_EQ(seen[1].flags, 0u);

    // Other keys are sent as asked, Command as Super.
    EXPECT_EQ(events.postKeyStroke(macK, EF::shift, std::nullopt), std::nullopt);
    EXPECT_EQ(waitForWindowLine(QStringLiteral("text ")), QStringLiteral("text pastedpastedK"));
    const auto unknown = events.postKeyStroke(63, 0, std::nullopt);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->code, EventTapError::Code::postFailed);
}

TEST_F(X11EventTapXvfb, TerminalWindowsGetControlShiftForCopyAndPaste) {
    ASSERT_TRUE(startWindow(QStringLiteral("xterm")));
    X11EventTap events;
    EXPECT_EQ(events.focusedWindowClass().first, QStringLiteral("xterm"));
    EXPECT_EQ(events.postKeyStroke(macV, EF::command, std::nullopt), std::nullopt);
    EXPECT_EQ(waitForWindowLine(QStringLiteral("key ")), QStringLiteral("key 86 ctrl+shift"));
    EXPECT_EQ(events.postKeyStroke(8, EF::command, std::nullopt), std::nullopt);
    EXPECT_EQ(waitForWindowLine(QStringLiteral("key ")), QStringLiteral("key 67 ctrl+shift"));
}
