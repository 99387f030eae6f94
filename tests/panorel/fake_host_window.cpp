#include "fake_host_window.h"

#include <QWidget>

namespace panorel::test {

FakeHostWindow::FakeHostWindow(Kind kind, uint64_t styleMask, QRectF frame)
    : windowKind(kind), hasButtons((styleMask & style::titled) != 0), mask(styleMask), windowFrame(frame) {}

FakeHostWindow::~FakeHostWindow() = default;

QWidget* FakeHostWindow::fakeWidget() {
    if (!_widget) _widget = std::make_unique<QWidget>();
    return _widget.get();
}

QWidget* FakeHostWindow::widget() const { return _widget.get(); }

void FakeHostWindow::record(const char* action) {
    actions.emplace_back(action);
    if (journal) journal->emplace_back(action);
}

bool FakeHostWindow::buttonHidden(WindowButton button) const {
    switch (button) {
    case WindowButton::Close: return closeHidden;
    case WindowButton::Miniaturize: return miniaturizeHidden;
    case WindowButton::Zoom: return zoomHidden;
    }
    return false;
}

void FakeHostWindow::setButtonHidden(WindowButton button, bool hidden) {
    switch (button) {
    case WindowButton::Close: closeHidden = hidden; break;
    case WindowButton::Miniaturize: miniaturizeHidden = hidden; break;
    case WindowButton::Zoom: zoomHidden = hidden; break;
    }
}

bool FakeHostWindow::buttonEnabled(WindowButton button) const {
    switch (button) {
    case WindowButton::Close: return closeEnabled;
    case WindowButton::Miniaturize: return miniaturizeEnabled;
    case WindowButton::Zoom: return zoomEnabled;
    }
    return false;
}

void FakeHostWindow::setButtonEnabled(WindowButton button, bool enabled) {
    switch (button) {
    case WindowButton::Close: closeEnabled = enabled; break;
    case WindowButton::Miniaturize: miniaturizeEnabled = enabled; break;
    case WindowButton::Zoom: zoomEnabled = enabled; break;
    }
}

void FakeHostWindow::makeKeyAndOrderFront() {
    record("makeKeyAndOrderFront");
    visible = true;
    if (key) return;
    key = true;
    if (delegate()) delegate()->windowEvent(*this, WindowEvent::DidBecomeKey);
}

void FakeHostWindow::orderOut() {
    record("orderOut");
    visible = false;
    if (!key) return;
    key = false;
    if (delegate()) delegate()->windowEvent(*this, WindowEvent::DidResignKey);
}

void FakeHostWindow::resignKey() {
    record("resignKey");
    if (!key) return;
    key = false;
    if (delegate()) delegate()->windowEvent(*this, WindowEvent::DidResignKey);
}

void FakeHostWindow::miniaturize() {
    record("miniaturize");
    miniaturized = true;
    if (delegate()) delegate()->windowEvent(*this, WindowEvent::DidMiniaturize);
}

void FakeHostWindow::deminiaturize() {
    record("deminiaturize");
    miniaturized = false;
    if (delegate()) delegate()->windowEvent(*this, WindowEvent::DidDeminiaturize);
}

void FakeHostWindow::zoom() {
    record("zoom");
    if (delegate() && !delegate()->windowShouldZoom(*this)) return;
    zoomed = !zoomed;
    if (delegate()) delegate()->windowEvent(*this, WindowEvent::DidResize);
}

void FakeHostWindow::toggleFullScreen() {
    record("toggleFullScreen");
    mask ^= style::fullScreen;
    const bool entered = (mask & style::fullScreen) != 0;
    if (delegate())
        delegate()->windowEvent(*this, entered ? WindowEvent::DidEnterFullScreen : WindowEvent::DidExitFullScreen);
}

void FakeHostWindow::setFrame(const QRectF& value, bool display) {
    windowFrame = value;
    lastFrameDisplayed = display;
}

void FakeHostWindow::setFrameOrigin(const QPointF& origin) { windowFrame.moveTo(origin); }

void FakeHostWindow::setContentSize(const QSizeF& size) { windowFrame.setSize(size); }

void FakeHostWindow::center() { record("center"); }

void FakeHostWindow::setResizeIncrements(const QSizeF& value) {
    increments = value;
    if (value == QSizeF(1, 1)) aspectRatio = QSizeF();
}

void FakeHostWindow::setCollectionBehavior(uint64_t behavior) {
    collection = behavior;
    collectionWrites.push_back(behavior);
}

void FakeHostWindow::beginSheet(HostWindow& value) {
    record("beginSheet");
    sheet = &value;
}

void FakeHostWindow::endSheet(HostWindow& value) {
    record("endSheet");
    if (sheet == &value) sheet = nullptr;
}

void FakeHostWindow::performClose() {
    record("performClose");
    if (delegate() && !delegate()->windowShouldClose(*this)) return;
    close();
}

void FakeHostWindow::close() {
    record("close");
    if (delegate()) delegate()->windowWillClose(*this);
    visible = false;
    key = false;
}

void FakeHostWindow::performDrag() { record("performDrag"); }

void FakeHostWindow::popUpMenu(const std::vector<WindowMenuItem>& items) {
    record("popUpMenu");
    lastMenu = items;
}

}  // namespace panorel::test
