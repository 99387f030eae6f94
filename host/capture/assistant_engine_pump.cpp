#include "assistant_engine_pump.h"

#include "capture_log.h"
#include "product_bridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <coroutine>
#include <functional>
#include <mutex>
#include <utility>

namespace tamvo {

namespace {

// Runs `work` on a later turn of the main thread's event loop.
void onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

struct AssistantAudioChunkPump::Queue : std::enable_shared_from_this<Queue> {
    // The thread starts with the first job: an app that never streams to the assistant has no
    // thread (nor its stack and event loop) waiting for it.
    Queue() : context(std::make_unique<QObject>()) {
        thread.setObjectName(QStringLiteral("com.tamvo.assistant-audio"));
        context->moveToThread(&thread);
    }

    ~Queue() {
        if (begun.load()) {
            // The quit goes through the queue, so every job issued before it still runs.
            QMetaObject::invokeMethod(context.get(), [this] { thread.quit(); }, Qt::QueuedConnection);
            thread.wait();
        }
        context.reset();
        releaseWaiter();
    }

    void async(std::function<void()> job) {
        std::call_once(starting, [this] {
            thread.start();
            begun.store(true);
        });
        QMetaObject::invokeMethod(context.get(), std::move(job), Qt::QueuedConnection);
    }

    // --- on the queue only ---

    void drain() {
        if (sending || !ready) return;
        if (pending.size() >= chunkBytes) {
            sendChunk();
        } else if (flushing) {
            if (!pending.isEmpty()) {
                sendChunk();  // the short tail
                return;
            }
            active = false;
            flushing = false;
            releaseWaiter();
        }
    }

    void sendChunk() {
        QByteArray chunk = pending.left(chunkBytes);
        pending.remove(0, chunk.size());
        // What waited for the live decision is allowed only while it drains.
        liveBacklog = std::min(liveBacklog, pending.size());
        sending = true;
        onMainThread([weak = weak_from_this(), chunk = std::move(chunk), number = take] {
            sendOnMain(weak, chunk, number);
        });
    }

    void stop() {
        active = false;
        flushing = false;
        pending.clear();
        releaseWaiter();
    }

    static void append(const std::shared_ptr<Queue>& queue, const QByteArray& data);

    void releaseWaiter() {
        if (auto waiter = std::exchange(flushWaiter, nullptr)) waiter(cut);
    }

    // One "appendAssistantAudio" call; its answer and any failure are ignored. Then back to the
    // queue, where the next chunk may go, unless a newer take has begun meanwhile.
    static QCoro::Task<void> sendOnMain(std::weak_ptr<Queue> weak, QByteArray chunk, quint64 number) {
        try {
            QByteArray pcm = std::move(chunk);
            (void)co_await ProductBridge::appendAssistantAudio(std::move(pcm));
        } catch (...) {
        }
        if (const auto queue = weak.lock()) {
            queue->async([raw = queue.get(), number] {
                if (raw->take != number) return;
                raw->sending = false;
                raw->drain();
            });
        }
    }

    QThread thread;
    std::once_flag starting;
    std::atomic<bool> begun{false};
    std::unique_ptr<QObject> context;
    // The last take number handed out by start(); main thread.
    quint64 issued = 0;

    quint64 take = 0;
    bool active = false;
    bool ready = false;
    bool flushing = false;
    bool sending = false;
    bool cut = false;  // the backlog stopped the take's stream
    // The audio that was waiting when the take went live, less what has gone since.
    qsizetype liveBacklog = 0;
    QByteArray pending;
    std::function<void(bool cut)> flushWaiter;
};

namespace {

// Suspends the flushing coroutine until the queue reports the end of the stream, and whether it
// was cut short; it resumes on the main thread, exactly once.
class FlushAwaiter {
public:
    using Start = std::function<void(std::function<void(bool cut)> resume)>;
    explicit FlushAwaiter(Start start) : _start(std::move(start)), _cut(std::make_shared<bool>(false)) {}
    FlushAwaiter(FlushAwaiter&&) noexcept = default;
    FlushAwaiter& operator=(FlushAwaiter&&) = delete;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        _start([waiting, cut = _cut](bool wasCut) {
            *cut = wasCut;
            onMainThread([waiting] { waiting.resume(); });
        });
    }
    bool await_resume() const noexcept { return *_cut; }

private:
    Start _start;
    std::shared_ptr<bool> _cut;
};

}  // namespace

AssistantAudioChunkPump::AssistantAudioChunkPump() : _queue(std::make_shared<Queue>()) {}

AssistantAudioChunkPump::~AssistantAudioChunkPump() { cancel(); }

quint64 AssistantAudioChunkPump::start() {
    const quint64 number = ++_queue->issued;
    _queue->async([raw = _queue.get(), number] {
        // A flush of the previous take that still waits has nothing left to wait for.
        raw->releaseWaiter();
        raw->take = number;
        raw->active = true;
        raw->ready = false;
        raw->flushing = false;
        raw->sending = false;
        raw->cut = false;
        raw->liveBacklog = 0;
        raw->pending.clear();
    });
    return number;
}

void AssistantAudioChunkPump::append(const QByteArray& data) { Queue::append(_queue, data); }

std::function<void(const QByteArray&)> AssistantAudioChunkPump::sink() const {
    return [queue = _queue](const QByteArray& data) { Queue::append(queue, data); };
}

void AssistantAudioChunkPump::Queue::append(const std::shared_ptr<Queue>& queue, const QByteArray& data) {
    if (data.isEmpty()) return;
    queue->async([raw = queue.get(), data] {
        if (!raw->active) return;
        const qsizetype limit = raw->ready ? raw->liveBacklog + backlogLimit : preLiveLimit;
        if (raw->pending.size() >= limit) {
            // The UI layer is not keeping up, or the take never went live: streaming stops for
            // the rest of the take, which goes up whole at its end.
            CaptureLog::info(QStringLiteral("assistant"), QStringLiteral("stream-stopped"),
                             {{QStringLiteral("reason"), QStringLiteral("backlog")},
                              {QStringLiteral("live"), raw->ready},
                              {QStringLiteral("bytes"), static_cast<int64_t>(raw->pending.size())}});
            raw->cut = true;
            raw->stop();
            return;
        }
        raw->pending.append(data);
        raw->drain();
    });
}

void AssistantAudioChunkPump::markReady(quint64 take) {
    _queue->async([raw = _queue.get(), take] {
        if (raw->take != take || !raw->active) return;
        raw->ready = true;
        raw->liveBacklog = raw->pending.size();
        raw->drain();
    });
}

QCoro::Task<bool> AssistantAudioChunkPump::flush() {
    // Named locals only: GCC 12 destroys some temporaries of a co_await expression twice.
    const std::shared_ptr<Queue> queue = _queue;
    FlushAwaiter::Start start = [queue](std::function<void(bool)> resume) {
        queue->async([raw = queue.get(), resume = std::move(resume)]() mutable {
            if (!raw->active) {
                resume(raw->cut);
                return;
            }
            raw->flushing = true;
            raw->releaseWaiter();
            raw->flushWaiter = std::move(resume);
            raw->drain();
        });
    };
    FlushAwaiter awaiter(std::move(start));
    const bool cut = co_await std::move(awaiter);
    co_return cut;
}

void AssistantAudioChunkPump::cancel() {
    // Before the first take there is nothing to stop.
    if (!_queue->begun.load()) return;
    _queue->async([raw = _queue.get()] { raw->stop(); });
}

void AssistantAudioChunkPump::cancel(quint64 take) {
    _queue->async([raw = _queue.get(), take] {
        if (raw->take == take) raw->stop();
    });
}

}  // namespace tamvo
