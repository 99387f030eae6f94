#include "capture_log.h"
#include "desk_chrome.h"
#include "main_host_window.h"
#include "permission_drag_panel.h"

#include "os/fake/fake_user_defaults.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QBoxLayout>
#include <QExposeEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_desk_window {

const QString kWidth = QStringLiteral("tamvo.desk.window.width");
const QString kHeight = QStringLiteral("tamvo.desk.window.height");

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

struct SizeCase {
    const char* name;
    double storedWidth;
    double storedHeight;
    std::optional<QSize> available;
    QSize expected;
};

class InitialSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(InitialSizeTest, RestoresOnlyGoodSizesAndClampsToTheScreen) {
    const SizeCase& c = GetParam();
    EXPECT_EQ(MainHostWindow::initialSize(c.storedWidth, c.storedHeight, c.available), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InitialSizeTest,
    ::testing::Values(SizeCase{"nothingStoredNoScreen", 0, 0, std::nullopt, QSize(1300, 840)},
                      SizeCase{"nothingStoredLargeScreen", 0, 0, QSize(2560, 1400), QSize(1300, 840)},
                      SizeCase{"heightBelowMinimumIgnoresBoth", 1000, 500, QSize(2560, 1400), QSize(1300, 840)},
                      SizeCase{"widthBelowMinimumIgnoresBoth", 900, 1000, QSize(2560, 1400), QSize(1300, 840)},
                      SizeCase{"goodSizeRestored", 1100, 700, QSize(2560, 1400), QSize(1100, 700)},
                      SizeCase{"clampedToScreenLess40", 2000, 1500, QSize(1440, 875), QSize(1400, 835)},
                      SizeCase{"defaultClampedToo", 0, 0, QSize(1280, 800), QSize(1240, 760)},
                      SizeCase{"tinyScreenKeepsMinimum", 0, 0, QSize(900, 600), QSize(960, 640)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MainHostWindow, OpensHiddenWithTheRestoredSizeOnThisScreen) {
    os::FakeUserDefaults defaults;
    defaults.set(kWidth, 1100.0);
    defaults.set(kHeight, 700.0);
    const MainHostWindow window(defaults);
    const QSize available = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_EQ(window.size(), MainHostWindow::initialSize(1100, 700, available));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.minimumSize(), QSize(960, 640));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tamvo Assistant"));
    EXPECT_NEAR(window.windowOpacity(), 0.982, 0.004);
    // Opening stores nothing by itself.
    EXPECT_EQ(defaults.doubleValue(kWidth), 1100.0);
}

TEST(MainHostWindow, HoldsTheEngineViewItIsGiven) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    QPointer<QWidget> view = new QWidget();
    window.attachContent(view);
    EXPECT_EQ(view->parentWidget(), &window);
    EXPECT_EQ(window.layout()->indexOf(view), 0);
}

TEST(MainHostWindow, AFooterJoiningAShownDeskTakesOnlyItsOwnHeight) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    // As at launch: the engine's view holds nothing yet, and the footer's note wraps.
    auto* view = new QWidget();
    window.attachContent(view);
    window.show();
    settle();
    ASSERT_EQ(view->height(), window.height());

    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    auto* note = new QLabel(QStringLiteral("A note long enough to wrap on a narrower window than this one is."));
    note->setWordWrap(true);
    row->addWidget(note, 1);
    row->addWidget(new QLabel(QStringLiteral("Menu")));
    window.attachFooter(footer);
    const int footerHeight = footer->layout()->totalHeightForWidth(window.width());
    EXPECT_EQ(footer->height(), footerHeight) << "the footer is laid out at once, at its own height";
    EXPECT_EQ(view->height(), window.height() - footerHeight) << "the view keeps the rest";
    EXPECT_EQ(footer->y(), view->height());
    window.hide();
}

TEST(MainHostWindow, PersistsOnlyRealSizesThatMeetTheMinimum) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    const QSize opening = window.size();
    window.show();
    settle();
    EXPECT_EQ(defaults.doubleValue(kWidth), std::nullopt) << "showing the window changed no size";
    window.resize(1111, 777);
    settle();
    EXPECT_EQ(defaults.doubleValue(kWidth), 1111.0);
    EXPECT_EQ(defaults.doubleValue(kHeight), 777.0);

    window.setMinimumSize(0, 0);
    window.resize(900, 700);
    settle();
    EXPECT_EQ(window.width(), 900);
    EXPECT_EQ(defaults.doubleValue(kWidth), 1111.0);
    EXPECT_EQ(defaults.doubleValue(kHeight), 777.0);

    // Back to the opening size: a change from the one on record.
    window.setMinimumSize(960, 640);
    window.resize(opening);
    settle();
    EXPECT_EQ(defaults.doubleValue(kWidth), double(opening.width()));
    EXPECT_EQ(defaults.doubleValue(kHeight), double(opening.height()));

    window.setWindowState(Qt::WindowMinimized);
    window.resize(1200, 800);
    window.persistWindowSize();
    EXPECT_EQ(defaults.doubleValue(kWidth), double(opening.width()));
    window.hide();
}

TEST(MainHostWindow, LayoutsWaitingWhenTheWindowIsExposedAreDoneBeforeItPaints) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    auto* view = new QWidget();
    auto* column = new QVBoxLayout(view);
    // Two levels: the label's row sits in a box of its own inside the view.
    auto* box = new QWidget(view);
    auto* row = new QHBoxLayout(box);
    auto* label = new QLabel(QStringLiteral("a"), box);
    row->addWidget(label);
    row->addStretch();
    column->addWidget(box);
    column->addStretch();
    window.attachContent(view);
    window.show();
    settle();
    ASSERT_NE(window.windowHandle(), nullptr);

    label->setText(QStringLiteral("a much longer text than the one before"));
    const int before = label->width();
    ASSERT_LT(before, label->sizeHint().width()) << "the new layout must still be waiting";
    QExposeEvent expose(QRegion(window.rect()));
    QCoreApplication::sendEvent(window.windowHandle(), &expose);
    EXPECT_EQ(label->width(), label->sizeHint().width());
    window.hide();
}

TEST(MainHostWindow, CloseHidesAndKeepsTheWindow) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    DeskChrome::showDesk();
    ASSERT_TRUE(window.isVisible());
    window.resize(1234, 800);
    EXPECT_FALSE(window.close());
    settle();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(DeskChrome::wantsDesk());
    EXPECT_EQ(DeskChrome::hostWindow(), &window);
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(defaults.doubleValue(kWidth), 1234.0);
    DeskChrome::showDesk();
    EXPECT_TRUE(window.isVisible());
    DeskChrome::hideDesk();
    settle();
}

TEST(DeskChrome, ShowThenHideAtOnceEndsHiddenAndAccessory) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    QList<ActivationPolicy> switches;
    DeskChrome::setActivationPolicyHandler([&](ActivationPolicy p) { switches << p; });
    DeskChrome::showDesk();
    EXPECT_TRUE(DeskChrome::wantsDesk());
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::regular);
    DeskChrome::hideDesk();
    // The switch back waits for the next turn of the loop.
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::regular);
    settle();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(switches, (QList<ActivationPolicy>{ActivationPolicy::regular, ActivationPolicy::accessory}));
    DeskChrome::setActivationPolicyHandler({});
}

TEST(DeskChrome, HideThenShowBeforeTheDeferredStepStaysRegular) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    DeskChrome::showDesk();
    DeskChrome::hideDesk();
    DeskChrome::showDesk();
    settle();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(DeskChrome::wantsDesk());
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::regular);
    DeskChrome::hideDesk();
    settle();
}

TEST(DeskChrome, ShowBringsAMinimisedDeskBack) {
    os::FakeUserDefaults defaults;
    MainHostWindow window(defaults);
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    DeskChrome::showDesk();
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    DeskChrome::hideDesk();
    settle();
}

TEST(DeskChrome, WithoutADeskOnlyThePolicySwitches) {
    ASSERT_EQ(DeskChrome::hostWindow(), nullptr);
    DeskChrome::showDesk();
    EXPECT_TRUE(DeskChrome::wantsDesk());
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::regular);
    DeskChrome::hideDesk();
    settle();
    EXPECT_EQ(DeskChrome::activationPolicy(), ActivationPolicy::accessory);
}

TEST(DeskChrome, ShowLogsWhetherTheAssistantIsVisible) {
    DeskChrome::setAssistantVisibleProbe([] { return true; });
    DeskChrome::showDesk();
    DeskChrome::setAssistantVisibleProbe({});
    DeskChrome::hideDesk();
    settle();
    CaptureLog::waitUntilWritten();
    QFile log(CaptureLog::filePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("TamvoCapture I desk show assistantVisible=y\n"));
}

TEST(NQNS, ColoursAreMadeOnceWithTheirValues) {
    EXPECT_EQ(&NQNS::rule(), &NQNS::rule());
    EXPECT_EQ(NQNS::sheet(), QColor(0xFF, 0xFE, 0xF8));
    EXPECT_EQ(NQNS::ink(), QColor(0x1A, 0x18, 0x15));
    EXPECT_EQ(NQNS::muted(), QColor(0x6A, 0x65, 0x5D));
    EXPECT_EQ(NQNS::accent(), QColor(0x8B, 0x6B, 0x3D));
    EXPECT_EQ(NQNS::rule().rgb(), NQNS::ink().rgb());
    EXPECT_NEAR(NQNS::rule().alphaF(), 0.08, 0.005);
}

TEST(AppBundleDrag, NoDragBeginsOnLinux) {
    AppBundleDrag drag;
    drag.install();
    EXPECT_FALSE(drag.begin());
}

TEST(AppBundleDrag, PanelIsBuiltOnceLaidOutAndStaysHidden) {
    os::FakeUserDefaults defaults;
    MainHostWindow desk(defaults);
    AppBundleDrag drag;
    drag.showWithSettings();
    PermissionDragPanel* panel = drag.settingsPanel();
    ASSERT_NE(panel, nullptr);
    drag.showWithSettings();
    EXPECT_EQ(drag.settingsPanel(), panel);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(280, 120));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Tamvo permissions"));
    EXPECT_EQ(panel->icon()->geometry(), QRect(16, 16, 56, 56));
    EXPECT_EQ(panel->label()->geometry(), QRect(88, 24, 176, 48));
    EXPECT_EQ(panel->backButton()->geometry(), QRect(88, 80, 176, 32));
    EXPECT_EQ(panel->label()->text(), QStringLiteral("Drag Tamvo into the app list, then turn it on."));
    const QRect visible = desk.screen()->availableGeometry();
    EXPECT_EQ(panel->pos(), visible.topLeft() + QPoint(24, 24));
}

TEST(AppBundleDrag, BackToSetupHidesThePanelAndShowsTheDesk) {
    os::FakeUserDefaults defaults;
    MainHostWindow desk(defaults);
    AppBundleDrag drag;
    drag.showWithSettings();
    drag.settingsPanel()->show();
    drag.backToSetup();
    EXPECT_FALSE(drag.settingsPanel()->isVisible());
    EXPECT_TRUE(desk.isVisible());
    drag.dismissSettingsPanel();
    EXPECT_EQ(drag.settingsPanel(), nullptr);
    DeskChrome::hideDesk();
    settle();
}

}  // namespace
}  // namespace tamvo
