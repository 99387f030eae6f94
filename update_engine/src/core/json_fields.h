#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace tamvo::update {

// Feed documents keep their members in document order: later duplicates in "minimumOS" and the
// documented key order of the serialised forms depend on it.
using Json = nlohmann::ordered_json;

namespace json {

QString toQString(const std::string& utf8);
std::string toStd(const QString& text);

// Decodes JSON text; malformed text is a FormatException.
Json parse(const QByteArray& text);

// The member under `key`, or nullptr when it is absent or null.
const Json* member(const Json& object, const char* key);

QString typeName(const Json& value);
[[noreturn]] void throwTypeError(const QString& field, const QString& expected, const Json& actual);

// Typed reads of an optional member: absent or null gives nullopt, another JSON type a JsonTypeError.
std::optional<QString> optString(const Json& object, const char* key);
std::optional<int64_t> optInt(const Json& object, const char* key);
std::optional<bool> optBool(const Json& object, const char* key);
// A present member that must be an object; nullptr when absent or null.
const Json* optObject(const Json& object, const char* key);

// True for a JSON integer that fits int64 (3.0 is a number with a fraction, not an integer).
bool isInt64(const Json& value);

}  // namespace json
}  // namespace tamvo::update
