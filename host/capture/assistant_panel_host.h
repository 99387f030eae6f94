#pragma once

#include "capture_bubble.h"
#include "voice_gesture_modifier.h"

#include "clock/clock.h"
#include "engine/encodable_value.h"
#include "os/event_tap.h"
#include "os/screen_edges.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace uiengine {
class BinaryMessenger;
class Engine;
class MethodChannel;
struct MethodCall;
class MethodResult;
using ViewId = int64_t;
}  // namespace uiengine

namespace tamvo::os {
class Screens;
class UserDefaults;
class Workspace;
struct Screen;
struct RunningApplication;
}  // namespace tamvo::os

namespace tamvo {

class VoiceRecorder;

// What the assistant panel asks of the assistant engine. The engine publishes through
// AssistantPanelHost::show()/hide() (by way of its bubble controller) and receives the panel's
// session actions here; everything else comes back through the bubble model's callbacks.
class AssistantPanelEngine {
public:
    virtual ~AssistantPanelEngine();

    // "idle", "recording", "loading", ...
    virtual QString sessionState() const = 0;
    // The modifier whose double tap speaks, for the follow-up hint.
    virtual VoiceGestureModifier gestureModifier() const = 0;
    virtual void typeFromDock() = 0;
    virtual void voiceFromDock() = 0;
    virtual void endSession() = 0;
    // Esc: a soft dismiss while a reply loads, otherwise the end of the session.
    virtual void cancel() = 0;
    virtual void hardCancel() = 0;
    // A free-talk take records, so that typed keys switch the session to typing.
    virtual bool shouldInterceptKeys() const = 0;
};

// One row of the dock's context menu.
struct DockMenuItem {
    QString title;
    bool separator = false;
    bool checkable = false;
    bool checked = false;
    std::function<void()> run;
};

// The native end of the assistant panel: its channel, the state maps it publishes (each with a
// new revision), the panel window's place beside the dock anchor, dragging, the dock's context
// menu, the spoken-replies switch, the switch that hides the idle dock, the keyboard tap, and the
// desk window's commands ("desk"). "present" and "action" that echo another revision than the
// latest one are dropped. Frames, anchors and mouse locations are screen coordinates (origin at
// the bottom left of the first screen, y up); only widget geometry is in Qt's coordinates. Main
// thread only.
class AssistantPanelHost : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("com.tamvo.desktop/assistant_panel");
    static inline const QString dockHiddenKey = QStringLiteral("tamvo.assistant.dock.hidden");
    static constexpr double dockWidth = 172;
    static constexpr double dockHeight = 52;
    // The desk's own title bar, under the window manager's.
    static constexpr int kDeskTitleBarHeight = 38;
    // How often at most the panel receives band levels.
    static constexpr std::chrono::milliseconds bandInterval{70};
    // How often the keyboard tap checks that a take still wants the keys it holds.
    static constexpr std::chrono::milliseconds keyboardWatchdogInterval{250};

    using ViewLookup = std::function<QWidget*(uiengine::ViewId)>;
    using MenuPresenter = std::function<void(std::vector<DockMenuItem> items, QWidget& view, QPointF viewPoint)>;

    // Without an event tap there is no mouse location (drags do nothing) and no keyboard tap;
    // without screens, placement uses the 1440 × 900 stand-in frame.
    explicit AssistantPanelHost(os::UserDefaults& defaults, QObject* parent = nullptr);
    AssistantPanelHost(os::UserDefaults& defaults, os::EventTap& eventTap, os::Screens& screens,
                       QObject* parent = nullptr);
    ~AssistantPanelHost() override;

    // Opens the channel on the engine's messenger and finds views in the engine.
    void install(uiengine::Engine& engine);
    // Opens the channel on `messenger`, replacing an earlier one; views are found through `findView`.
    void installOn(uiengine::BinaryMessenger* messenger);
    bool isInstalled() const { return _channel != nullptr; }
    ViewLookup findView;

    // The engine the session actions go to; null detaches it (before the engine goes away).
    void setEngine(AssistantPanelEngine* engine) { _engine = engine; }
    // The capture gates the keyboard tap waits for; unset, they are closed.
    std::function<bool()> captureGates;
    // Where the keyboard goes back when a typed session that took it ends; none keeps it here.
    void setWorkspace(os::Workspace* workspace) { _workspace = workspace; }
    // The last application in front other than this one: where the keyboard goes back when the
    // composer took it while this one was already in front (a click on the dock).
    std::function<std::optional<qint64>()> lastForeignApp;
    // Stops the reply being spoken.
    std::function<void()> stopReplySpeech;
    // Shows the context menu; by default a popup menu in the view.
    MenuPresenter presentMenu;

    bool visible = false;
    QPointer<QWidget> window;
    // Shown: `visible` and a window that is on screen.
    bool isShown() const;
    // Shown with a session in it, not only the idle dock.
    bool showsSession() const { return isShown() && _model != nullptr; }

    // The engine's bubble: makes `model` current, publishes it and streams the recorder's bands
    // while its take records.
    void show(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder);
    // Back to the idle dock.
    void hide();
    // Sends the current model's state, or the idle dock's.
    void republish();

    // Stores the switch, publishes and asks for the dock menu to be rebuilt.
    void setDockHidden(bool hidden);
    bool dockHidden() const;
    void setDockMenuRefresher(std::function<void()> refresh) { _refreshDockMenu = std::move(refresh); }
    void toggleSound();
    // The dock's menu, at `anchor` (a point of the panel's window) when given, else at the pointer.
    void showContextMenu(std::optional<QPointF> anchor = std::nullopt);
    // Places `panel` for a requested size beside the dock anchor and sends "placement".
    void place(QWidget& panel, double width, double height);
    // Where the dock is (screen coordinates), or none while it is hidden and no session shows.
    std::optional<QRectF> dockFrame() const;

    int64_t revision() const { return _revision; }
    const std::shared_ptr<CaptureBubbleModel>& model() const { return _model; }
    const std::optional<QPointF>& dockAnchor() const { return _dockAnchor; }
    bool panelAbove() const { return _panelAbove; }
    bool dockOnLeft() const { return _dockOnLeft; }
    bool typingFocused() const { return _typingFocused; }
    bool bandsRunning() const { return bool(_bands); }
    bool keyboardTapInstalled() const { return _keyboardTap != nullptr; }
    // The tap exists and runs: it then handles Esc and the keys that switch to typing.
    bool keyboardTapEnabled() const;
    // A session shows and its take records: Esc and typed keys are the assistant's, wherever the
    // user types. Only then does the keyboard tap exist (on X11 it holds the whole keyboard).
    bool sessionWantsKeys() const;
    // The window's frame in screen coordinates.
    QRectF frameOf(const QWidget& panel) const;

    // The 19-key session map of `model` (without sending it); `revision` is the value it carries.
    uiengine::EncodableMap sessionState(const CaptureBubbleModel& model, int64_t revision) const;
    // What the keyboard tap's rule, which decides on the input thread, reads of the session.
    struct TapState;

private:
    void handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result);
    void attach(const uiengine::EncodableMap& args, const uiengine::MethodResult& result);
    void present(const uiengine::EncodableMap& args);
    void action(const uiengine::EncodableMap& args, const uiengine::MethodResult& result);
    // Answers and runs a known action; false (unanswered) for one this host does not know.
    bool dispatch(const QString& name, const uiengine::EncodableMap& args, const uiengine::MethodResult& result);
    void deskCommand(const uiengine::EncodableMap& args, const uiengine::MethodResult& result);
    void publish();
    void showIdleDock();
    void send(const QString& method, uiengine::EncodableValue argument);
    void styleWindow(QWidget& panel);
    void updateTypingFocus(QWidget& panel);
    void dragStart();
    void dragUpdate();
    void dragEnd();
    // Creates the tap when a take wants the keys (once per take: a failed attempt is logged and not
    // repeated until the next take) and drops it as soon as they are not wanted.
    void updateKeyboardTap();
    void releaseKeyboardTap(const QString& reason);
    void returnFocus();
    void startBands(VoiceRecorder& recorder);
    void stopBands();
    void offerBands(const std::array<float, 5>& bands);
    void endBandInterval();
    // The panel's screen: the window's, else the main one, else the first; none without screens.
    std::optional<os::Screen> panelScreen() const;
    // The dock anchor kept on the screen whose frames these are: the one in use, else the stored
    // one, else the top right corner.
    QPointF anchorWithin(const QRectF& full, const QRectF& usable) const;
    // The visible frame `visible` the placement keeps to: its top is where it was before the dock
    // kept its band there.
    QRectF placementFrame(const QRectF& visible) const;
    void setFrame(QWidget& panel, const QRectF& frame) const;
    void reserveDockEdge(QWidget& panel);
    // The band of an un-maximised desk's title while it shows: the window manager's frame above it
    // with its buttons, and the desk's own bar under that; in the system's coordinates.
    std::optional<QRectF> deskTitleBand() const;
    void keepClearOfDeskTitle(double x, double w, double ay, double& room);
    double flipLine() const;
    QPointF mouseLocation() const;

    os::UserDefaults& _defaults;
    os::EventTap* _eventTap = nullptr;
    os::Screens* _screens = nullptr;
    AssistantPanelEngine* _engine = nullptr;
    std::unique_ptr<uiengine::MethodChannel> _channel;
    // The UI engine's view inside `window`.
    QPointer<QWidget> _view;
    std::function<void()> _refreshDockMenu;
    std::shared_ptr<CaptureBubbleModel> _model;
    int64_t _revision = 0;
    QMetaObject::Connection _bands;
    std::unique_ptr<Timer> _bandTimer;
    std::optional<std::array<float, 5>> _pendingBands;
    std::optional<QPointF> _dockAnchor;
    bool _panelAbove = false;
    bool _dockOnLeft = false;
    // The room the card keeps from the dock beyond the usual gap, to lie past the desk's title.
    double _cardGap = 0;
    // The screen edge whose band the dock keeps (see reserveDockEdge).
    os::ScreenEdge _dockEdge = os::ScreenEdge::none;
    // The top of the visible frame (screen coordinates) before the dock kept its band there.
    double _visibleTopBeforeBand = 0;
    std::optional<QPointF> _dragOrigin;
    std::optional<QPointF> _dragMouse;
    std::unique_ptr<os::ActiveEventTap> _keyboardTap;
    std::shared_ptr<TapState> _tapState;
    std::unique_ptr<Timer> _keyboardWatchdog;
    bool _keyboardTapAttempted = false;
    bool _typingFocused = false;
    os::Workspace* _workspace = nullptr;
    // The application that had the keyboard before a typed session took it.
    std::optional<qint64> _focusReturnPid;
};

}  // namespace tamvo
