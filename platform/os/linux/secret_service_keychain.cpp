#include "os/linux/secret_service_keychain.h"

#include "clock/clock.h"

#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace tamvo::os {

struct SecretServiceKeychain::Pending {
    std::mutex mutex;
    bool done = false;
    KeychainReadResult result;
    // While a caller waits for it: an object of the caller's thread, and what ends the wait.
    QObject* waiter = nullptr;
    SleepCanceller wake;

    // Only the first outcome counts.
    void finish(KeychainReadResult outcome) {
        const std::lock_guard lock(mutex);
        if (done) return;
        done = true;
        result = std::move(outcome);
        // The caller's wait ends on its own thread, through its event loop.
        if (waiter) QMetaObject::invokeMethod(waiter, [wake = wake]() mutable { wake.cancel(); }, Qt::QueuedConnection);
    }
};

namespace {

using Pending = SecretServiceKeychain::Pending;

// The service and account of the item prepareKeyring() asks for, which nothing stores.
constexpr char kPreparationService[] = "tamvo-keyring-preparation";
using JobMaker = std::function<QKeychain::Job*(QObject* parent)>;

KeychainReadResult keyringUnavailable(const QString& detail) {
    return {std::nullopt, KeychainError{KeychainError::Code::unavailable, detail}};
}

KeychainReadResult keyringEnded() { return keyringUnavailable(QStringLiteral("The keyring thread has ended.")); }

KeychainError errorOf(const QKeychain::Job& job) {
    using C = KeychainError::Code;
    switch (job.error()) {
    case QKeychain::EntryNotFound: return {C::itemNotFound, {}};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied: return {C::interactionNotAllowed, job.errorString()};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented: return {C::unavailable, job.errorString()};
    default: return {C::failed, job.errorString()};
    }
}

KeychainReadResult outcomeOf(QKeychain::Job& job) {
    if (job.error() != QKeychain::NoError) return {std::nullopt, errorOf(job)};
    if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(&job)) return {read->binaryData(), std::nullopt};
    return {};
}

// The keyring thread of the process: one, started once and ended once. Its jobs are children of
// an object living on it, so that whatever is still under way when it ends goes with it there.
class KeyringThread {
public:
    static KeyringThread& instance() {
        static KeyringThread thread;
        return thread;
    }

    ~KeyringThread() { stop(); }

    // Runs `make`'s job on the thread and hands its outcome to `pending`; false once ended.
    bool run(const std::shared_ptr<Pending>& pending, JobMaker make) {
        const std::lock_guard lock(_mutex);
        if (_ended) return false;
        startLocked();
        std::erase_if(_underWay, [](const std::weak_ptr<Pending>& job) { return job.expired(); });
        _underWay.push_back(pending);
        QMetaObject::invokeMethod(
            _context,
            [context = _context, pending, make = std::move(make)] {
                QKeychain::Job* job = make(context);
                job->setAutoDelete(false);
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, job, [pending](QKeychain::Job* done) {
                    pending->finish(outcomeOf(*done));
                    done->deleteLater();
                });
                job->start();
            },
            Qt::QueuedConnection);
        return true;
    }

    void stop() {
        std::unique_ptr<QThread> thread;
        std::vector<std::weak_ptr<Pending>> underWay;
        {
            const std::lock_guard lock(_mutex);
            if (_ended) return;
            _ended = true;
            thread = std::move(_thread);
            underWay = std::move(_underWay);
        }
        if (thread) {
            thread->quit();
            thread->wait();
        }
        // Nothing answers them any more; whoever still waits hears so at once.
        for (const std::weak_ptr<Pending>& job : underWay)
            if (const std::shared_ptr<Pending> pending = job.lock()) pending->finish(keyringEnded());
    }

private:
    KeyringThread() = default;

    void startLocked() {
        if (_thread || _ended) return;
        _thread = std::make_unique<QThread>();
        _thread->setObjectName(QStringLiteral("keyring"));
        _context = new QObject();
        _context->moveToThread(_thread.get());
        QObject::connect(_thread.get(), &QThread::finished, _context, &QObject::deleteLater);
        _thread->start();
    }

    std::mutex _mutex;
    bool _ended = false;
    std::unique_ptr<QThread> _thread;
    // Lives on the thread and is deleted there as it ends.
    QObject* _context = nullptr;
    std::vector<std::weak_ptr<Pending>> _underWay;
};

std::shared_ptr<Pending> submit(JobMaker make) {
    auto pending = std::make_shared<Pending>();
    if (!KeyringThread::instance().run(pending, std::move(make))) pending->finish(keyringEnded());
    return pending;
}

std::shared_ptr<Pending> submitRead(const QString& service, const QString& account) {
    return submit([service, account](QObject* parent) {
        auto* job = new QKeychain::ReadPasswordJob(service, parent);
        job->setKey(account);
        return job;
    });
}

}  // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds jobTimeout) : _jobTimeout(jobTimeout) {}

SecretServiceKeychain::~SecretServiceKeychain() = default;

void SecretServiceKeychain::stopKeyringThread() { KeyringThread::instance().stop(); }

void SecretServiceKeychain::prepareKeyring() {
    // The keyring library sets itself up with its first job (its bus connection, the Secret
    // Service's proxy, an encrypted session: tens of milliseconds on a busy desktop) and keeps
    // that for every later job. This job looks for an item nothing stores, so that the set-up
    // happens now, beside the caller, while no stored secret is read (a search that matches
    // nothing has nothing to unlock either); its outcome is dropped, and nobody waits for it.
    submitRead(QString::fromLatin1(kPreparationService), QString::fromLatin1(kPreparationService));
}

QCoro::Task<KeychainReadResult> SecretServiceKeychain::await(std::shared_ptr<Pending> pending, std::chrono::milliseconds timeout) {
    QObject waiter;
    const SleepCanceller wake;
    {
        const std::lock_guard lock(pending->mutex);
        if (pending->done) co_return pending->result;
        pending->waiter = &waiter;
        pending->wake = wake;
    }
    // However the wait ends (the sleep may end by throwing, as the app goes), the keyring's thread
    // no longer sees the waiter before it goes.
    struct WaiterGone {
        Pending& pending;
        ~WaiterGone() {
            const std::lock_guard lock(pending.mutex);
            pending.waiter = nullptr;
        }
    };
    std::optional<WaiterGone> gone(std::in_place, *pending);
    co_await clock().sleepFor(std::chrono::duration_cast<Millis>(timeout), wake);
    gone.reset();
    const std::lock_guard lock(pending->mutex);
    if (pending->done) co_return pending->result;
    // The job goes on by itself, and its outcome is dropped whenever the keyring answers.
    co_return keyringUnavailable(QStringLiteral("The keyring did not answer in time."));
}

namespace {

// The end of the last call asked for: each call waits for the one before it. Main thread only.
SleepCanceller& lastCallEnded() {
    static SleepCanceller ended = [] {
        SleepCanceller none;
        none.cancel();
        return none;
    }();
    return ended;
}

// Marks a call's end, however it ends.
class CallEnd {
public:
    explicit CallEnd(SleepCanceller ended) : _ended(std::move(ended)) {}
    ~CallEnd() { _ended.cancel(); }
    CallEnd(const CallEnd&) = delete;
    CallEnd& operator=(const CallEnd&) = delete;

private:
    SleepCanceller _ended;
};

}  // namespace

QCoro::Task<void> SecretServiceKeychain::afterEarlierCalls(SleepCanceller mine) {
    const SleepCanceller before = std::exchange(lastCallEnded(), std::move(mine));
    // Every call ends by its jobs' own time-outs, so the one before always ends.
    if (!before.isCancelled()) co_await clock().sleepFor(std::chrono::hours(24), before);
}

void SecretServiceKeychain::readAhead(const QString& service, const QString& account) {
    _ahead.insert_or_assign({service, account}, Ahead{submitRead(service, account), clock().monotonic()});
}

std::shared_ptr<Pending> SecretServiceKeychain::takeReadAhead(const QString& service, const QString& account) {
    const auto found = _ahead.find({service, account});
    if (found == _ahead.end()) return nullptr;
    const Ahead ahead = std::move(found->second);
    _ahead.erase(found);
    // Too old to stand for what the keyring holds now: the read asks again.
    if (clock().monotonic() - ahead.started > readAheadKept) return nullptr;
    return ahead.pending;
}

QCoro::Task<KeychainReadResult> SecretServiceKeychain::readGenericPassword(QString service, QString account) {
    const SleepCanceller ended;
    const CallEnd end(ended);
    // Taken now: a read ahead stands for the item as of this call.
    std::shared_ptr<Pending> pending = takeReadAhead(service, account);
    const std::chrono::milliseconds timeout = _jobTimeout;
    co_await afterEarlierCalls(ended);
    if (!pending) pending = submitRead(service, account);
    co_return co_await await(std::move(pending), timeout);
}

QCoro::Task<std::optional<KeychainError>> SecretServiceKeychain::addGenericPassword(QString service, QString account,
                                                                                    QByteArray data) {
    const SleepCanceller ended;
    const CallEnd end(ended);
    // What was read ahead of this may no longer hold once it is written.
    _ahead.erase({service, account});
    const std::chrono::milliseconds timeout = _jobTimeout;
    co_await afterEarlierCalls(ended);
    // The Secret Service replaces on write; the interface promises the keychain's add rule.
    std::shared_ptr<Pending> found = submitRead(service, account);
    const KeychainReadResult existing = co_await await(std::move(found), timeout);
    if (existing.data) co_return KeychainError{KeychainError::Code::duplicateItem, {}};
    if (existing.error && existing.error->code != KeychainError::Code::itemNotFound) co_return existing.error;
    // Made outside the awaited expression: this compiler destroys temporaries there twice.
    std::shared_ptr<Pending> written = submit([service, account, data](QObject* parent) {
        auto* job = new QKeychain::WritePasswordJob(service, parent);
        job->setKey(account);
        job->setBinaryData(data);
        return job;
    });
    const KeychainReadResult outcome = co_await await(std::move(written), timeout);
    co_return outcome.error;
}

QCoro::Task<std::optional<KeychainError>> SecretServiceKeychain::deleteGenericPassword(QString service, QString account) {
    const SleepCanceller ended;
    const CallEnd end(ended);
    _ahead.erase({service, account});
    const std::chrono::milliseconds timeout = _jobTimeout;
    co_await afterEarlierCalls(ended);
    std::shared_ptr<Pending> found = submitRead(service, account);
    const KeychainReadResult existing = co_await await(std::move(found), timeout);
    if (existing.error) co_return existing.error;
    std::shared_ptr<Pending> deleted = submit([service, account](QObject* parent) {
        auto* job = new QKeychain::DeletePasswordJob(service, parent);
        job->setKey(account);
        return job;
    });
    const KeychainReadResult outcome = co_await await(std::move(deleted), timeout);
    co_return outcome.error;
}

}  // namespace tamvo::os
