#pragma once

#include "os/event_tap.h"

#include <QList>

#include <map>
#include <memory>

namespace tamvo::os {

// Scripted input. Events travel as on the desktop: active taps see every event first (in the
// order they were created) and an enabled tap that is not listen-only may swallow it; then an
// event for another application reaches the global monitors, and an event for this application
// reaches the local monitors, any of which may swallow it.
class FakeEventTap final : public EventTap {
    Q_OBJECT
public:
    enum class Destination { otherApplication, thisApplication };

    struct PostedKeyStroke {
        quint16 keyCode = 0;
        quint64 flags = 0;
        std::optional<qint64> targetPid;
        bool operator==(const PostedKeyStroke&) const = default;
    };

    FakeEventTap();
    ~FakeEventTap() override;

    std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask, LocalHandler handler) override;
    // Every handler runs where it is called, whatever thread the tap asked for; the thread is
    // kept for tests to read (activeTapThreads).
    TapCreation createTap(TapLocation location, EventMask mask, bool listenOnly, TapHandler handler,
                          TapHandlerThread thread = TapHandlerThread::main) override;
    // As on X11: the tap sees only the grabbed keys' presses and releases and, when grabbed, scroll
    // events (with the tap-disabled notices); creation fails where failTapCreation says so.
    TapCreation createGrabbingTap(TapLocation location, EventMask mask, const TapGrab& grab, TapHandler handler,
                                  TapHandlerThread thread = TapHandlerThread::main) override;
    quint64 currentModifierFlags() const override;
    quint32 pressedMouseButtons() const override;
    QPointF mouseLocation() const override;
    std::optional<EventTapError> postKeyStroke(quint16 keyCode, quint64 flags, std::optional<qint64> targetPid) override;

    // Delivers one event; true when it reached its destination (nothing swallowed it).
    // Flags-changed events update currentModifierFlags(); mouse events the buttons and location.
    bool inject(const InputEvent& event, Destination destination = Destination::otherApplication);
    // Changes the held modifiers to exactly `flags`, one flags-changed event per modifier key
    // that goes down or up (command 55, shift 56, option 58, control 59, fn 63).
    void setModifiers(quint64 flags, Destination destination = Destination::otherApplication);
    // The window-system time setModifiers gives its events from now on (0: none).
    void setServerTime(quint32 milliseconds) { _serverTime = milliseconds; }
    // Presses and releases `keyCode` with `flags` held, then releases the modifiers: the
    // modifier events, key down, key up. Answers whether the key down reached its destination.
    bool pressChord(quint16 keyCode, quint64 flags, Destination destination = Destination::otherApplication,
                    const QString& characters = {});
    // The platform switches every tap off and tells each one with an event of `reason`.
    void disableTaps(InputEventType reason = InputEventType::tapDisabledByTimeout);
    void setMouseLocation(QPointF location);
    void setPressedMouseButtons(quint32 buttons);

    // Tap creation at `location` fails with `error` (nullopt: succeeds again).
    void failTapCreation(TapLocation location, std::optional<EventTapError> error);
    // Grabbing taps fail with `error` everywhere, as when another client holds one of the keys;
    // taps over the whole keyboard are still made (nullopt: grabs succeed again).
    void failGrabs(std::optional<EventTapError> error);
    // While held back, active taps are made but see nothing yet, as on X11 before the grab thread
    // has the keys: events go on to their destination.
    void holdBackTaps(bool held) { _tapsHeldBack = held; }
    // Posting fails with `error` (nullopt: succeeds again).
    void failPosts(std::optional<EventTapError> error);
    // Runs after every accepted post, e.g. to let the application in front copy or paste.
    void setPostHook(std::function<void(const PostedKeyStroke&)> hook);

    const QList<PostedKeyStroke>& posts() const { return _posts; }
    int globalMonitorCount() const;
    int localMonitorCount() const;
    int tapCount() const;
    // What the live grabbing taps grab, in the order they were created.
    QList<TapGrab> tapGrabs() const;
    // Where the live active taps asked for their handlers to run, in the order they were created.
    QList<TapHandlerThread> activeTapThreads() const;

    struct Registry;

private:
    std::shared_ptr<Registry> _registry;
    quint64 _flags = 0;
    quint32 _serverTime = 0;
    quint32 _buttons = 0;
    QPointF _mouse;
    std::map<TapLocation, EventTapError> _tapFailures;
    std::optional<EventTapError> _grabFailure;
    bool _tapsHeldBack = false;
    std::optional<EventTapError> _postFailure;
    QList<PostedKeyStroke> _posts;
    std::function<void(const PostedKeyStroke&)> _postHook;
};

}  // namespace tamvo::os
