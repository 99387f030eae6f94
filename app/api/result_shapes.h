#pragma once

// The shapes an operation's decoded answer must have before its model is built.

#include "api/tamvo_client.h"
#include "api/tamvo_client_exception.h"

#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace tamvo {

namespace shapes_detail {
[[noreturn]] void typeError(const char* expected);
// An empty body is no answer: ApiDecodingError.
void requireContent(const ApiAnswer& answer);
template <typename T>
std::vector<T> parseArray(const nlohmann::ordered_json& list, bool strict) {
    std::vector<T> out;
    out.reserve(list.size());
    for (const nlohmann::ordered_json& element : list) {
        if (!element.is_object()) {
            if (strict) typeError("an array of objects");
            continue;
        }
        out.push_back(T::fromJson(element));
    }
    return out;
}
}  // namespace shapes_detail

// object: the answer must be a JSON object, built with T::fromJson.
template <typename T>
T objectResult(const ApiAnswer& answer) {
    shapes_detail::requireContent(answer);
    if (!answer.value.is_object()) shapes_detail::typeError("a JSON object");
    return T::fromJson(answer.value);
}

// object returned as a string-keyed map.
nlohmann::ordered_json mapResult(const ApiAnswer& answer);

// object-checked: a non-object answer is the operation's own TamvoClientException.
template <typename T>
T checkedObjectResult(const ApiAnswer& answer, const QString& message) {
    if (answer.empty || !answer.value.is_object()) throw TamvoClientException(answer.statusCode, message);
    return T::fromJson(answer.value);
}

// array of T (strict): every element must be an object.
template <typename T>
std::vector<T> strictArrayResult(const ApiAnswer& answer) {
    if (!answer.value.is_array()) shapes_detail::typeError("a JSON array");
    return shapes_detail::parseArray<T>(answer.value, true);
}

// array of T (lenient): elements that are not objects are skipped.
template <typename T>
std::vector<T> lenientArrayResult(const ApiAnswer& answer) {
    if (!answer.value.is_array()) shapes_detail::typeError("a JSON array");
    return shapes_detail::parseArray<T>(answer.value, false);
}

// array-or-data of T: a lenient array, bare or under "data"; anything else is the operation's
// own TamvoClientException with the answer's status.
template <typename T>
std::vector<T> arrayOrDataResult(const ApiAnswer& answer, const QString& message) {
    if (answer.value.is_array()) return shapes_detail::parseArray<T>(answer.value, false);
    if (answer.value.is_object()) {
        const auto data = answer.value.find("data");
        if (data != answer.value.end() && data->is_array()) return shapes_detail::parseArray<T>(*data, false);
    }
    throw TamvoClientException(answer.statusCode, message);
}

// count: the object's "undoneCount", 0 when absent.
int64_t countResult(const ApiAnswer& answer);

}  // namespace tamvo
