#include "os/linux/launch_threads.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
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

// Which CPUs the thread moves to, whatever this machine has.
TEST(LaunchThreads, AThreadLeavesItsCreatorsCpuWhenAnotherIsAllowed) {
    struct Case {
        const char* name;
        std::vector<int> allowed;
        int creator;
        std::vector<int> beside;
    };
    const Case cases[] = {
        {"the other of two", {0, 1}, 0, {1}},
        {"the first of two", {0, 1}, 1, {0}},
        {"the rest of three", {0, 2, 5}, 2, {0, 5}},
        {"far numbers", {700, 1023}, 1023, {700}},
        {"the only one", {3}, 3, {3}},
        {"a creator on a CPU not allowed", {0, 1}, 7, {0, 1}},
        {"a creator on no known CPU", {0, 1}, -1, {0, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(cpusOf(cpusBeside(setOf(c.allowed), c.creator)), c.beside) << c.name;
}

// The same for a real thread, on as many of this machine's CPUs as it has up to two: the thread
// started beside the caller gets the CPU the caller was not on, or shares the only one.
TEST(LaunchThreads, ARealThreadRunsOnTheCpusLeftToIt) {
    const std::vector<int> cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    for (const std::vector<int>& pinned : {std::vector<int>{cpus.back()}, std::vector<int>(cpus.begin(), cpus.begin() + std::min<std::size_t>(2, cpus.size()))}) {
        PinnedCaller caller(pinned);
        ASSERT_TRUE(caller.pinned());
        // A caller moved by the scheduler while it started the thread leaves unknown which CPU it
        // left: such a round is played again.
        bool known = false;
        for (int round = 0; round < 100 && !known; ++round) {
            int callerCpu = -1;
            const Seen seen = runBeside(&callerCpu);
            EXPECT_TRUE(seen.ran);
            if (callerCpu < 0) continue;
            known = true;
            std::vector<int> expected = pinned;
            if (pinned.size() == 2) expected = {callerCpu == pinned[0] ? pinned[1] : pinned[0]};
            EXPECT_EQ(seen.allowed, expected) << "the caller was on CPU " << callerCpu << " of " << pinned.size();
        }
        EXPECT_TRUE(known) << "the caller moved between its CPUs in every round";
    }
}

}  // namespace test_launch_threads
}  // namespace tamvo::os
