// Where the panel goes: the screen it is on, its frame beside the dock, clear of the desk's title,
// the band a dock at the screen's edge keeps, and the dock dragged to a new place.

#include "assistant_panel_host.h"

#include "bubble_position_store.h"
#include "desk_chrome.h"
#include "main_host_window.h"

#include "os/screen_edges.h"
#include "os/screens.h"

#include <QWindow>

#include <algorithm>

namespace tamvo {

using uiengine::EncodableMap;

namespace {

// Both frames of the panel's screen when there is no screen at all.
const QRectF kAssistantNoScreen(0, 0, 1440, 900);
// Limits of the size a panel may ask for.
constexpr double kAssistantMinWidth = 120;
constexpr double kAssistantMaxWidth = 392;
constexpr double kAssistantMinHeight = 40;
// The room a card ending short of a desk's title needs for a reply; with less it goes past it.
constexpr double kRoomShortOfDeskTitle = 240;
// Distance the dock keeps from the screen's edges.
constexpr double kDockEdgeMargin = 8;
// The default anchor sits this far inside the visible frame's top right corner.
constexpr double kDockAnchorInset = 20;
// How near the screen's top or bottom a dock keeps that edge's band (see reserveDockEdge): beside
// the desktop's own panel there, at its usual inset.
constexpr double kDockEdgeReach = 120;

}  // namespace

// ---- screens and frames ----

double AssistantPanelHost::flipLine() const {
    const QList<os::Screen> all = _screens ? _screens->screens() : QList<os::Screen>{};
    const QRectF first = all.isEmpty() ? kAssistantNoScreen : all.front().frame;
    return first.y() + first.height();
}

QRectF AssistantPanelHost::frameOf(const QWidget& panel) const {
    return os::flippedRect(QRectF(panel.geometry()), flipLine());
}

void AssistantPanelHost::setFrame(QWidget& panel, const QRectF& frame) const {
    panel.setGeometry(os::flippedRect(frame, flipLine()).toRect());
    panel.update();
}

QPointF AssistantPanelHost::mouseLocation() const { return _eventTap ? _eventTap->mouseLocation() : QPointF(); }

// The screen that holds most of the window, else the main one, else the first.
std::optional<os::Screen> AssistantPanelHost::panelScreen() const {
    if (!_screens) return std::nullopt;
    const QList<os::Screen> all = _screens->screens();
    if (window) {
        const QRectF frame = frameOf(*window);
        const os::Screen* best = nullptr;
        double bestArea = 0;
        for (const os::Screen& screen : all) {
            const QRectF overlap = screen.frame.intersected(frame);
            const double area = overlap.width() * overlap.height();
            if (area > bestArea) {
                bestArea = area;
                best = &screen;
            }
        }
        if (best) return *best;
    }
    if (std::optional<os::Screen> main = _screens->mainScreen()) return main;
    if (!all.isEmpty()) return all.front();
    return std::nullopt;
}

// ---- placement ----

QRectF AssistantPanelHost::placementFrame(const QRectF& visible) const {
    // The band the dock keeps at the top of the screen is out of the visible frame the window
    // manager reports: the dock's own band never pushes it down.
    if (_dockEdge != os::ScreenEdge::top || _visibleTopBeforeBand <= visible.y() + visible.height()) return visible;
    return QRectF(visible.x(), visible.y(), visible.width(), _visibleTopBeforeBand - visible.y());
}

QPointF AssistantPanelHost::anchorWithin(const QRectF& full, const QRectF& usable) const {
    const double fullMaxX = full.x() + full.width();
    const double usableMaxX = usable.x() + usable.width();
    const double usableMaxY = usable.y() + usable.height();
    QPointF anchor;
    if (_dockAnchor) anchor = *_dockAnchor;
    else if (const std::optional<QPointF> stored = BubblePositionStore::loadDockAnchor(_defaults)) anchor = *stored;
    else anchor = QPointF(usableMaxX - kDockAnchorInset, usableMaxY - kDockAnchorInset);
    // The lower bounds and the right bound keep to the whole frame, the top bound to the visible one.
    const double ax = std::min(fullMaxX - kDockEdgeMargin, std::max(anchor.x(), full.x() + dockWidth + kDockEdgeMargin));
    const double ay = std::min(usableMaxY - kDockEdgeMargin, std::max(anchor.y(), full.y() + dockHeight + kDockEdgeMargin));
    return QPointF(ax, ay);
}

std::optional<QRectF> AssistantPanelHost::dockFrame() const {
    if (dockHidden() && !_model) return std::nullopt;
    const std::optional<os::Screen> screen = panelScreen();
    const QPointF anchor = anchorWithin(screen ? screen->frame : kAssistantNoScreen,
                                        placementFrame(screen ? screen->visibleFrame : kAssistantNoScreen));
    return QRectF(anchor.x() - dockWidth, anchor.y() - dockHeight, dockWidth, dockHeight);
}

void AssistantPanelHost::place(QWidget& panel, double width, double height) {
    const std::optional<os::Screen> screen = panelScreen();
    const QRectF full = screen ? screen->frame : kAssistantNoScreen;
    const QRectF usable = placementFrame(screen ? screen->visibleFrame : kAssistantNoScreen);
    const double fullMaxX = full.x() + full.width();
    const double usableMaxX = usable.x() + usable.width();
    const double usableMaxY = usable.y() + usable.height();

    const double w = std::clamp(width, kAssistantMinWidth, kAssistantMaxWidth);
    const double h = std::min(std::max(height, kAssistantMinHeight), full.height() - 16);

    _dockAnchor = anchorWithin(full, usable);
    const double ax = _dockAnchor->x();
    const double ay = _dockAnchor->y();

    const double below = std::max(ay - dockHeight - full.y() - kDockEdgeMargin, 0.0);
    const double above = std::max(usableMaxY - ay - kDockEdgeMargin, 0.0);
    _panelAbove = below < h - dockHeight && below < above;
    _dockOnLeft = ax - w < full.x() + kDockEdgeMargin;
    const double x = _dockOnLeft ? ax - std::min(w, dockWidth) : ax - w;
    double room = _panelAbove ? above : below;
    _cardGap = 0;
    keepClearOfDeskTitle(x, w, ay, room);
    const double maxHeight = h > dockHeight ? dockHeight + room : full.height() - 16;
    send(QStringLiteral("placement"), EncodableMap{{QStringLiteral("panelAbove"), _panelAbove},
                                                   {QStringLiteral("dockOnLeft"), _dockOnLeft},
                                                   {QStringLiteral("maxHeight"), maxHeight},
                                                   {QStringLiteral("cardGap"), _cardGap}});

    // What the panel measured holds the gap it was given, once it has a card to put past it.
    const double frameHeight = std::min(dockHeight + room, h);
    const double y = _panelAbove ? ay - dockHeight : ay - frameHeight;
    setFrame(panel, QRectF(x, y, w, frameHeight));
    if (panel.isVisible()) reserveDockEdge(panel);
}

std::optional<QRectF> AssistantPanelHost::deskTitleBand() const {
    const MainHostWindow* desk = DeskChrome::hostWindow();
    if (!desk || !desk->isVisible() || desk->isMinimized() || desk->isMaximized() || desk->isFullScreen()) return std::nullopt;
    // From the top of the window manager's frame (its title and buttons) to the end of the desk's
    // own bar under it.
    const QRect frame = desk->frameGeometry();
    const int end = desk->geometry().top() + kDeskTitleBarHeight;
    return os::flippedRect(QRectF(frame.left(), frame.top(), frame.width(), end - frame.top()), flipLine());
}

// The card keeps clear of an un-maximised desk's title and its buttons where it would lie over
// them: it ends short of them when that leaves it room enough for a reply (or more room than
// beyond them), else it goes past them, the dock staying where it is. Decided by the room alone,
// not by what the panel holds now, so that a card growing later (the dock alone becoming a reply)
// still has its room. `room` is the panel's room beyond the dock, and may shrink; the gap past
// the title goes to _cardGap.
void AssistantPanelHost::keepClearOfDeskTitle(double x, double w, double ay, double& room) {
    const std::optional<QRectF> band = deskTitleBand();
    if (!band || band->right() <= x || band->left() >= x + w) return;
    const double low = band->top();      // the band's lower edge: y grows upwards here
    const double high = band->bottom();  // and its upper edge, the frame's top
    // The card grows upwards from the dock's top, or hangs down from its bottom.
    const double edge = _panelAbove ? ay : ay - dockHeight;
    const double shortRoom = std::max(0.0, _panelAbove ? low - edge : edge - high);
    const double past = std::max(0.0, _panelAbove ? high - edge : edge - low);
    const bool over = _panelAbove ? high > edge && low < edge + room : low < edge && high > edge - room;
    if (!over) return;
    if (shortRoom >= kRoomShortOfDeskTitle || room - past <= shortRoom) {
        room = shortRoom;
    } else {
        _cardGap = past;
    }
}

// A dock at the top or bottom of the screen keeps its band there, as panels of the desktop do:
// a maximised window (the desk) then lies beside it, and its title bar and buttons are never
// under the dock. Anywhere else it keeps nothing.
void AssistantPanelHost::reserveDockEdge(QWidget& panel) {
    if (!_dockAnchor || !panel.windowHandle()) return;
    const std::optional<os::Screen> screen = panelScreen();
    const QRectF full = screen ? screen->frame : kAssistantNoScreen;
    const QRectF dock(_dockAnchor->x() - dockWidth, _dockAnchor->y() - dockHeight, dockWidth, dockHeight);
    // Measured from the screen's own edges: the visible frame already leaves out the band.
    os::ScreenEdge edge = os::ScreenEdge::none;
    if (full.y() + full.height() - _dockAnchor->y() <= kDockEdgeReach) edge = os::ScreenEdge::top;
    else if (dock.y() - full.y() <= kDockEdgeReach) edge = os::ScreenEdge::bottom;
    // The visible frame's top as it is before the band is kept: the top bound of the placement.
    if (edge == os::ScreenEdge::top && _dockEdge != os::ScreenEdge::top) {
        const QRectF usable = screen ? screen->visibleFrame : kAssistantNoScreen;
        _visibleTopBeforeBand = usable.y() + usable.height();
    }
    _dockEdge = edge;
    os::screenEdges().reserve(*panel.windowHandle(), edge, os::flippedRect(dock, flipLine()).toRect());
}

// ---- dragging ----

void AssistantPanelHost::dragStart() {
    _dragOrigin = window ? std::optional<QPointF>(frameOf(*window).topLeft()) : std::nullopt;
    _dragMouse = _eventTap ? std::optional<QPointF>(mouseLocation()) : std::nullopt;
}

void AssistantPanelHost::dragUpdate() {
    QWidget* panel = window;
    if (!panel || !_dragOrigin || !_dragMouse) return;
    const QRectF current = frameOf(*panel);
    setFrame(*panel, QRectF(*_dragOrigin + (mouseLocation() - *_dragMouse), current.size()));
}

void AssistantPanelHost::dragEnd() {
    if (QWidget* panel = window) {
        const QRectF frame = frameOf(*panel);
        // QRectF's top is the smaller y, which in screen coordinates is the bottom edge.
        const double minX = frame.left();
        const double minY = frame.top();
        const QPointF anchor(_dockOnLeft ? minX + std::min(frame.width(), dockWidth) : minX + frame.width(),
                             _panelAbove ? minY + dockHeight : minY + frame.height());
        _dockAnchor = anchor;
        BubblePositionStore::saveDockAnchor(_defaults, anchor);
        place(*panel, frame.width(), frame.height());
    }
    _dragOrigin.reset();
    _dragMouse.reset();
}

}  // namespace tamvo
