#include "os/user_defaults.h"

#include <cmath>

namespace tamvo::os {

bool StoredValue::operator==(const StoredValue& other) const {
    if (_v.index() != other._v.index()) return false;
    if (const double* d = asDouble()) {
        const double o = *other.asDouble();
        return (std::isnan(*d) && std::isnan(o)) || *d == o;
    }
    return _v == other._v;
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::contains(const QString& key) const { return value(key).has_value(); }

bool UserDefaults::setValues(const std::map<QString, StoredValue>& values) {
    bool stored = true;
    for (const auto& [key, value] : values) stored = set(key, value) && stored;
    return stored;
}

namespace {
template <typename T, typename Getter>
std::optional<T> typed(const std::optional<StoredValue>& v, Getter getter) {
    if (!v) return std::nullopt;
    const T* p = ((*v).*getter)();
    return p ? std::optional<T>(*p) : std::nullopt;
}
}  // namespace

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    return typed<bool>(value(key), &StoredValue::asBool);
}
std::optional<qint64> UserDefaults::intValue(const QString& key) const {
    return typed<qint64>(value(key), &StoredValue::asInt);
}
std::optional<double> UserDefaults::doubleValue(const QString& key) const {
    return typed<double>(value(key), &StoredValue::asDouble);
}
std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    return typed<QString>(value(key), &StoredValue::asString);
}
std::optional<QByteArray> UserDefaults::bytesValue(const QString& key) const {
    return typed<QByteArray>(value(key), &StoredValue::asBytes);
}
std::optional<StoredValue::Array> UserDefaults::arrayValue(const QString& key) const {
    return typed<StoredValue::Array>(value(key), &StoredValue::asArray);
}
std::optional<StoredValue::Map> UserDefaults::mapValue(const QString& key) const {
    return typed<StoredValue::Map>(value(key), &StoredValue::asMap);
}

}  // namespace tamvo::os
