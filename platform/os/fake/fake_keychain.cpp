#include "os/fake/fake_keychain.h"

#include "clock/clock.h"

#include <chrono>

namespace tamvo::os {

QCoro::Task<void> FakeKeychain::answerWhenReleased() {
    if (!_holding) co_return;
    ++_waiting;
    // Until released: a keyring asking the user to unlock it may take any time.
    const SleepCanceller released = _released;
    co_await clock().sleepFor(std::chrono::hours(24), released);
}

QCoro::Task<KeychainReadResult> FakeKeychain::readGenericPassword(QString service, QString account) {
    _calls.append(Call{Operation::read, service, account});
    const std::weak_ptr<int> self = _life;
    co_await answerWhenReleased();
    if (self.expired()) co_return KeychainReadResult{std::nullopt, KeychainError{KeychainError::Code::unavailable, {}}};
    if (const auto failure = _failures.find(Operation::read); failure != _failures.end())
        co_return KeychainReadResult{std::nullopt, failure->second};
    const auto item = _items.find({service, account});
    if (item == _items.end()) co_return KeychainReadResult{std::nullopt, KeychainError{KeychainError::Code::itemNotFound, {}}};
    co_return KeychainReadResult{item->second, std::nullopt};
}

QCoro::Task<std::optional<KeychainError>> FakeKeychain::addGenericPassword(QString service, QString account, QByteArray data) {
    _calls.append(Call{Operation::add, service, account});
    const std::weak_ptr<int> self = _life;
    co_await answerWhenReleased();
    if (self.expired()) co_return KeychainError{KeychainError::Code::unavailable, {}};
    if (const auto failure = _failures.find(Operation::add); failure != _failures.end()) co_return failure->second;
    if (!_items.try_emplace({service, account}, data).second) co_return KeychainError{KeychainError::Code::duplicateItem, {}};
    co_return std::nullopt;
}

QCoro::Task<std::optional<KeychainError>> FakeKeychain::deleteGenericPassword(QString service, QString account) {
    _calls.append(Call{Operation::remove, service, account});
    const std::weak_ptr<int> self = _life;
    co_await answerWhenReleased();
    if (self.expired()) co_return KeychainError{KeychainError::Code::unavailable, {}};
    if (const auto failure = _failures.find(Operation::remove); failure != _failures.end()) co_return failure->second;
    if (_items.erase({service, account}) == 0) co_return KeychainError{KeychainError::Code::itemNotFound, {}};
    co_return std::nullopt;
}

void FakeKeychain::hold() { _holding = true; }

void FakeKeychain::release() {
    _holding = false;
    _waiting = 0;
    _released.cancel();
    _released = SleepCanceller();
}

void FakeKeychain::store(const QString& service, const QString& account, const QByteArray& data) {
    _items.insert_or_assign({service, account}, data);
}

void FakeKeychain::remove(const QString& service, const QString& account) { _items.erase({service, account}); }

void FakeKeychain::fail(Operation operation, std::optional<KeychainError> error) {
    if (error)
        _failures[operation] = *error;
    else
        _failures.erase(operation);
}

std::optional<QByteArray> FakeKeychain::stored(const QString& service, const QString& account) const {
    const auto item = _items.find({service, account});
    if (item == _items.end()) return std::nullopt;
    return item->second;
}

void FakeKeychain::readAhead(const QString& service, const QString& account) {
    _readsAhead.append({service, account});
}

}  // namespace tamvo::os
