#include "server/memory_budget.h"

#include "clock/clock.h"
#include "os/linux/memory_release.h"

#include <algorithm>
#include <chrono>

namespace tamvo::backend {

namespace {

// Freed memory past this goes back to the system; less is left for the allocator to reuse.
constexpr qint64 kReleaseAfterBytes = 1024 * 1024;
// Frees come in bursts (many connections closing at once): one release after the burst.
constexpr std::chrono::milliseconds kReleaseDelay{200};

}  // namespace

MemoryBudget::MemoryBudget(qint64 maxBytes) : _max(maxBytes) {}

MemoryBudget::~MemoryBudget() = default;

void MemoryBudget::change(qint64 delta) {
    _used += delta;
    _peak = std::max(_peak, _used);
    if (delta < 0) freed(-delta);
}

void MemoryBudget::freed(qint64 bytes) {
    _freedSinceRelease += bytes;
    if (_freedSinceRelease < kReleaseAfterBytes || _release) return;
    _release = clock().singleShot(kReleaseDelay, [this] {
        _freedSinceRelease = 0;
        // The timer is this callback's own: it goes once the release is done.
        os::releaseUnusedMemory();
        auto done = std::move(_release);
    });
}

void BudgetShare::set(qint64 bytes) {
    if (!_budget || bytes == _bytes) return;
    _budget->change(bytes - _bytes);
    _bytes = bytes;
}

}  // namespace tamvo::backend
