#pragma once

#include <QString>

#include <optional>

namespace tamvo::os {
class Keychain;
}

namespace tamvo {

// The device session token's keyring item. Every failure is silent: a token that cannot be
// stored lives in memory only, and a later read shows what the keyring really holds.
class LindvoKeychain {
public:
    explicit LindvoKeychain(os::Keychain& keychain);

    // The stored text; none when missing, unreadable or not UTF-8.
    std::optional<QString> read(const QString& service, const QString& account) const;
    // Replaces the item: delete, then add, so there is never more than one.
    void save(const QString& value, const QString& service, const QString& account) const;
    void deleteItem(const QString& service, const QString& account) const;
    // Starts reading the item for a read of it that is about to come (see os::Keychain).
    void readAhead(const QString& service, const QString& account) const;

private:
    os::Keychain& _keychain;
};

}  // namespace tamvo
