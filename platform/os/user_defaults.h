#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <concepts>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace tamvo::os {

// One stored setting. The kinds stay apart: true is neither the string "true" nor the integer
// 1, and the integer 3 is not the double 3.0, because callers test the stored kind.
class StoredValue {
public:
    using Array = std::vector<StoredValue>;
    using Map = std::map<QString, StoredValue>;
    enum class Kind { Bool, Int, Double, String, Bytes, Array, Map };

    StoredValue(bool b) : _v(b) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    StoredValue(T i) : _v(static_cast<qint64>(i)) {}
    StoredValue(double d) : _v(d) {}
    StoredValue(const char* s) : _v(QString::fromUtf8(s)) {}
    // Any other pointer would silently become a bool.
    template <typename T>
    StoredValue(T*) = delete;
    StoredValue(QString s) : _v(std::move(s)) {}
    StoredValue(QByteArray bytes) : _v(std::move(bytes)) {}
    StoredValue(Array a) : _v(std::move(a)) {}
    StoredValue(Map m) : _v(std::move(m)) {}

    Kind kind() const { return static_cast<Kind>(_v.index()); }

    const bool* asBool() const { return std::get_if<bool>(&_v); }
    const qint64* asInt() const { return std::get_if<qint64>(&_v); }
    const double* asDouble() const { return std::get_if<double>(&_v); }
    const QString* asString() const { return std::get_if<QString>(&_v); }
    const QByteArray* asBytes() const { return std::get_if<QByteArray>(&_v); }
    const Array* asArray() const { return std::get_if<Array>(&_v); }
    const Map* asMap() const { return std::get_if<Map>(&_v); }

    // Kinds must match; doubles compare by value except that NaN equals NaN, so that a stored
    // NaN reads back as the same value.
    bool operator==(const StoredValue& other) const;

private:
    std::variant<bool, qint64, double, QString, QByteArray, Array, Map> _v;
};

// A typed key-value store of settings. Reads are answered from memory; a write reports whether
// it reached durable storage (the in-memory value changes either way).
class UserDefaults {
public:
    virtual ~UserDefaults();

    virtual std::optional<StoredValue> value(const QString& key) const = 0;
    virtual bool set(const QString& key, StoredValue value) = 0;
    virtual bool remove(const QString& key) = 0;
    virtual QStringList keys() const = 0;
    // Values that belong together, set at once: memory changes either way, and the answer says
    // whether all of them reached durable storage. Here they are stored one by one; a store kept
    // in one file writes it once for all of them.
    virtual bool setValues(const std::map<QString, StoredValue>& values);

    bool contains(const QString& key) const;

    // Typed reads: empty when the key is missing or holds another kind.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> intValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QByteArray> bytesValue(const QString& key) const;
    std::optional<StoredValue::Array> arrayValue(const QString& key) const;
    std::optional<StoredValue::Map> mapValue(const QString& key) const;
};

}  // namespace tamvo::os
