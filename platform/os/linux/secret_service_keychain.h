#pragma once

#include "os/keychain.h"

#include <chrono>

namespace tamvo::os {

// Generic passwords in the Secret Service (GNOME Keyring, KWallet) through qtkeychain. Never
// falls back to a file: without a keyring service every call fails with `unavailable`. Each call
// waits for its job in a local event loop, bounded so that a keyring that never answers cannot
// hang the caller.
class SecretServiceKeychain final : public Keychain {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds jobTimeout = std::chrono::seconds(30));

    KeychainReadResult readGenericPassword(const QString& service, const QString& account) override;
    std::optional<KeychainError> addGenericPassword(const QString& service, const QString& account,
                                                    const QByteArray& data) override;
    std::optional<KeychainError> deleteGenericPassword(const QString& service, const QString& account) override;

private:
    std::chrono::milliseconds _jobTimeout;
};

}  // namespace tamvo::os
