#pragma once

#include "assistant_panel_host.h"
#include "capture_bubble.h"

#include "clock/clock.h"
#include "engine/encodable_value.h"
#include "os/event_tap.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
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
class EventMonitor;
class EventTap;
class Screens;
class UserDefaults;
}  // namespace tamvo::os

namespace tamvo {

struct CaptureBubbleModel;
class RewritePanel;
class VoiceRecorder;

// The native end of the three capture panels ("dictate", "refine", "meeting"): their channel,
// the last state published for each kind with its revision, the style and place of their
// windows, dragging, the dictation bubble's band stream and the Esc key while the rewrite or the
// meeting panel is up. A panel attaches its view, reports its measured size with "present" and
// sends user actions with "action"; a size report or action that echoes another revision than
// the one stored, or that arrives for a hidden panel, is dropped. Rectangles and points are screen
// coordinates (origin at the bottom left of the first screen, y up); only widget geometry is in
// Qt's top-left coordinates. Main thread only.
class CapturePanelsHost : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("com.tamvo.desktop/capture_panels");
    static inline const QString dictateKind = QStringLiteral("dictate");
    static inline const QString refineKind = QStringLiteral("refine");
    static inline const QString meetingKind = QStringLiteral("meeting");
    // The refine window's fixed size.
    static constexpr double refineWidth = 520;
    static constexpr double refineHeight = 360;
    // How often at most the dictation bubble receives band levels.
    static constexpr std::chrono::milliseconds bandInterval{70};
    // The system's virtual key code of Escape.
    static constexpr quint16 escapeKeyCode = os::KeyCodes::escape;

    // Finds the widget of a panel's view by its view identifier; the panel window is its
    // top-level window. Null when there is no such view.
    using ViewLookup = std::function<QWidget*(uiengine::ViewId)>;

    CapturePanelsHost(os::EventTap& eventTap, os::Screens& screens, os::UserDefaults& defaults, QObject* parent = nullptr);
    ~CapturePanelsHost() override;

    // Opens the channel on the engine's messenger and looks views up in the engine (never the desk's).
    void install(uiengine::Engine& engine);
    // Opens the channel on `messenger`, replacing an earlier one; views are found through `findView`.
    void installOn(uiengine::BinaryMessenger* messenger);
    bool isInstalled() const { return _channel != nullptr; }
    ViewLookup findView;

    // Makes `model` the dictation bubble's and publishes it; streams the recorder's bands while it
    // is recording.
    void showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder);
    // Publishes one kind's state; the host adds "kind", "visible" and "revision". Never shows a window.
    void publish(const QString& kind, uiengine::EncodableMap state);
    // Orders the kind's window out and publishes {kind, visible false, revision}.
    void hide(const QString& kind);
    // Places the refine window near `rect`, or near the top of the main screen without one. The
    // rectangle is kept for a refine window that attaches later.
    void positionRewrite(std::optional<QRectF> rect);
    // The window delegate's answer for the refine window's close button: stops and hides the rewrite
    // panel; the window itself never closes.
    bool windowShouldClose(QWidget* window);
    // The kind's window is shown and is the active window (it receives the keys).
    bool hasKeyboard(const QString& kind) const;

    // Registered by the rewrite panel state each time it shows itself.
    QPointer<RewritePanel> rewrite;
    // The meeting panel's actions: the action name and the call's whole argument map.
    std::function<void(const QString& action, const uiengine::EncodableMap& arguments)> meetingAction;
    // The dictation bubble's "dismiss": cancels the dictation engine and restores its home preset.
    std::function<void()> onDictateDismiss;
    // A frame (screen coordinates) that a meeting panel placed anew keeps clear of: the assistant's
    // dock, which would otherwise sit on its header once a take brought it to the front.
    std::function<std::optional<QRectF>()> keepClearOf;

    // The last state map sent (or to be sent) for `kind`, or null.
    const uiengine::EncodableMap* snapshot(const QString& kind) const;
    // The kind's current revision; 0 before its first publish or hide.
    int64_t revision(const QString& kind) const;
    QWidget* window(const QString& kind) const;
    // The window's frame in screen coordinates.
    QRectF frameOf(const QWidget& window) const;
    bool bandsRunning() const { return bool(_bands); }
    bool escapeMonitorsInstalled() const { return !_escapeMonitors.empty(); }
    const std::optional<QRectF>& rewriteBounds() const { return _rewriteBounds; }

    // The nine-key dictate state of `model`.
    static uiengine::EncodableMap dictateState(const CaptureBubbleModel& model);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handle(const uiengine::MethodCall& call, const uiengine::MethodResult& result);
    void attach(const QString& kind, const uiengine::EncodableMap& args, const uiengine::MethodResult& result);
    void present(const QString& kind, const uiengine::EncodableMap& args);
    void action(const QString& kind, const uiengine::EncodableMap& args);
    void refineAction(const QString& name, const uiengine::EncodableMap& args);
    // The kind is visible and `args` echo its stored revision.
    bool isCurrent(const QString& kind, const uiengine::EncodableMap& args) const;
    void send(const QString& method, uiengine::EncodableValue argument);
    void styleWindow(QWidget& window, QWidget& view, const QString& kind);
    // Places `window` at `frame` (screen coordinates).
    void setFrame(QWidget& window, const QRectF& frame) const;
    static void orderFront(QWidget& window);
    void updateEscapeMonitors();
    // Esc for the panels: stops a visible rewrite and, when `meetingHasKeyboard`, dismisses the
    // meeting panel. True when it did either.
    bool dismissForEscape(bool meetingHasKeyboard);

    // Stops and hides the rewrite panel, then runs its close callback.
    void closeRewrite();
    void startBands(VoiceRecorder& recorder);
    void stopBands();
    void offerBands(const std::array<float, 5>& bands);
    void sendBands(const std::array<float, 5>& bands);
    void endBandInterval();

    os::EventTap& _eventTap;
    os::Screens& _screens;
    os::UserDefaults& _defaults;
    std::unique_ptr<uiengine::MethodChannel> _channel;
    std::map<QString, QPointer<QWidget>> _windows;
    std::map<QString, QPointer<QWidget>> _views;
    std::map<QString, uiengine::EncodableMap> _snapshots;
    std::map<QString, int64_t> _revisions;
    std::shared_ptr<CaptureBubbleModel> _dictateModel;
    QMetaObject::Connection _bands;
    std::unique_ptr<Timer> _bandTimer;
    std::optional<std::array<float, 5>> _pendingBands;
    std::optional<QPointF> _dragOrigin;
    std::optional<QPointF> _dragMouse;
    std::optional<QRectF> _rewriteBounds;
    std::vector<std::unique_ptr<os::EventMonitor>> _escapeMonitors;
};

// Where the engines' bubbles are drawn: dictation's in the capture panels' "dictate" panel, the
// assistant's in the assistant panel (nowhere without one).
class PanelBubbleHosts final : public CaptureBubbleHosts {
public:
    explicit PanelBubbleHosts(CapturePanelsHost& capturePanels, AssistantPanelHost* assistantPanel = nullptr);

    void showAssistant(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override;
    void hideAssistant() override;
    void showDictate(std::shared_ptr<CaptureBubbleModel> model, VoiceRecorder& recorder) override;
    void hideDictate() override;

private:
    CapturePanelsHost& _capturePanels;
    AssistantPanelHost* _assistantPanel;
};

}  // namespace tamvo
