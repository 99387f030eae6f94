#include "api/models/json_fields.h"

#include "api/tamvo_client_exception.h"

#include "json/json_depth.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tamvo {

namespace {

// Whether `value` nests arrays and objects deeper than `limit`, found without recursion.
bool nestsDeeperThan(const nlohmann::ordered_json& value, int limit) {
    std::vector<std::pair<const nlohmann::ordered_json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        if (depth > limit) return true;
        for (const nlohmann::ordered_json& child : *node) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

int64_t toInt64Truncated(double v) {
    // Clamp first: converting an out-of-range double to an integer is undefined.
    constexpr double lo = static_cast<double>(std::numeric_limits<int64_t>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int64_t>::max());
    if (std::isnan(v)) return 0;
    if (v <= lo) return std::numeric_limits<int64_t>::min();
    if (v >= hi) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::trunc(v));
}

}  // namespace

QString jsonString(const nlohmann::ordered_json& value) {
    return QString::fromStdString(value.get_ref<const std::string&>());
}

JsonFields::JsonFields(const nlohmann::ordered_json& object, const char* model) : _object(object), _model(model) {
    if (!object.is_object()) throw ApiTypeError(QStringLiteral("%1: expected a JSON object").arg(QLatin1String(model)));
}

void JsonFields::typeError(const char* key, const char* expected) const {
    throw ApiTypeError(QStringLiteral("%1: \"%2\" must be %3")
                           .arg(QLatin1String(_model), QLatin1String(key), QLatin1String(expected)));
}

const nlohmann::ordered_json* JsonFields::find(const char* key) const {
    const auto it = _object.find(key);
    if (it == _object.end() || it->is_null()) return nullptr;
    return &*it;
}

const char* JsonFields::firstPresent(std::initializer_list<const char*> keys) const {
    const char* last = nullptr;
    for (const char* key : keys) {
        if (find(key)) return key;
        last = key;
    }
    return last;
}

QString JsonFields::text(const char* key, const QString& fallback) const {
    return optionalText(key).value_or(fallback);
}

std::optional<QString> JsonFields::optionalText(const char* key) const {
    const nlohmann::ordered_json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) typeError(key, "a text");
    return jsonString(*v);
}

int64_t JsonFields::integer(const char* key, int64_t fallback) const {
    return optionalInteger(key).value_or(fallback);
}

std::optional<int64_t> JsonFields::optionalInteger(const char* key) const {
    const nlohmann::ordered_json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        if (v->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            typeError(key, "an integer in range");
        return static_cast<int64_t>(v->get<uint64_t>());
    }
    if (!v->is_number_integer()) typeError(key, "an integer");
    return v->get<int64_t>();
}

int64_t JsonFields::numberTruncated(const char* key, int64_t fallback) const {
    const nlohmann::ordered_json* v = find(key);
    if (!v) return fallback;
    if (v->is_number_float()) return toInt64Truncated(v->get<double>());
    return integer(key, fallback);
}

double JsonFields::number(const char* key, double fallback) const {
    const nlohmann::ordered_json* v = find(key);
    if (!v) return fallback;
    if (!v->is_number()) typeError(key, "a number");
    return v->get<double>();
}

bool JsonFields::truth(const char* key, bool fallback) const {
    const nlohmann::ordered_json* v = find(key);
    if (!v) return fallback;
    if (!v->is_boolean()) typeError(key, "true or false");
    return v->get<bool>();
}

const nlohmann::ordered_json* JsonFields::object(const char* key) const {
    const nlohmann::ordered_json* v = find(key);
    if (v && !v->is_object()) typeError(key, "an object");
    return v;
}

const nlohmann::ordered_json* JsonFields::array(const char* key) const {
    const nlohmann::ordered_json* v = find(key);
    if (v && !v->is_array()) typeError(key, "an array");
    return v;
}

std::optional<QDateTime> JsonFields::dateTime(const char* key) const {
    const std::optional<QString> t = optionalText(key);
    if (!t) return std::nullopt;
    return parseIsoDateTime(*t);
}

QStringList JsonFields::textList(const char* key) const {
    const auto it = _object.find(key);
    return jsonTextList(it == _object.end() ? nullptr : &*it);
}

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

QString jsonTextForm(const nlohmann::ordered_json& value) {
    if (value.is_string()) return jsonString(value);
    // Writing a value out recurses once per level.
    if (nestsDeeperThan(value, ::tamvo::json::kMaxNesting)) throw ApiTypeError(QStringLiteral("A value nests too deeply to show"));
    return QString::fromStdString(value.dump());
}

QStringList jsonTextList(const nlohmann::ordered_json* value) {
    QStringList out;
    if (!value || !value->is_array()) return out;
    for (const nlohmann::ordered_json& element : *value) {
        QString t = jsonTextForm(element);
        if (!t.trimmed().isEmpty()) out.append(std::move(t));
    }
    return out;
}

QStringList splitTags(const QString& csv) {
    QStringList out;
    for (const QString& piece : csv.split(QLatin1Char(','))) {
        const QString t = piece.trimmed();
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

}  // namespace tamvo
