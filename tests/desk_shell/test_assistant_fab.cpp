#include "screens/desk_shell/assistant_fab.h"

#include "clock/virtual_clock.h"
#include "engine/engine.h"
#include "panels/panel_kit.h"

#include <QEnterEvent>

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tamvo {
namespace test_assistant_fab {

TEST(AssistantFab, SitsInTheLowerRightCornerAndFollowsResizes) {
    QWidget area;
    area.resize(800, 600);
    AssistantFab fab(AssistantMode::idle, &area);
    area.show();
    EXPECT_EQ(fab.size(), QSize(62, 62));
    EXPECT_EQ(fab.geometry().right(), 800 - 24 - 1);
    EXPECT_EQ(fab.geometry().bottom(), 600 - 24 - 1);
    area.resize(1000, 700);
    EXPECT_EQ(fab.geometry().right(), 1000 - 24 - 1);
    EXPECT_EQ(fab.geometry().bottom(), 700 - 24 - 1);
}

TEST(AssistantFab, TooltipSitsAboveTheButton) {
    QWidget area;
    area.resize(800, 600);
    AssistantFab fab(AssistantMode::idle, &area);
    EXPECT_EQ(fab.toolTip(), QStringLiteral("Tamvo Assistant (Ctrl+J)"));
    EXPECT_LT(fab.tooltipPosition().y(), fab.mapToGlobal(QPoint(0, 0)).y());
}

TEST(AssistantFab, TapIsItsClick) {
    QWidget area;
    area.resize(300, 300);
    AssistantFab fab(AssistantMode::idle, &area);
    area.show();
    QSignalSpy clicked(&fab, &AssistantFab::clicked);
    QTest::mouseClick(&fab, Qt::LeftButton, {}, QPoint(31, 31));
    EXPECT_EQ(clicked.count(), 1);
}

struct PulseCase {
    AssistantMode mode;
    bool pulses;
};

class AssistantFabPulse : public testing::TestWithParam<PulseCase> {};

TEST_P(AssistantFabPulse, PulsesOnlyWhileRecordingOrThinking) {
    AssistantFab fab(GetParam().mode);
    EXPECT_EQ(fab.pulsing(), GetParam().pulses);
}

INSTANTIATE_TEST_SUITE_P(Modes, AssistantFabPulse,
                         testing::Values(PulseCase{AssistantMode::idle, false}, PulseCase{AssistantMode::ready, false},
                                         PulseCase{AssistantMode::recording, true},
                                         PulseCase{AssistantMode::thinking, true},
                                         PulseCase{AssistantMode::response, false}));

TEST(AssistantFab, LeavingThinkingStopsThePulse) {
    AssistantFab fab(AssistantMode::thinking);
    ASSERT_TRUE(fab.pulsing());
    fab.setMode(AssistantMode::response);
    EXPECT_FALSE(fab.pulsing());
    fab.setMode(AssistantMode::recording);
    EXPECT_TRUE(fab.pulsing());
}

TEST(AssistantFab, DrawsTheBrandGlyphWithoutALogoImage) {
    AssistantFab fab(AssistantMode::idle);
    QImage image = fab.grab().toImage();
    // The centre holds ink strokes of the glyph or the card face; either way the face is drawn.
    EXPECT_NE(image.pixelColor(31, 31).alpha(), 0);
}

}  // namespace
TEST(AssistantFab, PulseGoesBackAndForthOnTheClockWhileShown) {
    using namespace std::chrono_literals;
    VirtualClock clock;
    ScopedClock scoped(clock);
    QWidget area;
    area.resize(300, 300);
    AssistantFab fab(AssistantMode::recording, &area);
    EXPECT_EQ(clock.pendingCount(), 0u) << "nothing ticks before the button shows";
    area.show();
    clock.advance(600ms);
    EXPECT_NEAR(fab.pulseValue(), 0.5, 0.02);
    clock.advance(600ms);
    EXPECT_NEAR(fab.pulseValue(), 1.0, 0.02);
    clock.advance(600ms);
    EXPECT_NEAR(fab.pulseValue(), 0.5, 0.02);
    area.hide();
    EXPECT_EQ(clock.pendingCount(), 0u);
    area.show();
    fab.setMode(AssistantMode::response);
    EXPECT_EQ(clock.pendingCount(), 0u) << "a standing button wakes nobody";
}

TEST(AssistantFab, PulseStopsWithReducedMotion) {
    using namespace std::chrono_literals;
    VirtualClock clock;
    ScopedClock scoped(clock);
    uiengine::Engine engine(QStringLiteral("tamvo.desk"));
    bindPanelEngine(&engine);
    QWidget area;
    AssistantFab fab(AssistantMode::thinking, &area);
    area.show();
    engine.setAnimationsDisabled(true);
    EXPECT_EQ(clock.pendingCount(), 0u);
    EXPECT_TRUE(fab.pulsing());
    bindPanelEngine(nullptr);
}

TEST(AssistantFab, HoverScalesTo106Over180ms) {
    using namespace std::chrono_literals;
    VirtualClock clock;
    ScopedClock scoped(clock);
    QWidget area;
    area.resize(300, 300);
    AssistantFab fab(AssistantMode::idle, &area);
    area.show();
    QEnterEvent enter(QPointF(31, 31), QPointF(31, 31), QPointF(31, 31));
    QCoreApplication::sendEvent(&fab, &enter);
    EXPECT_TRUE(fab.hovered());
    clock.advance(90ms);
    EXPECT_GT(fab.scale(), 1.0);
    EXPECT_LT(fab.scale(), 1.06);
    clock.advance(110ms);  // the first tick at or past 180 ms ends it
    EXPECT_DOUBLE_EQ(fab.scale(), 1.06);
    EXPECT_EQ(clock.pendingCount(), 0u);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&fab, &leave);
    EXPECT_FALSE(fab.hovered());
    clock.advance(200ms);
    EXPECT_DOUBLE_EQ(fab.scale(), 1.0);
}

}  // namespace tamvo
