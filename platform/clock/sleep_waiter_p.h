#pragma once

// Internals shared by the clocks; not for use outside platform/clock.

#include "clock.h"

#include <coroutine>
#include <cstdint>
#include <map>

namespace tamvo {

struct SleepCanceller::State {
    bool cancelled = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> listeners;

    std::uint64_t listen(std::function<void()> onCancel);
    void unlisten(std::uint64_t id);
};

namespace detail {

// One suspended sleep: it resumes its coroutine exactly once, with the outcome that came first.
// Lives inside the sleeping coroutine's frame; when that frame goes away first, its destructor
// withdraws every pending wake-up, so nothing resumes a dead coroutine.
class SleepWaiter {
public:
    explicit SleepWaiter(SleepCanceller canceller);
    virtual ~SleepWaiter();
    SleepWaiter(const SleepWaiter&) = delete;
    SleepWaiter& operator=(const SleepWaiter&) = delete;

    // The waiter itself stays put in the coroutine frame; what co_await sees is a copyable view.
    struct Awaiter {
        SleepWaiter* waiter;
        bool await_ready() const noexcept { return waiter->_finished; }
        void await_suspend(std::coroutine_handle<> handle) { waiter->suspend(handle); }
        SleepOutcome await_resume() const {
            if (waiter->_abandoned) throw ClockGone();
            return waiter->_outcome;
        }
    };
    Awaiter wait() { return Awaiter{this}; }

    // The clock is going away and will never end this wait: resumes the coroutine at once with
    // ClockGone thrown from its co_await, so that it unwinds instead of staying suspended for good.
    void abandon();

protected:
    // Starts the clock-specific wait. Called once, when the coroutine suspends.
    virtual void arm() = 0;
    // Withdraws the clock-specific wait; may be called more than once.
    virtual void disarm() = 0;
    // Default reaction to a cancel: wake through the event loop.
    virtual void onCancelled();

    // Resumes the coroutine at once (the clock's own wake-up path).
    void finishNow(SleepOutcome outcome);
    // Resumes the coroutine from the event loop; dropped when this waiter is gone by then.
    void finishLater(SleepOutcome outcome);

private:
    void suspend(std::coroutine_handle<> handle);
    void stopListening();

    std::shared_ptr<SleepCanceller::State> _canceller;
    std::uint64_t _listenerId = 0;
    std::coroutine_handle<> _handle;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    SleepOutcome _outcome = SleepOutcome::Elapsed;
    bool _finished = false;
    bool _wakePosted = false;
    bool _abandoned = false;
};

// Posts `fn` to the main event loop, or runs it at once when there is no application object.
void postToEventLoop(std::function<void()> fn);

}  // namespace detail
}  // namespace tamvo
