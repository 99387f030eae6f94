// Runs the X11 hot keys and key monitor against a private Xvfb server; skipped without Xvfb.
#include "os/linux/x11_keyboard/x11_connection.h"
#include "os/linux/x11_keyboard/x11_event_tap.h"
#include "os/linux/x11_keyboard/x11_hot_key_registry.h"
#include "os/linux/x11_keyboard/x11_workspace.h"

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "keltrig_plugin.h"

#include "support/test_env.h"
#include "xvfb_fixture.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using tamvo::os::HotKeyError;
using tamvo::os::InputEvent;
using tamvo::os::InputEventType;
namespace EF = tamvo::os::EventFlags;

namespace test_x11_integration {

constexpr unsigned int keycodeI = 31;
constexpr unsigned int keycodeK = 45;
constexpr unsigned int keycodeShiftL = 50;
constexpr unsigned int keycodeSuperL = 133;
constexpr unsigned int keycodeNumLock = 77;
constexpr unsigned int keycodeCapsLock = 66;

// The private Xvfb server of the X11 input tests, with their XTest helpers.
class XvfbTest : public tamvo::test::XvfbFixture {
protected:
    void fake(unsigned int keycode, bool press) { key(keycode, press); }
    // Shift+Super+I, pressed and released, and seen by the server.
    void pressShiftSuperI() {
        fake(keycodeSuperL, true);
        fake(keycodeShiftL, true);
        fake(keycodeI, true);
        fake(keycodeI, false);
        fake(keycodeShiftL, false);
        fake(keycodeSuperL, false);
        sync();
    }
};

}  // namespace
using namespace test_x11_integration;

// The app makes its registry while it starts; the server is asked only by the first use.
TEST_F(XvfbTest, TheRegistryReachesTheServerAtItsFirstUse) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    tamvo::os::x11::X11HotKeyRegistry registry;
    qputenv("DISPLAY", display);
    EXPECT_EQ(registry.registerHotKey(1, 34, 512 | 256), std::nullopt);  // Shift+Super+I
    EXPECT_TRUE(registry.isAvailable());
    EXPECT_TRUE(registry.unavailableReason().isEmpty());
}

TEST_F(XvfbTest, WithoutAServerEveryRegistrationIsRefusedWithTheReason) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    tamvo::os::x11::X11HotKeyRegistry registry;
    const std::optional<HotKeyError> refused = registry.registerHotKey(1, 34, 512 | 256);
    qputenv("DISPLAY", display);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->code, HotKeyError::Code::unavailable);
    // The answer holds once given, even with a server there now.
    EXPECT_FALSE(registry.isAvailable());
    EXPECT_TRUE(registry.unavailableReason().contains(QStringLiteral("DISPLAY"))) << registry.unavailableReason().toStdString();
    const std::optional<HotKeyError> again = registry.registerHotKey(2, 34, 256);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->code, HotKeyError::Code::unavailable);
}

TEST_F(XvfbTest, GrabbedChordDeliversOnePressAndReleaseWhateverTheLocks) {
    tamvo::os::x11::X11HotKeyRegistry registry;
    ASSERT_TRUE(registry.isAvailable()) << registry.unavailableReason().toStdString();
    std::vector<quint32> pressed;
    std::vector<quint32> released;
    QObject::connect(&registry, &tamvo::os::HotKeyRegistry::pressed, [&](quint32 id) { pressed.push_back(id); });
    QObject::connect(&registry, &tamvo::os::HotKeyRegistry::released, [&](quint32 id) { released.push_back(id); });

    EXPECT_EQ(registry.registerHotKey(1, 34, 512 | 256), std::nullopt);  // Shift+Super+I

    pressShiftSuperI();
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return !released.empty(); }));
    EXPECT_EQ(pressed, std::vector<quint32>{1});
    EXPECT_EQ(released, std::vector<quint32>{1});

    // With Num Lock and Caps Lock on the chord still arrives.
    for (const unsigned int lock : {keycodeNumLock, keycodeCapsLock}) {
        fake(lock, true);
        fake(lock, false);
    }
    pressShiftSuperI();
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return released.size() == 2; }));
    EXPECT_EQ(pressed, (std::vector<quint32>{1, 1}));
    for (const unsigned int lock : {keycodeNumLock, keycodeCapsLock}) {
        fake(lock, true);
        fake(lock, false);
    }

    // I alone is not the chord.
    fake(keycodeI, true);
    fake(keycodeI, false);
    sync();
    tamvo::test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(pressed.size(), 2u);

    registry.unregisterHotKey(1);
    pressShiftSuperI();
    tamvo::test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(pressed.size(), 2u);
}

// A round trip made outside the connection's own reading (a grab's error check, a property read)
// pulls waiting events into Xlib's queue and leaves the socket quiet; they still reach the handlers
// before the loop sleeps.
TEST_F(XvfbTest, EventsReadDuringAnotherCallStillReachTheHandlers) {
    const std::shared_ptr<tamvo::os::x11::X11Connection> shared = tamvo::os::x11::X11Connection::shared(nullptr);
    ASSERT_TRUE(shared);
    Display* display = shared->display();
    const Atom marker = XInternAtom(display, "TAMVO_TEST_MARKER", False);
    XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
    XSync(display, False);
    int seen = 0;
    const int id = shared->addEventHandler([&](XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.atom == marker) ++seen;
    });
    const unsigned long value = 1;
    XChangeProperty(client, DefaultRootWindow(client), marker, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    sync();
    // The change's notice is on the shared connection's socket; this round trip reads it into the
    // queue without any handler running.
    XSync(display, False);
    ASSERT_EQ(seen, 0);
    ASSERT_GT(XEventsQueued(display, QueuedAlready), 0);
    // The app's own loop, which sleeps between events (a bounded wait for a busy machine).
    QEventLoop loop;
    const int handler = shared->addEventHandler([&](XEvent&) { QTimer::singleShot(0, &loop, &QEventLoop::quit); });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (seen == 0) loop.exec();
    EXPECT_EQ(seen, 1);
    shared->removeEventHandler(handler);
    shared->removeEventHandler(id);
}

// The hot keys and the workspace share one connection to the server, and each still hears what it
// follows: the grabbed chord, and another application's window becoming the active one. Either
// may go first; the other goes on hearing.
TEST_F(XvfbTest, HotKeysAndTheWorkspaceShareOneConnectionAndEachHearsItsOwn) {
    auto registry = std::make_unique<tamvo::os::x11::X11HotKeyRegistry>();
    auto workspace = std::make_unique<tamvo::os::x11::X11Workspace>();
    std::vector<quint32> pressed;
    std::vector<qint64> activated;
    QObject::connect(registry.get(), &tamvo::os::HotKeyRegistry::pressed, [&](quint32 id) { pressed.push_back(id); });
    QObject::connect(workspace.get(), &tamvo::os::Workspace::applicationActivated,
                     [&](const tamvo::os::RunningApplication& application) { activated.push_back(application.pid); });
    ASSERT_EQ(registry->registerHotKey(1, 34, 512 | 256), std::nullopt);  // Shift+Super+I
    {
        // The registry, the workspace and this look-up hold the one connection.
        const std::shared_ptr<tamvo::os::x11::X11Connection> shared = tamvo::os::x11::X11Connection::shared(nullptr);
        ASSERT_TRUE(shared);
        EXPECT_EQ(shared.use_count(), 3);
    }

    // Another process's window (process 1, which is not this one) becomes the active window.
    const auto activateOther = [this](const char* name) {
        const Window window = XCreateSimpleWindow(client, DefaultRootWindow(client), 0, 0, 10, 10, 0, 0, 0);
        XClassHint hint{};
        QByteArray instance(name);
        hint.res_name = instance.data();
        hint.res_class = instance.data();
        XSetClassHint(client, window, &hint);
        const unsigned long pid = 1;
        XChangeProperty(client, window, XInternAtom(client, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        XChangeProperty(client, DefaultRootWindow(client), XInternAtom(client, "_NET_ACTIVE_WINDOW", False), XA_WINDOW,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&window), 1);
        sync();
    };

    pressShiftSuperI();
    activateOther("first");
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return !pressed.empty() && !activated.empty(); }));
    EXPECT_EQ(pressed, std::vector<quint32>{1});
    EXPECT_EQ(activated, std::vector<qint64>{1});

    // The workspace goes first: the chord still arrives, and nothing is told to the gone one.
    workspace.reset();
    activateOther("second");
    pressShiftSuperI();
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return pressed.size() == 2; }));
    EXPECT_EQ(activated.size(), 1u);

    // The registry goes last, and with it the connection; the next holder opens a fresh one.
    registry.reset();
    auto again = std::make_unique<tamvo::os::x11::X11Workspace>();
    QObject::connect(again.get(), &tamvo::os::Workspace::applicationActivated,
                     [&](const tamvo::os::RunningApplication& application) { activated.push_back(application.pid); });
    EXPECT_EQ(tamvo::os::x11::X11Connection::shared(nullptr).use_count(), 2);
    activateOther("third");
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return activated.size() == 2; }));
}

TEST_F(XvfbTest, ChordGrabbedByAnotherClientIsReportedTaken) {
    // Ctrl+Alt+K, held by another client.
    XGrabKey(client, keycodeK, ControlMask | Mod1Mask, DefaultRootWindow(client), False, GrabModeAsync, GrabModeAsync);
    sync();
    tamvo::os::x11::X11HotKeyRegistry registry;
    ASSERT_TRUE(registry.isAvailable());
    const auto error = registry.registerHotKey(2, 40, 4096 | 2048);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, HotKeyError::Code::taken);
    // Nothing half-registered is left: the chord is free again once the other client lets go.
    XUngrabKey(client, keycodeK, ControlMask | Mod1Mask, DefaultRootWindow(client));
    sync();
    EXPECT_EQ(registry.registerHotKey(2, 40, 4096 | 2048), std::nullopt);
    // Our own second id cannot take the same chord either.
    EXPECT_EQ(registry.registerHotKey(3, 40, 4096 | 2048)->code, HotKeyError::Code::taken);
    EXPECT_EQ(registry.registerHotKey(4, 63, 0)->code, HotKeyError::Code::unknownKey);
}

TEST_F(XvfbTest, GlobalMonitorSeesRawKeysWithFlagsOnlyWhileInstalled) {
    tamvo::os::x11::X11EventTap tap;
    ASSERT_TRUE(tap.isAvailable()) << tap.unavailableReason().toStdString();
    std::vector<InputEvent> seen;
    auto monitor = tap.addGlobalMonitor(tamvo::os::keyEventsMask, [&](const InputEvent& event) { seen.push_back(event); });
    ASSERT_NE(monitor, nullptr);
    sync();

    fake(keycodeSuperL, true);
    fake(keycodeK, true);
    fake(keycodeK, false);
    fake(keycodeSuperL, false);
    sync();
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return seen.size() >= 4; }));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, InputEventType::flagsChanged);
    EXPECT_EQ(seen[0].keyCode, 55);
    EXPECT_EQ(seen[0].flags, EF::command);
    EXPECT_EQ(seen[1].type, InputEventType::keyDown);
    EXPECT_EQ(seen[1].keyCode, 40);
    EXPECT_EQ(seen[1].flags, EF::command);
    EXPECT_EQ(seen[2].type, InputEventType::keyUp);
    EXPECT_EQ(seen[3].type, InputEventType::flagsChanged);
    EXPECT_EQ(seen[3].flags, 0u);
    EXPECT_EQ(tap.currentModifierFlags(), 0u);

    monitor.reset();
    fake(keycodeK, true);
    fake(keycodeK, false);
    sync();
    tamvo::test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(XvfbTest, PluginEndToEndOverTheEngineChannels) {
    using uiengine::EncodableList;
    using uiengine::EncodableMap;
    using uiengine::EncodableValue;
    // Ctrl+Alt+K belongs to another client.
    XGrabKey(client, keycodeK, ControlMask | Mod1Mask, DefaultRootWindow(client), False, GrabModeAsync, GrabModeAsync);
    sync();

    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    keltrig::KeltrigPlugin::registerWithRegistrar(engine.registrarForPlugin(QStringLiteral("KeltrigPlugin")));
    const uiengine::MethodChannel methods(engine.uiMessenger(), QStringLiteral("keltrig/methods"));
    const uiengine::EventChannel events(engine.uiMessenger(), QStringLiteral("keltrig/events"));
    std::vector<EncodableValue> received;
    events.listen({[&](const EncodableValue& event) { received.push_back(event); }, {}, {}});

    const EncodableList bindings{
        EncodableMap{{"id", 3}, {"keyCode", 34}, {"carbonModifiers", 768}},           // Shift+Super+I
        EncodableMap{{"id", 1}, {"keyCode", 40}, {"carbonModifiers", 4096 | 2048}},   // taken
        EncodableMap{{"id", 2}, {"keyCode", 55}, {"carbonModifiers", 256}, {"tapCount", 2}},
    };
    const EncodableValue reply = tamvo::test::run(
        methods.invokeMethod(QStringLiteral("applyBindings"), EncodableMap{{"bindings", EncodableValue(bindings)}}));
    EXPECT_EQ(reply, (EncodableValue(EncodableMap{{"failed", EncodableValue(EncodableList{EncodableValue(int64_t(1))})}})));

    pressShiftSuperI();
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (EncodableValue(EncodableMap{{"type", "pressed"}, {"id", int64_t(3)}})));

    // Super tapped twice: the chord detector over XInput2 raw keys.
    for (int i = 0; i < 2; ++i) {
        fake(keycodeSuperL, true);
        fake(keycodeSuperL, false);
    }
    sync();
    EXPECT_TRUE(tamvo::test::processEventsUntil([&] { return received.size() >= 2; }));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], (EncodableValue(EncodableMap{{"type", "pressed"}, {"id", int64_t(2)}})));
}
