#pragma once

#include "os/keychain.h"

#include "clock/clock.h"

#include <chrono>
#include <map>
#include <memory>
#include <utility>

namespace tamvo::os {

// Generic passwords in the Secret Service (GNOME Keyring, KWallet) through qtkeychain. Never
// falls back to a file: without a keyring service every call fails with `unavailable`.
//
// Every keyring job of the process runs on one thread of its own, the keyring thread: the
// keyring library queues its jobs on the thread that made its first one, and answers on that
// thread's event loop, so that a read started there goes on while the caller's thread is busy.
// A call's answer is awaited, each job for at most its time-out, so that a keyring that never
// answers cannot hold the caller up; the calls of the process take effect one after the other,
// in the order they were made (an add or a delete asks first whether the item is there). Main
// thread only.
class SecretServiceKeychain final : public Keychain {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds jobTimeout = std::chrono::seconds(30));
    ~SecretServiceKeychain() override;

    // Ends the keyring thread once its current job has returned to its loop; jobs still waiting
    // are dropped, and their callers get `unavailable` at once. Every later call fails the same
    // way. The application ends it before it goes; a process that does not ends it on exit.
    static void stopKeyringThread();
    // Starts the keyring thread and has the keyring library set itself up there, beside whatever
    // the caller does next, so that the first read or write finds it ready. Reads no stored item
    // and asks nothing of the user.
    static void prepareKeyring();

    QCoro::Task<KeychainReadResult> readGenericPassword(QString service, QString account) override;
    QCoro::Task<std::optional<KeychainError>> addGenericPassword(QString service, QString account, QByteArray data) override;
    QCoro::Task<std::optional<KeychainError>> deleteGenericPassword(QString service, QString account) override;
    // The next read of the item answers with what this read found, waiting for it if need be,
    // when it comes within `readAheadKept` of the start of this one; that read takes it, so
    // every later read asks the keyring again. Adding or deleting the item drops it.
    void readAhead(const QString& service, const QString& account) override;

    static constexpr std::chrono::milliseconds readAheadKept{1000};

    // What a job shares between the keyring thread that runs it and the thread that waits for it.
    struct Pending;

private:
    // The job's outcome, waited for at most `timeout`. Touches nothing of the object.
    static QCoro::Task<KeychainReadResult> await(std::shared_ptr<Pending> pending, std::chrono::milliseconds timeout);
    // Returns once every call made before has ended; `mine` is fired when this call ends.
    static QCoro::Task<void> afterEarlierCalls(SleepCanceller mine);

    std::shared_ptr<Pending> takeReadAhead(const QString& service, const QString& account);

    struct Ahead {
        std::shared_ptr<Pending> pending;
        std::chrono::nanoseconds started{};
    };

    std::chrono::milliseconds _jobTimeout;
    std::map<std::pair<QString, QString>, Ahead> _ahead;
};

}  // namespace tamvo::os
