#pragma once

#include "os/keychain.h"

#include "clock/clock.h"

#include <QList>

#include <map>
#include <memory>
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

    // Each call is recorded when it is made and answers at once, from the items as they are then,
    // unless the keyring is held.
    QCoro::Task<KeychainReadResult> readGenericPassword(QString service, QString account) override;
    QCoro::Task<std::optional<KeychainError>> addGenericPassword(QString service, QString account, QByteArray data) override;
    QCoro::Task<std::optional<KeychainError>> deleteGenericPassword(QString service, QString account) override;
    // Recorded only: every read answers from the items as they are when it is answered.
    void readAhead(const QString& service, const QString& account) override;

    // The keyring answers nothing until release() (as one asking the user to unlock it); then the
    // calls held meanwhile answer, in the order they were made.
    void hold();
    void release();
    // Calls waiting for release() now.
    int waiting() const { return _waiting; }
    // Sets or removes an item directly, as another program with the same keyring would.
    void store(const QString& service, const QString& account, const QByteArray& data);
    void remove(const QString& service, const QString& account);

    // Every call of `operation` fails with `error` (nullopt: works again).
    void fail(Operation operation, std::optional<KeychainError> error);
    std::optional<QByteArray> stored(const QString& service, const QString& account) const;
    std::size_t itemCount() const { return _items.size(); }
    const QList<Call>& calls() const { return _calls; }
    // The (service, account) of every read ahead asked for, in order.
    const QList<std::pair<QString, QString>>& readsAhead() const { return _readsAhead; }

private:
    QCoro::Task<void> answerWhenReleased();

    std::map<std::pair<QString, QString>, QByteArray> _items;
    bool _holding = false;
    int _waiting = 0;
    SleepCanceller _released;
    // Gone with the object: a call answered after it went touches nothing.
    std::shared_ptr<int> _life = std::make_shared<int>();
    std::map<Operation, KeychainError> _failures;
    QList<Call> _calls;
    QList<std::pair<QString, QString>> _readsAhead;
};

}  // namespace tamvo::os
