#include "os/accessibility_worker.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>

namespace tamvo::os {

namespace {

// How often a lane's thread asks again whether the process is trusted, at most.
constexpr std::chrono::seconds kTrustRefresh{2};

}  // namespace

// One lane's thread. Its Accessibility is made there on the first piece of work and goes with the
// thread; the inbox lives there, so work posted to it runs there, in order.
class AccessibilityWorker::Lane final : public QThread {
public:
    Lane(AccessibilityWorker& worker, Factory make, const QString& name) : _worker(worker), _make(std::move(make)) {
        setObjectName(name);
        _inbox.moveToThread(this);
        start();
    }
    ~Lane() override {
        quit();
        // Each call into another application ends by its own time-out: the thread ends soon.
        wait();
    }

    void post(std::shared_ptr<Job> job) {
        QMetaObject::invokeMethod(
            &_inbox,
            [this, job = std::move(job)] {
                if (!_accessibility) _accessibility = _make();
                const auto now = std::chrono::steady_clock::now();
                const bool refresh = now - _trustAskedAt >= kTrustRefresh;
                if (refresh) _trustAskedAt = now;
                _worker.execute(*_accessibility, job, refresh);
            },
            Qt::QueuedConnection);
    }

protected:
    void run() override {
        exec();
        // Made here, it goes here: its bus connection belongs to this thread.
        _accessibility.reset();
        _inbox.moveToThread(nullptr);
    }

private:
    AccessibilityWorker& _worker;
    Factory _make;
    QObject _inbox;
    std::unique_ptr<Accessibility> _accessibility;
    std::chrono::steady_clock::time_point _trustAskedAt{};
};

AccessibilityWorker::AccessibilityWorker(Factory make) {
    _lanes[0] = std::make_unique<Lane>(*this, make, QStringLiteral("tamvo-accessibility"));
    _lanes[1] = std::make_unique<Lane>(*this, make, QStringLiteral("tamvo-accessibility-peeks"));
}

AccessibilityWorker::AccessibilityWorker(Accessibility& accessibility) : _inline(&accessibility) {}

AccessibilityWorker::~AccessibilityWorker() {
    // The threads end before the members their work reports to.
    for (auto& lane : _lanes) lane.reset();
}

bool AccessibilityWorker::isTrusted() const { return _inline ? _inline->isTrusted() : _trusted.load(); }

void AccessibilityWorker::hold() { _holding = true; }

void AccessibilityWorker::release() {
    _holding = false;
    for (std::shared_ptr<Job>& job : std::exchange(_held, {})) submit(AccessibilityLane::now, std::move(job));
}

void AccessibilityWorker::submit(AccessibilityLane lane, std::shared_ptr<Job> job) {
    if (!_inline) {
        _lanes[lane == AccessibilityLane::now ? 0 : 1]->post(std::move(job));
        return;
    }
    if (_holding) {
        _held.push_back(std::move(job));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, job = std::move(job)] { execute(*_inline, job, false); }, Qt::QueuedConnection);
}

void AccessibilityWorker::execute(Accessibility& accessibility, const std::shared_ptr<Job>& job, bool refreshTrust) {
    {
        const std::lock_guard lock(job->mutex);
        if (job->abandoned) return;
    }
    ++_begun;
    if (refreshTrust) _trusted = accessibility.isTrusted();
    job->execute(accessibility);
    {
        const std::lock_guard lock(job->mutex);
        job->done = true;
    }
    // The caller's wait ends on the main thread, through its event loop.
    QMetaObject::invokeMethod(
        this, [answered = job->answered]() mutable { answered.cancel(); }, Qt::QueuedConnection);
}

QCoro::Task<void> AccessibilityWorker::waitFor(std::shared_ptr<Job> job, Millis deadline) {
    {
        const std::lock_guard lock(job->mutex);
        if (job->done) co_return;
    }
    co_await clock().sleepFor(deadline, job->answered);
}

}  // namespace tamvo::os
