#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tamvo::os {

// Modifier bits of input events, in the system's own event-flag space.
namespace EventFlags {
inline constexpr quint64 capsLock = 0x10000;
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 numericPad = 0x200000;
inline constexpr quint64 secondaryFn = 0x800000;
}  // namespace EventFlags

// The system's virtual key codes of the keys the capture features name.
namespace KeyCodes {
inline constexpr quint16 returnKey = 36;
inline constexpr quint16 space = 49;
inline constexpr quint16 escape = 53;
inline constexpr quint16 keypadEnter = 76;
inline constexpr quint16 leftArrow = 123;
inline constexpr quint16 rightArrow = 124;
inline constexpr quint16 downArrow = 125;
inline constexpr quint16 upArrow = 126;
}  // namespace KeyCodes

enum class InputEventType {
    keyDown,
    keyUp,
    flagsChanged,
    leftMouseDown,
    leftMouseUp,
    scrollWheel,
    // Only active taps receive these: the platform switched the tap off.
    tapDisabledByTimeout,
    tapDisabledByUserInput,
};

// A set of event types, one bit per InputEventType.
using EventMask = quint32;
constexpr EventMask eventMaskOf(InputEventType type) { return EventMask(1) << static_cast<int>(type); }
inline constexpr EventMask keyEventsMask = eventMaskOf(InputEventType::keyDown) | eventMaskOf(InputEventType::keyUp) |
                                           eventMaskOf(InputEventType::flagsChanged);

// One keyboard or mouse event. Key codes are the system's virtual key codes; `location` is in
// screen coordinates with the origin at the bottom left of the first screen, y up.
struct InputEvent {
    InputEventType type = InputEventType::keyDown;
    quint16 keyCode = 0;
    quint64 flags = 0;
    bool isRepeat = false;
    QString characters;
    QString charactersIgnoringModifiers;
    QPointF location;
    // Lines scrolled: x horizontal (positive to the left), y vertical (positive up).
    QPointF scrollDelta;
    // When the key or button changed, on the window system's clock (milliseconds, wrapping); 0
    // when not known. Told apart from the moment the event is handled, which a busy main loop
    // delays: a tap handled late is still a tap.
    quint32 serverTime = 0;
    bool operator==(const InputEvent&) const = default;
};

struct EventTapError {
    enum class Code { unavailable, notPermitted, postFailed };
    Code code = Code::unavailable;
    // What the platform said, for the log; may be empty.
    QString detail;
    QString description() const;
};

// An installed monitor or tap. Destroying the handle removes it.
class EventMonitor {
public:
    virtual ~EventMonitor();
};

// An active tap, which sees events before any application and may swallow them.
class ActiveEventTap : public EventMonitor {
public:
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

enum class TapLocation { hid, session };
enum class TapVerdict { pass, consume };

// Where an active tap's handler is called for the events it decides on. `main`: on the main
// thread, while the keyboard waits for the verdict, at most a short time: a verdict that does not
// come in time lets the event pass and switches the tap off (its handler then gets
// tapDisabledByTimeout). `input`: at once on the platform's input thread, whatever the main thread
// does; such a handler must be thread-safe, never wait, and hand its work to the main thread
// itself. The tap-disabled notices always come on the main thread.
enum class TapHandlerThread { main, input };

// What an active tap intercepts where the platform can only intercept by grabbing (X11 grabs
// each key): these keys, pressed with any modifiers, and the scroll wheel when asked.
struct TapGrab {
    QList<quint16> keyCodes;
    bool scrollWheel = false;
    bool operator==(const TapGrab&) const = default;
};

struct TapCreation {
    std::unique_ptr<ActiveEventTap> tap;
    std::optional<EventTapError> error;
};

// Watching, intercepting and synthesising keyboard and mouse input.
// Handlers run on the main thread (but those of active taps made for the input thread), in the
// order the monitors were added; a handler may add or remove monitors while it runs.
class EventTap : public QObject {
    Q_OBJECT
public:
    // Observes events that go to other applications; it can never change them.
    using GlobalHandler = std::function<void(const InputEvent&)>;
    // Sees events that go to this application; answering false swallows the event.
    using LocalHandler = std::function<bool(const InputEvent&)>;
    using TapHandler = std::function<TapVerdict(const InputEvent&)>;

    ~EventTap() override;

    virtual std::unique_ptr<EventMonitor> addGlobalMonitor(EventMask mask, GlobalHandler handler) = 0;
    virtual std::unique_ptr<EventMonitor> addLocalMonitor(EventMask mask, LocalHandler handler) = 0;
    // A listen-only tap observes and its verdicts are ignored. Creation may fail per location.
    // `thread` says where an active tap's handler runs (a listen-only tap's runs on the main
    // thread).
    virtual TapCreation createTap(TapLocation location, EventMask mask, bool listenOnly, TapHandler handler,
                                  TapHandlerThread thread = TapHandlerThread::main) = 0;
    // An active tap that sees, and may swallow, only the presses and releases of the keys in
    // `grab` and (when asked) scroll events, plus the tap-disabled notices. This is the active tap
    // every platform can give: where createTap cannot make an active one, this still can, unless
    // another application holds one of the keys. Default: an active createTap.
    virtual TapCreation createGrabbingTap(TapLocation location, EventMask mask, const TapGrab& grab, TapHandler handler,
                                          TapHandlerThread thread = TapHandlerThread::main);

    // The modifier flags held down right now, anywhere.
    virtual quint64 currentModifierFlags() const = 0;
    // Bit i set: mouse button i is down (0 is the left button).
    virtual quint32 pressedMouseButtons() const = 0;
    virtual QPointF mouseLocation() const = 0;

    // Sends one key press and release with exactly `flags` held, to the process `targetPid`
    // when given, else to whatever has the keyboard focus. The platform maps the system's
    // Command-C / Command-V to its own copy and paste keystrokes.
    virtual std::optional<EventTapError> postKeyStroke(quint16 keyCode, quint64 flags,
                                                       std::optional<qint64> targetPid) = 0;
};

}  // namespace tamvo::os
