#pragma once

#include <QObject>
#include <QPointer>
#include <QRegion>

class QImage;
class QWidget;

namespace panorel {

// A frameless window that is meant to be seen through around what it draws (a dock's pill, a card
// with rounded corners) where no compositing manager blends see-through windows: the window is
// then opaque, and takes the shape of what it draws through the window system's shape (the X
// Shape extension on X11). Outside it nothing of the window is drawn and clicks reach the windows
// below. What a window draws is what its widgets declare: a widget that paints a rounded shape
// carries the properties "windowShapeRadius" (its corner radius; a negative one rounds the ends
// fully, a pill or a circle) and "windowShapeInset" (the room it keeps around the shape for a
// shadow). The shape follows them: it is made again on the next turn of the event loop after the
// window or one of its widgets was resized, moved, shown or hidden, or a declaration changed. A
// window that declares nothing keeps its whole rectangle.
class WindowShape final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRadiusProperty = "windowShapeRadius";
    static constexpr const char* kInsetProperty = "windowShapeInset";
    // The coverage of an antialiased edge that counts as drawn.
    static constexpr int kDrawnAlpha = 128;

    // Makes `window` (a top-level widget) follow its content's shape, once; another call does
    // nothing. Only where see-through windows are not composited.
    static void follow(QWidget& window);
    // The follower of `window`, when it has one.
    static WindowShape* of(const QWidget& window);

    // Where `image` is drawn: the pixels whose alpha reaches kDrawnAlpha, as rectangles of runs.
    static QRegion drawnRegion(const QImage& image);
    // The shapes `window`'s shown widgets declare, as a region of the window (empty: none).
    static QRegion declaredRegion(QWidget& window);

    // Makes the shape again now.
    void update();
    // The shape last given to the window (empty: the whole window).
    QRegion shape() const { return _shape; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WindowShape(QWidget& window);
    void updateLater();

    QPointer<QWidget> _window;
    QRegion _shape;
    bool _queued = false;
};

}  // namespace panorel
