#include "core/canonical_json.h"

#include "core/update_errors.h"

#include <algorithm>
#include <vector>

namespace tamvo::update {

namespace {

// UTF-8 byte order differs from UTF-16 unit order for characters above U+FFFF against
// U+E000..U+FFFF, so keys are compared in UTF-16.
bool utf16Less(const QString& a, const QString& b) {
    const auto* pa = a.utf16();
    const auto* pb = b.utf16();
    return std::lexicographical_compare(pa, pa + a.size(), pb, pb + b.size());
}

const char kHex[] = "0123456789abcdef";

void writeString(const std::string& text, QByteArray& out) {
    out += '"';
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        switch (c) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else if (c == 0xED && i + 2 < size && (bytes[i + 1] & 0xE0) == 0xA0) {
            // A lone surrogate carried in generalised UTF-8 is written as its escape.
            const unsigned unit = 0xD000u | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3Fu);
            out += "\\ud";
            out += kHex[(unit >> 8) & 0x0F];
            out += kHex[(unit >> 4) & 0x0F];
            out += kHex[unit & 0x0F];
            i += 2;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

void write(const Json& value, QByteArray& out) {
    switch (value.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ',';
            first = false;
            writeString(key, out);
            out += ':';
            write(item, out);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json& item : value) {
            if (!first) out += ',';
            first = false;
            write(item, out);
        }
        out += ']';
        return;
    }
    case Json::value_t::string: writeString(value.get_ref<const std::string&>(), out); return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::number_integer: out += QByteArray::number(qlonglong(value.get<int64_t>())); return;
    case Json::value_t::number_unsigned: out += QByteArray::number(qulonglong(value.get<uint64_t>())); return;
    default:
        // The signed forms hold only texts, integers, booleans and null.
        throw FormatException(QStringLiteral("Canonical JSON cannot hold a value of type ") + json::typeName(value) +
                              QLatin1Char('.'));
    }
}

}  // namespace

Json sortJsonValue(const Json& value) {
    if (value.is_array()) {
        Json result = Json::array();
        for (const Json& item : value) result.push_back(sortJsonValue(item));
        return result;
    }
    if (!value.is_object()) return value;
    std::vector<std::pair<QString, const Json*>> members;
    members.reserve(value.size());
    for (const auto& [key, item] : value.items()) members.emplace_back(json::toQString(key), &item);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return utf16Less(a.first, b.first); });
    Json result = Json::object();
    for (const auto& [key, item] : members) result[json::toStd(key)] = sortJsonValue(*item);
    return result;
}

QByteArray canonicalJsonBytes(const Json& value) {
    QByteArray out;
    write(value, out);
    return out;
}

}  // namespace tamvo::update
