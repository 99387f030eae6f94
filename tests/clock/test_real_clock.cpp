#include "clock/clock.h"
#include "clock/real_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <time.h>
#include <vector>

namespace tamvo {
namespace test_real_clock {

using namespace std::chrono_literals;

// These run in real time, so they keep to tens of milliseconds.

TEST(RealClockTest, ProcessWideDefaultIsTheRealClock) {
    EXPECT_NE(dynamic_cast<RealClock*>(&tamvo::clock()), nullptr);
}

TEST(RealClockTest, NowIsUtcAndMonotonicNeverGoesBack) {
    RealClock c;
    EXPECT_EQ(c.now().timeSpec(), Qt::UTC);
    EXPECT_LE(std::abs(c.now().msecsTo(QDateTime::currentDateTimeUtc())), 1000);
    const auto a = c.monotonic();
    const auto b = c.monotonic();
    EXPECT_GE(b, a);
}

TEST(RealClockTest, ShortSleepElapsesAfterItsDuration) {
    RealClock c;
    const auto before = c.monotonic();
    const SleepOutcome outcome = test::run(c.sleepFor(30ms));
    EXPECT_EQ(outcome, SleepOutcome::Elapsed);
    EXPECT_GE(c.monotonic() - before, 30ms);
}

std::chrono::nanoseconds bootTime() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(RealClockTest, TheContinuousClockIsTheBootClockThatCountsSuspends) {
    const auto before = bootTime();
    const auto continuous = RealClock::continuousNow();
    const auto after = bootTime();
    EXPECT_LE(before, continuous);
    EXPECT_LE(continuous, after);
    // It counts what the monotonic clock counts, and a suspend on top.
    EXPECT_GE(RealClock::continuousNow(), RealClock().monotonic() - 1ms);
}

TEST(RealClockTest, AContinuousSleepElapsesAndCanBeCancelled) {
    RealClock c;
    const auto before = RealClock::continuousNow();
    EXPECT_EQ(test::run(c.sleepForContinuous(30ms)), SleepOutcome::Elapsed);
    EXPECT_GE(RealClock::continuousNow() - before, 30ms);
    EXPECT_EQ(test::run(c.sleepForContinuous(0ms)), SleepOutcome::Elapsed);

    SleepCanceller canceller;
    auto cancelSoon = c.singleShot(20ms, [&] { canceller.cancel(); });
    EXPECT_EQ(test::run(c.sleepForContinuous(std::chrono::hours(1), canceller)), SleepOutcome::Cancelled);
}

TEST(RealClockTest, CancelledSleepResumesPromptly) {
    RealClock c;
    SleepCanceller canceller;
    auto cancelSoon = c.singleShot(20ms, [&] { canceller.cancel(); });
    const auto before = c.monotonic();
    const SleepOutcome outcome = test::run(c.sleepFor(std::chrono::hours(1), canceller));
    EXPECT_EQ(outcome, SleepOutcome::Cancelled);
    // Far below the hour it asked for; generous against a loaded machine.
    EXPECT_LT(c.monotonic() - before, 20s);
}

TEST(RealClockTest, SleepWithACancelledCancellerDoesNotWait) {
    RealClock c;
    SleepCanceller canceller;
    canceller.cancel();
    auto task = c.sleepFor(std::chrono::hours(1), canceller);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(test::run(std::move(task)), SleepOutcome::Cancelled);
}

TEST(RealClockTest, TimersFireAndMayDestroyThemselves) {
    RealClock c;
    int ticks = 0;
    std::unique_ptr<Timer> periodic = c.periodic(5ms, [&] {
        if (++ticks == 3) periodic.reset();
    });
    bool once = false;
    std::unique_ptr<Timer> single = c.singleShot(10ms, [&] {
        once = true;
        single.reset();
    });
    ASSERT_TRUE(test::processEventsUntil([&] { return ticks == 3 && once; }, 1'000'000));
    EXPECT_EQ(periodic, nullptr);
    EXPECT_EQ(single, nullptr);
    // Nothing fires after the handles are gone.
    auto settle = c.sleepFor(30ms);
    test::run(std::move(settle));
    EXPECT_EQ(ticks, 3);
}

TEST(RealClockTest, RepeatingTimerWaitsWhatItIsToldEachTimeAndMayDestroyItself) {
    RealClock c;
    const std::vector<Millis> waits{3ms, 12ms, 0ms, 6ms};
    std::size_t asked = 0;
    std::vector<std::chrono::nanoseconds> fired;
    std::vector<std::chrono::nanoseconds> askedAt;
    const auto start = c.monotonic();
    std::unique_ptr<Timer> timer = c.repeating(
        [&] {
            askedAt.push_back(c.monotonic() - start);
            return waits[asked++];
        },
                                               [&] {
                                                   fired.push_back(c.monotonic() - start);
                                                   if (fired.size() == 3) timer.reset();
                                               });
    ASSERT_TRUE(test::processEventsUntil([&] { return fired.size() == 3; }, 1'000'000));
    EXPECT_EQ(timer, nullptr);
    // Each firing comes no earlier than its wait after the wait was given (a zero wait is 1 ms).
    ASSERT_EQ(askedAt.size(), 4u);
    EXPECT_GE(fired[0] - askedAt[0], 3ms);
    EXPECT_GE(fired[1] - askedAt[1], 12ms);
    EXPECT_GE(fired[2] - askedAt[2], 1ms);
    EXPECT_EQ(asked, 4u);  // at the start and at each firing
    test::run(c.sleepFor(30ms));
    EXPECT_EQ(fired.size(), 3u);
}

TEST(RealClockTest, StoppedTimerDoesNotFire) {
    RealClock c;
    bool fired = false;
    auto t = c.singleShot(5ms, [&] { fired = true; });
    t->stop();
    EXPECT_FALSE(t->isActive());
    test::run(c.sleepFor(30ms));
    EXPECT_FALSE(fired);
}

TEST(RealClockTest, AtTheEndOfTheProcessPendingSleepsUnwindAndFreeWhatTheyHold) {
    RealClock c;
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = held;
    bool unwound = false;
    bool ranOn = false;
    // A task nobody awaits, as a detached one is, sleeping two levels down.
    auto inner = [&c](std::shared_ptr<int> keep) -> QCoro::Task<void> {
        co_await c.sleepFor(std::chrono::hours(1));
        (void)keep;
    };
    auto outer = [&](std::shared_ptr<int> keep) -> QCoro::Task<void> {
        try {
            co_await inner(keep);
            ranOn = true;
        } catch (const ClockGone&) {
            unwound = true;
        }
    };
    outer(std::move(held));
    ASSERT_FALSE(watch.expired());

    RealClock::endPendingSleeps();
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(ranOn);
    EXPECT_TRUE(watch.expired()) << "the frames let go of what they held";
    // Nothing is left to end.
    RealClock::endPendingSleeps();
}

}  // namespace
}  // namespace tamvo
