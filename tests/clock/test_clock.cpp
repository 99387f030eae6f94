#include "clock/clock.h"
#include "clock/virtual_clock.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamvo {
namespace test_clock {

using namespace std::chrono_literals;

struct Wake {
    std::string name;
    SleepOutcome outcome;
    QDateTime wallAt;
    std::chrono::nanoseconds monotonicAt;
};

QCoro::Task<void> sleeper(Clock& c, Millis d, std::vector<Wake>& log, std::string name,
                          SleepCanceller canceller = {}) {
    const SleepOutcome outcome = co_await c.sleepFor(d, canceller);
    log.push_back({name, outcome, c.now(), c.monotonic()});
}

class VirtualClockTest : public ::testing::Test {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC)};
    ScopedClock installed{clock};
    std::vector<Wake> log;
    std::vector<QCoro::Task<void>> tasks;
};

TEST_F(VirtualClockTest, EightSecondSleepEndsExactlyAtItsDeadline) {
    const QDateTime start = clock.now();
    const auto mono0 = clock.monotonic();
    tasks.push_back(sleeper(tamvo::clock(), 8s, log, "ready"));
    EXPECT_EQ(clock.pendingCount(), 1u);

    clock.advance(7999ms);
    EXPECT_TRUE(log.empty());

    clock.advance(5s);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].outcome, SleepOutcome::Elapsed);
    // The coroutine ran at its deadline, not at the end of the advance.
    EXPECT_EQ(log[0].wallAt, start.addSecs(8));
    EXPECT_EQ(log[0].monotonicAt - mono0, 8s);
    EXPECT_EQ(clock.now(), start.addMSecs(12999));
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualClockTest, SixHourPeriodicTimerFiresEveryInterval) {
    const QDateTime start = clock.now();
    std::vector<QDateTime> fired;
    auto timer = clock.periodic(6h, [&] { fired.push_back(clock.now()); });

    clock.advance(5h);
    EXPECT_TRUE(fired.empty());
    clock.advance(19h);  // 24 h in all
    ASSERT_EQ(fired.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fired[i], start.addSecs(6 * 3600 * (i + 1))) << i;
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(clock.pendingCount(), 1u);

    timer.reset();
    clock.advance(48h);
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualClockTest, FiresInDeadlineOrderAndTiesInCallOrder) {
    struct Item { std::string name; Millis delay; bool isTimer; };
    const std::vector<Item> items = {
        {"c300", 300ms, false}, {"a100", 100ms, false}, {"t100", 100ms, true},
        {"b200", 200ms, true},  {"a100-late", 100ms, false}, {"zero", 0ms, true},
        {"t300", 300ms, true},
    };
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<std::string> order;
    for (const Item& item : items) {
        if (item.isTimer) {
            timers.push_back(clock.singleShot(item.delay, [&order, name = item.name] { order.push_back(name); }));
        } else {
            tasks.push_back([](Clock& c, Millis d, std::vector<std::string>& out, std::string name) -> QCoro::Task<void> {
                co_await c.sleepFor(d);
                out.push_back(name);
            }(clock, item.delay, order, item.name));
        }
    }
    clock.advance(1s);
    const std::vector<std::string> expected = {"zero", "a100", "t100", "a100-late", "b200", "c300", "t300"};
    EXPECT_EQ(order, expected);
}

TEST_F(VirtualClockTest, WorkScheduledWhileAdvancingFiresWhenItFallsInsideTheWindow) {
    std::vector<std::string> order;
    std::unique_ptr<Timer> inner, outside;
    auto first = clock.singleShot(100ms, [&] {
        order.push_back("first");
        inner = clock.singleShot(50ms, [&] { order.push_back("inner@150"); });
        outside = clock.singleShot(2s, [&] { order.push_back("outside"); });
    });
    auto later = clock.singleShot(200ms, [&] { order.push_back("later@200"); });
    // A coroutine that sleeps again after waking keeps going within the same advance.
    tasks.push_back([](Clock& c, std::vector<std::string>& out) -> QCoro::Task<void> {
        co_await c.sleepFor(120ms);
        out.push_back("coro@120");
        co_await c.sleepFor(60ms);
        out.push_back("coro@180");
    }(clock, order));

    clock.advance(1s);
    const std::vector<std::string> expected = {"first", "coro@120", "inner@150", "coro@180", "later@200"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(1099ms);
    EXPECT_EQ(order.back(), "later@200");
    clock.advance(1ms);  // 100 ms + 2 s
    EXPECT_EQ(order.back(), "outside");
}

TEST_F(VirtualClockTest, CancelBeforeSleepingReturnsAtOnce) {
    SleepCanceller canceller;
    canceller.cancel();
    tasks.push_back(sleeper(clock, 8s, log, "s", canceller));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].outcome, SleepOutcome::Cancelled);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualClockTest, CancelDuringSleepWakesThroughTheEventLoop) {
    SleepCanceller canceller;
    const QDateTime start = clock.now();
    tasks.push_back(sleeper(clock, 8s, log, "s", canceller));
    clock.advance(3s);
    canceller.cancel();
    // Never resumed inside cancel() itself.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(clock.pendingCount(), 0u);
    ASSERT_TRUE(test::processEventsUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log[0].outcome, SleepOutcome::Cancelled);
    EXPECT_EQ(log[0].wallAt, start.addSecs(3));
    // Its deadline passing later does not wake it a second time.
    clock.advance(10s);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(VirtualClockTest, AdvanceDeliversCancellationsInTimelineOrder) {
    SleepCanceller canceller;
    tasks.push_back(sleeper(clock, 8s, log, "cancelled", canceller));
    tasks.push_back(sleeper(clock, 5s, log, "elapsed@5"));
    auto cancelAt2 = clock.singleShot(2s, [&] { canceller.cancel(); });
    clock.advance(10s);  // no event loop in between
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "cancelled");
    EXPECT_EQ(log[0].outcome, SleepOutcome::Cancelled);
    EXPECT_EQ(log[0].monotonicAt - log[1].monotonicAt, -3s);
    EXPECT_EQ(log[1].outcome, SleepOutcome::Elapsed);
}

TEST_F(VirtualClockTest, OneCancellerWakesEverySleepItWasGiven) {
    SleepCanceller shared;
    const SleepCanceller copy = shared;
    tasks.push_back(sleeper(clock, 1s, log, "a", shared));
    tasks.push_back(sleeper(clock, 1h, log, "b", copy));
    tasks.push_back(sleeper(clock, 2s, log, "other"));
    shared.cancel();
    EXPECT_TRUE(copy.isCancelled());
    clock.advance(0s);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].outcome, SleepOutcome::Cancelled);
    EXPECT_EQ(log[1].outcome, SleepOutcome::Cancelled);
    clock.advance(2s);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].name, "other");
    EXPECT_EQ(log[2].outcome, SleepOutcome::Elapsed);
}

TEST_F(VirtualClockTest, DroppedTaskHandleDoesNotBreakAdvance) {
    {
        auto dropped = sleeper(clock, 1s, log, "detached");
        auto dropped2 = sleeper(clock, 2s, log, "second");
    }
    EXPECT_EQ(clock.pendingCount(), 2u);
    clock.advance(5s);
    // The coroutine itself lives on until it ends; dropping its handle only detaches it.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "detached");
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualClockTest, SleepOutlivingItsClockNeverResumes) {
    std::vector<Wake> local;
    QCoro::Task<void> task;
    {
        VirtualClock shortLived;
        task = sleeper(shortLived, 1s, local, "orphan");
        EXPECT_EQ(shortLived.pendingCount(), 1u);
    }
    clock.advance(10s);
    test::processEventsUntil([] { return false; }, 5);
    EXPECT_TRUE(local.empty());
}

// How a task ended, as whoever awaits it sees it.
QCoro::Task<void> recordEnd(QCoro::Task<void> task, std::string& end) {
    try {
        co_await std::move(task);
        end = "finished";
    } catch (const ClockGone&) {
        end = "clock gone";
    }
}

// Notes when the frame that holds it goes away.
struct FrameGuard {
    bool* freed;
    ~FrameGuard() { *freed = true; }
};

TEST_F(VirtualClockTest, SleepOutlivingItsClockUnwindsItsTask) {
    std::vector<Wake> local;
    std::string end;
    bool freed = false;
    QCoro::Task<void> watcher;
    {
        VirtualClock shortLived;
        watcher = recordEnd(
            [](Clock& c, std::vector<Wake>& out, bool& freedFlag) -> QCoro::Task<void> {
                const FrameGuard guard{&freedFlag};
                const SleepOutcome outcome = co_await c.sleepFor(1s);
                out.push_back({"orphan", outcome, c.now(), c.monotonic()});
            }(shortLived, local, freed),
            end);
        EXPECT_TRUE(end.empty());
    }
    // Unwound at once, without running on past its co_await.
    EXPECT_TRUE(freed);
    EXPECT_EQ(end, "clock gone");
    EXPECT_TRUE(watcher.isReady());
    EXPECT_TRUE(local.empty());
}

TEST_F(VirtualClockTest, CancelledSleepStillWaitingForTheLoopUnwindsWithItsClock) {
    std::vector<Wake> local;
    std::string end;
    QCoro::Task<void> watcher;
    SleepCanceller canceller;
    {
        VirtualClock shortLived;
        watcher = recordEnd(sleeper(shortLived, 8s, local, "cancelled", canceller), end);
        canceller.cancel();
    }
    EXPECT_EQ(end, "clock gone");
    test::processEventsUntil([] { return false; }, 5);
    EXPECT_TRUE(local.empty());
}

TEST_F(VirtualClockTest, TaskUnwindingFromItsClockCannotSleepOnItAgain) {
    std::string end;
    int attempts = 0;
    QCoro::Task<void> watcher;
    {
        VirtualClock shortLived;
        watcher = recordEnd(
            [](Clock& c, int& tries) -> QCoro::Task<void> {
                try {
                    ++tries;
                    co_await c.sleepFor(1s);
                } catch (const ClockGone&) {
                }
                // A retry from the handler must not wait on the dying clock.
                ++tries;
                co_await c.sleepFor(1s);
            }(shortLived, attempts),
            end);
    }
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(end, "clock gone");
}

TEST_F(VirtualClockTest, ClockDestroyedByItsOwnTimerFiresNothingMore) {
    auto shortLived = std::make_unique<VirtualClock>();
    std::vector<std::string> order;
    std::string end;
    auto destroyer = shortLived->singleShot(1s, [&] {
        order.push_back("destroy");
        shortLived.reset();
    });
    auto later = shortLived->singleShot(2s, [&] { order.push_back("later"); });
    QCoro::Task<void> watcher = recordEnd(sleeper(*shortLived, 3s, log, "sleeper"), end);
    shortLived->advance(10s);
    EXPECT_EQ(order, std::vector<std::string>{"destroy"});
    EXPECT_EQ(end, "clock gone");
    EXPECT_TRUE(log.empty());
}

TEST_F(VirtualClockTest, TimerMayStopOrDestroyItselfWhileFiring) {
    int periodicFires = 0, oneShotFires = 0;
    std::unique_ptr<Timer> periodic;
    periodic = clock.periodic(1s, [&] {
        if (++periodicFires == 3) periodic.reset();
    });
    std::unique_ptr<Timer> once;
    once = clock.singleShot(500ms, [&] {
        ++oneShotFires;
        once.reset();
    });
    clock.advance(10s);
    EXPECT_EQ(periodicFires, 3);
    EXPECT_EQ(oneShotFires, 1);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualClockTest, StoppedTimerStaysQuiet) {
    int fires = 0;
    auto a = clock.singleShot(1s, [&] { ++fires; });
    auto b = clock.periodic(1s, [&] { ++fires; });
    EXPECT_TRUE(a->isActive());
    a->stop();
    b->stop();
    EXPECT_FALSE(a->isActive());
    EXPECT_FALSE(b->isActive());
    clock.advance(5s);
    EXPECT_EQ(fires, 0);
}

TEST_F(VirtualClockTest, RepeatingTimerWaitsWhatItIsToldEachTime) {
    // Uneven waits, a zero one (taken as 1 ms) among them; each is asked for when the timer starts
    // or fires, before the callback runs, with the clock at that moment.
    const std::vector<Millis> waits{34ms, 33ms, 0ms, 40ms};
    std::size_t asked = 0;
    std::vector<std::string> order;
    const auto mono0 = clock.monotonic();
    std::vector<std::chrono::nanoseconds> fired;
    std::unique_ptr<Timer> timer = clock.repeating(
        [&] {
            order.push_back("next");
            return waits[asked++ % waits.size()];
        },
        [&] {
            order.push_back("fire");
            fired.push_back(clock.monotonic() - mono0);
            if (fired.size() == 5) timer.reset();
        });
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(clock.pendingCount(), 1u);
    clock.advance(33ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1s);
    const std::vector<std::chrono::nanoseconds> expected{34ms, 67ms, 68ms, 108ms, 142ms};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(order, (std::vector<std::string>{"next", "next", "fire", "next", "fire", "next", "fire", "next", "fire",
                                               "next", "fire"}));
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(VirtualClockTest, StoppedRepeatingTimerStaysQuiet) {
    int fires = 0;
    auto timer = clock.repeating([] { return 10ms; }, [&] { ++fires; });
    clock.advance(25ms);
    EXPECT_EQ(fires, 2);
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(clock.pendingCount(), 0u);
    clock.advance(1s);
    EXPECT_EQ(fires, 2);
}

TEST_F(VirtualClockTest, SingleShotIsInactiveAfterFiring) {
    auto a = clock.singleShot(1s, [] {});
    clock.advance(1s);
    EXPECT_FALSE(a->isActive());
}

TEST_F(VirtualClockTest, WallClockJumpLeavesMonotonicTimeAndDeadlinesAlone) {
    tasks.push_back(sleeper(clock, 10s, log, "s"));
    const auto mono = clock.monotonic();
    const QDateTime jumped(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);
    clock.setNow(jumped);
    EXPECT_EQ(clock.now(), jumped);
    EXPECT_EQ(clock.monotonic(), mono);
    clock.advance(9s);
    EXPECT_TRUE(log.empty());
    clock.advance(1s);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].wallAt, jumped.addSecs(10));
}

TEST_F(VirtualClockTest, NegativeDelaysCountAsZero) {
    int fires = 0;
    auto t = clock.singleShot(-5s, [&] { ++fires; });
    tasks.push_back(sleeper(clock, -1s, log, "s"));
    const auto mono = clock.monotonic();
    clock.advance(0s);
    EXPECT_EQ(fires, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].monotonicAt, mono);
}

TEST_F(VirtualClockTest, SubMillisecondStepsAddUp) {
    const QDateTime start = clock.now();
    for (int i = 0; i < 1000; ++i) clock.advance(std::chrono::microseconds(500));
    EXPECT_EQ(clock.now(), start.addMSecs(500));
}

TEST(ScopedClockTest, InstallsAndRestoresThePreviousClock) {
    Clock* const real = &tamvo::clock();
    VirtualClock outer, inner;
    {
        ScopedClock a(outer);
        EXPECT_EQ(&tamvo::clock(), &outer);
        {
            ScopedClock b(inner);
            EXPECT_EQ(&tamvo::clock(), &inner);
        }
        EXPECT_EQ(&tamvo::clock(), &outer);
    }
    EXPECT_EQ(&tamvo::clock(), real);
    EXPECT_EQ(dynamic_cast<VirtualClock*>(real), nullptr);
}

}  // namespace
}  // namespace tamvo
