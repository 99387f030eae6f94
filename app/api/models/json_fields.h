#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace tamvo {

// The shared reading rules of every model: one JSON type per key, a default for an absent or
// null key, and an ApiTypeError for a value of any other type.
class JsonFields {
public:
    // Fails with ApiTypeError unless `object` is a JSON object. `model` names the model in errors.
    JsonFields(const nlohmann::ordered_json& object, const char* model);

    // The value under `key`, or nullptr when the key is absent or null.
    const nlohmann::ordered_json* find(const char* key) const;
    // The first of `keys` that is present and not null, else the last one (which then reads as absent).
    const char* firstPresent(std::initializer_list<const char*> keys) const;

    QString text(const char* key, const QString& fallback = {}) const;
    std::optional<QString> optionalText(const char* key) const;
    // A JSON number without a fraction part.
    int64_t integer(const char* key, int64_t fallback) const;
    std::optional<int64_t> optionalInteger(const char* key) const;
    // Any JSON number, truncated toward zero.
    int64_t numberTruncated(const char* key, int64_t fallback) const;
    double number(const char* key, double fallback) const;
    bool truth(const char* key, bool fallback) const;
    // nullptr when absent or null; the value when it is an object or array respectively.
    const nlohmann::ordered_json* object(const char* key) const;
    const nlohmann::ordered_json* array(const char* key) const;
    // A text read as an ISO 8601 date-time; none when absent, empty or unparsable.
    std::optional<QDateTime> dateTime(const char* key) const;
    // The text-list rule (never a type error).
    QStringList textList(const char* key) const;

    [[noreturn]] void typeError(const char* key, const char* expected) const;

private:
    const nlohmann::ordered_json& _object;
    const char* _model;
};

// An ISO 8601 date or date-time; none for the empty text and for anything that does not parse.
std::optional<QDateTime> parseIsoDateTime(const QString& text);
// The text form of any JSON value: a string as it is, numbers in decimal, other values as JSON.
QString jsonTextForm(const nlohmann::ordered_json& value);
// Non-arrays give the empty list; elements become their text form; blank ones are dropped, the
// kept ones are not trimmed.
QStringList jsonTextList(const nlohmann::ordered_json* value);
// Splits comma-separated tags, trims each and drops the empty ones.
QStringList splitTags(const QString& csv);
QString jsonString(const nlohmann::ordered_json& value);

// The elements of `array` (none when absent) parsed with T::fromJson. Strict: an element that is
// not an object fails the parse; lenient: such elements are skipped.
template <typename T>
std::vector<T> parseObjectList(const JsonFields& fields, const char* key, bool strict) {
    std::vector<T> out;
    const nlohmann::ordered_json* list = fields.array(key);
    if (!list) return out;
    out.reserve(list->size());
    for (const nlohmann::ordered_json& element : *list) {
        if (!element.is_object()) {
            if (strict) fields.typeError(key, "an array of objects");
            continue;
        }
        out.push_back(T::fromJson(element));
    }
    return out;
}

}  // namespace tamvo
