#include "os/linux/memory_release.h"

#include "clock/virtual_clock.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

namespace tamvo::os {
namespace test_memory_release {

// The private dirty KiB of the mapping that holds `address`, from /proc/self/smaps; -1 when not
// found.
long dirtyKiBAround(const void* address) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    const auto wanted = reinterpret_cast<std::uintptr_t>(address);
    static const QRegularExpression range(QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) "));
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QRegularExpressionMatch header = range.match(QString::fromLatin1(line));
        if (header.hasMatch()) {
            const auto from = header.captured(1).toULongLong(nullptr, 16);
            const auto to = header.captured(2).toULongLong(nullptr, 16);
            inside = wanted >= from && wanted < to;
        } else if (inside && line.startsWith("Private_Dirty:")) {
            return line.mid(14).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

// Goes `levels` calls deep, each frame writing 16 KiB, and answers a sum of what it wrote.
__attribute__((noinline)) long goDeep(int levels) {
    volatile char frame[16 * 1024];
    std::memset(const_cast<char*>(frame), levels & 0x7f, sizeof frame);
    const long here = frame[levels % sizeof frame];
    return levels > 0 ? here + goDeep(levels - 1) : here;
}

long expectedDepthSum(int levels) {
    long sum = 0;
    for (int level = levels; level >= 0; --level) sum += level & 0x7f;
    return sum;
}

constexpr int kLevels = 64;  // a megabyte of stack

// The main thread: what a deep call left behind goes back, and the stack works as before.
TEST(MemoryRelease, TheMainThreadsStackBelowTheCurrentDepthGoesBack) {
    volatile char marker = 1;
    ASSERT_EQ(goDeep(kLevels), expectedDepthSum(kLevels));
    const long before = dirtyKiBAround(const_cast<char*>(&marker));
    ASSERT_GE(before, 1024) << "the deep call did not dirty the stack";

    EXPECT_GE(releaseUnusedStack(), 960ul * 1024);
    const long after = dirtyKiBAround(const_cast<char*>(&marker));
    EXPECT_LE(after, before - 900);

    // Going as deep again finds zeroed pages and works.
    EXPECT_EQ(goDeep(kLevels), expectedDepthSum(kLevels));
}

// Frames still in use above the current depth keep what they hold.
__attribute__((noinline)) unsigned long releaseFromBelow() { return releaseUnusedStack(); }

TEST(MemoryRelease, FramesInUseKeepTheirContents) {
    char kept[32 * 1024];
    for (std::size_t i = 0; i < sizeof kept; ++i) kept[i] = static_cast<char>(i * 7 + 3);
    goDeep(kLevels);
    releaseFromBelow();
    for (std::size_t i = 0; i < sizeof kept; ++i) ASSERT_EQ(kept[i], static_cast<char>(i * 7 + 3)) << "at " << i;
}

// Another thread's stack is released by that thread.
TEST(MemoryRelease, AThreadReleasesItsOwnStack) {
    long before = -1;
    long after = -1;
    unsigned long released = 0;
    long again = 0;
    std::thread worker([&] {
        volatile char marker = 1;
        goDeep(kLevels);
        before = dirtyKiBAround(const_cast<char*>(&marker));
        released = releaseUnusedStack();
        after = dirtyKiBAround(const_cast<char*>(&marker));
        again = goDeep(kLevels);
    });
    worker.join();
    ASSERT_GE(before, 1024);
    EXPECT_GE(released, 960ul * 1024);
    EXPECT_LE(after, before - 900);
    EXPECT_EQ(again, expectedDepthSum(kLevels));
}

// What stays dirty below the frame that asks is a small margin (16 KiB), not the depth the start
// once reached: a thread that went a megabyte deep keeps little more than it had before.
TEST(MemoryRelease, LittleMoreThanTheFramesInUseStaysDirty) {
    long base = -1;
    long after = -1;
    std::thread worker([&] {
        volatile char marker = 1;
        base = dirtyKiBAround(const_cast<char*>(&marker));
        goDeep(kLevels);
        releaseFromBelow();
        after = dirtyKiBAround(const_cast<char*>(&marker));
    });
    worker.join();
    ASSERT_GE(base, 0);
    EXPECT_LE(after, base + 28) << "dirty KiB before the deep call " << base << ", after the release " << after;
}

// The whole release (heap and stack) is safe to call again and again.
TEST(MemoryRelease, TheWholeReleaseCanRepeat) {
    for (int round = 0; round < 3; ++round) {
        goDeep(8);
        releaseUnusedMemory();
    }
    EXPECT_EQ(goDeep(8), expectedDepthSum(8));
}

// The later release waits for its delay on the clock, and not at all once its handle is gone.
TEST(MemoryRelease, TheLaterReleaseComesAfterItsDelay) {
    VirtualClock virtualClock;
    ScopedClock scoped(virtualClock);
    volatile char marker = 1;
    const std::unique_ptr<Timer> release = releaseUnusedMemoryAfter(Millis(2000));
    ASSERT_EQ(goDeep(kLevels), expectedDepthSum(kLevels));
    const long before = dirtyKiBAround(const_cast<char*>(&marker));
    ASSERT_GE(before, 1024) << "the deep call did not dirty the stack";

    virtualClock.advance(Millis(1999));
    EXPECT_GE(dirtyKiBAround(const_cast<char*>(&marker)), before - 64) << "released before its delay";
    virtualClock.advance(Millis(1));
    EXPECT_LE(dirtyKiBAround(const_cast<char*>(&marker)), before - 900);
    EXPECT_FALSE(release->isActive());

    ASSERT_EQ(goDeep(kLevels), expectedDepthSum(kLevels));
    const long dirtyAgain = dirtyKiBAround(const_cast<char*>(&marker));
    std::unique_ptr<Timer> calledOff = releaseUnusedMemoryAfter(Millis(500));
    calledOff.reset();
    virtualClock.advance(Millis(1000));
    EXPECT_GE(dirtyKiBAround(const_cast<char*>(&marker)), dirtyAgain - 64) << "a called-off release still ran";
}

}  // namespace test_memory_release
}  // namespace tamvo::os
