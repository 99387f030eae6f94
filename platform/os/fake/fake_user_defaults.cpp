#include "os/fake/fake_user_defaults.h"

namespace tamvo::os {

std::optional<StoredValue> FakeUserDefaults::value(const QString& key) const {
    const auto it = _values.find(key);
    if (it == _values.end()) return std::nullopt;
    return it->second;
}

bool FakeUserDefaults::set(const QString& key, StoredValue value) {
    _values.insert_or_assign(key, std::move(value));
    ++_writes;
    return !_failWrites;
}

bool FakeUserDefaults::remove(const QString& key) {
    _values.erase(key);
    ++_writes;
    return !_failWrites;
}

QStringList FakeUserDefaults::keys() const {
    QStringList out;
    for (const auto& [k, v] : _values) out.append(k);
    return out;
}

}  // namespace tamvo::os
