#include "os/linux/launch_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

namespace tamvo::os {
namespace test_launch_threads {

std::vector<int> cpusOf(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

cpu_set_t setOf(const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    return set;
}

// Runs the test thread on the given CPUs and gives it back its own when done.
class PinnedCaller {
public:
    explicit PinnedCaller(const std::vector<int>& cpus) {
        sched_getaffinity(0, sizeof _saved, &_saved);
        const cpu_set_t pinned = setOf(cpus);
        _pinned = sched_setaffinity(0, sizeof pinned, &pinned) == 0;
    }
    ~PinnedCaller() { sched_setaffinity(0, sizeof _saved, &_saved); }
    bool pinned() const { return _pinned; }

private:
    cpu_set_t _saved;
    bool _pinned = false;
};

struct Seen {
    bool ran = false;
    std::vector<int> allowed;
};

// Starts a thread beside the caller and answers what it saw, with the CPU the caller was on at the
// start (-1 when the caller moved while the thread was started, so that which CPU it left is not known).
Seen runBeside(int* callerCpu = nullptr) {
    Seen seen;
    const int before = sched_getcpu();
    std::thread thread = startThreadBeside([&seen] {
        cpu_set_t allowed;
        sched_getaffinity(0, sizeof allowed, &allowed);
        seen.allowed = cpusOf(allowed);
        seen.ran = true;
    });
    const int after = sched_getcpu();
    thread.join();
    if (callerCpu) *callerCpu = before == after ? before : -1;
    return seen;
}

std::vector<int> allowedCpus() {
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof allowed, &allowed);
    return cpusOf(allowed);
}

TEST(LaunchThreads, LeavesTheCreatorsCpuToItWhenAnotherIsAllowed) {
    const std::vector<int> cpus = allowedCpus();
    if (cpus.size() < 2) GTEST_SKIP() << "one CPU only";
    const std::vector<int> two{cpus[0], cpus[1]};
    PinnedCaller caller(two);
    ASSERT_TRUE(caller.pinned());
    // Whichever of the two the caller was on when it started the thread, the thread got the other.
    // A caller moved by the scheduler while it started the thread leaves that unknown: such a
    // round is played again.
    for (int round = 0; round < 100; ++round) {
        int callerCpu = -1;
        const Seen seen = runBeside(&callerCpu);
        if (callerCpu < 0) continue;
        EXPECT_TRUE(seen.ran);
        const int other = callerCpu == two[0] ? two[1] : two[0];
        EXPECT_EQ(seen.allowed, std::vector<int>{other}) << "the caller was on CPU " << callerCpu;
        return;
    }
    FAIL() << "the caller moved between its CPUs in every round";
}

TEST(LaunchThreads, RunsBesideTheCreatorOnItsOnlyCpu) {
    const std::vector<int> cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    PinnedCaller caller({cpus.back()});
    ASSERT_TRUE(caller.pinned());
    const Seen seen = runBeside();
    EXPECT_TRUE(seen.ran);
    EXPECT_EQ(seen.allowed, std::vector<int>{cpus.back()});
}

}  // namespace test_launch_threads
}  // namespace tamvo::os
