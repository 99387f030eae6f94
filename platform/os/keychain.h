#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tamvo::os {

struct KeychainError {
    enum class Code {
        itemNotFound,
        duplicateItem,
        // The keyring is locked and the user declined to unlock it.
        interactionNotAllowed,
        // No keyring service answered; nothing is ever stored elsewhere instead.
        unavailable,
        failed,
    };
    Code code = Code::failed;
    QString detail;
    QString description() const;
};

struct KeychainReadResult {
    std::optional<QByteArray> data;
    std::optional<KeychainError> error;
};

// Generic passwords in the user's keyring, one item per (service, account). The keyring is
// another process, which answers when it likes (or asks the user to unlock it first): every call
// is asynchronous, and the calls of a process take effect one after the other, in the order they
// were made, so that a read made after a write sees it.
class Keychain {
public:
    virtual ~Keychain();

    virtual QCoro::Task<KeychainReadResult> readGenericPassword(QString service, QString account) = 0;
    // Fails with `duplicateItem` when an item for (service, account) exists already.
    virtual QCoro::Task<std::optional<KeychainError>> addGenericPassword(QString service, QString account,
                                                                         QByteArray data) = 0;
    // Fails with `itemNotFound` when there is no such item.
    virtual QCoro::Task<std::optional<KeychainError>> deleteGenericPassword(QString service, QString account) = 0;
    // Starts reading the item beside the caller, for a read of it that is about to come: that
    // read may then answer with what this one found instead of asking the keyring again. Nothing
    // by default.
    virtual void readAhead(const QString& service, const QString& account);
};

}  // namespace tamvo::os
