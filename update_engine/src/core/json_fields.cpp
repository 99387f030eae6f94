#include "core/json_fields.h"

#include "core/update_errors.h"
#include "json/json_depth.h"

#include <limits>

namespace tamvo::update::json {

QString toQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string toStd(const QString& text) { return text.toStdString(); }

Json parse(const QByteArray& text) {
    // Reading a parsed value recurses once per level of nesting.
    if (!::tamvo::json::nestingWithin(text)) throw FormatException(QStringLiteral("Invalid JSON: nested too deeply"));
    try {
        return Json::parse(text.constBegin(), text.constEnd());
    } catch (const nlohmann::json::exception& e) {
        throw FormatException(QStringLiteral("Invalid JSON: ") + QString::fromUtf8(e.what()));
    }
}

const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

QString typeName(const Json& value) {
    if (value.is_number_integer()) return QStringLiteral("integer");
    if (value.is_number_float()) return QStringLiteral("double");
    return QString::fromUtf8(value.type_name());
}

void throwTypeError(const QString& field, const QString& expected, const Json& actual) {
    throw JsonTypeError(QStringLiteral("\"%1\" must be of type %2, not %3.").arg(field, expected, typeName(actual)));
}

bool isInt64(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max());
    return value.is_number_integer();
}

std::optional<QString> optString(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throwTypeError(QString::fromUtf8(key), QStringLiteral("string"), *value);
    return toQString(value->get_ref<const std::string&>());
}

std::optional<int64_t> optInt(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!isInt64(*value)) throwTypeError(QString::fromUtf8(key), QStringLiteral("int"), *value);
    return value->get<int64_t>();
}

std::optional<bool> optBool(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) throwTypeError(QString::fromUtf8(key), QStringLiteral("bool"), *value);
    return value->get<bool>();
}

const Json* optObject(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (value && !value->is_object()) throwTypeError(QString::fromUtf8(key), QStringLiteral("object"), *value);
    return value;
}

}  // namespace tamvo::update::json
