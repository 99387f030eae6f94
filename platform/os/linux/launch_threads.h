#pragma once

#include <sched.h>

#include <functional>
#include <thread>

namespace tamvo::os {

// The CPUs a thread made on `creatorCpu` moves to, of those `allowed` to it: all but its creator's
// when at least one other is allowed, otherwise `allowed` as it is.
cpu_set_t cpusBeside(const cpu_set_t& allowed, int creatorCpu);

// Work begun beside the main thread while the app starts. Linux starts a new thread on the CPU of
// the thread that made it, and the two share that CPU until the scheduler moves one of them, which
// takes milliseconds on an idle or virtual machine: the start's main thread would lose that time to
// its own helper. A thread made here leaves its creator's CPU before it runs `work`, when at least
// one other CPU is allowed to it; otherwise it runs where it is.
std::thread startThreadBeside(std::function<void()> work);

}  // namespace tamvo::os
