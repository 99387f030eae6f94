#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

#include <chrono>
#include <functional>
#include <memory>

class QImage;
class QWindow;

namespace tamvo::os {

// A sheet of equal square pictures kept by the display server for one window. Drawing one of them
// into the window is a single copy the server makes: nothing is painted, uploaded or flushed on
// our side, so a small animation can show each new frame for the cost of one request.
class SpriteSheet {
public:
    virtual ~SpriteSheet();

    // Hands the display the picture of cell `index` (its size the sheet's cell, in device pixels).
    // Pictures are exactly what the window should show there: the display copies them as they
    // are, without blending.
    virtual void put(int index, const QImage& picture) = 0;
    // After the last put: whether the display holds every picture (false: the sheet is no use).
    virtual bool ready() = 0;
    // Copies `part` of cell `index` (in the cell's device pixels) into the window with its top-left
    // corner at `at`, in the window's device pixels. False when it cannot (the window is gone or
    // not on screen, or `part` is not inside the cell); nothing is drawn then.
    virtual bool draw(int index, const QRect& part, QPoint at) = 0;
    // The window the sheet draws into.
    virtual QWindow* window() const = 0;

    // Which cell a played sheet shows at a moment, and when the next change is due.
    struct Due {
        int index = 0;
        std::chrono::nanoseconds next{0};
    };
    // For a moment on the steady clock (the real clock's monotonic time): the cell due then and
    // when the next change comes. Called off the UI thread: it must hold only values.
    using Schedule = std::function<Due(std::chrono::nanoseconds now)>;
    // Shows the cells as `schedule` gives them from now on, by itself: each change is the copy
    // draw() makes of `part` to `at`, made at the moment it is due, and the caller need not wake
    // up for it. False where the display cannot play (the caller then draws each change). A play
    // ends with stop(), the next play() and the sheet's end; once stop() returns no copy of it
    // is made any more, so whatever the window draws after that lies over the last one.
    virtual bool play(Schedule schedule, const QRect& part, QPoint at);
    virtual void stop();
};

// The display's side: where sheets are kept.
class WindowSprites : public QObject {
    Q_OBJECT
public:
    ~WindowSprites() override;

    // Whether sheets can be kept for `window` at all (cheap; asked before a sheet is drawn up).
    virtual bool keepsSheetsFor(const QWindow* window) const = 0;
    // An empty sheet of `count` cells of `cell` device pixels for `window`; null where the display
    // keeps no pictures for windows (offscreen, Wayland), for a window without a native surface or
    // of a kind it cannot copy into. The window's own toolkit painting stays what the user sees
    // wherever no sheet draws.
    virtual std::unique_ptr<SpriteSheet> create(QWindow* window, int cell, int count) = 0;
};

// The process's sprites: the display's own (X11 pixmaps over the toolkit's connection), or the
// one installed with setWindowSprites().
WindowSprites& windowSprites();
// Installs `sprites` for the process (tests), or the display's own again with nullptr.
void setWindowSprites(WindowSprites* sprites);

}  // namespace tamvo::os
