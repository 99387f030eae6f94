#include "qt_host_window.h"

#include "host_application.h"
#include "window_type_hint.h"

#include "os/compositing.h"
#include "os/linux/x11_window_front.h"
#include "os/screens.h"

#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QPalette>
#include <QTimer>
#include <QWindow>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace panorel {

namespace {

using tamvo::os::flippedRect;

// The hints that make up the title bar and its buttons; a decorated window names them all
// explicitly, so that Qt adds no defaults and a later comparison sees exactly what was asked.
constexpr Qt::WindowFlags titleBarHints = Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;

size_t windowButtonIndex(WindowButton button) {
    switch (button) {
    case WindowButton::Close: return 0;
    case WindowButton::Miniaturize: return 1;
    case WindowButton::Zoom: return 2;
    }
    return 0;
}

// A size limit in whole points as Qt takes it; anything beyond Qt's largest (the unbounded
// maximum among them) is Qt's largest, anything not above zero is zero.
int sizeLimitExtent(double value) {
    if (!(value > 0)) return 0;
    if (!(value < double(QWIDGETSIZE_MAX))) return QWIDGETSIZE_MAX;
    return int(std::lround(value));
}

QRect roundedWindowRect(const QRectF& rect) {
    return QRect(int(std::lround(rect.x())), int(std::lround(rect.y())), int(std::lround(rect.width())),
                 int(std::lround(rect.height())));
}

// The window decoration around the client area, as far as the window system has told it.
QMargins windowDecoration(const QWidget& widget) {
    if (const QWindow* handle = widget.windowHandle(); handle && handle->handle()) return handle->frameMargins();
    const QRect frame = widget.frameGeometry();
    const QRect client = widget.geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
}

// How long a shown window may wait for its decoration before a placement made without it stands.
constexpr qint64 kDecorationWaitMs = 2000;
// How long a placement asked of the window system stands against reports of other geometries.
constexpr qint64 kReportWaitMs = 2000;

// Reaches QWidget::destroy(), which gives up a widget's native window and keeps the widget.
struct NativeWindowRelease : QWidget {
    static void release(QWidget& widget) { (widget.*(&NativeWindowRelease::destroy))(true, true); }
};

}  // namespace

struct QtHostWindow::Private {
    Private(QWidget* w, Kind k, tamvo::os::Screens& s, HostApplication& a, bool o)
        : widget(w), kind(k), screens(s), application(a), owned(o) {}

    // A placement asked for before the window system had decorated the window: the decoration's
    // size was unknown then, so the placement is made again once it is known.
    struct PendingPlacement {
        enum class Kind { Frame, TopLeft, Center };
        Kind kind = Kind::Frame;
        // The frame asked for, in screen coordinates.
        QRectF frame;
        // The client size that was set for it; another size means someone else has resized since.
        QSize clientSize;
    };

    QPointer<QWidget> widget;
    const Kind kind;
    tamvo::os::Screens& screens;
    HostApplication& application;
    const bool owned;

    uint64_t styleMask = 0;
    bool titleHidden = false;
    bool titlebarTransparent = false;
    bool titleBarContainerHidden = false;
    std::array<bool, 3> buttonHidden{false, false, false};
    std::array<bool, 3> buttonEnabled{true, true, true};

    bool opaque = true;
    bool shadow = true;
    QColor background;
    // Set while the translucent background is ours (from a background colour that is not opaque).
    bool translucentByUs = false;
    bool seeThroughAllowed = true;
    double alpha = 1;
    bool dark = false;
    // The main window's own translucency, which the alpha asked for here scales.
    double ownerOpacity = 1;

    bool movable = true;
    int level = level::normal;
    uint64_t collection = 0;
    bool ignoresMouse = false;
    bool acceptsMouseMoved = false;

    QSizeF minSize{0, 0};
    QSizeF maxSize{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    QSizeF aspectRatio{0, 0};
    QSizeF increments{1, 1};

    QPointer<HostWindow> sheet;

    // Set while close() runs: the close event that follows is the direct one.
    bool directClose = false;
    bool directCloseSeen = false;

    std::optional<PendingPlacement> pending;
    // The client area last asked of the window system, until it reports it back. Until then the
    // window is where that request puts it: the window system reports geometries it had before
    // it carried the request out (an X configure notification sent earlier, or one whose position
    // Qt reads from the server while the window manager still holds the request), and Qt gives
    // them to the widget. A request the window system changes is never reported as asked: after
    // a while its reports stand again.
    std::optional<QRect> asked;
    QElapsedTimer askedAt;
    // The window manager decorates a shown window a moment later and tells the widget nothing:
    // until it has, the pending placement is looked at again now and then.
    QTimer decorationWatch;
    QElapsedTimer decorationWait;

    double flipLine() const { return screens.flipLine(); }
    bool frameless() const {
        return !(styleMask & style::titled) || (titleHidden && (styleMask & style::fullSizeContentView));
    }
    bool hasButtons() const { return styleMask & style::titled; }

    Qt::WindowFlags chromeFlags() const;
    void applyChrome();
    void changeFlags(Qt::WindowFlags set, Qt::WindowFlags clear);
    QRectF frame() const;
    QRect clientRect() const;
    bool askPending() const;
    void placeFrame(const QRectF& frame);
    // Takes the geometry the window system reported.
    void takeReport();
    void remember(PendingPlacement::Kind kind, const QRectF& frame);
    void placeAgainIfDecorated();
    void center();
    void applyPlacementHints();
    WindowDescription description() const;
    void applyWindowType();
};

QtHostWindow::QtHostWindow(QWidget* widget, Kind kind, uint64_t styleMask, tamvo::os::Screens& screens,
                           HostApplication& application, bool owned)
    : d(std::make_unique<Private>(widget, kind, screens, application, owned)), _kind(kind) {
    d->styleMask = styleMask & ~style::fullScreen;
    // Without a compositing manager a see-through window shows black wherever it is clear.
    d->seeThroughAllowed = tamvo::os::compositing().seeThroughWindowsComposited();
    d->decorationWatch.setInterval(25);
    connect(&d->decorationWatch, &QTimer::timeout, this, [this] { d->placeAgainIfDecorated(); });
    if (!widget) return;
    d->background = widget->palette().color(QPalette::Window);
    d->alpha = widget->windowOpacity();
    d->acceptsMouseMoved = widget->hasMouseTracking();
    const Qt::WindowFlags flags = widget->windowFlags();
    d->level = (flags & Qt::WindowStaysOnTopHint) ? level::floating : level::normal;
    d->ignoresMouse = bool(flags & Qt::WindowTransparentForInput);
    if (kind == Kind::Main) {
        // The main window's owner made its frame: a frameless one draws its own title bar over
        // the whole content, which is what a hidden title with full-size content means.
        if (flags & Qt::FramelessWindowHint) {
            d->titleHidden = true;
            d->styleMask |= style::fullSizeContentView;
        }
        d->ownerOpacity = std::clamp(widget->windowOpacity(), 0.0, 1.0);
        d->alpha = 1;
    } else {
        // The host deletes the widget itself (later), never the close.
        if (owned) widget->setAttribute(Qt::WA_DeleteOnClose, false);
        Qt::WindowFlags made = flags & ~(Qt::WindowType_Mask | titleBarHints);
        if (kind == Kind::AssistantPanel) {
            // A tool window takes the keyboard when it is made key, and is shown without being.
            made |= Qt::Tool;
            made &= ~Qt::WindowDoesNotAcceptFocus;
            widget->setAttribute(Qt::WA_ShowWithoutActivating);
        } else {
            made |= Qt::Window;
        }
        widget->setWindowFlags(made | d->chromeFlags());
    }
    widget->installEventFilter(this);
}

QtHostWindow::~QtHostWindow() {
    if (QWidget* sheetWidget = d->sheet ? d->sheet->widget() : nullptr) {
        if (QWindow* handle = sheetWidget->windowHandle()) handle->setTransientParent(nullptr);
    }
    QWidget* widget = d->widget;
    if (!widget) return;
    widget->removeEventFilter(this);
    // This may run inside one of the widget's own events (a close the delegate ended with the
    // window's last reference): the widget goes when that event is over.
    if (d->owned) widget->deleteLater();
}

QWidget* QtHostWindow::widget() const { return d->widget; }

// ---- flags ----

Qt::WindowFlags QtHostWindow::Private::chromeFlags() const {
    if (frameless()) return Qt::FramelessWindowHint;
    Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    const auto shown = [this](WindowButton button) { return !buttonHidden[windowButtonIndex(button)]; };
    if (shown(WindowButton::Close) && (styleMask & style::closable)) flags |= Qt::WindowCloseButtonHint;
    if (shown(WindowButton::Miniaturize) && (styleMask & style::miniaturizable)) flags |= Qt::WindowMinimizeButtonHint;
    if (shown(WindowButton::Zoom) && buttonEnabled[windowButtonIndex(WindowButton::Zoom)])
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

void QtHostWindow::Private::applyChrome() {
    // The main window's title bar is its owner's and so is its frame: it keeps the window
    // manager's decoration (close, minimise, maximise, resizing from the edges) whatever title
    // style is asked for; a hidden title only leaves the top of the content as spacing.
    if (kind == Kind::Main) return;
    changeFlags(chromeFlags(), titleBarHints);
}

void QtHostWindow::Private::changeFlags(Qt::WindowFlags set, Qt::WindowFlags clear) {
    if (!widget) return;
    const Qt::WindowFlags current = widget->windowFlags();
    const Qt::WindowFlags wanted = (current & ~clear) | set;
    if (wanted == current) return;
    // Qt takes the window down for new flags; a shown one is shown again.
    const bool wasVisible = widget->isVisible();
    const bool wasCreated = widget->testAttribute(Qt::WA_WState_Created);
    // Qt's xcb plug-in rebuilds the X window of a stacking hint change on its own at the next
    // showing, and loses it there: the window never comes back. Releasing the native window first
    // makes Qt build a new one from the new flags the ordinary way.
    constexpr Qt::WindowFlags stacking = Qt::WindowStaysOnTopHint | Qt::WindowStaysOnBottomHint;
    if (((current ^ wanted) & stacking) && widget->testAttribute(Qt::WA_WState_Created)) {
        widget->hide();
        NativeWindowRelease::release(*widget);
    }
    widget->setWindowFlags(wanted);
    // A window that existed keeps existing, hidden or not.
    if (wasVisible) widget->show();
    else if (wasCreated) widget->winId();
}

// ---- title and title bar ----

QString QtHostWindow::title() const { return d->widget ? d->widget->windowTitle() : QString(); }

void QtHostWindow::setTitle(const QString& title) {
    if (d->widget) d->widget->setWindowTitle(title);
}

bool QtHostWindow::titleHidden() const { return d->titleHidden; }

void QtHostWindow::setTitleHidden(bool hidden) {
    d->titleHidden = hidden;
    d->applyChrome();
}

bool QtHostWindow::titlebarTransparent() const { return d->titlebarTransparent; }
void QtHostWindow::setTitlebarTransparent(bool transparent) { d->titlebarTransparent = transparent; }

bool QtHostWindow::hasTitleBarContainer() const { return hasButton(WindowButton::Close); }
bool QtHostWindow::titleBarContainerHidden() const { return d->titleBarContainerHidden; }

void QtHostWindow::setTitleBarContainerHidden(bool hidden) {
    if (hasTitleBarContainer()) d->titleBarContainerHidden = hidden;
}

uint64_t QtHostWindow::styleMask() const {
    const bool fullScreen = d->widget && d->widget->isFullScreen();
    return d->styleMask | (fullScreen ? style::fullScreen : 0);
}

void QtHostWindow::setStyleMask(uint64_t mask) {
    // Full screen is a state of the window, entered and left with toggleFullScreen.
    d->styleMask = mask & ~style::fullScreen;
    d->applyChrome();
    d->applyWindowType();
}

bool QtHostWindow::hasButton(WindowButton) const { return d->hasButtons(); }

bool QtHostWindow::buttonHidden(WindowButton button) const {
    return !hasButton(button) || d->buttonHidden[windowButtonIndex(button)];
}

void QtHostWindow::setButtonHidden(WindowButton button, bool hidden) {
    if (!hasButton(button)) return;
    d->buttonHidden[windowButtonIndex(button)] = hidden;
    d->applyChrome();
}

bool QtHostWindow::buttonEnabled(WindowButton button) const {
    return hasButton(button) && d->buttonEnabled[windowButtonIndex(button)];
}

void QtHostWindow::setButtonEnabled(WindowButton button, bool enabled) {
    if (!hasButton(button)) return;
    d->buttonEnabled[windowButtonIndex(button)] = enabled;
    d->applyChrome();
}

// ---- appearance ----

bool QtHostWindow::isOpaque() const { return d->opaque; }
void QtHostWindow::setOpaque(bool opaque) { d->opaque = opaque; }
bool QtHostWindow::hasShadow() const { return d->shadow; }
void QtHostWindow::setHasShadow(bool shadow) { d->shadow = shadow; }
QColor QtHostWindow::backgroundColor() const { return d->background; }
void QtHostWindow::setSeeThroughAllowed(bool allowed) {
    d->seeThroughAllowed = allowed;
    if (!allowed && d->translucentByUs && d->widget) {
        d->widget->setAttribute(Qt::WA_TranslucentBackground, false);
        d->translucentByUs = false;
    }
}

void QtHostWindow::setBackgroundColor(const QColor& color) {
    d->background = color;
    QWidget* widget = d->widget;
    if (!widget) return;
    // See-through needs a window with an alpha channel; an opaque colour gives back only the
    // translucency this window asked for, never one that its owner set.
    const bool seeThrough = color.alpha() < 255 && d->seeThroughAllowed;
    if (seeThrough && !widget->testAttribute(Qt::WA_TranslucentBackground)) {
        widget->setAttribute(Qt::WA_TranslucentBackground);
        d->translucentByUs = true;
    } else if (!seeThrough && d->translucentByUs) {
        widget->setAttribute(Qt::WA_TranslucentBackground, false);
        d->translucentByUs = false;
    }
    QPalette palette = widget->palette();
    if (color.alpha() == 255 || seeThrough || widget->testAttribute(Qt::WA_TranslucentBackground)) {
        palette.setColor(QPalette::Window, color);
        widget->setAutoFillBackground(color.alpha() > 0);
    } else {
        // A window that may not be see-through paints its own opaque colour instead: the one it
        // had, never the clear pixels that would show black.
        QColor own = palette.color(QPalette::Window);
        own.setAlpha(255);
        palette.setColor(QPalette::Window, own);
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(palette);
    widget->update();
}

double QtHostWindow::alphaValue() const { return d->alpha; }

void QtHostWindow::setAlphaValue(double alpha) {
    d->alpha = alpha;
    if (d->widget) d->widget->setWindowOpacity(std::clamp(alpha, 0.0, 1.0) * d->ownerOpacity);
}

bool QtHostWindow::darkAppearance() const { return d->dark; }
void QtHostWindow::setDarkAppearance(bool dark) {
    const bool changed = d->dark != dark;
    d->dark = dark;
    // The window manager hears it, to draw the frame to match; a window not made yet hears it
    // when it is shown.
    QWidget* widget = d->widget;
    if (changed && widget && widget->testAttribute(Qt::WA_WState_Created)) tamvo::os::setX11DarkVariant(widget->winId(), dark);
}

// ---- showing, focus and states ----

bool QtHostWindow::isVisible() const { return d->widget && d->widget->isVisible(); }
bool QtHostWindow::isKey() const { return d->widget && d->widget->isActiveWindow(); }
bool QtHostWindow::isMiniaturized() const { return d->widget && d->widget->isMinimized(); }
// X11 desktops are not followed: a shown window counts as on the one the user sees.
bool QtHostWindow::isOnActiveSpace() const { return isVisible(); }
bool QtHostWindow::isZoomed() const { return d->widget && d->widget->isMaximized(); }

void QtHostWindow::makeKeyAndOrderFront() {
    QWidget* widget = d->widget;
    if (!widget) return;
    widget->show();
    widget->raise();
    widget->activateWindow();
    d->application.windowOrderedFront(widget);
}

void QtHostWindow::orderOut() {
    if (d->widget) d->widget->hide();
}

// X11 has no way to give up the keyboard without giving it to another window, and no window is
// the obvious heir: the window keeps the activation and only its focused control lets go.
void QtHostWindow::resignKey() {
    QWidget* widget = d->widget;
    if (!widget || !widget->isActiveWindow()) return;
    if (QWidget* focused = widget->focusWidget()) focused->clearFocus();
}

void QtHostWindow::miniaturize() {
    if (QWidget* widget = d->widget) widget->setWindowState(widget->windowState() | Qt::WindowMinimized);
}

void QtHostWindow::deminiaturize() {
    QWidget* widget = d->widget;
    if (!widget || !widget->isMinimized()) return;
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
}

void QtHostWindow::zoom() {
    if (!d->widget) return;
    if (HostWindowDelegate* delegate = this->delegate()) {
        QPointer<QtHostWindow> self(this);
        if (!delegate->windowShouldZoom(*this) || !self) return;
    }
    QWidget* widget = d->widget;
    if (!widget) return;
    widget->setWindowState(widget->windowState() ^ Qt::WindowMaximized);
}

void QtHostWindow::toggleFullScreen() {
    QWidget* widget = d->widget;
    if (!widget) return;
    if (widget->isFullScreen())
        widget->setWindowState(widget->windowState() & ~Qt::WindowFullScreen);
    else
        widget->showFullScreen();
}

// ---- geometry ----

QRectF QtHostWindow::Private::frame() const {
    if (!widget) return {};
    const QRect frame = clientRect().marginsAdded(windowDecoration(*widget));
    return flippedRect(QRectF(frame), flipLine());
}

bool QtHostWindow::Private::askPending() const { return asked && !askedAt.hasExpired(kReportWaitMs); }

QRect QtHostWindow::Private::clientRect() const {
    if (!widget) return {};
    return askPending() ? *asked : widget->geometry();
}

void QtHostWindow::Private::placeFrame(const QRectF& frame) {
    if (!widget) return;
    const QRect target = roundedWindowRect(flippedRect(frame, flipLine()));
    const QRect margins = target.marginsRemoved(windowDecoration(*widget));
    const QRect client(margins.x(), margins.y(), std::max(margins.width(), 0), std::max(margins.height(), 0));
    const QRect before = clientRect();
    // Qt asks nothing of a window already where it is told to be; after a report of an earlier
    // place the widget can be there while the window system is still taking it elsewhere, so
    // Qt is told of another place first.
    const bool detour = widget->geometry() == client && client != before;
    // Only a window on screen asks the window system, and hears back.
    const QWindow* handle = widget->windowHandle();
    if (widget->isVisible() && handle && handle->handle() && client != before) {
        asked = client;
        askedAt.start();
    }
    QPointer<QWidget> placed = widget;
    if (detour) widget->setGeometry(client.adjusted(0, 0, 0, 1));
    // The events of the first call may end the window.
    if (placed) placed->setGeometry(client);
}

void QtHostWindow::Private::takeReport() {
    if (!asked || !widget) return;
    const QWindow* handle = widget->windowHandle();
    // The window's geometry as reported whole: the widget takes a report's size and its position
    // in two events.
    if (!handle || handle->geometry() == *asked || !askPending()) asked.reset();
}

void QtHostWindow::Private::remember(PendingPlacement::Kind placement, const QRectF& frame) {
    pending.reset();
    decorationWatch.stop();
    // Only a window the window system has not decorated yet has a decoration of unknown size.
    if (!widget || frameless() || !windowDecoration(*widget).isNull()) return;
    pending = PendingPlacement{placement, frame, clientRect().size()};
    // A window that is up already waits for its decoration from now on.
    placeAgainIfDecorated();
}

void QtHostWindow::Private::placeAgainIfDecorated() {
    if (!pending || !widget) {
        pending.reset();
        decorationWatch.stop();
        return;
    }
    if (!widget->isVisible() || windowDecoration(*widget).isNull()) {
        // A hidden window waits for its showing; the wait for the decoration starts from there.
        if (!decorationWatch.isActive()) {
            if (!widget->isVisible()) return;
            decorationWait.start();
            decorationWatch.start();
        } else if (decorationWait.hasExpired(kDecorationWaitMs)) {
            // No decoration came: the window has none, and the placement as made stands.
            pending.reset();
            decorationWatch.stop();
        }
        return;
    }
    decorationWatch.stop();
    const PendingPlacement placement = *pending;
    pending.reset();
    // Someone resized the window since: their size stands.
    if (clientRect().size() != placement.clientSize) return;
    switch (placement.kind) {
    case PendingPlacement::Kind::Frame: placeFrame(placement.frame); break;
    case PendingPlacement::Kind::TopLeft: {
        // The top-left corner stays where it was asked for; the decoration adds to the size.
        const QRectF now = frame();
        const double top = placement.frame.y() + placement.frame.height();
        placeFrame(QRectF(placement.frame.x(), top - now.height(), now.width(), now.height()));
        break;
    }
    case PendingPlacement::Kind::Center: center(); break;
    }
}

// In the middle of the usable part of the screen that holds most of the window (the main screen
// when none does).
void QtHostWindow::Private::center() {
    if (!widget) return;
    const QRectF now = frame();
    std::optional<tamvo::os::Screen> chosen;
    double best = 0;
    for (const tamvo::os::Screen& screen : screens.screens()) {
        const QRectF common = screen.frame.intersected(now);
        const double area = common.width() * common.height();
        if (area > best) {
            best = area;
            chosen = screen;
        }
    }
    if (!chosen) chosen = screens.mainScreen();
    if (!chosen) return;
    const QRectF area = chosen->visibleFrame;
    const QRectF centred(area.x() + (area.width() - now.width()) / 2, area.y() + (area.height() - now.height()) / 2,
                         now.width(), now.height());
    placeFrame(centred);
    remember(PendingPlacement::Kind::Center, centred);
}

QRectF QtHostWindow::frame() const { return d->frame(); }

void QtHostWindow::setFrame(const QRectF& frame, bool display) {
    if (!d->widget) return;
    d->placeFrame(frame);
    d->remember(Private::PendingPlacement::Kind::Frame, frame);
    if (display) d->widget->update();
}

void QtHostWindow::setFrameOrigin(const QPointF& origin) {
    if (!d->widget) return;
    const QRectF moved(origin, d->frame().size());
    d->placeFrame(moved);
    d->remember(Private::PendingPlacement::Kind::TopLeft, moved);
}

// The frame's bottom-left corner stays where it is.
void QtHostWindow::setContentSize(const QSizeF& size) {
    QWidget* widget = d->widget;
    if (!widget) return;
    const QRectF before = d->frame();
    const QMargins decoration = windowDecoration(*widget);
    const QSizeF frameSize(size.width() + decoration.left() + decoration.right(),
                           size.height() + decoration.top() + decoration.bottom());
    d->placeFrame(QRectF(before.topLeft(), frameSize));
    d->remember(Private::PendingPlacement::Kind::TopLeft, d->frame());
}

void QtHostWindow::center() { d->center(); }

QSizeF QtHostWindow::minSize() const { return d->minSize; }

// The limits are frame sizes; Qt's are client sizes.
void QtHostWindow::setMinSize(const QSizeF& size) {
    d->minSize = size;
    QWidget* widget = d->widget;
    if (!widget) return;
    const QMargins m = windowDecoration(*widget);
    widget->setMinimumSize(std::max(sizeLimitExtent(size.width()) - m.left() - m.right(), 0),
                           std::max(sizeLimitExtent(size.height()) - m.top() - m.bottom(), 0));
}

QSizeF QtHostWindow::maxSize() const { return d->maxSize; }

void QtHostWindow::setMaxSize(const QSizeF& size) {
    d->maxSize = size;
    QWidget* widget = d->widget;
    if (!widget) return;
    const QMargins m = windowDecoration(*widget);
    const auto limit = [](int frameExtent, int decoration) {
        return frameExtent >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : std::max(frameExtent - decoration, 0);
    };
    widget->setMaximumSize(limit(sizeLimitExtent(size.width()), m.left() + m.right()),
                           limit(sizeLimitExtent(size.height()), m.top() + m.bottom()));
}

QSizeF QtHostWindow::contentAspectRatio() const { return d->aspectRatio; }

// X11's aspect hints are out of Qt's reach: the ratio is kept and answered.
void QtHostWindow::setContentAspectRatio(const QSizeF& ratio) { d->aspectRatio = ratio; }

QSizeF QtHostWindow::resizeIncrements() const { return d->increments; }

void QtHostWindow::setResizeIncrements(const QSizeF& increments) {
    d->increments = increments;
    d->aspectRatio = QSizeF(0, 0);
    if (QWidget* widget = d->widget)
        widget->setSizeIncrement(std::max(sizeLimitExtent(increments.width()), 1), std::max(sizeLimitExtent(increments.height()), 1));
}

// ---- flags ----

bool QtHostWindow::isMovable() const { return d->movable; }
void QtHostWindow::setMovable(bool movable) { d->movable = movable; }
int QtHostWindow::level() const { return d->level; }

void QtHostWindow::setLevel(int level) {
    const bool wasPanel = d->level > level::normal;
    d->level = level;
    d->changeFlags(level > level::normal ? Qt::WindowStaysOnTopHint : Qt::WindowFlags(), Qt::WindowStaysOnTopHint);
    d->applyWindowType();
    // A panel stays out of the task bar: that changes with the level too.
    if (wasPanel != (level > level::normal)) d->applyPlacementHints();
}

uint64_t QtHostWindow::collectionBehavior() const { return d->collection; }
void QtHostWindow::setCollectionBehavior(uint64_t behavior) {
    const uint64_t placed = collection::canJoinAllSpaces | collection::ignoresCycle;
    const bool changed = (d->collection ^ behavior) & placed;
    d->collection = behavior;
    if (changed) d->applyPlacementHints();
    d->applyWindowType();
}

void QtHostWindow::Private::applyPlacementHints() {
    // Every workspace, and left out of the task bar and the switcher: what the window manager of
    // an X11 desktop can be told of a window's collection behaviour.
    if (!widget || !widget->testAttribute(Qt::WA_WState_Created)) return;
    const bool mapped = widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed();
    tamvo::os::applyX11PlacementHints(widget->winId(), mapped,
                                      {.allWorkspaces = bool(collection & collection::canJoinAllSpaces),
                                       .skipTaskbar = skipsTaskbar(description())});
}

WindowDescription QtHostWindow::Private::description() const {
    WindowDescription described{.kind = kind, .styleMask = styleMask, .level = level, .collection = collection};
    if (widget) {
        // A dialog of another window is one of Qt's dialogs or a window with a transient parent.
        const Qt::WindowFlags flags = widget->windowFlags();
        const QWindow* handle = widget->windowHandle();
        described.hasParent = (flags & Qt::WindowType_Mask) == Qt::Dialog || (handle && handle->transientParent());
        described.takesKeyboard = !(flags & Qt::WindowDoesNotAcceptFocus);
    }
    return described;
}

void QtHostWindow::Private::applyWindowType() {
    if (widget) applyWindowTypeHint(*widget, windowTypeHint(description()));
}
bool QtHostWindow::ignoresMouseEvents() const { return d->ignoresMouse; }

void QtHostWindow::setIgnoresMouseEvents(bool ignore) {
    d->ignoresMouse = ignore;
    d->changeFlags(ignore ? Qt::WindowTransparentForInput : Qt::WindowFlags(), Qt::WindowTransparentForInput);
}

bool QtHostWindow::acceptsMouseMovedEvents() const { return d->acceptsMouseMoved; }

void QtHostWindow::setAcceptsMouseMovedEvents(bool accept) {
    d->acceptsMouseMoved = accept;
    if (d->widget) d->widget->setMouseTracking(accept);
}

// ---- sheets ----

HostWindow* QtHostWindow::attachedSheet() const {
    HostWindow* sheet = d->sheet;
    if (!sheet) return nullptr;
    // A sheet counts while it is up; one without a desktop window counts until it is ended.
    return !sheet->widget() || sheet->isVisible() ? sheet : nullptr;
}

void QtHostWindow::beginSheet(HostWindow& sheet) {
    QWidget* parent = d->widget;
    if (!parent || &sheet == this) return;
    d->sheet = &sheet;
    QWidget* sheetWidget = sheet.widget();
    if (!sheetWidget) return;
    // The modality applies from the next showing on. Only dialogs are transient for another
    // window on X11, so the sheet becomes one.
    sheetWidget->hide();
    const Qt::WindowFlags flags = sheetWidget->windowFlags();
    if ((flags & Qt::WindowType_Mask) != Qt::Dialog)
        sheetWidget->setWindowFlags((flags & ~Qt::WindowType_Mask) | Qt::Dialog);
    sheetWidget->setWindowModality(Qt::WindowModal);
    sheetWidget->winId();
    parent->winId();
    sheetWidget->windowHandle()->setTransientParent(parent->windowHandle());
    // Hung from the top of the parent's content, centred across it.
    const QRect parentFrame = parent->frameGeometry();
    const QRect sheetFrame = sheetWidget->frameGeometry();
    sheetWidget->move(parentFrame.x() + (parentFrame.width() - sheetFrame.width()) / 2, parent->geometry().y());
    sheetWidget->show();
    sheetWidget->raise();
    sheetWidget->activateWindow();
}

void QtHostWindow::endSheet(HostWindow& sheet) {
    if (d->sheet != &sheet) return;
    d->sheet = nullptr;
    QWidget* sheetWidget = sheet.widget();
    if (!sheetWidget) return;
    sheetWidget->hide();
    sheetWidget->setWindowModality(Qt::NonModal);
    if (QWindow* handle = sheetWidget->windowHandle()) handle->setTransientParent(nullptr);
}

// ---- closing ----

void QtHostWindow::performClose() {
    if (QWidget* widget = d->widget) widget->close();
}

void QtHostWindow::close() {
    QPointer<QtHostWindow> self(this);
    QPointer<QWidget> widget = d->widget;
    if (widget) {
        d->directClose = true;
        d->directCloseSeen = false;
        widget->close();
        if (!self) return;
        d->directClose = false;
        if (d->directCloseSeen) return;
    }
    // Qt sent no close event (the window was never made, or is closing already): the delegate
    // hears of the close all the same, and the window goes out of sight.
    if (HostWindowDelegate* delegate = this->delegate()) delegate->windowWillClose(*this);
    if (self && widget) widget->hide();
}

// ---- pointer actions ----

void QtHostWindow::performDrag() {
    QWidget* widget = d->widget;
    if (!widget || !d->application.hasCurrentEvent()) return;
    if (QWindow* handle = widget->windowHandle()) handle->startSystemMove();
}

bool QtHostWindow::hasContentView() const { return d->widget; }

void QtHostWindow::popUpMenu(const std::vector<WindowMenuItem>& items) {
    if (!d->widget || items.empty()) return;
    // Not a child of the window: the window may go while its menu is up.
    auto* menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QtHostWindow> self(this);
    for (const WindowMenuItem& item : items) {
        if (item.action == WindowMenuItem::Action::Separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.title);
        QObject::connect(action, &QAction::triggered, menu, [self, kind = item.action] {
            if (!self) return;
            switch (kind) {
            case WindowMenuItem::Action::Miniaturize: self->miniaturize(); break;
            case WindowMenuItem::Action::Zoom: self->zoom(); break;
            case WindowMenuItem::Action::PerformClose: self->performClose(); break;
            case WindowMenuItem::Action::Separator: break;
            }
        });
    }
    menu->popup(QCursor::pos());
}

// ---- events ----

bool QtHostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != d->widget) return false;
    QPointer<QtHostWindow> self(this);
    // Each delegate call may end this window (the delegate drops its last reference): nothing
    // after one touches it unless it is still there.
    const auto report = [&](WindowEvent what) {
        if (!self) return false;
        if (HostWindowDelegate* delegate = this->delegate()) delegate->windowEvent(*this, what);
        return bool(self);
    };
    switch (event->type()) {
    case QEvent::Close: {
        auto* close = static_cast<QCloseEvent*>(event);
        HostWindowDelegate* delegate = this->delegate();
        if (d->directClose) {
            d->directCloseSeen = true;
            if (delegate) delegate->windowWillClose(*this);
            close->accept();
            return true;
        }
        // Without a delegate the widget decides, as any widget would.
        if (!delegate) return false;
        if (!delegate->windowShouldClose(*this)) {
            close->ignore();
            return true;
        }
        if (self) delegate->windowWillClose(*this);
        close->accept();
        return true;
    }
    case QEvent::Resize:
        // Qt's own events for a placement are sent, the window system's reports spontaneous.
        if (event->spontaneous()) d->takeReport();
        d->placeAgainIfDecorated();
        report(WindowEvent::DidResize);
        return false;
    case QEvent::Move:
        if (event->spontaneous()) d->takeReport();
        d->placeAgainIfDecorated();
        if (report(WindowEvent::WillMove)) report(WindowEvent::DidMove);
        return false;
    case QEvent::Hide:
        // A hidden window hears no more reports: what Qt has for it stands.
        d->asked.reset();
        return false;
    case QEvent::Show:
        d->placeAgainIfDecorated();
        // Before the window is mapped: the manager reads the properties when it maps it.
        d->applyWindowType();
        if (d->dark) tamvo::os::setX11DarkVariant(d->widget->winId(), true);
        if ((d->collection & (collection::canJoinAllSpaces | collection::ignoresCycle)) || skipsTaskbar(d->description()))
            d->applyPlacementHints();
        return false;
    case QEvent::WindowActivate: report(WindowEvent::DidBecomeKey); return false;
    case QEvent::WindowDeactivate: report(WindowEvent::DidResignKey); return false;
    case QEvent::WindowStateChange: {
        const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const Qt::WindowStates after = d->widget->windowState();
        const Qt::WindowStates flipped = before ^ after;
        if (flipped & Qt::WindowMinimized) {
            if (!report(after & Qt::WindowMinimized ? WindowEvent::DidMiniaturize : WindowEvent::DidDeminiaturize))
                return false;
        }
        if (flipped & Qt::WindowFullScreen)
            report(after & Qt::WindowFullScreen ? WindowEvent::DidEnterFullScreen : WindowEvent::DidExitFullScreen);
        return false;
    }
    default: return false;
    }
}

}  // namespace panorel
