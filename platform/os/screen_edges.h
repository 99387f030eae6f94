#pragma once

#include <QObject>
#include <QRect>

class QWindow;

namespace tamvo::os {

// The band along a screen edge that a window keeps for itself, as a dock or a panel does: the
// window manager keeps maximised windows clear of it (on X11 the window's _NET_WM_STRUT_PARTIAL).
enum class ScreenEdge { none, top, bottom };

class ScreenEdges : public QObject {
    Q_OBJECT
public:
    ~ScreenEdges() override;

    // Keeps for `window` the band of `edge` as deep as `area` reaches into the screen and as wide
    // as it is (toolkit coordinates of the whole desktop); `none` gives the band back.
    virtual void reserve(QWindow& window, ScreenEdge edge, const QRect& area) = 0;
};

// The process's answer: the display's own, or the one installed with setScreenEdges().
ScreenEdges& screenEdges();
// Installs `edges` for the process (tests), or the display's own again with nullptr.
void setScreenEdges(ScreenEdges* edges);

}  // namespace tamvo::os
