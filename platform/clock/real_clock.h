#pragma once

#include "clock.h"

namespace tamvo {

// The system's clocks and Qt timers on the calling thread's event loop.
class RealClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<SleepOutcome> sleepFor(Millis duration, SleepCanceller canceller = {}) override;
    // On CLOCK_BOOTTIME, through a timer descriptor the kernel wakes when that clock reaches the
    // deadline, suspends included.
    QCoro::Task<SleepOutcome> sleepForContinuous(Millis duration, SleepCanceller canceller = {}) override;
    // CLOCK_BOOTTIME: like monotonic(), but counting suspended time too.
    static std::chrono::nanoseconds continuousNow();
    std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) override;
    std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) override;
    std::unique_ptr<Timer> repeating(std::function<Millis()> next, std::function<void()> callback) override;

    // For the end of the process, once everything that sleeps is gone and no event loop will run
    // again: every sleep still waiting on the real clock ends at once with ClockGone, so that the
    // coroutines suspended in it unwind and free what they hold.
    static void endPendingSleeps();
};

}  // namespace tamvo
