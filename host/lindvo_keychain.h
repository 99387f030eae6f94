#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tamvo::os {
class Keychain;
}

namespace tamvo {

// The device session token's keyring item. Every failure is silent: a token that cannot be
// stored lives in memory only, and a later read shows what the keyring really holds. The keyring
// answers when it likes: every call is awaited, and the calls take effect in the order they were
// made. A call touches nothing of this object once it waits: a temporary one may go meanwhile.
class LindvoKeychain {
public:
    explicit LindvoKeychain(os::Keychain& keychain);

    // The stored text; none when missing, unreadable or not UTF-8.
    QCoro::Task<std::optional<QString>> read(QString service, QString account) const;
    // Replaces the item: delete, then add, so there is never more than one.
    QCoro::Task<void> save(QString value, QString service, QString account) const;
    QCoro::Task<void> deleteItem(QString service, QString account) const;
    // Starts reading the item for a read of it that is about to come (see os::Keychain).
    void readAhead(const QString& service, const QString& account) const;

private:
    os::Keychain& _keychain;
};

}  // namespace tamvo
