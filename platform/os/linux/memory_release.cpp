#include "os/linux/memory_release.h"

#include <cstdint>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tamvo::os {

namespace {

// What stays below the current depth: madvise's own small frame, and room for a signal handler's
// frame that may arrive right after (the kernel only delivers it on the way back from madvise, once
// the pages are released). Nothing below the current depth is in use, so this is only a margin;
// whatever is kept stays dirty for as long as the app runs.
constexpr std::uintptr_t kKeptBelow = 16 * 1024;

}  // namespace

unsigned long releaseUnusedStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* lowest = nullptr;
    size_t size = 0;
    const int found = pthread_attr_getstack(&attributes, &lowest, &size);
    pthread_attr_destroy(&attributes);
    if (found != 0 || !lowest || size == 0) return 0;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    volatile char depth = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&depth);
    const auto low = (reinterpret_cast<std::uintptr_t>(lowest) + page - 1) & ~(page - 1);
    if (here < low + kKeptBelow) return 0;
    const std::uintptr_t high = (here - kKeptBelow) & ~(page - 1);
    if (high <= low) return 0;
    // The main thread's stack reaches further down than it has grown so far: only the part that is
    // mapped is released (madvise answers ENOMEM for the rest, after doing that part).
    madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
    return static_cast<unsigned long>(high - low);
}

void releaseUnusedMemory() {
    malloc_trim(0);
    releaseUnusedStack();
}

std::unique_ptr<Timer> releaseUnusedMemoryAfter(Millis delay) {
    return clock().singleShot(delay, [] { releaseUnusedMemory(); });
}

}  // namespace tamvo::os
