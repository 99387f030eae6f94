#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

namespace panorel {

// The window system's style-mask bits, as stored and compared by the window host.
namespace style {
inline constexpr uint64_t titled = 1;
inline constexpr uint64_t closable = 2;
inline constexpr uint64_t miniaturizable = 4;
inline constexpr uint64_t resizable = 8;
inline constexpr uint64_t nonactivatingPanel = 128;
inline constexpr uint64_t fullScreen = uint64_t(1) << 14;
inline constexpr uint64_t fullSizeContentView = uint64_t(1) << 15;
}  // namespace style

// Collection-behaviour bits (spaces, window cycling).
namespace collection {
inline constexpr uint64_t canJoinAllSpaces = 1;
inline constexpr uint64_t transient = 8;
inline constexpr uint64_t stationary = 16;
inline constexpr uint64_t ignoresCycle = 64;
inline constexpr uint64_t fullScreenAuxiliary = 256;
}  // namespace collection

// Window levels.
namespace level {
inline constexpr int normal = 0;
inline constexpr int floating = 3;
// The level of the status bar's windows, above floating ones.
inline constexpr int status = 25;
}  // namespace level

enum class WindowButton { Close, Miniaturize, Zoom };

// What a window reports to its delegate besides the close and zoom questions.
enum class WindowEvent {
    DidResize,
    DidEndLiveResize,
    WillMove,
    DidMove,
    DidBecomeKey,
    DidResignKey,
    DidMiniaturize,
    DidDeminiaturize,
    DidEnterFullScreen,
    DidExitFullScreen,
};

// One entry of a window's context menu. A separator has no title.
struct WindowMenuItem {
    enum class Action { Miniaturize, Zoom, PerformClose, Separator };
    QString title;
    Action action = Action::Separator;
    bool operator==(const WindowMenuItem&) const = default;
};

class HostWindow;

// Answers a window's close and zoom questions and hears its events. Main thread only.
class HostWindowDelegate {
public:
    virtual ~HostWindowDelegate();
    // A close was asked for through the window system (close button, window menu, performClose):
    // true lets it happen.
    virtual bool windowShouldClose(HostWindow& window) = 0;
    // The window is closing, whichever way; it is hidden right after.
    virtual void windowWillClose(HostWindow& window) = 0;
    // A zoom (in or out) is about to happen; true lets it.
    virtual bool windowShouldZoom(HostWindow& window) = 0;
    virtual void windowEvent(HostWindow& window, WindowEvent event) = 0;
};

// One native window as the window host sees it: the window system's properties, in its own
// terms. Frames are screen coordinates (points, origin at the bottom left of the first screen,
// y up) and cover the whole window, title bar included. Properties that the desktop has no
// equivalent for are kept, so that every query answers what was last set. Main thread only.
class HostWindow : public QObject {
    Q_OBJECT
public:
    // The class the window was made as: the native host's main window, an ordinary window or
    // dialog, or the panel that can take the keyboard without activating the application.
    enum class Kind { Main, Secondary, AssistantPanel };

    ~HostWindow() override;

    virtual Kind kind() const = 0;
    // The desktop window behind it; null for windows that exist only in tests.
    virtual QWidget* widget() const = 0;

    void setDelegate(HostWindowDelegate* delegate) { _delegate = delegate; }
    HostWindowDelegate* delegate() const { return _delegate; }

    // Title and title bar.
    virtual QString title() const = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual bool titleHidden() const = 0;
    virtual void setTitleHidden(bool hidden) = 0;
    virtual bool titlebarTransparent() const = 0;
    virtual void setTitlebarTransparent(bool transparent) = 0;
    // The container that holds the title and the buttons; only a window with a close button has one.
    virtual bool hasTitleBarContainer() const = 0;
    virtual bool titleBarContainerHidden() const = 0;
    virtual void setTitleBarContainerHidden(bool hidden) = 0;
    virtual uint64_t styleMask() const = 0;
    virtual void setStyleMask(uint64_t mask) = 0;
    virtual bool hasButton(WindowButton button) const = 0;
    virtual bool buttonHidden(WindowButton button) const = 0;
    virtual void setButtonHidden(WindowButton button, bool hidden) = 0;
    virtual bool buttonEnabled(WindowButton button) const = 0;
    virtual void setButtonEnabled(WindowButton button, bool enabled) = 0;

    // Appearance.
    virtual bool isOpaque() const = 0;
    virtual void setOpaque(bool opaque) = 0;
    virtual bool hasShadow() const = 0;
    virtual void setHasShadow(bool shadow) = 0;
    virtual QColor backgroundColor() const = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual double alphaValue() const = 0;
    virtual void setAlphaValue(double alpha) = 0;
    virtual bool darkAppearance() const = 0;
    virtual void setDarkAppearance(bool dark) = 0;

    // Showing, focus and window states.
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual bool isOnActiveSpace() const = 0;
    virtual bool isZoomed() const = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderOut() = 0;
    virtual void resignKey() = 0;
    virtual void miniaturize() = 0;
    virtual void deminiaturize() = 0;
    // Asks the delegate first, then zooms in or back out.
    virtual void zoom() = 0;
    virtual void toggleFullScreen() = 0;

    // Geometry.
    virtual QRectF frame() const = 0;
    virtual void setFrame(const QRectF& frame, bool display) = 0;
    virtual void setFrameOrigin(const QPointF& origin) = 0;
    virtual void setContentSize(const QSizeF& size) = 0;
    // Centres the window on its screen.
    virtual void center() = 0;
    virtual QSizeF minSize() const = 0;
    virtual void setMinSize(const QSizeF& size) = 0;
    virtual QSizeF maxSize() const = 0;
    virtual void setMaxSize(const QSizeF& size) = 0;
    // Empty when the content keeps no ratio.
    virtual QSizeF contentAspectRatio() const = 0;
    virtual void setContentAspectRatio(const QSizeF& ratio) = 0;
    virtual QSizeF resizeIncrements() const = 0;
    // 1 by 1 lifts any content ratio.
    virtual void setResizeIncrements(const QSizeF& increments) = 0;

    // Flags.
    virtual bool isMovable() const = 0;
    virtual void setMovable(bool movable) = 0;
    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
    virtual uint64_t collectionBehavior() const = 0;
    virtual void setCollectionBehavior(uint64_t behavior) = 0;
    virtual bool ignoresMouseEvents() const = 0;
    virtual void setIgnoresMouseEvents(bool ignore) = 0;
    virtual bool acceptsMouseMovedEvents() const = 0;
    virtual void setAcceptsMouseMovedEvents(bool accept) = 0;

    // Sheets: a dialog attached to this window, modal for it.
    virtual HostWindow* attachedSheet() const = 0;
    virtual void beginSheet(HostWindow& sheet) = 0;
    virtual void endSheet(HostWindow& sheet) = 0;

    // Closing: performClose asks the delegate as the close button would; close() closes at once.
    // Either way the delegate hears windowWillClose and the window is hidden, never deleted here.
    virtual void performClose() = 0;
    virtual void close() = 0;

    // Pointer actions: a window drag with the input event being handled; the window menu with
    // these items, aimed at this window.
    virtual void performDrag() = 0;
    virtual bool hasContentView() const = 0;
    virtual void popUpMenu(const std::vector<WindowMenuItem>& items) = 0;

protected:
    HostWindow() = default;

private:
    HostWindowDelegate* _delegate = nullptr;
};

}  // namespace panorel
