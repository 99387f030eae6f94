#include "virtual_clock.h"

#include "sleep_waiter_p.h"

#include <algorithm>
#include <deque>
#include <map>
#include <variant>

namespace tamvo {

namespace {

using std::chrono::nanoseconds;

class VirtualSleep;

struct TimerState {
    std::function<void()> callback;
    nanoseconds interval{0};
    bool repeating = false;
    // Set for a timer whose every wait is asked for anew (interval is then unused).
    std::function<Millis()> next;
    bool active = true;
};

// Deadline first, then the order of scheduling.
using Key = std::pair<nanoseconds, std::uint64_t>;
using Entry = std::variant<VirtualSleep*, std::shared_ptr<TimerState>>;

}  // namespace

struct VirtualClock::Core {
    nanoseconds monotonic = std::chrono::hours(1);
    QDateTime wallBase;
    nanoseconds wallBaseMonotonic = std::chrono::hours(1);
    std::uint64_t nextSeq = 1;
    std::map<Key, Entry> queue;
    // Cancelled sleeps wait here for the event loop or the next advance(), whichever comes first.
    std::deque<VirtualSleep*> cancelled;
    bool flushPosted = false;
    // Set once the clock is being destroyed: nothing waits on this core any more.
    bool closed = false;

    Key schedule(nanoseconds delay, Entry entry) {
        const Key key{monotonic + std::max(delay, nanoseconds::zero()), nextSeq++};
        queue.emplace(key, std::move(entry));
        return key;
    }
    void moveTo(nanoseconds t) { monotonic = std::max(monotonic, t); }
    void queueCancelled(VirtualSleep* sleep, const std::shared_ptr<Core>& self);
    void flushCancelled();
    void abandonSleeps();
};

namespace {

class VirtualSleep final : public detail::SleepWaiter {
public:
    VirtualSleep(std::shared_ptr<VirtualClock::Core> core, Millis duration, SleepCanceller canceller)
        : SleepWaiter(std::move(canceller)), _core(core), _duration(std::max(duration, Millis::zero())) {}

    ~VirtualSleep() override {
        disarm();
        if (auto core = _core.lock()) {
            auto& c = core->cancelled;
            c.erase(std::remove(c.begin(), c.end(), this), c.end());
        }
    }

    void elapse() {
        _key.reset();  // already taken off the queue
        finishNow(SleepOutcome::Elapsed);
    }
    void wakeCancelled() { finishNow(SleepOutcome::Cancelled); }
    void abandonNow() {
        _key.reset();  // already taken off the queue
        abandon();
    }

protected:
    void arm() override {
        if (auto core = _core.lock()) _key = core->schedule(_duration, this);
    }
    void disarm() override {
        if (!_key) return;
        if (auto core = _core.lock()) core->queue.erase(*_key);
        _key.reset();
    }
    void onCancelled() override {
        disarm();
        if (auto core = _core.lock()) core->queueCancelled(this, core);
    }

private:
    std::weak_ptr<VirtualClock::Core> _core;
    Millis _duration;
    std::optional<Key> _key;
};

class VirtualTimer final : public Timer {
public:
    VirtualTimer(std::shared_ptr<VirtualClock::Core> core, std::shared_ptr<TimerState> state)
        : _core(core), _state(std::move(state)) {
        core->schedule(_state->next ? std::max(_state->next(), Millis(1)) : _state->interval, _state);
    }
    ~VirtualTimer() override { stop(); }

    void stop() override {
        _state->active = false;
        if (auto core = _core.lock()) {
            // A periodic timer re-arms under a new key; find it by its state.
            for (auto it = core->queue.begin(); it != core->queue.end(); ++it) {
                const auto* timer = std::get_if<std::shared_ptr<TimerState>>(&it->second);
                if (timer && *timer == _state) {
                    core->queue.erase(it);
                    break;
                }
            }
        }
    }

    bool isActive() const override { return _state->active; }

private:
    std::weak_ptr<VirtualClock::Core> _core;
    std::shared_ptr<TimerState> _state;
};

}  // namespace

void VirtualClock::Core::queueCancelled(VirtualSleep* sleep, const std::shared_ptr<Core>& self) {
    cancelled.push_back(sleep);
    if (flushPosted) return;
    flushPosted = true;
    std::weak_ptr<Core> weak = self;
    detail::postToEventLoop([weak] {
        if (auto core = weak.lock()) core->flushCancelled();
    });
}

void VirtualClock::Core::flushCancelled() {
    flushPosted = false;
    while (!cancelled.empty()) {
        VirtualSleep* sleep = cancelled.front();
        cancelled.pop_front();
        sleep->wakeCancelled();
    }
}

void VirtualClock::Core::abandonSleeps() {
    // One at a time and always from the live containers: an unwinding task may end other sleeps
    // (which take themselves out) but can start no new one on a closed core.
    for (;;) {
        if (!cancelled.empty()) {
            VirtualSleep* sleep = cancelled.front();
            cancelled.pop_front();
            sleep->abandonNow();
            continue;
        }
        const auto it = std::find_if(queue.begin(), queue.end(),
                                     [](const auto& item) { return std::holds_alternative<VirtualSleep*>(item.second); });
        if (it == queue.end()) break;
        VirtualSleep* sleep = std::get<VirtualSleep*>(it->second);
        queue.erase(it);
        sleep->abandonNow();
    }
}

VirtualClock::VirtualClock(QDateTime start) : _core(std::make_shared<Core>()) {
    _core->wallBase = start.isValid() ? start.toUTC()
                                      : QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
}

VirtualClock::~VirtualClock() {
    // A pending sleep can never end now. Left suspended, its task's frame and everything it holds
    // would never be freed; unwound, it lets go of them without running on as if time had passed.
    _core->closed = true;
    _core->abandonSleeps();
}

QDateTime VirtualClock::now() const {
    const auto since = std::chrono::duration_cast<Millis>(_core->monotonic - _core->wallBaseMonotonic);
    return _core->wallBase.addMSecs(since.count());
}

std::chrono::nanoseconds VirtualClock::monotonic() const { return _core->monotonic; }

QCoro::Task<SleepOutcome> VirtualClock::sleepForContinuous(Millis duration, SleepCanceller canceller) {
    ++_continuousSleeps;
    return sleepFor(duration, std::move(canceller));
}

QCoro::Task<SleepOutcome> VirtualClock::sleepFor(Millis duration, SleepCanceller canceller) {
    // A task unwinding from this clock's destructor may try to sleep again.
    if (_core->closed) throw ClockGone();
    ++_sleeps;
    VirtualSleep sleep(_core, duration, std::move(canceller));
    co_return co_await sleep.wait();
}

std::unique_ptr<Timer> VirtualClock::singleShot(Millis delay, std::function<void()> callback) {
    auto state = std::make_shared<TimerState>();
    state->callback = std::move(callback);
    state->interval = std::max(delay, Millis::zero());
    return std::make_unique<VirtualTimer>(_core, std::move(state));
}

std::unique_ptr<Timer> VirtualClock::periodic(Millis interval, std::function<void()> callback) {
    auto state = std::make_shared<TimerState>();
    state->callback = std::move(callback);
    state->interval = std::max(interval, Millis(1));
    state->repeating = true;
    return std::make_unique<VirtualTimer>(_core, std::move(state));
}

std::unique_ptr<Timer> VirtualClock::repeating(std::function<Millis()> next, std::function<void()> callback) {
    auto state = std::make_shared<TimerState>();
    state->callback = std::move(callback);
    state->next = std::move(next);
    state->repeating = true;
    return std::make_unique<VirtualTimer>(_core, std::move(state));
}

void VirtualClock::advance(std::chrono::nanoseconds by) {
    // Held for the whole run: a callback may destroy this clock.
    const std::shared_ptr<Core> core = _core;
    const nanoseconds target = core->monotonic + std::max(by, nanoseconds::zero());
    core->flushCancelled();
    while (!core->closed && !core->queue.empty() && core->queue.begin()->first.first <= target) {
        auto it = core->queue.begin();
        const nanoseconds deadline = it->first.first;
        Entry entry = std::move(it->second);
        core->queue.erase(it);
        core->moveTo(deadline);
        if (auto* sleep = std::get_if<VirtualSleep*>(&entry)) {
            (*sleep)->elapse();
        } else {
            const auto state = std::get<std::shared_ptr<TimerState>>(entry);
            if (state->next) {
                core->schedule(std::max(state->next(), Millis(1)), state);
            } else if (state->repeating) {
                core->schedule(state->interval, state);
            } else {
                state->active = false;
            }
            const auto callback = state->callback;  // survives the callback destroying its timer
            callback();
        }
        core->flushCancelled();
    }
    core->moveTo(target);
}

void VirtualClock::setNow(const QDateTime& wallClock) {
    _core->wallBase = wallClock.toUTC();
    _core->wallBaseMonotonic = _core->monotonic;
}

std::size_t VirtualClock::pendingCount() const { return _core->queue.size(); }

}  // namespace tamvo
