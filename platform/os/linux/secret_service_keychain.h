#pragma once

#include "os/keychain.h"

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
// Each call waits for its job in a local event loop, bounded so that a keyring that never
// answers cannot hang the caller. The object itself belongs to the thread that calls it.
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

    KeychainReadResult readGenericPassword(const QString& service, const QString& account) override;
    std::optional<KeychainError> addGenericPassword(const QString& service, const QString& account,
                                                    const QByteArray& data) override;
    std::optional<KeychainError> deleteGenericPassword(const QString& service, const QString& account) override;
    // The next read of the item answers with what this read found, waiting for it if need be,
    // when it comes within `readAheadKept` of the start of this one; that read takes it, so
    // every later read asks the keyring again. Adding or deleting the item drops it.
    void readAhead(const QString& service, const QString& account) override;

    static constexpr std::chrono::milliseconds readAheadKept{1000};

    // What a job shares between the keyring thread that runs it and the thread that waits for it.
    struct Pending;

private:
    KeychainReadResult await(const std::shared_ptr<Pending>& pending) const;

    std::shared_ptr<Pending> takeReadAhead(const QString& service, const QString& account);

    struct Ahead {
        std::shared_ptr<Pending> pending;
        std::chrono::nanoseconds started{};
    };

    std::chrono::milliseconds _jobTimeout;
    std::map<std::pair<QString, QString>, Ahead> _ahead;
};

}  // namespace tamvo::os
