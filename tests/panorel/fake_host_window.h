#pragma once

#include "host_window.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace panorel::test {

// A window that exists only in memory. Every property is a plain field that starts at the window
// system's default and can be read or set by a test; actions are logged by name in the order they
// happen ("makeKeyAndOrderFront", "orderOut", "resignKey", "miniaturize", "deminiaturize", "zoom",
// "toggleFullScreen", "center", "performDrag", "popUpMenu", "performClose", "close", "beginSheet",
// "endSheet"). The delegate hears what a real window would report:
// - performClose asks windowShouldClose and closes on true;
// - close tells windowWillClose, then hides the window (and takes its key status);
// - zoom asks windowShouldZoom, then flips `zoomed` and reports DidResize;
// - miniaturize / deminiaturize flip `miniaturized` and report DidMiniaturize / DidDeminiaturize;
// - toggleFullScreen flips the full-screen style bit and reports DidEnterFullScreen / DidExitFullScreen;
// - makeKeyAndOrderFront shows the window and makes it key (DidBecomeKey when it was not key);
//   resignKey and orderOut of the key window report DidResignKey.
// Setters are not logged; geometry setters only store what they are given.
class FakeHostWindow final : public HostWindow {
public:
    FakeHostWindow(Kind kind, uint64_t styleMask, QRectF frame);
    ~FakeHostWindow() override;

    // A bare desktop widget, never shown, made on first call: from then on `widget()` answers it,
    // so that the window can be named in an application's stacking order.
    QWidget* fakeWidget();

    Kind kind() const override { return windowKind; }
    QWidget* widget() const override;

    QString title() const override { return windowTitle; }
    void setTitle(const QString& value) override { windowTitle = value; }
    bool titleHidden() const override { return isTitleHidden; }
    void setTitleHidden(bool hidden) override { isTitleHidden = hidden; }
    bool titlebarTransparent() const override { return isTitlebarTransparent; }
    void setTitlebarTransparent(bool transparent) override { isTitlebarTransparent = transparent; }
    bool hasTitleBarContainer() const override { return hasButtons && hasContainer; }
    bool titleBarContainerHidden() const override { return containerHidden; }
    void setTitleBarContainerHidden(bool hidden) override { containerHidden = hidden; }
    uint64_t styleMask() const override { return mask; }
    void setStyleMask(uint64_t value) override { mask = value; }
    bool hasButton(WindowButton) const override { return hasButtons; }
    bool buttonHidden(WindowButton button) const override;
    void setButtonHidden(WindowButton button, bool hidden) override;
    bool buttonEnabled(WindowButton button) const override;
    void setButtonEnabled(WindowButton button, bool enabled) override;

    bool isOpaque() const override { return opaque; }
    void setOpaque(bool value) override { opaque = value; }
    bool hasShadow() const override { return shadow; }
    void setHasShadow(bool value) override { shadow = value; }
    QColor backgroundColor() const override { return background; }
    void setBackgroundColor(const QColor& color) override { background = color; }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double value) override { alpha = value; }
    bool darkAppearance() const override { return dark; }
    void setDarkAppearance(bool value) override { dark = value; }

    bool isVisible() const override { return visible; }
    bool isKey() const override { return key; }
    bool isMiniaturized() const override { return miniaturized; }
    bool isOnActiveSpace() const override { return onActiveSpace; }
    bool isZoomed() const override { return zoomed; }
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    void resignKey() override;
    void miniaturize() override;
    void deminiaturize() override;
    void zoom() override;
    void toggleFullScreen() override;

    QRectF frame() const override { return windowFrame; }
    void setFrame(const QRectF& value, bool display) override;
    void setFrameOrigin(const QPointF& origin) override;
    // The fake has no title bar: the frame takes the content size, keeping its origin.
    void setContentSize(const QSizeF& size) override;
    void center() override;
    QSizeF minSize() const override { return minimum; }
    void setMinSize(const QSizeF& size) override { minimum = size; }
    QSizeF maxSize() const override { return maximum; }
    void setMaxSize(const QSizeF& size) override { maximum = size; }
    QSizeF contentAspectRatio() const override { return aspectRatio; }
    void setContentAspectRatio(const QSizeF& ratio) override { aspectRatio = ratio; }
    QSizeF resizeIncrements() const override { return increments; }
    void setResizeIncrements(const QSizeF& value) override;

    bool isMovable() const override { return movable; }
    void setMovable(bool value) override { movable = value; }
    int level() const override { return windowLevel; }
    void setLevel(int value) override { windowLevel = value; }
    uint64_t collectionBehavior() const override { return collection; }
    void setCollectionBehavior(uint64_t behavior) override;
    bool ignoresMouseEvents() const override { return ignoresMouse; }
    void setIgnoresMouseEvents(bool ignore) override { ignoresMouse = ignore; }
    bool acceptsMouseMovedEvents() const override { return acceptsMouseMoved; }
    void setAcceptsMouseMovedEvents(bool accept) override { acceptsMouseMoved = accept; }

    HostWindow* attachedSheet() const override { return sheet; }
    void beginSheet(HostWindow& value) override;
    void endSheet(HostWindow& value) override;

    void performClose() override;
    void close() override;

    void performDrag() override;
    bool hasContentView() const override { return contentView; }
    void popUpMenu(const std::vector<WindowMenuItem>& items) override;

    // The action log of this window.
    std::vector<std::string> actions;
    // When set, every action is also appended here (to see the order across several fakes).
    std::vector<std::string>* journal = nullptr;

    Kind windowKind;
    QString windowTitle;
    bool isTitleHidden = false;
    bool isTitlebarTransparent = false;
    // The three standard buttons exist; at construction, when the style mask holds titled.
    bool hasButtons;
    // The buttons sit in a title-bar container (only looked at when there are buttons).
    bool hasContainer = true;
    bool containerHidden = false;
    bool closeHidden = false, miniaturizeHidden = false, zoomHidden = false;
    bool closeEnabled = true, miniaturizeEnabled = true, zoomEnabled = true;
    uint64_t mask;

    bool opaque = true;
    bool shadow = true;
    QColor background = QColor(236, 236, 236);
    double alpha = 1.0;
    bool dark = false;

    bool visible = false;
    bool key = false;
    bool miniaturized = false;
    bool onActiveSpace = true;
    bool zoomed = false;

    QRectF windowFrame;
    // The `display` argument of the last setFrame.
    bool lastFrameDisplayed = false;
    QSizeF minimum = QSizeF(0, 0);
    QSizeF maximum = QSizeF(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    QSizeF aspectRatio;  // empty: none
    QSizeF increments = QSizeF(1, 1);

    bool movable = true;
    int windowLevel = level::normal;
    uint64_t collection = 0;
    // Every value written with setCollectionBehavior, in order.
    std::vector<uint64_t> collectionWrites;
    bool ignoresMouse = false;
    bool acceptsMouseMoved = false;

    HostWindow* sheet = nullptr;
    bool contentView = true;
    // The items of the last popUpMenu.
    std::vector<WindowMenuItem> lastMenu;

private:
    void record(const char* action);

    std::unique_ptr<QWidget> _widget;
};

}  // namespace panorel::test
