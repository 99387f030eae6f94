#pragma once

#include "clock.h"

#include <cstddef>

namespace tamvo {

// A clock that moves only when told to. Sleeps and timers fire inside advance(), in deadline
// order and, for equal deadlines, in the order they were scheduled; while one fires, now() and
// monotonic() read its deadline. Work scheduled by a firing callback that falls inside the
// window fires in the same advance(). A cancelled sleep wakes from the event loop or at the start
// of the next advance(), whichever comes first. Destroying the clock ends every sleep still
// pending with ClockGone and stops advance(). monotonic() starts at one hour, so code cannot lean
// on a zero origin. Main thread only.
class VirtualClock final : public Clock {
public:
    // Starts at 2026-01-01T00:00:00Z unless told otherwise.
    explicit VirtualClock(QDateTime start = {});
    ~VirtualClock() override;

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<SleepOutcome> sleepFor(Millis duration, SleepCanceller canceller = {}) override;
    // Virtual time has no suspend: a sleepFor, counted apart so tests see which clock was asked.
    QCoro::Task<SleepOutcome> sleepForContinuous(Millis duration, SleepCanceller canceller = {}) override;
    std::size_t continuousSleepCount() const { return _continuousSleeps; }
    // Sleeps begun so far, of either kind: lets a test wait until code that reaches its sleep over
    // a real socket has got there before it moves the clock.
    std::size_t sleepCount() const { return _sleeps; }
    std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) override;
    std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) override;
    std::unique_ptr<Timer> repeating(std::function<Millis()> next, std::function<void()> callback) override;

    // Moves both clocks forward by `by`, firing everything that falls due on the way.
    void advance(std::chrono::nanoseconds by);
    // Wall-clock jump (a user or NTP change); monotonic time and deadlines are untouched.
    void setNow(const QDateTime& wallClock);
    // Sleeps and timers still waiting for their deadline.
    std::size_t pendingCount() const;

    struct Core;

private:
    std::shared_ptr<Core> _core;
    std::size_t _continuousSleeps = 0;
    std::size_t _sleeps = 0;
};

}  // namespace tamvo
