#include "screens/desk_shell/desk_window.h"
#include "screens/desk_shell/shell_view.h"
#include "widgets/desk/desktop_title_bar.h"
#include "widgets/desk/elided_label.h"
#include "widgets/desk/feedback_text_button.h"

#include "channels_product/ui_channel_fixture.h"
#include "support/test_env.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_desk_window {


void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void pressAndDrag(QWidget* target) {
    const QPoint start(10, 10);
    sendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton);
    const QPoint far = start + QPoint(QApplication::startDragDistance() + 5, 0);
    sendMouse(target, QEvent::MouseMove, far, Qt::LeftButton);
    sendMouse(target, QEvent::MouseMove, far + QPoint(5, 0), Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, far, Qt::NoButton);
}

void doubleClick(QWidget* target) {
    sendMouse(target, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    sendMouse(target, QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton);
    sendMouse(target, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
}

// The shell view's title bar, in a shown window: `area` is the bar (its empty stretch is at the
// press point), `label` the breadcrumb on it, `button` the feedback link.
struct Bar {
    ShellView window{ShellActions{}, nullptr};
    DesktopTitleBar* area = window.titleBar();
    QWidget* label = area->findChild<ElidedLabel*>();
    QAbstractButton* button = area->feedbackButton();

    Bar() {
        window.resize(900, 600);
        window.show();
        area->setBreadcrumb(QStringLiteral("Tasks"));
    }
};

class DeskWindowTest : public test::UiChannelTest {
protected:
    ~DeskWindowTest() override { DeskWindow::panelWindows = nullptr; }
    void usePanels(bool on) {
        DeskWindow::panelWindows = [on] { return on; };
    }
    // The command word of every "desk" message the panel host got, in order.
    QStringList commands() const {
        QStringList words;
        for (const uiengine::MethodCall& call : panel.calls()) {
            EXPECT_EQ(call.method, DeskWindow::kMethod);
            EXPECT_TRUE(call.arguments.isMap());
            EXPECT_EQ(call.arguments.toMap().size(), 1u) << "the map holds the command alone";
            words << call.arguments.toMap().getString(QStringLiteral("command"));
        }
        return words;
    }
    bool waitForCommands(qsizetype count) const {
        return test::processEventsUntil([&] { return qsizetype(panel.calls().size()) >= count; });
    }
    test::FakeMethodEnd panel{native(), DeskWindow::kChannel};
};

TEST_F(DeskWindowTest, CommandsGoToThePanelHostAsDeskMessages) {
    usePanels(true);
    Bar bar;
    test::run(DeskWindow::maximize(bar.area));
    test::run(DeskWindow::unmaximize(bar.area));
    test::run(DeskWindow::startDragging(bar.area));
    EXPECT_FALSE(test::run(DeskWindow::isMaximized(bar.area))) << "a missing answer is not maximized";
    EXPECT_EQ(commands(), QStringList({"maximize", "unmaximize", "drag", "isMaximized"}));
    EXPECT_FALSE(bar.window.isMaximized()) << "nothing done to the window directly";
}

TEST_F(DeskWindowTest, HostErrorsReachTheCaller) {
    usePanels(true);
    panel.answer([](const uiengine::MethodCall&, uiengine::MethodResult result) {
        result.error(QStringLiteral("no-window"), QStringLiteral("No desk window"));
    });
    Bar bar;
    EXPECT_THROW(test::run(DeskWindow::maximize(bar.area)), uiengine::PlatformException);
}

struct ZoomCase {
    const char* what;
    uiengine::EncodableValue answer;
    const char* second;
};

class DeskWindowZoom : public DeskWindowTest, public testing::WithParamInterface<ZoomCase> {};

TEST_P(DeskWindowZoom, DoubleClickAsksThenSendsOneCommand) {
    usePanels(true);
    const uiengine::EncodableValue answer = GetParam().answer;
    panel.answer([answer](const uiengine::MethodCall& call, uiengine::MethodResult result) {
        const bool asking = call.arguments.toMap().getString(QStringLiteral("command")) == u"isMaximized";
        result.success(asking ? answer : uiengine::EncodableValue());
    });
    Bar bar;
    doubleClick(bar.area);
    ASSERT_TRUE(waitForCommands(2)) << GetParam().what;
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(commands(), QStringList({"isMaximized", QString::fromUtf8(GetParam().second)})) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Answers, DeskWindowZoom,
                         testing::Values(ZoomCase{"zoomed", uiengine::EncodableValue(true), "unmaximize"},
                                         ZoomCase{"not zoomed", uiengine::EncodableValue(false), "maximize"},
                                         ZoomCase{"no answer", uiengine::EncodableValue(), "maximize"},
                                         ZoomCase{"not a flag", uiengine::EncodableValue("yes"), "maximize"}));

TEST_F(DeskWindowTest, WithoutPanelWindowsTheWindowIsZoomedDirectlyAndNothingIsSent) {
    usePanels(false);
    Bar bar;
    doubleClick(bar.area);
    ASSERT_TRUE(test::processEventsUntil([&] { return bar.window.isMaximized(); }));
    doubleClick(bar.area);
    ASSERT_TRUE(test::processEventsUntil([&] { return !bar.window.isMaximized(); }));
    pressAndDrag(bar.area);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_TRUE(panel.calls().empty());
}

TEST_F(DeskWindowTest, UnsetFlagCountsAsClear) {
    DeskWindow::panelWindows = nullptr;
    EXPECT_FALSE(DeskWindow::usesPanelWindows());
    usePanels(true);
    EXPECT_TRUE(DeskWindow::usesPanelWindows());
}

TEST_F(DeskWindowTest, DragFromEmptyStretchOrLabelMovesTheWindowOnce) {
    usePanels(true);
    Bar bar;
    pressAndDrag(bar.area);
    ASSERT_TRUE(waitForCommands(1));
    pressAndDrag(bar.label);
    ASSERT_TRUE(waitForCommands(2));
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_EQ(commands(), QStringList({"drag", "drag"})) << "one drag per press";
}

TEST_F(DeskWindowTest, DragOrDoubleClickOnAButtonLeavesTheWindowAlone) {
    usePanels(true);
    Bar bar;
    int clicks = 0;
    QObject::connect(bar.button, &QPushButton::clicked, [&] { ++clicks; });
    pressAndDrag(bar.button);
    doubleClick(bar.button);
    test::processEventsUntil([] { return false; }, 40);
    EXPECT_TRUE(panel.calls().empty());
    EXPECT_GT(clicks, 0) << "the button took the clicks";
}

TEST_F(DeskWindowTest, ShortMovesAreNoDrag) {
    usePanels(true);
    Bar bar;
    sendMouse(bar.area, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    sendMouse(bar.area, QEvent::MouseMove, {11, 10}, Qt::LeftButton);
    sendMouse(bar.area, QEvent::MouseButtonRelease, {11, 10}, Qt::NoButton);
    sendMouse(bar.area, QEvent::MouseMove, {80, 10}, Qt::NoButton);
    test::processEventsUntil([] { return false; }, 20);
    EXPECT_TRUE(panel.calls().empty());
}

}  // namespace
}  // namespace tamvo
