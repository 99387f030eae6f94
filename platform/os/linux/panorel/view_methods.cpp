#include "panorel_impl.h"

#include "host_application.h"
#include "screen_retriever.h"

#include "os/screens.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

// The per-window methods of "panorel": every call that names a registered window by "viewId".
// Each key is read on its own and a missing or mistyped key takes the method's default; no method
// answers an error of its own. Positions on the channel are top-left corners (see topLeft), frames
// here are screen coordinates with the origin at the bottom left.

namespace panorel {

using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

// ---- argument readers ----

bool boolKey(const EncodableMap& arguments, const QString& key, bool fallback) {
    return PanorelImpl::boolArgument(arguments, key).value_or(fallback);
}

// Any number, integer or real, as a double. Infinities and NaN count as no number: no size,
// position or alpha value can be made of them.
std::optional<double> numberKey(const EncodableMap& arguments, const QString& key) {
    const std::optional<double> number = PanorelImpl::cgFloat(arguments.find(key));
    if (number && std::isfinite(*number)) return number;
    return std::nullopt;
}

// A number whose value is exactly an integer: 255 and 255.0 are taken, 127.5 is not.
std::optional<int64_t> integerKey(const EncodableMap& arguments, const QString& key) {
    const EncodableValue* value = arguments.find(key);
    if (!value) return std::nullopt;
    if (value->isInt()) return value->toInt();
    if (!value->isDouble()) return std::nullopt;
    const double real = value->toDouble();
    if (!std::isfinite(real) || real != std::trunc(real)) return std::nullopt;
    if (real >= 9.2233720368547758e18 || real < -9.2233720368547758e18) return std::nullopt;
    return static_cast<int64_t>(real);
}

QString stringKey(const EncodableMap& arguments, const QString& key, const QString& fallback) {
    return PanorelImpl::stringArgument(arguments, key).value_or(fallback);
}

// A width or height: below zero is no size at all.
double sizeKey(const EncodableMap& arguments, const QString& key, double fallback) {
    return std::max(0.0, numberKey(arguments, key).value_or(fallback));
}

// One colour component, 0 to 255 (255 when missing or not an integer); values outside the range
// are held at its ends.
int colorComponent(const EncodableMap& arguments, const QString& key) {
    return static_cast<int>(std::clamp<int64_t>(integerKey(arguments, key).value_or(255), 0, 255));
}

uint64_t withFlag(uint64_t bits, uint64_t flag, bool on) { return on ? (bits | flag) : (bits & ~flag); }

// The window's top-left corner on the channel. Without screens there is no top edge to measure
// from, and the frame's own origin is answered.
QPointF channelTopLeft(const QRectF& frame, const tamvo::os::Screens* screens) {
    return screens ? topLeft(frame, *screens) : frame.topLeft();
}

// The window menu, by the window's style: Minimize when it can be miniaturized, Zoom always, then a
// separator and Close when it can be closed.
std::vector<WindowMenuItem> windowMenuItems(uint64_t styleMask) {
    std::vector<WindowMenuItem> items;
    if (styleMask & style::miniaturizable)
        items.push_back({QStringLiteral("Minimize"), WindowMenuItem::Action::Miniaturize});
    items.push_back({QStringLiteral("Zoom"), WindowMenuItem::Action::Zoom});
    if (styleMask & style::closable) {
        items.push_back({QString(), WindowMenuItem::Action::Separator});
        items.push_back({QStringLiteral("Close"), WindowMenuItem::Action::PerformClose});
    }
    return items;
}

bool buttonVisible(const HostWindow& window, WindowButton button) {
    return window.hasButton(button) && !window.buttonHidden(button);
}

void setButtonHiddenIfPresent(HostWindow& window, WindowButton button, bool hidden) {
    if (window.hasButton(button)) window.setButtonHidden(button, hidden);
}

}  // namespace

void PanorelImpl::handleViewMethod(const uiengine::MethodCall& call, const uiengine::MethodResult& result,
                                   const std::shared_ptr<HostWindow>& windowRef, ViewId viewId) {
    // One call on one window; each handler answers the reply value (null for actions and setters).
    struct ViewCall {
        PanorelImpl& host;
        const EncodableMap& arguments;
        const std::shared_ptr<HostWindow>& windowRef;
        HostWindow& window;
        ViewId viewId;
        WindowState& state;
    };
    using Handler = EncodableValue (*)(ViewCall&);

    static const QHash<QString, Handler> handlers{
        // ---- closing and the close flags ----
        {QStringLiteral("closeWindow"),
         [](ViewCall& c) -> EncodableValue {
             c.host.requestSoftClose(c.viewId, c.window);
             return {};
         }},
        {QStringLiteral("destroyWindow"),
         [](ViewCall& c) -> EncodableValue {
             c.host.closeSheetWindow(c.window, c.viewId);
             return {};
         }},
        {QStringLiteral("isPreventClose"), [](ViewCall& c) -> EncodableValue { return c.state.isPreventClose; }},
        {QStringLiteral("setPreventClose"),
         [](ViewCall& c) -> EncodableValue {
             c.state.isPreventClose = boolKey(c.arguments, QStringLiteral("isPreventClose"), false);
             return {};
         }},
        {QStringLiteral("confirmClose"),
         [](ViewCall& c) -> EncodableValue {
             c.state.isConfirmClose = boolKey(c.arguments, QStringLiteral("confirmClose"), true);
             return {};
         }},
        {QStringLiteral("preConfirmClose"),
         [](ViewCall& c) -> EncodableValue {
             c.state.isPreConfirm = boolKey(c.arguments, QStringLiteral("preConfirmClose"), false);
             return {};
         }},

        // ---- title and title bar ----
        {QStringLiteral("setTitle"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setTitle(stringKey(c.arguments, QStringLiteral("title"), QString()));
             return {};
         }},
        {QStringLiteral("getTitle"), [](ViewCall& c) -> EncodableValue { return c.window.title(); }},
        {QStringLiteral("getTitleBarStyle"),
         [](ViewCall& c) -> EncodableValue {
             return EncodableMap{
                 {QStringLiteral("style"),
                  c.window.titleHidden() ? QStringLiteral("hidden") : QStringLiteral("normal")},
                 {QStringLiteral("closeVisibility"), buttonVisible(c.window, WindowButton::Close)},
                 {QStringLiteral("minimizeVisibility"), buttonVisible(c.window, WindowButton::Miniaturize)},
                 {QStringLiteral("maximizeVisibility"), buttonVisible(c.window, WindowButton::Zoom)},
             };
         }},
        {QStringLiteral("setTitleBarStyle"),
         [](ViewCall& c) -> EncodableValue {
             HostWindow& w = c.window;
             const bool hidden =
                 stringKey(c.arguments, QStringLiteral("titleBarStyle"), QStringLiteral("normal")) ==
                 QLatin1String("hidden");
             const bool closeVisible = boolKey(c.arguments, QStringLiteral("closeVisibility"), true);
             const bool minimizeVisible = boolKey(c.arguments, QStringLiteral("minimizeVisibility"), true);
             const bool maximizeVisible = boolKey(c.arguments, QStringLiteral("maximizeVisibility"), true);
             w.setTitleHidden(hidden);
             w.setTitlebarTransparent(hidden);
             w.setStyleMask(withFlag(w.styleMask(), style::fullSizeContentView, hidden));
             w.setOpaque(false);
             w.setHasShadow(true);
             // Undoes the frameless treatment.
             if (w.hasTitleBarContainer()) w.setTitleBarContainerHidden(false);
             setButtonHiddenIfPresent(w, WindowButton::Close, !closeVisible);
             setButtonHiddenIfPresent(w, WindowButton::Miniaturize, !minimizeVisible);
             setButtonHiddenIfPresent(w, WindowButton::Zoom, !maximizeVisible);
             return {};
         }},
        {QStringLiteral("setAsFrameless"),
         [](ViewCall& c) -> EncodableValue {
             HostWindow& w = c.window;
             w.setStyleMask(w.styleMask() | style::fullSizeContentView);
             w.setTitleHidden(true);
             w.setOpaque(true);
             w.setHasShadow(false);
             w.setBackgroundColor(QColor(Qt::transparent));
             if ((w.styleMask() & style::titled) && w.hasTitleBarContainer()) w.setTitleBarContainerHidden(true);
             setButtonHiddenIfPresent(w, WindowButton::Close, true);
             setButtonHiddenIfPresent(w, WindowButton::Miniaturize, true);
             setButtonHiddenIfPresent(w, WindowButton::Zoom, true);
             return {};
         }},

        // ---- showing and focus ----
        {QStringLiteral("show"),
         [](ViewCall& c) -> EncodableValue {
             PanorelImpl* host = &c.host;
             // The queued work keeps the window alive, closed or not, until it runs.
             c.host.post([host, target = c.windowRef] { host->focusWindow(*target); });
             return {};
         }},
        {QStringLiteral("hide"),
         [](ViewCall& c) -> EncodableValue {
             c.host.post([target = c.windowRef] { target->orderOut(); });
             return {};
         }},
        {QStringLiteral("isVisible"), [](ViewCall& c) -> EncodableValue { return c.window.isVisible(); }},
        {QStringLiteral("focus"),
         [](ViewCall& c) -> EncodableValue {
             c.host.focusWindow(c.window);
             return {};
         }},
        {QStringLiteral("blur"),
         [](ViewCall& c) -> EncodableValue {
             c.window.resignKey();
             return {};
         }},
        {QStringLiteral("isFocused"), [](ViewCall& c) -> EncodableValue { return c.host.isWindowFocused(c.window); }},
        {QStringLiteral("isOnActiveSpace"),
         [](ViewCall& c) -> EncodableValue { return c.window.isOnActiveSpace(); }},

        // ---- window states ----
        {QStringLiteral("maximize"),
         [](ViewCall& c) -> EncodableValue {
             if (!c.window.isZoomed()) c.window.zoom();
             return {};
         }},
        {QStringLiteral("unmaximize"),
         [](ViewCall& c) -> EncodableValue {
             if (c.window.isZoomed()) c.window.zoom();
             return {};
         }},
        {QStringLiteral("isMaximized"), [](ViewCall& c) -> EncodableValue { return c.window.isZoomed(); }},
        {QStringLiteral("minimize"),
         [](ViewCall& c) -> EncodableValue {
             c.window.miniaturize();
             return {};
         }},
        {QStringLiteral("restore"),
         [](ViewCall& c) -> EncodableValue {
             c.window.deminiaturize();
             return {};
         }},
        {QStringLiteral("isMinimized"), [](ViewCall& c) -> EncodableValue { return c.window.isMiniaturized(); }},
        {QStringLiteral("isFullScreen"),
         [](ViewCall& c) -> EncodableValue { return (c.window.styleMask() & style::fullScreen) != 0; }},
        {QStringLiteral("setFullScreen"),
         [](ViewCall& c) -> EncodableValue {
             const bool wanted = boolKey(c.arguments, QStringLiteral("isFullScreen"), false);
             const bool current = (c.window.styleMask() & style::fullScreen) != 0;
             if (wanted != current) c.window.toggleFullScreen();
             return {};
         }},

        // ---- geometry ----
        {QStringLiteral("getBounds"),
         [](ViewCall& c) -> EncodableValue {
             const QRectF frame = c.window.frame();
             const QPointF corner = channelTopLeft(frame, c.host.platform().screens);
             return EncodableMap{
                 {QStringLiteral("x"), corner.x()},
                 {QStringLiteral("y"), corner.y()},
                 {QStringLiteral("width"), frame.width()},
                 {QStringLiteral("height"), frame.height()},
             };
         }},
        {QStringLiteral("setSize"),
         [](ViewCall& c) -> EncodableValue {
             // The bottom-left origin stays: on screen the bottom edge holds and the top edge moves.
             const QRectF frame = c.window.frame();
             const double width = sizeKey(c.arguments, QStringLiteral("width"), frame.width());
             const double height = sizeKey(c.arguments, QStringLiteral("height"), frame.height());
             c.window.setFrame(QRectF(frame.x(), frame.y(), width, height), true);
             return {};
         }},
        {QStringLiteral("setPosition"),
         [](ViewCall& c) -> EncodableValue {
             const std::optional<double> x = numberKey(c.arguments, QStringLiteral("x"));
             const std::optional<double> y = numberKey(c.arguments, QStringLiteral("y"));
             if (!x || !y) return {};
             const QRectF frame = c.window.frame();
             const tamvo::os::Screens* screens = c.host.platform().screens;
             const QRectF moved = screens ? withTopLeft(frame, QPointF(*x, *y), *screens)
                                          : QRectF(QPointF(*x, *y), frame.size());
             c.window.setFrameOrigin(moved.topLeft());
             return {};
         }},
        {QStringLiteral("center"),
         [](ViewCall& c) -> EncodableValue {
             c.window.center();
             return {};
         }},
        {QStringLiteral("setMinimumSize"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setMinSize(QSizeF(sizeKey(c.arguments, QStringLiteral("width"), 0),
                                        sizeKey(c.arguments, QStringLiteral("height"), 0)));
             return {};
         }},
        {QStringLiteral("setMaximumSize"),
         [](ViewCall& c) -> EncodableValue {
             constexpr double largest = std::numeric_limits<double>::max();
             c.window.setMaxSize(QSizeF(sizeKey(c.arguments, QStringLiteral("width"), largest),
                                        sizeKey(c.arguments, QStringLiteral("height"), largest)));
             return {};
         }},
        {QStringLiteral("setAspectRatio"),
         [](ViewCall& c) -> EncodableValue {
             const std::optional<double> ratio = numberKey(c.arguments, QStringLiteral("aspectRatio"));
             if (ratio && *ratio > 0)
                 c.window.setContentAspectRatio(QSizeF(*ratio, 1));
             else
                 c.window.setResizeIncrements(QSizeF(1, 1));  // lifts a fixed ratio
             return {};
         }},

        // ---- window flags ----
        {QStringLiteral("isResizable"),
         [](ViewCall& c) -> EncodableValue { return (c.window.styleMask() & style::resizable) != 0; }},
        {QStringLiteral("setResizable"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setStyleMask(withFlag(c.window.styleMask(), style::resizable,
                                            boolKey(c.arguments, QStringLiteral("isResizable"), true)));
             return {};
         }},
        {QStringLiteral("isMovable"), [](ViewCall& c) -> EncodableValue { return c.window.isMovable(); }},
        {QStringLiteral("setMovable"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setMovable(boolKey(c.arguments, QStringLiteral("isMovable"), true));
             return {};
         }},
        {QStringLiteral("isMinimizable"),
         [](ViewCall& c) -> EncodableValue { return (c.window.styleMask() & style::miniaturizable) != 0; }},
        {QStringLiteral("setMinimizable"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setStyleMask(withFlag(c.window.styleMask(), style::miniaturizable,
                                            boolKey(c.arguments, QStringLiteral("isMinimizable"), true)));
             return {};
         }},
        {QStringLiteral("isMaximizable"),
         [](ViewCall& c) -> EncodableValue {
             return !c.window.hasButton(WindowButton::Zoom) || c.window.buttonEnabled(WindowButton::Zoom);
         }},
        {QStringLiteral("setMaximizable"),
         [](ViewCall& c) -> EncodableValue {
             // The zoom button only; the style mask stays as it is.
             if (c.window.hasButton(WindowButton::Zoom))
                 c.window.setButtonEnabled(WindowButton::Zoom,
                                           boolKey(c.arguments, QStringLiteral("isMaximizable"), true));
             return {};
         }},
        {QStringLiteral("isClosable"),
         [](ViewCall& c) -> EncodableValue { return (c.window.styleMask() & style::closable) != 0; }},
        {QStringLiteral("setClosable"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setStyleMask(withFlag(c.window.styleMask(), style::closable,
                                            boolKey(c.arguments, QStringLiteral("isClosable"), true)));
             return {};
         }},
        {QStringLiteral("isAlwaysOnTop"),
         [](ViewCall& c) -> EncodableValue { return c.window.level() == level::floating; }},
        {QStringLiteral("setAlwaysOnTop"),
         [](ViewCall& c) -> EncodableValue {
             const bool onTop = boolKey(c.arguments, QStringLiteral("isAlwaysOnTop"), false);
             c.window.setLevel(onTop ? level::floating : level::normal);
             return {};
         }},
        {QStringLiteral("isHideFromCollection"),
         [](ViewCall& c) -> EncodableValue {
             return (c.window.collectionBehavior() & collection::ignoresCycle) != 0;
         }},
        {QStringLiteral("hideFromCollection"),
         [](ViewCall& c) -> EncodableValue {
             const bool hide = boolKey(c.arguments, QStringLiteral("isHideFromCollection"), false);
             c.window.setCollectionBehavior(withFlag(c.window.collectionBehavior(), collection::ignoresCycle, hide));
             c.window.setCollectionBehavior(withFlag(c.window.collectionBehavior(), collection::transient, hide));
             return {};
         }},
        {QStringLiteral("hasShadow"), [](ViewCall& c) -> EncodableValue { return c.window.hasShadow(); }},
        {QStringLiteral("setHasShadow"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setHasShadow(boolKey(c.arguments, QStringLiteral("hasShadow"), true));
             return {};
         }},
        {QStringLiteral("isVisibleOnAllWorkspaces"),
         [](ViewCall& c) -> EncodableValue {
             return (c.window.collectionBehavior() & collection::canJoinAllSpaces) != 0;
         }},
        {QStringLiteral("setVisibleOnAllWorkspaces"),
         [](ViewCall& c) -> EncodableValue {
             HostWindow& w = c.window;
             const bool visible = boolKey(c.arguments, QStringLiteral("visible"), false);
             const std::optional<bool> onFullScreen = PanorelImpl::boolArgument(c.arguments, QStringLiteral("visibleOnFullScreen"));
             if (!visible) {
                 w.setCollectionBehavior(w.collectionBehavior() & ~collection::canJoinAllSpaces);
                 w.setCollectionBehavior(w.collectionBehavior() & ~collection::fullScreenAuxiliary);
             } else {
                 w.setCollectionBehavior(w.collectionBehavior() | collection::canJoinAllSpaces);
                 // Only a true asks for full-screen spaces; false leaves the bit as it was.
                 if (onFullScreen.value_or(false))
                     w.setCollectionBehavior(w.collectionBehavior() | collection::fullScreenAuxiliary);
             }
             return {};
         }},
        {QStringLiteral("isIgnoreMouseEvents"),
         [](ViewCall& c) -> EncodableValue {
             const bool ignore = c.window.ignoresMouseEvents();
             return EncodableMap{
                 {QStringLiteral("ignore"), ignore},
                 {QStringLiteral("forward"), ignore && c.window.acceptsMouseMovedEvents()},
             };
         }},
        {QStringLiteral("setIgnoreMouseEvents"),
         [](ViewCall& c) -> EncodableValue {
             const bool ignore = boolKey(c.arguments, QStringLiteral("ignore"), false);
             const bool forward = boolKey(c.arguments, QStringLiteral("forward"), false);
             c.window.setIgnoresMouseEvents(ignore);
             c.window.setAcceptsMouseMovedEvents(ignore && forward);
             return {};
         }},

        // ---- appearance ----
        {QStringLiteral("getOpacity"), [](ViewCall& c) -> EncodableValue { return c.window.alphaValue(); }},
        {QStringLiteral("setOpacity"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setAlphaValue(numberKey(c.arguments, QStringLiteral("opacity")).value_or(1.0));
             return {};
         }},
        {QStringLiteral("setBrightness"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setDarkAppearance(stringKey(c.arguments, QStringLiteral("brightness"),
                                                  QStringLiteral("light")) == QLatin1String("dark"));
             return {};
         }},
        {QStringLiteral("setBackgroundColor"),
         [](ViewCall& c) -> EncodableValue {
             c.window.setBackgroundColor(QColor::fromRgb(colorComponent(c.arguments, QStringLiteral("backgroundColorR")),
                                                         colorComponent(c.arguments, QStringLiteral("backgroundColorG")),
                                                         colorComponent(c.arguments, QStringLiteral("backgroundColorB")),
                                                         colorComponent(c.arguments, QStringLiteral("backgroundColorA"))));
             return {};
         }},
        {QStringLiteral("setBadgeLabel"),
         [](ViewCall& c) -> EncodableValue {
             // The badge belongs to the whole application.
             if (HostApplication* application = c.host.platform().application) {
                 const EncodableValue* label = c.arguments.find(QStringLiteral("label"));
                 application->dockTile().badgeLabel =
                     label && label->isString() ? std::optional<QString>(label->toString()) : std::nullopt;
             }
             return {};
         }},

        // ---- pointer actions and the window menu ----
        {QStringLiteral("startDragging"),
         [](ViewCall& c) -> EncodableValue {
             const HostApplication* application = c.host.platform().application;
             if (application && application->hasCurrentEvent()) c.window.performDrag();
             return {};
         }},
        {QStringLiteral("startResizing"), [](ViewCall&) -> EncodableValue { return {}; }},
        {QStringLiteral("popUpWindowMenu"),
         [](ViewCall& c) -> EncodableValue {
             PanorelImpl* host = &c.host;
             c.host.post([host, target = c.windowRef] {
                 const HostApplication* application = host->platform().application;
                 if (!target->hasContentView() || !application || !application->hasCurrentEvent()) return;
                 target->popUpMenu(windowMenuItems(target->styleMask()));
             });
             return {};
         }},
    };

    const auto handler = handlers.constFind(call.method);
    if (handler == handlers.constEnd() || !windowRef) {
        result.notImplemented();
        return;
    }
    const EncodableMap arguments = argumentMap(call.arguments);
    // Held for the whole call: closing may take the window and its state out of the registry.
    const std::shared_ptr<HostWindow> target = windowRef;
    // A window without a stored close state gets a fresh one for this call only.
    const std::shared_ptr<WindowState> state = stateFor(viewId);
    ViewCall viewCall{*this, arguments, target, *target, viewId, *state};
    result.success((*handler)(viewCall));
}

void PanorelImpl::focusWindow(HostWindow& target) {
    if (target.isMiniaturized()) target.deminiaturize();
    target.makeKeyAndOrderFront();
    HostApplication* application = _platform.application;
    if (!application) return;
    // The stacking order that the focus test walks follows the window to the front.
    if (QWidget* widget = target.widget()) application->windowOrderedFront(widget);
    application->activateIgnoringOtherApps();
}

bool PanorelImpl::isWindowFocused(const HostWindow& target) const {
    const HostApplication* application = _platform.application;
    if (!application || !application->isActive()) return false;
    if (!target.isKey()) return false;
    if (!target.isVisible()) return false;
    if (target.isMiniaturized()) return false;
    if (!target.isOnActiveSpace()) return false;
    // The front-most registered window that can be seen must be this one.
    for (QWidget* widget : application->orderedWindows()) {
        if (!widget) continue;
        for (const auto& [id, registered] : windows) {
            if (!registered || registered->widget() != widget) continue;
            if (registered->isVisible() && !registered->isMiniaturized() && registered->isOnActiveSpace())
                return registered.get() == &target;
        }
    }
    return false;
}

}  // namespace panorel
