// The kit's pure rules: headline text, dot count, bar values, orb frames and cells, clock values.
#include "panels/panel_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace tamvo {
namespace test_panel_kit_rules {

struct LabelCase {
    QString headline;
    QString label;
};

class ThinkingLabel : public testing::TestWithParam<LabelCase> {};

TEST_P(ThinkingLabel, StripsMarkersKeepsFirstLineAndFallsBack) {
    EXPECT_EQ(thinkingLabel(GetParam().headline), GetParam().label);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThinkingLabel,
    testing::Values(LabelCase{QStringLiteral("__Searching__ your notes"), QStringLiteral("Searching your notes")},
                    LabelCase{QStringLiteral("\n"), QStringLiteral("Thinking")},
                    LabelCase{QStringLiteral("**"), QStringLiteral("Thinking")},
                    LabelCase{QString(), QStringLiteral("Thinking")},
                    LabelCase{QStringLiteral("  **Reading** the page  \nsecond line"), QStringLiteral("Reading the page")},
                    // "**" goes before "__": taking out "__" may leave a "**" that stays.
                    LabelCase{QStringLiteral("a*__*b"), QStringLiteral("a**b")},
                    LabelCase{QStringLiteral("***x***"), QStringLiteral("*x*")},
                    LabelCase{QStringLiteral("\nafter a break"), QStringLiteral("Thinking")},
                    LabelCase{QStringLiteral("Plan\r\nnext"), QStringLiteral("Plan")}));

TEST(ThinkingDots, CycleThroughNoneToThreeIn357msSteps) {
    struct Case {
        qreal t;
        int dots;
    };
    for (const Case c : {Case{0.0, 0}, Case{0.24, 0}, Case{0.25, 1}, Case{0.5, 2}, Case{0.74, 2}, Case{0.75, 3},
                         Case{0.999, 3}, Case{1.0, 3}, Case{-0.2, 0}, Case{NAN, 0}}) {
        EXPECT_EQ(Thinking::dotCount(c.t), c.dots) << c.t;
    }
    // One step of the 1428 ms clock is 357 ms.
    const qreal step = KitClock::valueAt(Thinking::kPeriod, KitClock::Repeat::restart, std::chrono::milliseconds(357));
    EXPECT_EQ(Thinking::dotCount(step), 1);
    const qreal before =
        KitClock::valueAt(Thinking::kPeriod, KitClock::Repeat::restart, std::chrono::milliseconds(356));
    EXPECT_EQ(Thinking::dotCount(before), 0);
}

struct BarsCase {
    std::vector<double> levels;
    std::array<double, 5> bars;
    std::array<double, 5> heights;
};

class WaveformBars : public testing::TestWithParam<BarsCase> {};

TEST_P(WaveformBars, MixDampAndHeights) {
    const auto bars = waveformBars(GetParam().levels);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(bars[i], GetParam().bars[i], 1e-9) << "bar " << i;
        EXPECT_NEAR(waveformBarHeight(bars[i]), GetParam().heights[i], 1e-9) << "bar " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WaveformBars,
    testing::Values(
        // An empty list: five idle 3-point bars.
        BarsCase{{}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}},
        BarsCase{{0, 0, 1, 0, 0}, {0, 0.352, 1, 0.352, 0}, {3, 6.872, 14, 6.872, 3}},
        // Seven levels: only the first five count; a level of 4 counts as 1.
        BarsCase{{0, 0, 4, 0, 0, 1, 1}, {0, 0.352, 1, 0.352, 0}, {3, 6.872, 14, 6.872, 3}},
        // The middle bar never sits below the mean of its neighbours.
        BarsCase{{0, 1, 0, 1, 0}, {0.217, 0.528, 1, 0.528, 0.217}, {3 + 11 * 0.217, 3 + 11 * 0.528, 14, 3 + 11 * 0.528, 3 + 11 * 0.217}},
        // Negative levels count as 0; bars of at most 0.03 stay idle.
        BarsCase{{-1, 0.0483870967741935, 0, 0, 0}, {0.0105, 0.0255483870967742, 0.0241935483870968, 0, 0}, {3, 3, 3, 3, 3}},
        BarsCase{{1, 1, 1, 1, 1}, {0.62, 0.88, 1, 0.88, 0.62}, {3 + 11 * 0.62, 3 + 11 * 0.88, 14, 3 + 11 * 0.88, 3 + 11 * 0.62}}));

TEST(WaveformBars, NotANumberCountsAsSilence) {
    const auto bars = waveformBars({NAN, INFINITY, NAN});
    for (double b : bars) EXPECT_EQ(b, 0.0);
}

TEST(WaveformHeight, IdleUpToThreshold) {
    EXPECT_EQ(waveformBarHeight(0.03), 3.0);
    EXPECT_NEAR(waveformBarHeight(0.031), 3.341, 1e-9);
}

TEST(OrbFrames, ClockValueToFrameAndCell) {
    struct Case {
        qreal t;
        int frame;
        QRect cell;
    };
    for (const Case c : {Case{0.0, 0, QRect(0, 0, 78, 78)}, Case{1.0, 119, QRect(11 * 78, 9 * 78, 78, 78)},
                         Case{0.5, 60, QRect(0, 5 * 78, 78, 78)},  // 59.5 rounds to 60
                         Case{12.0 / 119, 12, QRect(0, 78, 78, 78)}, Case{11.0 / 119, 11, QRect(11 * 78, 0, 78, 78)},
                         Case{13.4 / 119, 13, QRect(78, 78, 78, 78)}, Case{2.0, 119, QRect(11 * 78, 9 * 78, 78, 78)}}) {
        EXPECT_EQ(AssistantOrb::frameFor(c.t), c.frame) << c.t;
        EXPECT_EQ(AssistantOrb::cellRect(AssistantOrb::frameFor(c.t)), c.cell) << c.t;
    }
}

TEST(OrbFrames, AtlasCellsFollowTheLargestOrbInDevicePixels) {
    struct Case {
        qreal ratio;
        int cell;
    };
    for (const Case& c : {Case{1, 32}, Case{1.25, 40}, Case{2, 64}, Case{3, 78},
                          Case{0, 32}, Case{-1, 32}, Case{std::numeric_limits<qreal>::quiet_NaN(), 32}}) {
        EXPECT_EQ(AssistantOrb::atlasCellFor(c.ratio), c.cell) << c.ratio;
    }
}

TEST(OrbFrames, FourSecondsForwardThenBack) {
    using std::chrono::milliseconds;
    auto frameAt = [](int ms) {
        return AssistantOrb::frameFor(
            KitClock::valueAt(AssistantOrb::kEachWay, KitClock::Repeat::reverse, milliseconds(ms)));
    };
    EXPECT_EQ(frameAt(0), 0);
    EXPECT_EQ(frameAt(2000), 60);
    EXPECT_EQ(frameAt(4000), 119);
    EXPECT_EQ(frameAt(6000), 60);
    EXPECT_EQ(frameAt(8000), 0);
    EXPECT_EQ(frameAt(10000), 60);
}

TEST(KitClockSteps, NextChangeIsWhenTheRoundedStepChanges) {
    // Checked against the rule itself: round(value × steps) is the same from `elapsed` up to one
    // nanosecond before the moment returned, and differs at it. Edges: the marks themselves
    // (2000 ms is one exactly), just before and after them, the turn and the ends of cycles.
    using namespace std::chrono_literals;
    using std::chrono::nanoseconds;
    using R = KitClock::Repeat;
    struct Case {
        Millis period;
        R repeat;
        int steps;
    };
    for (const Case c : {Case{4000ms, R::reverse, 119}, Case{4000ms, R::restart, 119}, Case{1428ms, R::restart, 4},
                         Case{1000ms, R::reverse, 1}, Case{3ms, R::reverse, 7}}) {
        const qint64 each = nanoseconds(c.period).count();
        const auto step = [&](qint64 at) {
            return std::lround(KitClock::valueAt(c.period, c.repeat, nanoseconds(at)) * c.steps);
        };
        std::vector<qint64> moments = {0, 1, each / 2, each - 1, each, each + 1, 2 * each - 1, 2 * each, 2 * each + 1,
                                       nanoseconds(2000ms).count(), nanoseconds(6000ms).count(), 5 * each + 7};
        for (int mark = 1; mark < 4 * c.steps; mark += 2) {
            const qint64 at = mark * each / (2 * c.steps);
            moments.insert(moments.end(), {at - 1, at, at + 1});
        }
        for (const qint64 at : moments) {
            if (at < 0) continue;
            const qint64 next = KitClock::nextStepAt(c.period, c.repeat, c.steps, nanoseconds(at)).count();
            ASSERT_GT(next, at) << at;
            EXPECT_NE(step(next), step(at)) << c.steps << " steps, at " << at << " ns, next " << next;
            EXPECT_EQ(step(next - 1), step(at)) << c.steps << " steps, at " << at << " ns, next " << next;
            // Nothing changes in between either.
            for (qint64 probe = at; probe < next; probe += std::max<qint64>(1, (next - at) / 97))
                ASSERT_EQ(step(probe), step(at)) << c.steps << " steps, at " << at << " ns, probe " << probe;
        }
    }
}

TEST(InkProgressSegment, SwingsFromLeftEndToRightEnd) {
    EXPECT_NEAR(InkProgress::segmentLeft(200, 0), 72, 1e-9);
    EXPECT_NEAR(InkProgress::segmentLeft(200, 0.25), 144, 1e-9);  // right end: 200 - 0.28 * 200
    EXPECT_NEAR(InkProgress::segmentLeft(200, 0.75), 0, 1e-9);
    EXPECT_NEAR(InkProgress::segmentLeft(200, 0.5), 72, 1e-9);
}

TEST(KitClockValue, RestartAndReverse) {
    using std::chrono::milliseconds;
    using R = KitClock::Repeat;
    EXPECT_NEAR(KitClock::valueAt(milliseconds(1000), R::restart, milliseconds(250)), 0.25, 1e-9);
    EXPECT_NEAR(KitClock::valueAt(milliseconds(1000), R::restart, milliseconds(1250)), 0.25, 1e-9);
    EXPECT_NEAR(KitClock::valueAt(milliseconds(1000), R::reverse, milliseconds(1250)), 0.75, 1e-9);
    EXPECT_NEAR(KitClock::valueAt(milliseconds(1000), R::reverse, milliseconds(2250)), 0.25, 1e-9);
    EXPECT_EQ(KitClock::valueAt(milliseconds(1000), R::reverse, milliseconds(-5)), 0.0);
}

TEST(Palette, ValuesByName) {
    EXPECT_EQ(panelpalette::ink.rgba(), 0xFF1A1816u);
    EXPECT_EQ(panelpalette::mutedInk.rgba(), 0xFF403D38u);
    EXPECT_EQ(panelpalette::grey.rgba(), 0xFF78736Eu);
    EXPECT_EQ(panelpalette::lightGrey.rgba(), 0xFF96918Cu);
    EXPECT_EQ(panelpalette::bronze.rgba(), 0xFF8B6B3Du);
    EXPECT_EQ(panelpalette::lightBronze.rgba(), 0xFFAB9374u);
    EXPECT_EQ(panelpalette::cream.rgba(), 0xFFF9F7F2u);
    EXPECT_EQ(panelpalette::amberTint.rgba(), 0x1FD97706u);
    EXPECT_EQ(panelpalette::successGreen.rgba(), 0xFF22C55Eu);
    EXPECT_EQ(panelTextStyle().color, panelpalette::ink);
}

TEST(Glyphs, KnownNames) {
    for (const char* name : {"mic", "up", "keyboard", "tab", "bubble", "left", "right", "close", "copy"}) {
        EXPECT_TRUE(isKnownGlyph(QString::fromLatin1(name))) << name;
    }
    EXPECT_FALSE(isKnownGlyph(QStringLiteral("check")));
    EXPECT_FALSE(isKnownGlyph(QStringLiteral("Mic")));
}

}  // namespace test_panel_kit_rules
}  // namespace tamvo
