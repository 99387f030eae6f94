#pragma once

#include "os/keychain.h"

#include <QList>

#include <map>
#include <utility>

namespace tamvo::os {

// An in-memory keyring with the real item rules: one item per (service, account), adding over
// an existing item fails, deleting a missing one fails.
class FakeKeychain final : public Keychain {
public:
    enum class Operation { read, add, remove };
    struct Call {
        Operation operation;
        QString service;
        QString account;
        bool operator==(const Call&) const = default;
    };

    KeychainReadResult readGenericPassword(const QString& service, const QString& account) override;
    std::optional<KeychainError> addGenericPassword(const QString& service, const QString& account,
                                                    const QByteArray& data) override;
    std::optional<KeychainError> deleteGenericPassword(const QString& service, const QString& account) override;
    // Recorded only: every read answers from the items as they are when it is made.
    void readAhead(const QString& service, const QString& account) override;

    // Every call of `operation` fails with `error` (nullopt: works again).
    void fail(Operation operation, std::optional<KeychainError> error);
    std::optional<QByteArray> stored(const QString& service, const QString& account) const;
    std::size_t itemCount() const { return _items.size(); }
    const QList<Call>& calls() const { return _calls; }
    // The (service, account) of every read ahead asked for, in order.
    const QList<std::pair<QString, QString>>& readsAhead() const { return _readsAhead; }

private:
    std::map<std::pair<QString, QString>, QByteArray> _items;
    std::map<Operation, KeychainError> _failures;
    QList<Call> _calls;
    QList<std::pair<QString, QString>> _readsAhead;
};

}  // namespace tamvo::os
