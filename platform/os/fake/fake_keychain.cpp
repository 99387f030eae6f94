#include "os/fake/fake_keychain.h"

namespace tamvo::os {

KeychainReadResult FakeKeychain::readGenericPassword(const QString& service, const QString& account) {
    _calls.append(Call{Operation::read, service, account});
    if (const auto failure = _failures.find(Operation::read); failure != _failures.end())
        return KeychainReadResult{std::nullopt, failure->second};
    const auto item = _items.find({service, account});
    if (item == _items.end()) return KeychainReadResult{std::nullopt, KeychainError{KeychainError::Code::itemNotFound, {}}};
    return KeychainReadResult{item->second, std::nullopt};
}

std::optional<KeychainError> FakeKeychain::addGenericPassword(const QString& service, const QString& account,
                                                              const QByteArray& data) {
    _calls.append(Call{Operation::add, service, account});
    if (const auto failure = _failures.find(Operation::add); failure != _failures.end()) return failure->second;
    if (!_items.try_emplace({service, account}, data).second) return KeychainError{KeychainError::Code::duplicateItem, {}};
    return std::nullopt;
}

std::optional<KeychainError> FakeKeychain::deleteGenericPassword(const QString& service, const QString& account) {
    _calls.append(Call{Operation::remove, service, account});
    if (const auto failure = _failures.find(Operation::remove); failure != _failures.end()) return failure->second;
    if (_items.erase({service, account}) == 0) return KeychainError{KeychainError::Code::itemNotFound, {}};
    return std::nullopt;
}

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
