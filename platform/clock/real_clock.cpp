#include "real_clock.h"

#include "sleep_waiter_p.h"

#include <QTimer>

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

class RealSleep;

// The sleeps armed on the real clock and not yet over. Never destroyed: the end of the process may
// still look at it.
std::set<RealSleep*>& pendingSleeps() {
    static auto* const sleeps = new std::set<RealSleep*>;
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

class RealTimer final : public Timer {
public:
    RealTimer(Millis interval, bool repeating, std::function<void()> callback)
        : _interval(repeating ? std::max(interval, Millis(1)) : std::max(interval, Millis::zero())),
          _repeating(repeating),
          _callback(std::move(callback)),
          _deadline(steadyNow() + _interval),
          _timer(std::make_unique<QTimer>()) {
        _timer->setSingleShot(true);
        _timer->setTimerType(_interval < std::chrono::seconds(20) ? Qt::PreciseTimer : Qt::CoarseTimer);
        QObject::connect(_timer.get(), &QTimer::timeout, [this] { onTimeout(); });
        _timer->start(stepUntil(_deadline));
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
    void onTimeout() {
        const Millis step = stepUntil(_deadline);
        if (step > Millis::zero()) {
            _timer->start(step);
            return;
        }
        if (_repeating) {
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
    const std::function<void()> _callback;
    nanoseconds _deadline;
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

}  // namespace tamvo
