#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace uiengine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using Int32List = std::vector<int32_t>;
using Int64List = std::vector<int64_t>;
using Float64List = std::vector<double>;

// A map that keeps insertion order (several messages must begin with a given key) and accepts any
// value as a key, so that a receiver can see and refuse a non-text key. Setting an existing key
// replaces its value in place.
class EncodableMap {
public:
    using Entry = std::pair<EncodableValue, EncodableValue>;

    EncodableMap();
    EncodableMap(std::initializer_list<std::pair<QString, EncodableValue>> entries);
    EncodableMap(const EncodableMap&);
    EncodableMap(EncodableMap&&) noexcept;
    EncodableMap& operator=(const EncodableMap&);
    EncodableMap& operator=(EncodableMap&&) noexcept;
    ~EncodableMap();

    int size() const;
    bool isEmpty() const;
    bool contains(const EncodableValue& key) const;
    bool contains(const QString& key) const;
    // The value under `key`, or nullptr.
    const EncodableValue* find(const EncodableValue& key) const;
    const EncodableValue* find(const QString& key) const;
    void set(EncodableValue key, EncodableValue value);
    void set(const QString& key, EncodableValue value);
    bool remove(const QString& key);
    void reserve(int count);
    // True when every key is a string.
    bool hasOnlyStringKeys() const;

    // Typed reads: the value when present with the expected type, else `fallback`.
    bool getBool(const QString& key, bool fallback = false) const;
    int64_t getInt(const QString& key, int64_t fallback = 0) const;
    double getDouble(const QString& key, double fallback = 0.0) const;
    // An int or a double, as a double.
    double getNumber(const QString& key, double fallback = 0.0) const;
    QString getString(const QString& key, const QString& fallback = {}) const;
    QByteArray getBytes(const QString& key, const QByteArray& fallback = {}) const;
    // A shared empty list or map when absent or of another kind.
    const EncodableList& getList(const QString& key) const;
    const EncodableMap& getMap(const QString& key) const;

    const std::vector<Entry>& entries() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    bool operator==(const EncodableMap& other) const;  // same entries in the same order
    bool operator!=(const EncodableMap& other) const { return !(*this == other); }

private:
    friend class MapDecoder;  // appends entries whose keys it has already checked for duplicates

    std::vector<Entry> _entries;
};

// One value that crosses a channel: null, bool, a 64-bit integer, a double, a string, typed byte
// and number lists, a list or a map. Integers and doubles are different kinds: 3 != 3.0.
class EncodableValue {
public:
    enum class Kind { Null, Bool, Int, Double, String, Bytes, Int32List, Int64List, Float64List, List, Map };

    EncodableValue();
    EncodableValue(std::nullptr_t);
    EncodableValue(bool v);
    EncodableValue(int v);
    EncodableValue(int64_t v);
    EncodableValue(uint32_t v);
    EncodableValue(double v);
    EncodableValue(const char* utf8);
    EncodableValue(const QString& v);
    EncodableValue(QString&& v);
    EncodableValue(const QByteArray& bytes);
    EncodableValue(Int32List v);
    EncodableValue(Int64List v);
    EncodableValue(Float64List v);
    EncodableValue(EncodableList v);
    EncodableValue(EncodableMap v);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt() const { return kind() == Kind::Int; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return kind() == Kind::String; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    // Reads of the held kind; a different kind gives the fallback.
    bool toBool(bool fallback = false) const;
    int64_t toInt(int64_t fallback = 0) const;
    double toDouble(double fallback = 0.0) const;
    // An int or a double, as a double.
    double toNumber(double fallback = 0.0) const;
    QString toString(const QString& fallback = {}) const;
    QByteArray toBytes() const;
    const Int32List& toInt32List() const;
    const Int64List& toInt64List() const;
    const Float64List& toFloat64List() const;
    const EncodableList& toList() const;
    const EncodableMap& toMap() const;

    // Exact equality: same kind and value. Doubles compare by bits, so NaN equals the same NaN.
    bool operator==(const EncodableValue& other) const;
    bool operator!=(const EncodableValue& other) const { return !(*this == other); }

    // A short readable form for logs and test failures.
    QString debugString() const;

private:
    friend class EncodableMap;  // looks up string keys without copying them

    using Storage = std::variant<std::monostate, bool, int64_t, double, QString, QByteArray, Int32List, Int64List,
                                 Float64List, EncodableList, EncodableMap>;
    Storage _v;
};

// Consistent with operator==, so values can key a QHash.
size_t qHash(const EncodableValue& value, size_t seed = 0) noexcept;

}  // namespace uiengine
