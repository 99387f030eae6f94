#include "screens/boards/priority_badge_spec.h"
#include "screens/boards/sparkle_burst.h"
#include "screens/boards/task_progress_celebration.h"

#include "clock/virtual_clock.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace tamvo {
namespace test_task_badges {

using Tone = PriorityBadgeSpec::Tone;
using Glyph = PriorityBadgeSpec::Glyph;

TEST(PriorityBadgeSpec, LabelToneAndGlyphPerPriority) {
    const struct {
        int64_t priority;
        const char* text;
        Tone tone;
        Glyph glyph;
    } cases[] = {
        {1, "URGENT", Tone::danger, Glyph::urgent}, {2, "HIGH", Tone::accent, Glyph::common},
        {3, "MEDIUM", Tone::muted, Glyph::common},  {4, "NONE", Tone::muted, Glyph::common},
        {5, "SMALL", Tone::muted, Glyph::common},   {0, "NONE", Tone::muted, Glyph::common},
        {-1, "NONE", Tone::muted, Glyph::common},   {6, "NONE", Tone::muted, Glyph::common},
    };
    for (const auto& c : cases) {
        const PriorityBadgeSpec badge = PriorityBadgeSpec::forPriority(c.priority);
        EXPECT_EQ(badge.text(), QLatin1String(c.text)) << c.priority;
        EXPECT_EQ(badge.tone, c.tone) << c.priority;
        EXPECT_EQ(badge.glyph, c.glyph) << c.priority;
    }
}

class Celebration : public testing::Test {
protected:
    VirtualClock _clock{QDateTime::fromString(QStringLiteral("2026-03-03T10:00:00Z"), Qt::ISODate)};
    ScopedClock _scoped{_clock};
};

TEST_F(Celebration, BurstsOncePerRiseToAHundred) {
    TaskProgressCelebration state(80);
    QSignalSpy bursts(&state, &TaskProgressCelebration::burstStarted);
    QSignalSpy stops(&state, &TaskProgressCelebration::shineStopped);
    QSignalSpy ends(&state, &TaskProgressCelebration::celebrationEnded);

    state.update(5, 100);
    EXPECT_EQ(bursts.count(), 1);
    EXPECT_TRUE(state.celebrating());
    state.update(5, 100);
    EXPECT_EQ(bursts.count(), 1);

    _clock.advance(std::chrono::milliseconds(TaskProgressCelebration::kCelebrateMs - 1));
    EXPECT_TRUE(state.celebrating());
    EXPECT_EQ(ends.count(), 0);
    _clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(state.celebrating());
    EXPECT_EQ(ends.count(), 1);

    state.update(5, 100);
    EXPECT_EQ(bursts.count(), 1);
    EXPECT_EQ(stops.count(), 0);

    state.update(5, 90);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_EQ(state.prevPercent(), 90);
    state.update(5, 100);
    EXPECT_EQ(bursts.count(), 2);
}

TEST_F(Celebration, NeverAtTheFirstBuildNorForAnEmptyList) {
    const struct {
        int first, total, percent;
    } cases[] = {{100, 5, 100}, {0, 0, 100}, {80, 5, 99}};
    for (const auto& c : cases) {
        TaskProgressCelebration state(c.first);
        QSignalSpy bursts(&state, &TaskProgressCelebration::burstStarted);
        state.update(c.total, c.percent);
        EXPECT_EQ(bursts.count(), 0) << c.first << " " << c.total << " " << c.percent;
        EXPECT_FALSE(state.celebrating());
    }
}

TEST_F(Celebration, ADetachedViewIsNotRebuilt) {
    TaskProgressCelebration state(50);
    QSignalSpy ends(&state, &TaskProgressCelebration::celebrationEnded);
    state.update(2, 100);
    state.detach();
    _clock.advance(std::chrono::milliseconds(TaskProgressCelebration::kCelebrateMs * 2));
    EXPECT_EQ(ends.count(), 0);
}

TEST(SparkleBurst, DotsFlyOutAndFade) {
    const double w = 200, h = 100;
    const auto distance = [&](const SparkleDot& d) { return std::hypot(d.centre.x() - w / 2, d.centre.y() - h / 2); };

    const std::vector<SparkleDot> start = sparkleBurstDots(w, h, 0);
    ASSERT_EQ(start.size(), 14u);
    for (std::size_t i = 0; i < start.size(); ++i) {
        EXPECT_NEAR(distance(start[i]), 0, 1e-9);
        EXPECT_DOUBLE_EQ(start[i].opacity, 1);
        EXPECT_DOUBLE_EQ(start[i].radius, i % 2 == 0 ? 4.2 : 3.0);
        EXPECT_EQ(start[i].ring, int(i % 3));
    }

    const std::vector<SparkleDot> end = sparkleBurstDots(w, h, 1);
    const double ringDistance[] = {55, 85, 115};
    for (std::size_t i = 0; i < end.size(); ++i) {
        EXPECT_NEAR(distance(end[i]), ringDistance[i % 3], 1e-9) << i;
        EXPECT_DOUBLE_EQ(end[i].opacity, 0);
        EXPECT_DOUBLE_EQ(end[i].radius, i % 2 == 0 ? 2.8 : 2.0);
    }
    // The first dot flies straight right, the fourth (a quarter turn is 3.5 dots) below and left.
    EXPECT_NEAR(end[0].centre.x(), w / 2 + 55, 1e-9);
    EXPECT_NEAR(end[0].centre.y(), h / 2, 1e-9);
    EXPECT_LT(end[4].centre.x(), w / 2);
    EXPECT_GT(end[4].centre.y(), h / 2);

    // Ease-out: past half the distance at half the time, and never backwards.
    double last = 0;
    for (double p : {0.1, 0.25, 0.5, 0.75, 0.9}) {
        const double d = distance(sparkleBurstDots(w, h, p)[0]);
        EXPECT_GT(d, last) << p;
        if (p == 0.5) {
            EXPECT_GT(d, 55 * 0.5);
        }
        EXPECT_NEAR(sparkleBurstDots(w, h, p)[0].opacity, 1 - p, 1e-12);
        last = d;
    }
    // Outside 0..1 the opacity is held.
    EXPECT_DOUBLE_EQ(sparkleBurstDots(w, h, 1.5)[0].opacity, 0);
}

}  // namespace test_task_badges
}  // namespace tamvo

#include "screens/boards/task_progress.h"

#include <QLabel>
#include <QVariantAnimation>

namespace tamvo {
namespace test_task_badges {

// Moves the card's named motion to `ms` into its run.
void at(TaskProgress& card, const char* name, int ms) {
    auto* motion = card.findChild<QVariantAnimation*>(QString::fromLatin1(name));
    ASSERT_TRUE(motion) << name;
    motion->setCurrentTime(ms);
}

bool running(TaskProgress& card, const char* name) {
    auto* motion = card.findChild<QVariantAnimation*>(QString::fromLatin1(name));
    return motion && motion->state() == QAbstractAnimation::Running;
}

TEST(TaskProgressCard, APhaseChangeSwapsTheBadgeFadesTheTitleAndPopsThePercentage) {
    TaskProgress card({.total = 5, .done = 2, .inProgress = 0, .percent = 40});
    card.resize(600, 80);
    card.show();
    EXPECT_EQ(card.badgePhase(), TaskProgressPhase::started);
    EXPECT_FALSE(running(card, "progressBadgeSwap"));
    EXPECT_DOUBLE_EQ(card.percentScale(), 1.0);
    auto* title = card.findChild<QLabel*>(QStringLiteral("progressTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QLatin1String("Building momentum"));

    card.setFigures({.total = 5, .done = 3, .inProgress = 0, .percent = 60});
    EXPECT_EQ(card.badgePhase(), TaskProgressPhase::overHalf);
    EXPECT_TRUE(running(card, "progressBadgeSwap"));
    EXPECT_TRUE(running(card, "progressTitleFade"));
    EXPECT_TRUE(running(card, "progressPercentPop"));
    EXPECT_NEAR(card.percentScale(), 1.15, 1e-6);
    // A quarter into the fade the old title is on its way out, past half the new one comes in.
    at(card, "progressTitleFade", 55);
    EXPECT_EQ(title->text(), QLatin1String("Building momentum"));
    EXPECT_NEAR(card.titleOpacity(), 0.5, 0.01);
    at(card, "progressTitleFade", 165);
    EXPECT_EQ(title->text(), QLatin1String("Over halfway there!"));
    EXPECT_NEAR(card.titleOpacity(), 0.5, 0.01);
    at(card, "progressPercentPop", 300);
    EXPECT_NEAR(card.percentScale(), 1.0, 1e-6);

    // New counts under the same title: shown at once, no fade, no swap; the percentage still pops.
    for (const char* name : {"progressBadgeSwap", "progressTitleFade", "progressPercentPop"})
        card.findChild<QVariantAnimation*>(QString::fromLatin1(name))->stop();
    card.setFigures({.total = 5, .done = 4, .inProgress = 1, .percent = 80});
    EXPECT_FALSE(running(card, "progressBadgeSwap"));
    EXPECT_FALSE(running(card, "progressTitleFade"));
    EXPECT_TRUE(running(card, "progressPercentPop"));
    EXPECT_EQ(card.countsText(), QStringLiteral(" · 4 of 5 completed (1 in progress)"));
    EXPECT_DOUBLE_EQ(card.titleOpacity(), 1.0);
}

}  // namespace test_task_badges
}  // namespace tamvo
