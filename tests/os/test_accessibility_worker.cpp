#include "os/accessibility_worker.h"

#include "clock/virtual_clock.h"
#include "os/fake/fake_accessibility.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace tamvo::test {
namespace test_accessibility_worker {

using namespace std::chrono_literals;
using os::AccessibilityLane;
using os::AccessibilityWorker;

// What a task on the virtual clock answered, and when.
struct Answer {
    bool done = false;
    std::optional<QString> value;
    std::chrono::nanoseconds at{0};
};

QCoro::Task<void> watch(QCoro::Task<std::optional<QString>> task, std::shared_ptr<Answer> answer) {
    answer->value = co_await std::move(task);
    answer->done = true;
    answer->at = clock().monotonic();
}

void settle() {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

// The work of a worker made on an existing accessibility runs from the event loop: the caller
// never runs it itself, held work gives nothing at its deadline, and work whose deadline passed
// before it began never begins.
TEST(AccessibilityWorker, WorkRunsFromTheLoopAndWorkPastItsDeadlineNeverBegins) {
    VirtualClock virtualClock;
    ScopedClock scoped(virtualClock);
    os::FakeAccessibility accessibility;
    accessibility.addApplication(7, QStringLiteral("Editor"));
    AccessibilityWorker worker(accessibility);
    const auto title = [](os::Accessibility& ax) { return ax.attribute(ax.applicationElement(7), QStringLiteral("AXTitle")).as<QString>().value_or(QString()); };

    auto first = std::make_shared<Answer>();
    watch(worker.run<QString>(AccessibilityLane::now, 50ms, title), first);
    EXPECT_FALSE(first->done);
    EXPECT_EQ(worker.begun(), 0);
    settle();
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->value, QStringLiteral("Editor"));
    EXPECT_EQ(first->at, virtualClock.monotonic());

    worker.hold();
    const auto start = virtualClock.monotonic();
    auto late = std::make_shared<Answer>();
    watch(worker.run<QString>(AccessibilityLane::background, 50ms, title), late);
    virtualClock.advance(49ms);
    settle();
    EXPECT_FALSE(late->done);
    virtualClock.advance(1ms);
    settle();
    ASSERT_TRUE(late->done);
    EXPECT_EQ(late->value, std::nullopt);
    EXPECT_EQ(late->at - start, 50ms);
    EXPECT_EQ(worker.held(), 1);
    worker.release();
    settle();
    EXPECT_EQ(worker.begun(), 1);
}

// A work item that blocks until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// A worker made on a factory runs each lane on a thread of its own: work that does not answer
// leaves the caller at its deadline, holds up only its own lane, and the work queued behind it
// whose deadline passed meanwhile never begins.
TEST(AccessibilityWorker, LanesRunOnThreadsOfTheirOwnAndTheCallerGoesOnAtTheDeadline) {
    Gate gate;
    AccessibilityWorker worker([] {
        auto accessibility = std::make_unique<os::FakeAccessibility>();
        accessibility->addApplication(7, QStringLiteral("Editor"));
        return accessibility;
    });
    // Whatever happens below, the blocked work ends before the worker waits for its threads.
    const std::shared_ptr<void> opener(nullptr, [&gate](void*) { gate.release(); });
    const auto blocked = [&gate](os::Accessibility&) {
        gate.wait();
        return QStringLiteral("late");
    };
    const auto threadName = [](os::Accessibility&) { return QThread::currentThread()->objectName(); };

    // The main thread is not the one that waits: the caller's task ends at its deadline while the
    // work is still blocked.
    EXPECT_EQ(run(worker.run<QString>(AccessibilityLane::now, 100ms, blocked)), std::nullopt);
    // Queued behind the blocked work: nothing by the deadline.
    EXPECT_EQ(run(worker.run<QString>(AccessibilityLane::now, 50ms, threadName)), std::nullopt);
    // The other lane is free meanwhile, on a thread of its own.
    const std::optional<QString> background = run(worker.run<QString>(AccessibilityLane::background, 5000ms, threadName));
    ASSERT_TRUE(background.has_value());
    EXPECT_NE(*background, QThread::currentThread()->objectName());
    EXPECT_EQ(*background, QStringLiteral("tamvo-accessibility-peeks"));

    gate.release();
    // The lane goes on with its next work: the one whose caller gave up is skipped.
    EXPECT_EQ(run(worker.run<QString>(AccessibilityLane::now, 5000ms, threadName)), QStringLiteral("tamvo-accessibility"));
    EXPECT_EQ(worker.begun(), 3);
}

}  // namespace test_accessibility_worker
}  // namespace tamvo::test
