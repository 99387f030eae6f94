// The window host's Qt window: frames in screen coordinates, the title bar and the flags it owns,
// the close paths and their delegate, zoom, window events, sheets, the window menu, and who owns
// the widget. Runs on the offscreen platform.
#include "host_application.h"
#include "qt_host_window.h"

#include "os/fake/fake_compositing.h"
#include "os/fake/fake_screens.h"
#include "os/linux/qt_screens.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace test_qt_host_window {

using panorel::HostWindow;
using panorel::HostWindowDelegate;
using panorel::QtHostApplication;
using panorel::QtHostWindow;
using panorel::WindowButton;
using panorel::WindowEvent;
using panorel::WindowMenuItem;
using tamvo::os::FakeScreens;
using tamvo::os::Screen;
namespace style = panorel::style;

constexpr int kBound = 3000;
// The one screen of most tests: 1280 by 800, its top 25 points taken by a panel.
const Screen kScreen{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 775)};
constexpr double kFlip = 800;

QString nameOf(WindowEvent event) {
    switch (event) {
    case WindowEvent::DidResize: return QStringLiteral("resize");
    case WindowEvent::DidEndLiveResize: return QStringLiteral("resized");
    case WindowEvent::WillMove: return QStringLiteral("move");
    case WindowEvent::DidMove: return QStringLiteral("moved");
    case WindowEvent::DidBecomeKey: return QStringLiteral("focus");
    case WindowEvent::DidResignKey: return QStringLiteral("blur");
    case WindowEvent::DidMiniaturize: return QStringLiteral("minimize");
    case WindowEvent::DidDeminiaturize: return QStringLiteral("restore");
    case WindowEvent::DidEnterFullScreen: return QStringLiteral("enter-full-screen");
    case WindowEvent::DidExitFullScreen: return QStringLiteral("leave-full-screen");
    }
    return {};
}

// Writes down every question and event, answers the questions as set.
class RecordingDelegate : public HostWindowDelegate {
public:
    bool windowShouldClose(HostWindow&) override {
        calls << QStringLiteral("shouldClose");
        return allowClose;
    }
    void windowWillClose(HostWindow&) override {
        calls << QStringLiteral("willClose");
        if (onWillClose) onWillClose();
    }
    bool windowShouldZoom(HostWindow&) override {
        calls << QStringLiteral("shouldZoom");
        return allowZoom;
    }
    void windowEvent(HostWindow&, WindowEvent event) override { calls << nameOf(event); }

    bool has(const QString& call) const { return calls.contains(call); }

    QStringList calls;
    bool allowClose = true;
    bool allowZoom = true;
    std::function<void()> onWillClose;
};

// A widget that decides about its own close, as the desk does: it hides itself and keeps living.
class SelfHidingWidget : public QWidget {
public:
    int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closeEvents;
        event->ignore();
        hide();
    }
};

class QtHostWindowTest : public ::testing::Test {
protected:
    void SetUp() override { screens.setScreens({kScreen}); }
    void TearDown() override {
        windows.clear();
        // Owned widgets go with the next round of deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::shared_ptr<QtHostWindow> make(HostWindow::Kind kind = HostWindow::Kind::Secondary,
                                       uint64_t mask = style::titled | style::closable | style::miniaturizable |
                                                       style::resizable) {
        auto window = std::make_shared<QtHostWindow>(new QWidget, kind, mask, screens, application, true);
        window->setDelegate(&delegate);
        windows.push_back(window);
        return window;
    }

    static void showAndWait(HostWindow& window) {
        window.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget(), kBound));
    }

    FakeScreens screens;
    QtHostApplication application;
    RecordingDelegate delegate;
    std::vector<std::shared_ptr<QtHostWindow>> windows;
};

// ---- frames ----

TEST_F(QtHostWindowTest, FramesRoundTripInScreenCoordinatesWithAndWithoutDecoration) {
    struct Case {
        QRectF frame;
        const char* what;
    };
    const std::vector<Case> cases{
        {QRectF(100, 200, 640, 480), "inside the screen"},
        {QRectF(0, 0, 300, 200), "at the origin, the bottom-left corner of the screen"},
        {QRectF(-50, 500, 400, 380), "over the left and top edges"},
        {QRectF(1300, -120, 220, 150), "beside and below the first screen"},
    };
    for (const uint64_t mask : {style::titled | style::closable, style::titled | style::fullSizeContentView}) {
        const auto window = make(HostWindow::Kind::Secondary, mask);
        if (mask & style::fullSizeContentView) window->setTitleHidden(true);
        showAndWait(*window);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            window->setFrame(c.frame, true);
            EXPECT_EQ(window->frame(), c.frame);
            // The whole window, decoration included, lands on the frame turned top-left.
            EXPECT_EQ(QRectF(window->widget()->frameGeometry()), tamvo::os::flippedRect(c.frame, kFlip));
        }
    }
}

TEST_F(QtHostWindowTest, TheRealScreensSetTheFlipLine) {
    tamvo::os::QtScreens real;
    QtHostWindow window(new QWidget, HostWindow::Kind::Secondary, style::titled, real, application, true);
    showAndWait(window);
    const QRectF frame(40, 60, 320, 240);
    window.setFrame(frame, false);
    EXPECT_EQ(window.frame(), frame);
    EXPECT_EQ(QRectF(window.widget()->frameGeometry()), tamvo::os::flippedRect(frame, real.flipHeight()));
}

TEST_F(QtHostWindowTest, AFrameSetBeforeTheWindowIsShownHoldsOnceItIsDecorated) {
    const auto window = make();
    const QRectF frame(200, 150, 500, 400);
    window->setFrame(frame, false);
    EXPECT_EQ(window->frame(), frame);
    showAndWait(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->frame() == frame; }, kBound)) << "frame: " << window->frame().x()
        << "," << window->frame().y() << " " << window->frame().width() << "x" << window->frame().height();
    EXPECT_EQ(QRectF(window->widget()->frameGeometry()), tamvo::os::flippedRect(frame, kFlip));
}

TEST_F(QtHostWindowTest, TheOriginMovesTheFrameAndTheContentSizeKeepsItsBottomLeftCorner) {
    const auto window = make();
    showAndWait(*window);
    window->setFrame(QRectF(100, 100, 400, 300), false);
    window->setFrameOrigin(QPointF(250, 320));
    EXPECT_EQ(window->frame(), QRectF(250, 320, 400, 300));

    window->setContentSize(QSizeF(600, 450));
    EXPECT_EQ(window->widget()->size(), QSize(600, 450));
    const QRectF after = window->frame();
    // In screen coordinates a rectangle's origin is its bottom-left corner.
    EXPECT_EQ(after.topLeft(), QPointF(250, 320));
    const QMargins decoration = window->widget()->windowHandle()->frameMargins();
    EXPECT_EQ(after.size(), QSizeF(600 + decoration.left() + decoration.right(), 450 + decoration.top() + decoration.bottom()));
}

TEST_F(QtHostWindowTest, CentringUsesTheUsablePartOfTheScreenThatHoldsMostOfTheWindow) {
    const Screen left{QRectF(0, 0, 1000, 800), QRectF(0, 40, 1000, 736)};
    const Screen right{QRectF(1000, 100, 1200, 600), QRectF(1000, 100, 1200, 600)};
    struct Case {
        QRectF start;
        QRectF centred;
    };
    const std::vector<Case> cases{
        // Mostly on the left screen: centred in its area above the dock and below the panel.
        {QRectF(700, 300, 400, 300), QRectF(300, 258, 400, 300)},
        // Mostly on the right one.
        {QRectF(900, 200, 400, 300), QRectF(1400, 250, 400, 300)},
        // On neither: the main screen (the right one here).
        {QRectF(-3000, -3000, 400, 300), QRectF(1400, 250, 400, 300)},
    };
    screens.setScreens({left, right}, 1);
    const auto window = make(HostWindow::Kind::Secondary, style::titled | style::fullSizeContentView);
    window->setTitleHidden(true);
    showAndWait(*window);
    for (const Case& c : cases) {
        window->setFrame(c.start, false);
        window->center();
        EXPECT_EQ(window->frame(), c.centred) << "from " << c.start.x() << "," << c.start.y();
    }
}

TEST_F(QtHostWindowTest, SizeLimitsAreKeptAsSetAndGivenToQtWithinItsRange) {
    const auto window = make(HostWindow::Kind::Secondary, style::titled | style::fullSizeContentView);
    window->setTitleHidden(true);
    const double largest = std::numeric_limits<double>::max();
    window->setMinSize(QSizeF(0, 0));
    window->setMaxSize(QSizeF(largest, largest));
    EXPECT_EQ(window->maxSize(), QSizeF(largest, largest));
    EXPECT_EQ(window->widget()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(window->widget()->minimumSize(), QSize(0, 0));

    window->setMinSize(QSizeF(960, 640));
    window->setMaxSize(QSizeF(1600.4, 1200.6));
    EXPECT_EQ(window->minSize(), QSizeF(960, 640));
    EXPECT_EQ(window->maxSize(), QSizeF(1600.4, 1200.6));
    EXPECT_EQ(window->widget()->minimumSize(), QSize(960, 640));
    EXPECT_EQ(window->widget()->maximumSize(), QSize(1600, 1201));

    // A ratio is kept until resize increments of 1 by 1 lift it.
    window->setContentAspectRatio(QSizeF(1.5, 1));
    EXPECT_EQ(window->contentAspectRatio(), QSizeF(1.5, 1));
    window->setResizeIncrements(QSizeF(1, 1));
    EXPECT_TRUE(window->contentAspectRatio().isEmpty());
    EXPECT_EQ(window->resizeIncrements(), QSizeF(1, 1));
    window->setResizeIncrements(QSizeF(8, 16));
    EXPECT_EQ(window->widget()->sizeIncrement(), QSize(8, 16));
}

// ---- title bar and flags ----

TEST_F(QtHostWindowTest, AHiddenTitleOverFullSizeContentMakesTheWindowFrameless) {
    struct Case {
        uint64_t mask;
        bool titleHidden;
        bool frameless;
    };
    const std::vector<Case> cases{
        {style::titled | style::closable, false, false},
        {style::titled | style::closable, true, false},
        {style::titled | style::closable | style::fullSizeContentView, false, false},
        {style::titled | style::closable | style::fullSizeContentView, true, true},
        // No title bar at all.
        {style::resizable, false, true},
    };
    const auto window = make();
    showAndWait(*window);
    for (const Case& c : cases) {
        window->setStyleMask(c.mask);
        window->setTitleHidden(c.titleHidden);
        EXPECT_EQ(bool(window->widget()->windowFlags() & Qt::FramelessWindowHint), c.frameless)
            << "mask " << c.mask << " hidden " << c.titleHidden;
        EXPECT_EQ(window->styleMask(), c.mask);
        EXPECT_EQ(window->titleHidden(), c.titleHidden);
        // Qt makes the window anew for other flags; it stays up.
        EXPECT_TRUE(window->isVisible());
    }
    window->setTitle(QStringLiteral("Notes — draft"));
    EXPECT_EQ(window->title(), QStringLiteral("Notes — draft"));
    EXPECT_EQ(window->widget()->windowTitle(), QStringLiteral("Notes — draft"));
}

TEST_F(QtHostWindowTest, ButtonsBelongToATitledWindowAndTheirStateIsKept) {
    const auto window = make(HostWindow::Kind::Secondary, style::titled | style::closable | style::resizable);
    for (const WindowButton button : {WindowButton::Close, WindowButton::Miniaturize, WindowButton::Zoom}) {
        EXPECT_TRUE(window->hasButton(button));
        EXPECT_FALSE(window->buttonHidden(button));
        EXPECT_TRUE(window->buttonEnabled(button));
    }
    EXPECT_TRUE(window->hasTitleBarContainer());
    const auto flags = [&] { return window->widget()->windowFlags(); };
    // A dialog: the close button alone.
    window->setButtonHidden(WindowButton::Miniaturize, true);
    window->setButtonHidden(WindowButton::Zoom, true);
    EXPECT_TRUE(window->buttonHidden(WindowButton::Zoom));
    EXPECT_TRUE(flags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    window->setButtonHidden(WindowButton::Zoom, false);
    window->setButtonEnabled(WindowButton::Zoom, false);
    EXPECT_FALSE(window->buttonEnabled(WindowButton::Zoom));
    EXPECT_FALSE(flags() & Qt::WindowMaximizeButtonHint);
    window->setButtonEnabled(WindowButton::Zoom, true);
    EXPECT_TRUE(flags() & Qt::WindowMaximizeButtonHint);
    // Not closable: the close button does nothing.
    window->setStyleMask(style::titled | style::resizable);
    EXPECT_FALSE(flags() & Qt::WindowCloseButtonHint);

    window->setTitleBarContainerHidden(true);
    EXPECT_TRUE(window->titleBarContainerHidden());

    // Without a title bar there are no buttons and no container.
    const auto bare = make(HostWindow::Kind::Secondary, style::resizable);
    EXPECT_FALSE(bare->hasButton(WindowButton::Close));
    EXPECT_TRUE(bare->buttonHidden(WindowButton::Close));
    EXPECT_FALSE(bare->hasTitleBarContainer());
    bare->setButtonHidden(WindowButton::Close, false);
    EXPECT_TRUE(bare->buttonHidden(WindowButton::Close));
}

TEST_F(QtHostWindowTest, EachSetterChangesOnlyTheHintItOwns) {
    const auto window = make();
    QWidget* widget = window->widget();
    // Another host styles the window as a panel that never takes the keyboard.
    const Qt::WindowFlags foreign = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    widget->setWindowFlags(foreign | Qt::WindowStaysOnTopHint);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    showAndWait(*window);

    struct Step {
        std::function<void()> change;
        Qt::WindowFlags on;
        Qt::WindowFlags off;
    };
    const std::vector<Step> steps{
        {[&] { window->setIgnoresMouseEvents(true); }, Qt::WindowTransparentForInput, {}},
        {[&] { window->setLevel(panorel::level::normal); }, {}, Qt::WindowStaysOnTopHint},
        {[&] { window->setLevel(panorel::level::floating); }, Qt::WindowStaysOnTopHint, {}},
        {[&] { window->setIgnoresMouseEvents(false); }, {}, Qt::WindowTransparentForInput},
        {[&] { window->setTitle(QStringLiteral("Panel")); }, {}, {}},
        {[&] { window->setAlphaValue(0.5); }, {}, {}},
        {[&] { window->setAcceptsMouseMovedEvents(true); }, {}, {}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].change();
        const Qt::WindowFlags flags = widget->windowFlags();
        EXPECT_EQ(flags & foreign, foreign) << "step " << i;
        EXPECT_EQ(flags & steps[i].on, steps[i].on) << "step " << i;
        EXPECT_FALSE(flags & steps[i].off) << "step " << i;
        EXPECT_TRUE(widget->isVisible()) << "step " << i;
        EXPECT_TRUE(widget->testAttribute(Qt::WA_ShowWithoutActivating));
    }
    EXPECT_EQ(window->level(), panorel::level::floating);
    EXPECT_FALSE(window->ignoresMouseEvents());
    EXPECT_TRUE(widget->hasMouseTracking());
    EXPECT_TRUE(window->acceptsMouseMovedEvents());
    EXPECT_DOUBLE_EQ(window->alphaValue(), 0.5);
    EXPECT_NEAR(widget->windowOpacity(), 0.5, 0.01);
}

TEST_F(QtHostWindowTest, ATransparentBackgroundMakesTheWindowSeeThroughAndAnOpaqueOneUndoesOnlyThat) {
    const auto window = make();
    QWidget* widget = window->widget();
    window->setBackgroundColor(QColor(255, 255, 255, 0));
    EXPECT_EQ(window->backgroundColor(), QColor(255, 255, 255, 0));
    EXPECT_TRUE(widget->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(widget->autoFillBackground());
    window->setBackgroundColor(QColor(20, 30, 40));
    EXPECT_FALSE(widget->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(widget->autoFillBackground());
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(20, 30, 40));

    // A window its owner made see-through stays so.
    const auto panel = make();
    panel->widget()->setAttribute(Qt::WA_TranslucentBackground);
    panel->setBackgroundColor(QColor(0, 0, 0, 128));
    panel->setBackgroundColor(Qt::white);
    EXPECT_TRUE(panel->widget()->testAttribute(Qt::WA_TranslucentBackground));

    // A window that may not be see-through keeps its own state: what the colour made see-through
    // goes, and a later clear colour paints the window's own colour, opaque, instead.
    window->setBackgroundColor(QColor(20, 30, 40));
    window->setBackgroundColor(QColor(255, 255, 255, 0));
    ASSERT_TRUE(widget->testAttribute(Qt::WA_TranslucentBackground));
    window->setSeeThroughAllowed(false);
    EXPECT_FALSE(widget->testAttribute(Qt::WA_TranslucentBackground));
    window->setBackgroundColor(QColor(0, 0, 0, 10));
    EXPECT_FALSE(widget->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->backgroundColor(), QColor(0, 0, 0, 10));
    EXPECT_TRUE(widget->autoFillBackground());
    EXPECT_EQ(widget->palette().color(QPalette::Window).alpha(), 255) << "never a clear fill";
    panel->setSeeThroughAllowed(false);
    EXPECT_TRUE(panel->widget()->testAttribute(Qt::WA_TranslucentBackground)) << "its owner's choice stays";
}

TEST_F(QtHostWindowTest, PropertiesWithoutADesktopEquivalentAnswerWhatWasSet) {
    const auto window = make();
    EXPECT_TRUE(window->isOpaque());
    EXPECT_TRUE(window->hasShadow());
    EXPECT_TRUE(window->isMovable());
    EXPECT_FALSE(window->darkAppearance());
    EXPECT_FALSE(window->titlebarTransparent());
    EXPECT_EQ(window->collectionBehavior(), 0u);
    window->setOpaque(false);
    window->setHasShadow(false);
    window->setMovable(false);
    window->setDarkAppearance(true);
    window->setTitlebarTransparent(true);
    window->setCollectionBehavior(panorel::collection::ignoresCycle | panorel::collection::transient);
    EXPECT_FALSE(window->isOpaque());
    EXPECT_FALSE(window->hasShadow());
    EXPECT_FALSE(window->isMovable());
    EXPECT_TRUE(window->darkAppearance());
    EXPECT_TRUE(window->titlebarTransparent());
    EXPECT_EQ(window->collectionBehavior(), panorel::collection::ignoresCycle | panorel::collection::transient);
}

TEST_F(QtHostWindowTest, KindsMakeTheirWindows) {
    const auto secondary = make(HostWindow::Kind::Secondary);
    EXPECT_EQ(secondary->widget()->windowType(), Qt::Window);
    EXPECT_FALSE(secondary->widget()->testAttribute(Qt::WA_DeleteOnClose));

    const auto panel = make(HostWindow::Kind::AssistantPanel,
                            style::titled | style::closable | style::resizable | style::nonactivatingPanel);
    EXPECT_EQ(panel->kind(), HostWindow::Kind::AssistantPanel);
    EXPECT_EQ(panel->widget()->windowType(), Qt::Tool);
    // It takes the keyboard, but only when made key.
    EXPECT_FALSE(panel->widget()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->widget()->testAttribute(Qt::WA_ShowWithoutActivating));
    panel->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isKey(); }, kBound));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(application.orderedWindows().front(), panel->widget());

    // The main window keeps the flags its owner gave it; its frameless window reads as a hidden
    // title over full-size content.
    QWidget desk;
    const Qt::WindowFlags deskFlags = Qt::Window | Qt::FramelessWindowHint;
    desk.setWindowFlags(deskFlags);
    QtHostWindow main(&desk, HostWindow::Kind::Main, style::titled | style::closable, screens, application, false);
    EXPECT_EQ(desk.windowFlags(), deskFlags);
    EXPECT_TRUE(main.titleHidden());
    EXPECT_TRUE(main.styleMask() & style::fullSizeContentView);
    main.setTitleHidden(true);
    main.setStyleMask(main.styleMask());
    EXPECT_EQ(desk.windowFlags(), deskFlags);
}

TEST_F(QtHostWindowTest, TheMainWindowKeepsTheWindowManagersFrameAndItsOwnTranslucency) {
    QWidget desk;
    desk.setWindowFlags(Qt::Window);
    desk.setWindowOpacity(0.982);
    QtHostWindow main(&desk, HostWindow::Kind::Main, style::titled | style::closable, screens, application, false);
    // What the UI's start-up asks of the desk: a hidden title over full-size content, opacity 1.
    main.setTitleHidden(true);
    main.setTitlebarTransparent(true);
    main.setStyleMask(main.styleMask() | style::fullSizeContentView);
    main.setButtonHidden(panorel::WindowButton::Close, false);
    EXPECT_FALSE(desk.windowFlags() & Qt::FramelessWindowHint) << "the frame with its buttons stays";
    EXPECT_EQ(desk.windowType(), Qt::Window);
    main.setAlphaValue(1.0);
    EXPECT_DOUBLE_EQ(main.alphaValue(), 1.0);
    EXPECT_NEAR(desk.windowOpacity(), 0.982, 0.005) << "the owner's translucency is kept";
    main.setAlphaValue(0.5);
    EXPECT_NEAR(desk.windowOpacity(), 0.491, 0.005) << "and scaled by what is asked";
}

TEST_F(QtHostWindowTest, WithoutACompositorAClearBackgroundIsPaintedOpaque) {
    const tamvo::os::FakeCompositing noCompositor(false);
    const auto window = make();
    QWidget* widget = window->widget();
    window->setBackgroundColor(QColor(255, 255, 255, 0));
    EXPECT_FALSE(widget->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(widget->autoFillBackground());
    EXPECT_EQ(widget->palette().color(QPalette::Window).alpha(), 255);
    widget->resize(60, 40);
    EXPECT_EQ(widget->grab().toImage().pixelColor(5, 5).alpha(), 255);
    window->setBackgroundColor(QColor(20, 30, 40));
    EXPECT_EQ(widget->palette().color(QPalette::Window), QColor(20, 30, 40)) << "an opaque colour is its own";
}

// ---- showing, states and zoom ----

TEST_F(QtHostWindowTest, ShowingHidingAndTheWindowStatesFollowQt) {
    const auto window = make();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isOnActiveSpace());
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isKey(); }, kBound));
    EXPECT_TRUE(window->isOnActiveSpace());

    window->miniaturize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMiniaturized(); }, kBound));
    window->deminiaturize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isMiniaturized(); }, kBound));

    window->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->widget()->isFullScreen(); }, kBound));
    EXPECT_TRUE(window->styleMask() & style::fullScreen);
    // Full screen is the window's state, not a bit that a new mask could set or clear.
    window->setStyleMask(style::titled | style::closable);
    EXPECT_TRUE(window->styleMask() & style::fullScreen);
    window->toggleFullScreen();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->widget()->isFullScreen(); }, kBound));
    EXPECT_EQ(window->styleMask(), style::titled | style::closable);

    window->orderOut();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isOnActiveSpace());
}

TEST_F(QtHostWindowTest, ZoomAsksTheDelegateFirst) {
    struct Case {
        bool hasDelegate;
        bool allow;
        bool zoomed;
    };
    const std::vector<Case> cases{{true, true, true}, {true, false, false}, {false, false, true}};
    for (const Case& c : cases) {
        const auto window = make();
        if (!c.hasDelegate) window->setDelegate(nullptr);
        delegate.calls.clear();
        delegate.allowZoom = c.allow;
        showAndWait(*window);
        window->zoom();
        EXPECT_EQ(delegate.calls.count(QStringLiteral("shouldZoom")), c.hasDelegate ? 1 : 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isZoomed() == c.zoomed; }, kBound))
            << "delegate " << c.hasDelegate << " allow " << c.allow;
        if (!c.zoomed) continue;
        // And back out.
        window->zoom();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isZoomed(); }, kBound));
    }
}

TEST_F(QtHostWindowTest, WindowEventsReachTheDelegate) {
    const auto window = make();
    showAndWait(*window);
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.has(QStringLiteral("focus")); }, kBound));

    delegate.calls.clear();
    window->setFrame(QRectF(100, 100, 500, 400), false);
    window->setFrame(QRectF(100, 100, 520, 400), false);
    EXPECT_TRUE(delegate.has(QStringLiteral("resize")));
    delegate.calls.clear();
    window->setFrameOrigin(QPointF(160, 90));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.has(QStringLiteral("moved")); }, kBound));
    EXPECT_LT(delegate.calls.indexOf(QStringLiteral("move")), delegate.calls.indexOf(QStringLiteral("moved")));

    const std::vector<std::pair<std::function<void()>, QString>> steps{
        {[&] { window->miniaturize(); }, QStringLiteral("minimize")},
        {[&] { window->deminiaturize(); }, QStringLiteral("restore")},
        {[&] { window->toggleFullScreen(); }, QStringLiteral("enter-full-screen")},
        {[&] { window->toggleFullScreen(); }, QStringLiteral("leave-full-screen")},
    };
    for (const auto& [step, event] : steps) {
        delegate.calls.clear();
        step();
        ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.has(event); }, kBound)) << event.toStdString();
        EXPECT_EQ(delegate.calls.count(event), 1) << event.toStdString();
    }

    // Another window taking the keyboard: this one resigns.
    const auto other = make();
    delegate.calls.clear();
    other->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.has(QStringLiteral("blur")); }, kBound));

    // Without a delegate nothing is reported, and nothing breaks.
    window->setDelegate(nullptr);
    other->setDelegate(nullptr);
    delegate.calls.clear();
    window->setFrame(QRectF(10, 10, 300, 300), false);
    window->miniaturize();
    QTest::qWait(50);
    EXPECT_TRUE(delegate.calls.isEmpty());
}

// ---- closing ----

TEST_F(QtHostWindowTest, ADirectCloseTellsTheDelegateWithoutAskingAndHidesTheWindow) {
    const auto window = make();
    delegate.allowClose = false;
    showAndWait(*window);
    window->close();
    EXPECT_EQ(delegate.calls.filter(QStringLiteral("Close")), QStringList{QStringLiteral("willClose")});
    EXPECT_FALSE(window->isVisible());
    // Hidden, never deleted: it can come back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(window->widget(), nullptr);
    window->makeKeyAndOrderFront();
    EXPECT_TRUE(window->isVisible());

    // A window that was never shown closes all the same.
    const auto never = make();
    delegate.calls.clear();
    never->close();
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("willClose")});
    EXPECT_FALSE(never->isVisible());
}

TEST_F(QtHostWindowTest, PerformCloseAsksTheDelegateAndItsAnswerDecides) {
    for (const bool allow : {false, true}) {
        const auto window = make();
        delegate.calls.clear();
        delegate.allowClose = allow;
        showAndWait(*window);
        window->performClose();
        const QStringList expected = allow ? QStringList{QStringLiteral("shouldClose"), QStringLiteral("willClose")}
                                           : QStringList{QStringLiteral("shouldClose")};
        EXPECT_EQ(delegate.calls.filter(QStringLiteral("Close")), expected) << "allow " << allow;
        EXPECT_EQ(window->isVisible(), !allow);
    }
}

TEST_F(QtHostWindowTest, WithoutADelegateTheWidgetDecidesAboutItsClose) {
    SelfHidingWidget desk;
    QtHostWindow window(&desk, HostWindow::Kind::Main, style::titled | style::closable, screens, application, false);
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk, kBound));
    window.performClose();
    EXPECT_EQ(desk.closeEvents, 1);
    EXPECT_FALSE(desk.isVisible());
}

TEST_F(QtHostWindowTest, TheDelegateMayLetGoOfTheWindowWhileItCloses) {
    for (const bool direct : {true, false}) {
        auto window = std::make_shared<QtHostWindow>(new QWidget, HostWindow::Kind::Secondary, style::titled, screens,
                                                     application, true);
        window->setDelegate(&delegate);
        delegate.calls.clear();
        showAndWait(*window);
        QPointer<QWidget> widget = window->widget();
        QPointer<QtHostWindow> guard = window.get();
        delegate.onWillClose = [&window] { window.reset(); };
        if (direct)
            guard->close();
        else
            guard->performClose();
        delegate.onWillClose = nullptr;
        EXPECT_TRUE(guard.isNull());
        EXPECT_TRUE(delegate.has(QStringLiteral("willClose")));
        // The widget outlives its own close event and goes afterwards.
        ASSERT_FALSE(widget.isNull());
        EXPECT_FALSE(widget->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(widget.isNull()) << "direct " << direct;
    }
}

TEST_F(QtHostWindowTest, AnOwnedWidgetGoesLaterAndABorrowedOneStays) {
    QPointer<QWidget> owned;
    {
        QtHostWindow window(new QWidget, HostWindow::Kind::Secondary, style::titled, screens, application, true);
        owned = window.widget();
    }
    ASSERT_FALSE(owned.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(owned.isNull());

    QWidget borrowed;
    {
        QtHostWindow window(&borrowed, HostWindow::Kind::Main, style::titled, screens, application, false);
        window.setDelegate(&delegate);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // It lives on, and its events no longer reach the window that is gone.
    delegate.calls.clear();
    borrowed.show();
    borrowed.resize(333, 222);
    borrowed.close();
    EXPECT_TRUE(delegate.calls.isEmpty());
}

// ---- sheets ----

TEST_F(QtHostWindowTest, ASheetIsAWindowModalDialogOfItsParentUntilItEnds) {
    const auto parent = make();
    const auto sheet = make(HostWindow::Kind::Secondary, style::titled | style::closable | style::resizable);
    showAndWait(*parent);
    EXPECT_EQ(parent->attachedSheet(), nullptr);

    parent->beginSheet(*sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->widget(), kBound));
    EXPECT_EQ(parent->attachedSheet(), sheet.get());
    EXPECT_EQ(sheet->widget()->windowModality(), Qt::WindowModal);
    ASSERT_NE(sheet->widget()->windowHandle(), nullptr);
    EXPECT_EQ(sheet->widget()->windowHandle()->transientParent(), parent->widget()->windowHandle());

    // Ending another window's sheet changes nothing.
    const auto stranger = make();
    stranger->endSheet(*sheet);
    EXPECT_EQ(parent->attachedSheet(), sheet.get());

    parent->endSheet(*sheet);
    EXPECT_EQ(parent->attachedSheet(), nullptr);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->widget()->windowModality(), Qt::NonModal);
    EXPECT_EQ(sheet->widget()->windowHandle()->transientParent(), nullptr);

    // A sheet that goes out of sight is no longer attached.
    parent->beginSheet(*sheet);
    sheet->orderOut();
    EXPECT_EQ(parent->attachedSheet(), nullptr);
}

// ---- window menu and drag ----

TEST_F(QtHostWindowTest, TheWindowMenuHoldsTheItemsAndActsOnThisWindow) {
    auto window = make();
    showAndWait(*window);
    EXPECT_TRUE(window->hasContentView());
    const std::vector<WindowMenuItem> items{
        {QStringLiteral("Minimize"), WindowMenuItem::Action::Miniaturize},
        {QStringLiteral("Zoom"), WindowMenuItem::Action::Zoom},
        {QString(), WindowMenuItem::Action::Separator},
        {QStringLiteral("Close"), WindowMenuItem::Action::PerformClose},
    };
    const auto openMenu = [&]() -> QMenu* {
        window->popUpMenu(items);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible()) return menu;
        }
        return nullptr;
    };
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Minimize"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Zoom"));
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Close"));
    QPointer<QMenu> first = menu;
    delegate.calls.clear();
    actions[1]->trigger();
    EXPECT_EQ(delegate.calls.count(QStringLiteral("shouldZoom")), 1);
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the menu is not kept";

    delegate.allowClose = false;
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    menu->actions()[3]->trigger();
    EXPECT_EQ(delegate.calls.count(QStringLiteral("shouldClose")), 1);
    EXPECT_TRUE(window->isVisible());
    menu->close();

    // The window goes while its menu is up: the menu's actions do nothing.
    menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> orphaned = menu->actions();
    windows.clear();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delegate.calls.clear();
    orphaned[0]->trigger();
    orphaned[1]->trigger();
    orphaned[3]->trigger();
    EXPECT_TRUE(delegate.calls.isEmpty());
    menu->close();
}

}  // namespace test_qt_host_window
