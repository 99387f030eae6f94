#pragma once

#include "os/accessibility.h"

#include "clock/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tamvo::os {

// Which line of work a read waits in. What a take or a rewrite needs now never queues behind the
// selection tracking's background peeks, each of which may walk a large tree.
enum class AccessibilityLane { now, background };

// Accessibility work away from the main thread. Every accessibility call waits for the other
// application to answer, and a busy one (a large document, a deep tree) or a hung one answers
// late: on the main thread the whole app would wait as long. The worker runs the work of each lane
// in order on a thread of its own, with an Accessibility of its own (its own bus connection) made
// and used only there; the caller co_awaits the answer for at most a deadline, after which it goes
// on without it and the answer is dropped whenever it comes. Work whose deadline passed before it
// began is not begun.
//
// Made on a real Accessibility's factory it runs threads; made on an existing Accessibility (the
// fakes of tests) it runs the work on the main thread, from the event loop, so that a test sees
// the same asynchrony and can hold work back as a hung application would. Main thread only, but
// for the work itself.
class AccessibilityWorker : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<Accessibility>()>;

    // Threads for the lanes, each making its Accessibility with `make` there, on first use.
    explicit AccessibilityWorker(Factory make);
    // The work runs on `accessibility`, on the main thread, from the event loop.
    explicit AccessibilityWorker(Accessibility& accessibility);
    ~AccessibilityWorker() override;
    AccessibilityWorker(const AccessibilityWorker&) = delete;
    AccessibilityWorker& operator=(const AccessibilityWorker&) = delete;

    // Runs `work` (a callable taking Accessibility& and answering a T) in `lane` and answers its
    // result, or nothing when it did not come within `deadline`. `work` runs on the lane's
    // thread: it captures what it needs by value. The work goes out at once, before the answer
    // is awaited.
    template <typename T, typename Work>
    QCoro::Task<std::optional<T>> run(AccessibilityLane lane, Millis deadline, Work work);

    // Whether this process may read other applications' trees, as last seen by the work (a
    // threaded worker never asks on the caller's thread; before it has asked, it assumes so).
    bool isTrusted() const;

    // Holds back the work not begun yet, as an application that does not answer would, until
    // release(). Only where the work runs from the event loop (tests).
    void hold();
    void release();
    // Work begun, in all, and work held back now (for tests).
    int begun() const { return _begun; }
    int held() const { return static_cast<int>(_held.size()); }

    // One piece of work and its answer, shared by the caller and the lane.
    struct Job {
        virtual ~Job() = default;
        virtual void execute(Accessibility& accessibility) = 0;
        std::mutex mutex;
        bool done = false;
        bool abandoned = false;
        // Fired on the main thread once the answer is in.
        SleepCanceller answered;
    };

private:
    template <typename T>
    struct TypedJob final : Job {
        std::function<T(Accessibility&)> work;
        std::optional<T> result;
        void execute(Accessibility& accessibility) override {
            T value = work(accessibility);
            const std::lock_guard lock(mutex);
            result = std::move(value);
        }
        std::optional<T> take() {
            const std::lock_guard lock(mutex);
            if (!result) abandoned = true;
            return std::move(result);
        }
    };

    class Lane;

    void submit(AccessibilityLane lane, std::shared_ptr<Job> job);
    template <typename T>
    static QCoro::Task<std::optional<T>> answerOf(std::shared_ptr<TypedJob<T>> job, Millis deadline);
    // Runs `job` here unless it was abandoned, then tells its caller.
    void execute(Accessibility& accessibility, const std::shared_ptr<Job>& job, bool refreshTrust);
    static QCoro::Task<void> waitFor(std::shared_ptr<Job> job, Millis deadline);

    Accessibility* _inline = nullptr;
    std::array<std::unique_ptr<Lane>, 2> _lanes;
    std::atomic<bool> _trusted{true};
    bool _holding = false;
    std::vector<std::shared_ptr<Job>> _held;
    std::atomic<int> _begun{0};
};

template <typename T, typename Work>
QCoro::Task<std::optional<T>> AccessibilityWorker::run(AccessibilityLane lane, Millis deadline, Work work) {
    auto job = std::make_shared<TypedJob<T>>();
    job->work = std::move(work);
    submit(lane, job);
    return answerOf<T>(std::move(job), deadline);
}

template <typename T>
QCoro::Task<std::optional<T>> AccessibilityWorker::answerOf(std::shared_ptr<TypedJob<T>> job, Millis deadline) {
    // Nothing of the worker is touched here: it may be gone by the time the answer is.
    co_await waitFor(job, deadline);
    co_return job->take();
}

}  // namespace tamvo::os
