#include "screens/sign_in/sign_in_pulse.h"

namespace tamvo {

SignInPulse::SignInPulse(QObject* parent) : QObject(parent) {}

SignInPulse::~SignInPulse() = default;

void SignInPulse::start() {
    if (_started) return;
    _started = true;
    _startedAt = clock().monotonic();
    _syncTimer();
}

void SignInPulse::setTicking(bool ticking) {
    _wantTicks = ticking;
    _syncTimer();
}

void SignInPulse::_syncTimer() {
    if (_started && _wantTicks) {
        if (!_timer) _timer = clock().periodic(kTick, [this] { emit ticked(); });
    } else {
        _timer.reset();
    }
}

qreal SignInPulse::valueAt(std::chrono::nanoseconds elapsed) {
    const auto eachWay = std::chrono::duration_cast<std::chrono::nanoseconds>(kEachWay).count();
    if (elapsed.count() <= 0) return 0;
    const auto inCycle = elapsed.count() % (2 * eachWay);
    const qreal part = static_cast<qreal>(inCycle) / static_cast<qreal>(eachWay);
    return part <= 1 ? part : 2 - part;
}

std::chrono::nanoseconds SignInPulse::elapsed() const {
    if (!_started) return std::chrono::nanoseconds{0};
    return clock().monotonic() - _startedAt;
}

qreal SignInPulse::value() const { return valueAt(elapsed()); }

}  // namespace tamvo
