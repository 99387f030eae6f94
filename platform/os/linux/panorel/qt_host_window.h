#pragma once

#include "host_window.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace tamvo::os {
class Screens;
}

namespace panorel {

class HostApplication;

// A host window on a top-level Qt widget. Frames turn into widget geometry through the screens'
// one conversion. What X11 cannot show (a transparent title bar, spaces, a shadow, the window
// buttons of a frameless window) is kept and answered back; what it can is applied:
//  - a hidden title (full-size content with the title hidden) makes the window frameless;
//  - the floating level keeps it on top; "ignores mouse events" lets input through;
//  - the assistant panel is a tool window that takes the keyboard only when asked to;
//  - zoom is maximise, miniaturize is minimise, a sheet is a window-modal transient dialog.
// Each setter changes only the window hint it owns, so hints set by others stay.
class QtHostWindow final : public HostWindow {
    Q_OBJECT
public:
    // Wraps `widget`, a top-level window. With `owned` the window deletes the widget (later, never
    // inside one of its own events) when it goes; otherwise the widget belongs to someone else.
    QtHostWindow(QWidget* widget, Kind kind, uint64_t styleMask, tamvo::os::Screens& screens,
                 HostApplication& application, bool owned);
    ~QtHostWindow() override;

    Kind kind() const override { return _kind; }
    QWidget* widget() const override;

    QString title() const override;
    void setTitle(const QString& title) override;
    bool titleHidden() const override;
    void setTitleHidden(bool hidden) override;
    bool titlebarTransparent() const override;
    void setTitlebarTransparent(bool transparent) override;
    bool hasTitleBarContainer() const override;
    bool titleBarContainerHidden() const override;
    void setTitleBarContainerHidden(bool hidden) override;
    uint64_t styleMask() const override;
    void setStyleMask(uint64_t mask) override;
    bool hasButton(WindowButton button) const override;
    bool buttonHidden(WindowButton button) const override;
    void setButtonHidden(WindowButton button, bool hidden) override;
    bool buttonEnabled(WindowButton button) const override;
    void setButtonEnabled(WindowButton button, bool enabled) override;

    bool isOpaque() const override;
    void setOpaque(bool opaque) override;
    bool hasShadow() const override;
    void setHasShadow(bool shadow) override;
    QColor backgroundColor() const override;
    void setBackgroundColor(const QColor& color) override;
    // Whether a see-through background colour may make the window see-through (true unless turned
    // off, as for a large window that only a compositing manager should blend).
    void setSeeThroughAllowed(bool allowed);
    double alphaValue() const override;
    void setAlphaValue(double alpha) override;
    bool darkAppearance() const override;
    void setDarkAppearance(bool dark) override;

    bool isVisible() const override;
    bool isKey() const override;
    bool isMiniaturized() const override;
    bool isOnActiveSpace() const override;
    bool isZoomed() const override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void resignKey() override;
    void miniaturize() override;
    void deminiaturize() override;
    void zoom() override;
    void toggleFullScreen() override;

    QRectF frame() const override;
    void setFrame(const QRectF& frame, bool display) override;
    void setFrameOrigin(const QPointF& origin) override;
    void setContentSize(const QSizeF& size) override;
    void center() override;
    QSizeF minSize() const override;
    void setMinSize(const QSizeF& size) override;
    QSizeF maxSize() const override;
    void setMaxSize(const QSizeF& size) override;
    QSizeF contentAspectRatio() const override;
    void setContentAspectRatio(const QSizeF& ratio) override;
    QSizeF resizeIncrements() const override;
    void setResizeIncrements(const QSizeF& increments) override;

    bool isMovable() const override;
    void setMovable(bool movable) override;
    int level() const override;
    void setLevel(int level) override;
    uint64_t collectionBehavior() const override;
    void setCollectionBehavior(uint64_t behavior) override;
    bool ignoresMouseEvents() const override;
    void setIgnoresMouseEvents(bool ignore) override;
    bool acceptsMouseMovedEvents() const override;
    void setAcceptsMouseMovedEvents(bool accept) override;

    HostWindow* attachedSheet() const override;
    void beginSheet(HostWindow& sheet) override;
    void endSheet(HostWindow& sheet) override;

    void performClose() override;
    void close() override;

    void performDrag() override;
    bool hasContentView() const override;
    void popUpMenu(const std::vector<WindowMenuItem>& items) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
    Kind _kind;
};

}  // namespace panorel
