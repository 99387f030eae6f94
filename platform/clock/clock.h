#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace tamvo {

using Millis = std::chrono::milliseconds;

// Cancels one or more pending sleeps. Copies share the same state; cancelling wakes every
// sleep that was given this canceller and makes later sleeps with it return at once.
class SleepCanceller {
public:
    SleepCanceller();
    void cancel();
    bool isCancelled() const;

    struct State;
    std::shared_ptr<State> state() const { return _state; }

private:
    std::shared_ptr<State> _state;
};

enum class SleepOutcome { Elapsed, Cancelled };

// Thrown out of sleepFor() when its clock is destroyed before the sleep ends. A task suspended
// there would otherwise stay suspended for good, holding its frame and everything the frame owns;
// this way it unwinds instead, and none of its code after the co_await runs except the handlers
// that catch the exception (which, as after any co_await, check that their object still lives).
class ClockGone : public std::exception {
public:
    const char* what() const noexcept override;
};

// A scheduled callback. Destroying the handle stops it.
class Timer {
public:
    Timer() = default;
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    virtual ~Timer();
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The one time source of the system. Every wait, timeout, debounce and periodic timer goes
// through here, so tests run on a VirtualClock and never wait in real time.
class Clock {
public:
    virtual ~Clock();

    // Wall-clock time (UTC).
    virtual QDateTime now() const = 0;
    // Continuous time that never jumps with wall-clock changes; only differences are meaningful.
    virtual std::chrono::nanoseconds monotonic() const = 0;

    // Suspends the calling coroutine for `duration`, or until `canceller` fires. A cancelled sleep
    // resumes through the event loop, never inside cancel() itself. Throws ClockGone when a clock
    // that keeps the time itself (VirtualClock) is destroyed first; a RealClock's sleeps end anyway.
    virtual QCoro::Task<SleepOutcome> sleepFor(Millis duration, SleepCanceller canceller = {}) = 0;
    // The same on a clock that keeps counting while the computer is suspended: a wait that fell
    // due during a suspend ends right after the resume, not a full wait later. A clock without
    // suspends (a virtual one) sleeps as sleepFor does.
    virtual QCoro::Task<SleepOutcome> sleepForContinuous(Millis duration, SleepCanceller canceller = {});

    // Runs `callback` once after `delay`.
    virtual std::unique_ptr<Timer> singleShot(Millis delay, std::function<void()> callback) = 0;
    // Runs `callback` every `interval` (at least 1 ms), first after one interval. A callback may
    // destroy its own timer.
    virtual std::unique_ptr<Timer> periodic(Millis interval, std::function<void()> callback) = 0;
    // Runs `callback` again and again on one timer, each time after the delay `next` gives (at
    // least 1 ms): for work that falls due at uneven moments, such as the frames of an animation.
    // `next` is asked when the timer starts and, at each firing, just before the callback runs.
    // A callback may destroy its own timer.
    virtual std::unique_ptr<Timer> repeating(std::function<Millis()> next, std::function<void()> callback) = 0;
};

// The process-wide clock: a RealClock unless a test installed another one. Main thread only.
Clock& clock();
// Installs `c` as the process-wide clock (nullptr restores the real one) and returns the one
// installed before (nullptr when it was the real one). Not owned.
Clock* setClock(Clock* c);

// Installs a clock for the length of a scope (typically a test) and restores the previous one.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* _previous;
};

}  // namespace tamvo
