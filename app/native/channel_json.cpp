#include "native/channel_json.h"

#include "json/json_depth.h"
#include "native/native_channels.h"

#include <cmath>
#include <limits>

namespace tamvo {

using uiengine::EncodableList;
using uiengine::EncodableMap;
using uiengine::EncodableValue;

namespace {

template <typename Number>
nlohmann::ordered_json numberArray(const std::vector<Number>& numbers) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const Number n : numbers) {
        if constexpr (std::is_floating_point_v<Number>) {
            if (!std::isfinite(n)) throw ChannelTypeError("a number that JSON cannot hold");
        }
        out.push_back(n);
    }
    return out;
}

EncodableValue encodableAt(const nlohmann::ordered_json& value, int depth);

EncodableMap encodableMapAt(const nlohmann::ordered_json& object, int depth) {
    EncodableMap map;
    if (!object.is_object()) return map;
    map.reserve(static_cast<int>(object.size()));
    for (const auto& [key, element] : object.items()) map.set(QString::fromStdString(key), encodableAt(element, depth + 1));
    return map;
}

// Recurses once per level of nesting, so the depth is bounded: a value built from text was
// checked when parsed, one built in code never nests this deep.
EncodableValue encodableAt(const nlohmann::ordered_json& value, int depth) {
    if (depth > ::tamvo::json::kMaxNesting) throw ChannelTypeError("JSON nested deeper than the channel takes");
    switch (value.type()) {
    case nlohmann::ordered_json::value_t::null:
    case nlohmann::ordered_json::value_t::discarded: return EncodableValue();
    case nlohmann::ordered_json::value_t::boolean: return EncodableValue(value.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return EncodableValue(value.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned: {
        const auto n = value.get<uint64_t>();
        // Beyond the channel's integers the value survives only as a real number.
        if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return EncodableValue(static_cast<double>(n));
        return EncodableValue(static_cast<int64_t>(n));
    }
    case nlohmann::ordered_json::value_t::number_float: return EncodableValue(value.get<double>());
    case nlohmann::ordered_json::value_t::string: return EncodableValue(QString::fromStdString(value.get<std::string>()));
    case nlohmann::ordered_json::value_t::binary: {
        const auto& bytes = value.get_binary();
        return EncodableValue(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    case nlohmann::ordered_json::value_t::array: {
        EncodableList list;
        list.reserve(value.size());
        for (const nlohmann::ordered_json& element : value) list.push_back(encodableAt(element, depth + 1));
        return EncodableValue(std::move(list));
    }
    case nlohmann::ordered_json::value_t::object: return EncodableValue(encodableMapAt(value, depth));
    }
    return EncodableValue();
}

}  // namespace

EncodableValue encodableFromJson(const nlohmann::ordered_json& value) {
    return encodableAt(value, 1);
}

EncodableMap encodableMapFromJson(const nlohmann::ordered_json& object) {
    return encodableMapAt(object, 1);
}

nlohmann::ordered_json jsonFromEncodable(const EncodableValue& value) {
    using Kind = EncodableValue::Kind;
    switch (value.kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return value.toBool();
    case Kind::Int: return value.toInt();
    case Kind::Double:
        if (!std::isfinite(value.toDouble())) throw ChannelTypeError("a number that JSON cannot hold");
        return value.toDouble();
    case Kind::String: return value.toString().toStdString();
    case Kind::Bytes: throw ChannelTypeError("bytes cannot be sent as JSON");
    case Kind::Int32List: return numberArray(value.toInt32List());
    case Kind::Int64List: return numberArray(value.toInt64List());
    case Kind::Float64List: return numberArray(value.toFloat64List());
    case Kind::List: {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const EncodableValue& element : value.toList()) out.push_back(jsonFromEncodable(element));
        return out;
    }
    case Kind::Map: {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const auto& [key, element] : value.toMap()) {
            if (!key.isString()) throw ChannelTypeError("a map key that is not text");
            out[key.toString().toStdString()] = jsonFromEncodable(element);
        }
        return out;
    }
    }
    return nullptr;
}

}  // namespace tamvo
