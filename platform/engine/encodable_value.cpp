#include "encodable_value.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <bit>
#include <cstring>

namespace uiengine {

namespace {

const EncodableList& emptyList() {
    static const EncodableList empty;
    return empty;
}

const EncodableMap& emptyMap() {
    static const EncodableMap empty;
    return empty;
}

template <typename T>
const T& emptyOf() {
    static const T empty;
    return empty;
}

QString doubleText(double d) {
    QString text = QString::number(d, 'g', 17);
    // Keeps 3.0 visibly apart from 3 in logs.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

size_t combine(size_t seed, size_t hash) {
    return seed ^ (hash + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <typename List, typename Fn>
QString listText(const QString& prefix, const List& list, Fn element) {
    constexpr size_t shown = 16;
    QString text = prefix + QLatin1Char('[');
    for (size_t i = 0; i < list.size() && i < shown; ++i) {
        if (i > 0) text += QStringLiteral(", ");
        text += element(list[i]);
    }
    if (list.size() > shown) text += QStringLiteral(", … (%1 in all)").arg(list.size());
    return text + QLatin1Char(']');
}

}  // namespace

// ---- EncodableMap ----

EncodableMap::EncodableMap() = default;

EncodableMap::EncodableMap(std::initializer_list<std::pair<QString, EncodableValue>> entries) {
    _entries.reserve(entries.size());
    for (const auto& [key, value] : entries) set(key, value);
}

EncodableMap::EncodableMap(const EncodableMap&) = default;
EncodableMap::EncodableMap(EncodableMap&&) noexcept = default;
EncodableMap& EncodableMap::operator=(const EncodableMap&) = default;
EncodableMap& EncodableMap::operator=(EncodableMap&&) noexcept = default;
EncodableMap::~EncodableMap() = default;

int EncodableMap::size() const { return static_cast<int>(_entries.size()); }

bool EncodableMap::isEmpty() const { return _entries.empty(); }

bool EncodableMap::contains(const EncodableValue& key) const { return find(key) != nullptr; }

bool EncodableMap::contains(const QString& key) const { return find(key) != nullptr; }

const EncodableValue* EncodableMap::find(const EncodableValue& key) const {
    for (const Entry& entry : _entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

const EncodableValue* EncodableMap::find(const QString& key) const {
    for (const Entry& entry : _entries) {
        const auto* text = std::get_if<QString>(&entry.first._v);
        if (text && *text == key) return &entry.second;
    }
    return nullptr;
}

void EncodableMap::set(EncodableValue key, EncodableValue value) {
    for (Entry& entry : _entries) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(std::move(key), std::move(value));
}

void EncodableMap::set(const QString& key, EncodableValue value) {
    for (Entry& entry : _entries) {
        const auto* text = std::get_if<QString>(&entry.first._v);
        if (text && *text == key) {
            entry.second = std::move(value);
            return;
        }
    }
    _entries.emplace_back(EncodableValue(key), std::move(value));
}

bool EncodableMap::remove(const QString& key) {
    const auto it = std::find_if(_entries.begin(), _entries.end(), [&key](const Entry& entry) {
        const auto* text = std::get_if<QString>(&entry.first._v);
        return text && *text == key;
    });
    if (it == _entries.end()) return false;
    _entries.erase(it);
    return true;
}

void EncodableMap::reserve(int count) {
    if (count > 0) _entries.reserve(static_cast<size_t>(count));
}

bool EncodableMap::hasOnlyStringKeys() const {
    return std::all_of(_entries.begin(), _entries.end(), [](const Entry& entry) { return entry.first.isString(); });
}

bool EncodableMap::getBool(const QString& key, bool fallback) const {
    const EncodableValue* value = find(key);
    return value ? value->toBool(fallback) : fallback;
}

int64_t EncodableMap::getInt(const QString& key, int64_t fallback) const {
    const EncodableValue* value = find(key);
    return value ? value->toInt(fallback) : fallback;
}

double EncodableMap::getDouble(const QString& key, double fallback) const {
    const EncodableValue* value = find(key);
    return value ? value->toDouble(fallback) : fallback;
}

double EncodableMap::getNumber(const QString& key, double fallback) const {
    const EncodableValue* value = find(key);
    return value ? value->toNumber(fallback) : fallback;
}

QString EncodableMap::getString(const QString& key, const QString& fallback) const {
    const EncodableValue* value = find(key);
    return value ? value->toString(fallback) : fallback;
}

QByteArray EncodableMap::getBytes(const QString& key, const QByteArray& fallback) const {
    const EncodableValue* value = find(key);
    return value && value->isBytes() ? value->toBytes() : fallback;
}

const EncodableList& EncodableMap::getList(const QString& key) const {
    const EncodableValue* value = find(key);
    return value ? value->toList() : emptyList();
}

const EncodableMap& EncodableMap::getMap(const QString& key) const {
    const EncodableValue* value = find(key);
    return value ? value->toMap() : emptyMap();
}

const std::vector<EncodableMap::Entry>& EncodableMap::entries() const { return _entries; }

std::vector<EncodableMap::Entry>::const_iterator EncodableMap::begin() const { return _entries.begin(); }

std::vector<EncodableMap::Entry>::const_iterator EncodableMap::end() const { return _entries.end(); }

bool EncodableMap::operator==(const EncodableMap& other) const { return _entries == other._entries; }

// ---- EncodableValue ----

EncodableValue::EncodableValue() = default;
EncodableValue::EncodableValue(std::nullptr_t) {}
EncodableValue::EncodableValue(bool v) : _v(v) {}
EncodableValue::EncodableValue(int v) : _v(int64_t{v}) {}
EncodableValue::EncodableValue(int64_t v) : _v(v) {}
EncodableValue::EncodableValue(uint32_t v) : _v(int64_t{v}) {}
EncodableValue::EncodableValue(double v) : _v(v) {}
EncodableValue::EncodableValue(const char* utf8) : _v(QString::fromUtf8(utf8)) {}
EncodableValue::EncodableValue(const QString& v) : _v(v) {}
EncodableValue::EncodableValue(QString&& v) : _v(std::move(v)) {}
EncodableValue::EncodableValue(const QByteArray& bytes) : _v(bytes) {}
EncodableValue::EncodableValue(Int32List v) : _v(std::move(v)) {}
EncodableValue::EncodableValue(Int64List v) : _v(std::move(v)) {}
EncodableValue::EncodableValue(Float64List v) : _v(std::move(v)) {}
EncodableValue::EncodableValue(EncodableList v) : _v(std::move(v)) {}
EncodableValue::EncodableValue(EncodableMap v) : _v(std::move(v)) {}

EncodableValue::Kind EncodableValue::kind() const {
    // The variant's alternatives are listed in the order of Kind.
    return static_cast<Kind>(_v.index());
}

bool EncodableValue::toBool(bool fallback) const {
    const auto* v = std::get_if<bool>(&_v);
    return v ? *v : fallback;
}

int64_t EncodableValue::toInt(int64_t fallback) const {
    const auto* v = std::get_if<int64_t>(&_v);
    return v ? *v : fallback;
}

double EncodableValue::toDouble(double fallback) const {
    const auto* v = std::get_if<double>(&_v);
    return v ? *v : fallback;
}

double EncodableValue::toNumber(double fallback) const {
    if (const auto* d = std::get_if<double>(&_v)) return *d;
    if (const auto* i = std::get_if<int64_t>(&_v)) return static_cast<double>(*i);
    return fallback;
}

QString EncodableValue::toString(const QString& fallback) const {
    const auto* v = std::get_if<QString>(&_v);
    return v ? *v : fallback;
}

QByteArray EncodableValue::toBytes() const {
    const auto* v = std::get_if<QByteArray>(&_v);
    return v ? *v : QByteArray();
}

const Int32List& EncodableValue::toInt32List() const {
    const auto* v = std::get_if<Int32List>(&_v);
    return v ? *v : emptyOf<Int32List>();
}

const Int64List& EncodableValue::toInt64List() const {
    const auto* v = std::get_if<Int64List>(&_v);
    return v ? *v : emptyOf<Int64List>();
}

const Float64List& EncodableValue::toFloat64List() const {
    const auto* v = std::get_if<Float64List>(&_v);
    return v ? *v : emptyOf<Float64List>();
}

const EncodableList& EncodableValue::toList() const {
    const auto* v = std::get_if<EncodableList>(&_v);
    return v ? *v : emptyList();
}

const EncodableMap& EncodableValue::toMap() const {
    const auto* v = std::get_if<EncodableMap>(&_v);
    return v ? *v : emptyMap();
}

bool EncodableValue::operator==(const EncodableValue& other) const {
    if (_v.index() != other._v.index()) return false;
    if (const auto* d = std::get_if<double>(&_v))
        return std::bit_cast<uint64_t>(*d) == std::bit_cast<uint64_t>(std::get<double>(other._v));
    if (const auto* list = std::get_if<Float64List>(&_v)) {
        const auto& theirs = std::get<Float64List>(other._v);
        return list->size() == theirs.size() &&
               (list->empty() || std::memcmp(list->data(), theirs.data(), list->size() * sizeof(double)) == 0);
    }
    return _v == other._v;
}

QString EncodableValue::debugString() const {
    switch (kind()) {
    case Kind::Null:
        return QStringLiteral("null");
    case Kind::Bool:
        return toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int:
        return QString::number(toInt());
    case Kind::Double:
        return doubleText(toDouble());
    case Kind::String: {
        QString text = toString();
        if (text.size() > 200) text = text.left(200) + QStringLiteral("…");
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    case Kind::Bytes:
        return QStringLiteral("bytes(%1)").arg(std::get<QByteArray>(_v).size());
    case Kind::Int32List:
        return listText(QStringLiteral("int32"), toInt32List(), [](int32_t v) { return QString::number(v); });
    case Kind::Int64List:
        return listText(QStringLiteral("int64"), toInt64List(), [](int64_t v) { return QString::number(v); });
    case Kind::Float64List:
        return listText(QStringLiteral("float64"), toFloat64List(), doubleText);
    case Kind::List:
        return listText(QString(), toList(), [](const EncodableValue& v) { return v.debugString(); });
    case Kind::Map: {
        QStringList parts;
        for (const auto& [key, value] : toMap()) parts << key.debugString() + QStringLiteral(": ") + value.debugString();
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return QString();
}

size_t qHash(const EncodableValue& value, size_t seed) noexcept {
    seed = combine(seed, static_cast<size_t>(value.kind()));
    switch (value.kind()) {
    case EncodableValue::Kind::Null:
        return seed;
    case EncodableValue::Kind::Bool:
        return combine(seed, value.toBool() ? 1 : 2);
    case EncodableValue::Kind::Int:
        return combine(seed, ::qHash(value.toInt()));
    case EncodableValue::Kind::Double:
        return combine(seed, ::qHash(std::bit_cast<quint64>(value.toDouble())));
    case EncodableValue::Kind::String:
        return combine(seed, ::qHash(value.toString()));
    case EncodableValue::Kind::Bytes:
        return combine(seed, ::qHash(value.toBytes()));
    case EncodableValue::Kind::Int32List: {
        const Int32List& list = value.toInt32List();
        return combine(seed, qHashBits(list.data(), list.size() * sizeof(int32_t)));
    }
    case EncodableValue::Kind::Int64List: {
        const Int64List& list = value.toInt64List();
        return combine(seed, qHashBits(list.data(), list.size() * sizeof(int64_t)));
    }
    case EncodableValue::Kind::Float64List: {
        const Float64List& list = value.toFloat64List();
        return combine(seed, qHashBits(list.data(), list.size() * sizeof(double)));
    }
    case EncodableValue::Kind::List:
        for (const EncodableValue& element : value.toList()) seed = combine(seed, qHash(element, 0));
        return seed;
    case EncodableValue::Kind::Map:
        for (const auto& [key, element] : value.toMap()) {
            seed = combine(seed, qHash(key, 0));
            seed = combine(seed, qHash(element, 0));
        }
        return seed;
    }
    return seed;
}

}  // namespace uiengine
