#include "screens/sign_in/sign_in_pulse.h"

namespace tamvo {

SignInPulse::SignInPulse(QObject* parent) : QObject(parent) {}

SignInPulse::~SignInPulse() = default;

void SignInPulse::start() {
    if (_timer) return;
    _startedAt = clock().monotonic();
    _timer = clock().periodic(kTick, [this] { emit ticked(); });
}

qreal SignInPulse::valueAt(std::chrono::nanoseconds elapsed) {
    const auto eachWay = std::chrono::duration_cast<std::chrono::nanoseconds>(kEachWay).count();
    if (elapsed.count() <= 0) return 0;
    const auto inCycle = elapsed.count() % (2 * eachWay);
    const qreal part = static_cast<qreal>(inCycle) / static_cast<qreal>(eachWay);
    return part <= 1 ? part : 2 - part;
}

std::chrono::nanoseconds SignInPulse::elapsed() const {
    if (!_timer) return std::chrono::nanoseconds{0};
    return clock().monotonic() - _startedAt;
}

qreal SignInPulse::value() const { return valueAt(elapsed()); }

}  // namespace tamvo
