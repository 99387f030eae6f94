#include "real_clock.h"

#include "sleep_waiter_p.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>

namespace tamvo {

namespace {

using std::chrono::nanoseconds;

nanoseconds steadyNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

// QTimer takes an int of milliseconds; longer waits are armed in steps and checked against the
// monotonic deadline, which also absorbs early wake-ups of coarse timers.
constexpr Millis kLongestStep{INT_MAX};

Millis stepUntil(nanoseconds deadline) {
    const nanoseconds left = deadline - steadyNow();
    if (left <= nanoseconds::zero()) return Millis::zero();
    // Round up, so the step never ends before the deadline.
    const Millis ms = std::chrono::ceil<Millis>(left);
    return std::min(ms, kLongestStep);
}

// A QTimer deleted inside its own timeout signal is unsafe; hand it to the event loop instead.
void disposeTimer(std::unique_ptr<QTimer>& timer) {
    if (!timer) return;
    timer->stop();
    timer->disconnect();
    timer.release()->deleteLater();
}

// The sleeps armed on the real clock and not yet over. Never destroyed: the end of the process may
// still look at it.
std::set<detail::SleepWaiter*>& pendingSleeps() {
    static auto* const sleeps = new std::set<detail::SleepWaiter*>;
    return *sleeps;
}

class RealSleep final : public detail::SleepWaiter {
public:
    RealSleep(Millis duration, SleepCanceller canceller)
        : SleepWaiter(std::move(canceller)),
          _deadline(steadyNow() + std::max(duration, Millis::zero())) {}
    ~RealSleep() override {
        pendingSleeps().erase(this);
        _timer.reset();
    }

protected:
    void arm() override {
        _timer = std::make_unique<QTimer>();
        _timer->setSingleShot(true);
        _timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(_timer.get(), &QTimer::timeout, [this] { onTimeout(); });
        _timer->start(stepUntil(_deadline));
        pendingSleeps().insert(this);
    }
    void disarm() override {
        pendingSleeps().erase(this);
        // Outside its own timeout the timer can go at once, also when no event loop runs any more.
        if (_inTimeout) disposeTimer(_timer);
        else _timer.reset();
    }

private:
    void onTimeout() {
        const Millis step = stepUntil(_deadline);
        if (step > Millis::zero()) {
            _timer->start(step);
            return;
        }
        _inTimeout = true;
        finishNow(SleepOutcome::Elapsed);
    }

    nanoseconds _deadline;
    std::unique_ptr<QTimer> _timer;
    bool _inTimeout = false;
};

// A sleep on CLOCK_BOOTTIME: a timer descriptor armed at the absolute deadline, read when the
// kernel marks it readable. Without one (the kernel refused), the plain sleep's steps stand in.
class ContinuousSleep final : public detail::SleepWaiter {
public:
    ContinuousSleep(Millis duration, SleepCanceller canceller)
        : SleepWaiter(std::move(canceller)),
          _deadline(RealClock::continuousNow() + std::max(duration, Millis::zero())),
          _fallbackDuration(std::max(duration, Millis::zero())) {}
    ~ContinuousSleep() override {
        pendingSleeps().erase(this);
        close();
    }

protected:
    void arm() override {
        _fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        itimerspec at{};
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(_deadline);
        at.it_value.tv_sec = static_cast<time_t>(seconds.count());
        at.it_value.tv_nsec = static_cast<long>((_deadline - seconds).count());
        // A zero value would disarm the timer; a deadline already passed is one nanosecond in.
        if (at.it_value.tv_sec == 0 && at.it_value.tv_nsec == 0) at.it_value.tv_nsec = 1;
        if (_fd < 0 || ::timerfd_settime(_fd, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
            close();
            _fallback = std::make_unique<QTimer>();
            _fallback->setSingleShot(true);
            _fallback->setTimerType(Qt::PreciseTimer);
            QObject::connect(_fallback.get(), &QTimer::timeout, [this] {
                _inWake = true;
                finishNow(SleepOutcome::Elapsed);
            });
            _fallback->start(std::min(_fallbackDuration, kLongestStep));
            pendingSleeps().insert(this);
            return;
        }
        _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { onReadable(); });
        pendingSleeps().insert(this);
    }
    void disarm() override {
        pendingSleeps().erase(this);
        if (_inWake) {
            // Inside the notifier's own signal: it goes once the event is over.
            if (_notifier) {
                _notifier->setEnabled(false);
                _notifier.release()->deleteLater();
            }
        }
        close();
        if (_inWake) disposeTimer(_fallback);
        else _fallback.reset();
    }

private:
    void onReadable() {
        std::uint64_t expirations = 0;
        if (::read(_fd, &expirations, sizeof expirations) != sizeof expirations) return;
        _inWake = true;
        finishNow(SleepOutcome::Elapsed);
    }
    void close() {
        _notifier.reset();
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

    nanoseconds _deadline;
    Millis _fallbackDuration;
    int _fd = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
    std::unique_ptr<QTimer> _fallback;
    bool _inWake = false;
};

// One QTimer for the timer's whole life: a repeating timer re-arms it at each firing rather than
// making a new one, so a step costs no allocation and no timer object going through the event loop.
class RealTimer final : public Timer {
public:
    RealTimer(Millis interval, bool repeating, std::function<void()> callback)
        : _interval(repeating ? std::max(interval, Millis(1)) : std::max(interval, Millis::zero())),
          _repeating(repeating),
          _callback(std::move(callback)),
          _deadline(steadyNow() + _interval),
          _timer(std::make_unique<QTimer>()) {
        begin(_interval);
    }

    // Each wait as `next` gives it.
    RealTimer(std::function<Millis()> next, std::function<void()> callback)
        : _interval(Millis(1)),
          _repeating(true),
          _next(std::move(next)),
          _callback(std::move(callback)),
          _timer(std::make_unique<QTimer>()) {
        const Millis first = std::max(_next(), Millis(1));
        _deadline = steadyNow() + first;
        begin(first);
    }

    ~RealTimer() override {
        if (_firing) {
            disposeTimer(_timer);
            *_firing = false;
        }
    }

    void stop() override {
        if (_timer) _timer->stop();
    }

    bool isActive() const override { return _timer && _timer->isActive(); }

private:
    void begin(Millis wait) {
        _timer->setSingleShot(true);
        _timer->setTimerType(wait < std::chrono::seconds(20) ? Qt::PreciseTimer : Qt::CoarseTimer);
        QObject::connect(_timer.get(), &QTimer::timeout, [this] { onTimeout(); });
        _timer->start(stepUntil(_deadline));
    }

    void onTimeout() {
        const Millis step = stepUntil(_deadline);
        if (step > Millis::zero()) {
            _timer->start(step);
            return;
        }
        if (_next) {
            // The wait runs from when it was given.
            const Millis wait = std::max(_next(), Millis(1));
            _deadline = steadyNow() + wait;
            _timer->start(stepUntil(_deadline));
        } else if (_repeating) {
            _deadline += _interval;
            // After a suspend or a long stall, skip the missed beats instead of firing them in a burst.
            if (_deadline <= steadyNow()) _deadline = steadyNow() + _interval;
            _timer->start(stepUntil(_deadline));
        }
        bool alive = true;
        _firing = &alive;
        const auto callback = _callback;  // survives the callback destroying this timer
        callback();
        if (alive) _firing = nullptr;
    }

    const Millis _interval;
    const bool _repeating;
    const std::function<Millis()> _next;
    const std::function<void()> _callback;
    nanoseconds _deadline{0};
    std::unique_ptr<QTimer> _timer;
    bool* _firing = nullptr;
};

}  // namespace

QDateTime RealClock::now() const { return QDateTime::currentDateTimeUtc(); }

std::chrono::nanoseconds RealClock::monotonic() const { return steadyNow(); }

QCoro::Task<SleepOutcome> RealClock::sleepFor(Millis duration, SleepCanceller canceller) {
    RealSleep sleep(duration, std::move(canceller));
    co_return co_await sleep.wait();
}

std::chrono::nanoseconds RealClock::continuousNow() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QCoro::Task<SleepOutcome> RealClock::sleepForContinuous(Millis duration, SleepCanceller canceller) {
    ContinuousSleep sleep(duration, std::move(canceller));
    co_return co_await sleep.wait();
}

void RealClock::endPendingSleeps() {
    // Each one resumed may end or start others; take them one at a time. A coroutine that keeps
    // sleeping anew after ClockGone would never end: the bound stops that.
    for (int left = 100000; left > 0 && !pendingSleeps().empty(); --left) (*pendingSleeps().begin())->abandon();
}

std::unique_ptr<Timer> RealClock::singleShot(Millis delay, std::function<void()> callback) {
    return std::make_unique<RealTimer>(delay, false, std::move(callback));
}

std::unique_ptr<Timer> RealClock::periodic(Millis interval, std::function<void()> callback) {
    return std::make_unique<RealTimer>(interval, true, std::move(callback));
}

std::unique_ptr<Timer> RealClock::repeating(std::function<Millis()> next, std::function<void()> callback) {
    return std::make_unique<RealTimer>(std::move(next), std::move(callback));
}

}  // namespace tamvo
