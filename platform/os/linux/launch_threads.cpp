#include "os/linux/launch_threads.h"

#include <sched.h>

namespace tamvo::os {

namespace {

void leaveCpu(int cpu) {
    if (cpu < 0) return;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    if (!CPU_ISSET(cpu, &allowed) || CPU_COUNT(&allowed) < 2) return;
    CPU_CLR(cpu, &allowed);
    sched_setaffinity(0, sizeof allowed, &allowed);
}

}  // namespace

std::thread startThreadBeside(std::function<void()> work) {
    return std::thread([creatorCpu = sched_getcpu(), work = std::move(work)] {
        leaveCpu(creatorCpu);
        work();
    });
}

}  // namespace tamvo::os
