#include "os/linux/launch_threads.h"

#include <sched.h>

namespace tamvo::os {

cpu_set_t cpusBeside(const cpu_set_t& allowed, int creatorCpu) {
    cpu_set_t beside = allowed;
    if (creatorCpu >= 0 && creatorCpu < CPU_SETSIZE && CPU_ISSET(creatorCpu, &allowed) && CPU_COUNT(&allowed) >= 2)
        CPU_CLR(creatorCpu, &beside);
    return beside;
}

namespace {

void leaveCpu(int cpu) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const cpu_set_t beside = cpusBeside(allowed, cpu);
    if (!CPU_EQUAL(&beside, &allowed)) sched_setaffinity(0, sizeof beside, &beside);
}

}  // namespace

std::thread startThreadBeside(std::function<void()> work) {
    return std::thread([creatorCpu = sched_getcpu(), work = std::move(work)] {
        leaveCpu(creatorCpu);
        work();
    });
}

}  // namespace tamvo::os
