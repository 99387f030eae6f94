#include "clock.h"

#include "real_clock.h"
#include "sleep_waiter_p.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tamvo {

namespace {
Clock* g_installed = nullptr;

// Never destroyed: a line logged from another thread while the process exits may still ask it.
RealClock& realClock() {
    static RealClock* const real = new RealClock;
    return *real;
}
}  // namespace

Clock& clock() { return g_installed ? *g_installed : realClock(); }

Clock* setClock(Clock* c) {
    Clock* previous = g_installed;
    g_installed = c;
    return previous;
}

ScopedClock::ScopedClock(Clock& c) : _previous(setClock(&c)) {}

ScopedClock::~ScopedClock() { setClock(_previous); }

Clock::~Clock() = default;

QCoro::Task<SleepOutcome> Clock::sleepForContinuous(Millis duration, SleepCanceller canceller) {
    return sleepFor(duration, std::move(canceller));
}
Timer::~Timer() = default;

const char* ClockGone::what() const noexcept { return "the clock was destroyed while a sleep waited on it"; }

std::uint64_t SleepCanceller::State::listen(std::function<void()> onCancel) {
    const std::uint64_t id = nextId++;
    listeners.emplace(id, std::move(onCancel));
    return id;
}

void SleepCanceller::State::unlisten(std::uint64_t id) { listeners.erase(id); }

SleepCanceller::SleepCanceller() : _state(std::make_shared<State>()) {}

void SleepCanceller::cancel() {
    if (_state->cancelled) return;
    _state->cancelled = true;
    // Taken out first: a listener may make its sleep stop listening.
    auto listeners = std::move(_state->listeners);
    _state->listeners.clear();
    for (auto& [id, fn] : listeners) fn();
}

bool SleepCanceller::isCancelled() const { return _state->cancelled; }

namespace detail {

void postToEventLoop(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

SleepWaiter::SleepWaiter(SleepCanceller canceller) : _canceller(canceller.state()) {
    if (_canceller->cancelled) {
        _outcome = SleepOutcome::Cancelled;
        _finished = true;
    }
}

SleepWaiter::~SleepWaiter() {
    // Derived parts are gone already; each derived destructor disarms its own wait.
    stopListening();
}

void SleepWaiter::suspend(std::coroutine_handle<> handle) {
    _handle = handle;
    _listenerId = _canceller->listen([this] { onCancelled(); });
    arm();
}

void SleepWaiter::onCancelled() { finishLater(SleepOutcome::Cancelled); }

void SleepWaiter::stopListening() {
    if (_listenerId) {
        _canceller->unlisten(_listenerId);
        _listenerId = 0;
    }
}

void SleepWaiter::finishNow(SleepOutcome outcome) {
    if (_finished) return;
    _finished = true;
    _outcome = outcome;
    stopListening();
    disarm();
    // Resuming may end the coroutine and destroy this waiter; nothing may follow.
    _handle.resume();
}

void SleepWaiter::abandon() {
    if (_finished) return;
    _finished = true;
    _abandoned = true;
    stopListening();
    disarm();
    // Unwinding may destroy this waiter; nothing may follow.
    _handle.resume();
}

void SleepWaiter::finishLater(SleepOutcome outcome) {
    if (_finished || _wakePosted) return;
    _wakePosted = true;
    _outcome = outcome;
    stopListening();
    disarm();
    std::weak_ptr<bool> alive = _alive;
    postToEventLoop([this, alive, outcome] {
        if (alive.expired()) return;
        _wakePosted = false;
        finishNow(outcome);
    });
}

}  // namespace detail
}  // namespace tamvo
