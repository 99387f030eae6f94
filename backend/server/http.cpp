#include "server/http.h"

#include "json/json_depth.h"

namespace tamvo::backend {

QByteArray Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

nlohmann::json Request::jsonObject() const {
    if (body.trimmed().isEmpty()) throw HttpError(400, QStringLiteral("A JSON object body is required"));
    if (!::tamvo::json::nestingWithin(body)) throw HttpError(400, QStringLiteral("The body nests too deeply"));
    nlohmann::json value = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (value.is_discarded()) throw HttpError(400, QStringLiteral("The body is not valid JSON"));
    if (!value.is_object()) throw HttpError(400, QStringLiteral("The body must be a JSON object"));
    return value;
}

Response Response::json(const Json& value, int status) {
    Response r;
    r.status = status;
    r.body = QByteArray::fromStdString(value.dump());
    return r;
}

Response Response::error(int status, const QString& message) {
    Json body;
    body["error"] = {{"message", toStd(message)}, {"status", status}};
    return json(body, status);
}

Response Response::empty(int status) {
    Response r;
    r.status = status;
    r.contentType.clear();
    return r;
}

HttpError::HttpError(int status, QString message)
    : _status(status), _message(std::move(message)), _what(_message.toUtf8()) {}

const char* HttpError::what() const noexcept {
    return _what.constData();
}

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString& text) {
    return text.toStdString();
}

namespace body {
namespace {
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw HttpError(400, QStringLiteral("\"%1\" must be %2").arg(QLatin1String(key), QLatin1String(expected)));
}
}  // namespace

std::optional<QString> text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) wrongType(key, "a string");
    return fromStd(it->get<std::string>());
}

QString requiredText(const nlohmann::json& object, const char* key) {
    const std::optional<QString> value = text(object, key);
    if (!value || value->trimmed().isEmpty()) {
        throw HttpError(400, QStringLiteral("\"%1\" is required").arg(QLatin1String(key)));
    }
    return *value;
}

std::optional<bool> boolean(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) wrongType(key, "true or false");
    return it->get<bool>();
}

std::optional<int64_t> integer(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) wrongType(key, "an integer");
    return it->get<int64_t>();
}

std::optional<QStringList> textList(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) wrongType(key, "a list of strings");
    QStringList out;
    for (const auto& element : *it) {
        if (!element.is_string()) wrongType(key, "a list of strings");
        out << fromStd(element.get<std::string>());
    }
    return out;
}
}  // namespace body

}  // namespace tamvo::backend
